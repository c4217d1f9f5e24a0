// The largest MRP values a peer may state for itself (TXT keys SII, SAI and
// SAT, or the session parameters of its handshake): anything larger is taken
// as these limits.
#pragma once

#include <system/SystemClock.h>

#include <cstdint>

namespace chip {
namespace Messaging {

inline constexpr uint32_t kMaxMrpRetryIntervalMs   = 3600000; // SII and SAI: one hour
inline constexpr uint32_t kMaxMrpActiveThresholdMs = 65535;   // SAT

inline System::Clock::Milliseconds32 ClampRetryInterval(uint32_t ms)
{
    return System::Clock::Milliseconds32(ms < kMaxMrpRetryIntervalMs ? ms : kMaxMrpRetryIntervalMs);
}

inline System::Clock::Milliseconds32 ClampActiveThreshold(uint32_t ms)
{
    return System::Clock::Milliseconds32(ms < kMaxMrpActiveThresholdMs ? ms : kMaxMrpActiveThresholdMs);
}

} // namespace Messaging
} // namespace chip
