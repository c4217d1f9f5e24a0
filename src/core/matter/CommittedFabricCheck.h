// The two decisions of the committed-fabric check run when a device answers
// FAILURE to CommissioningComplete: does its fabric list show our fabric, and
// what does its answer to a second CommissioningComplete mean. Pure.
#pragma once

#include <cstdint>
#include <vector>

namespace matter::core {

// General Commissioning's CommissioningErrorEnum values the check tells apart.
inline constexpr uint8_t kCommissioningErrorOk         = 0;
inline constexpr uint8_t kCommissioningErrorNoFailSafe = 3;

// One entry of a device's fabric list, reduced to what the check compares.
struct FabricDescriptor
{
    uint64_t fabricId = 0;
    uint64_t nodeId   = 0;
};

enum class SecondCompleteVerdict
{
    // The fail-safe was no longer armed: the first CommissioningComplete had committed.
    CommittedBefore = 0,
    CommittedNow    = 1,
    NotCommitted    = 2,
};

// True when an entry has both our fabric id and our node id.
bool ListsOurFabric(const std::vector<FabricDescriptor> & fabrics, const FabricDescriptor & ours);

SecondCompleteVerdict JudgeSecondComplete(uint8_t commissioningErrorCode);

} // namespace matter::core
