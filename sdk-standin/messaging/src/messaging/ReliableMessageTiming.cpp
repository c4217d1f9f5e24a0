/*
 * Computes how long to wait before the next resend: the base interval times a margin, exponential
 * growth and random jitter.
 */
#include <messaging/ReliableMessageTiming.h>

#include <algorithm>
#include <cmath>

namespace chip {
namespace Messaging {

System::Clock::Milliseconds32 RetransmissionBackoff(System::Clock::Milliseconds32 baseInterval, unsigned retransmissionsSent,
                                                    double random01)
{
    // Growth starts only past the threshold; up to it the exponent is 0 and the power is 1.
    const unsigned exponent = retransmissionsSent > kMrpBackoffThreshold ? retransmissionsSent - kMrpBackoffThreshold : 0;
    const double r          = std::clamp(random01, 0.0, 1.0);
    const double ms         = static_cast<double>(baseInterval.count()) * kMrpBackoffMargin *
        std::pow(kMrpBackoffBase, static_cast<double>(exponent)) * (1.0 + kMrpBackoffJitter * r);
    // The cap keeps the cast within uint32_t.
    return System::Clock::Milliseconds32(static_cast<uint32_t>(std::min(ms, 4.0e9)));
}

} // namespace Messaging
} // namespace chip
