// The reliable-messaging (MRP) parameters and the retransmission back-off:
// t = i * margin * base^max(0, n - threshold) * (1 + jitter * r), with i the
// peer's active or idle interval, n the retransmissions already sent and r
// uniform in [0, 1). Pure; the caller draws r.
#pragma once

#include <system/SystemClock.h>

#include <cstdint>

namespace chip {
namespace Messaging {

struct ReliableMessageParams
{
    System::Clock::Milliseconds32 idleRetransTimeout{ 500 };
    System::Clock::Milliseconds32 activeRetransTimeout{ 300 };
    System::Clock::Milliseconds32 activeThreshold{ 4000 };
};

// The largest values a peer may state for itself (TXT keys SII, SAI and SAT,
// or the session parameters of its handshake); anything larger is taken as these.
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
// `params` with each value held to its limit.
inline ReliableMessageParams ClampPeerParams(const ReliableMessageParams & params)
{
    return ReliableMessageParams{ ClampRetryInterval(params.idleRetransTimeout.count()),
                                  ClampRetryInterval(params.activeRetransTimeout.count()),
                                  ClampActiveThreshold(params.activeThreshold.count()) };
}

inline constexpr uint8_t kMrpMaxTransmissions          = 5; // the first and four retransmissions
inline constexpr double kMrpBackoffBase                = 1.6;
inline constexpr double kMrpBackoffMargin              = 1.1;
inline constexpr double kMrpBackoffJitter              = 0.25;
inline constexpr unsigned kMrpBackoffThreshold         = 1;
inline constexpr uint32_t kMrpStandaloneAckTimeoutMs   = 200;

System::Clock::Milliseconds32 RetransmissionBackoff(System::Clock::Milliseconds32 baseInterval, unsigned retransmissionsSent,
                                                    double random01);

} // namespace Messaging
} // namespace chip
