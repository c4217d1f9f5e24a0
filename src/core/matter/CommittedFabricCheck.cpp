/*
 * Compares fabric entries and turns an error code into a verdict, with no state and no I/O.
 */
#include "core/matter/CommittedFabricCheck.h"

#include <algorithm>

namespace matter::core {

bool ListsOurFabric(const std::vector<FabricDescriptor> & fabrics, const FabricDescriptor & ours)
{
    // Both ids must match within one entry; an empty list gives false.
    return std::any_of(fabrics.begin(), fabrics.end(), [&](const FabricDescriptor & fabric) {
        return fabric.fabricId == ours.fabricId && fabric.nodeId == ours.nodeId;
    });
}

SecondCompleteVerdict JudgeSecondComplete(uint8_t commissioningErrorCode)
{
    switch (commissioningErrorCode)
    {
    case kCommissioningErrorOk:
        return SecondCompleteVerdict::CommittedNow;
    case kCommissioningErrorNoFailSafe:
        return SecondCompleteVerdict::CommittedBefore;
    // Codes other than 0 and 3, unknown ones included, count as not committed.
    default:
        return SecondCompleteVerdict::NotCommitted;
    }
}

} // namespace matter::core
