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
