// The retransmission back-off: the first two waits on the base interval, then
// growing by the base of 1.6, with the margin and at most a quarter of jitter.
#include <messaging/ReliableMessageTiming.h>

#include <gtest/gtest.h>

namespace {

using chip::Messaging::RetransmissionBackoff;
using chip::System::Clock::Milliseconds32;

TEST(ReliableMessageTiming, BackoffFollowsTheIntervalMarginBaseAndJitter)
{
    struct Case
    {
        uint32_t base;
        unsigned sent;
        double random;
        uint32_t expected;
    };
    const Case cases[] = {
        { 300, 0, 0.0, 330 },   { 300, 1, 0.0, 330 },   { 300, 2, 0.0, 528 },     { 300, 3, 0.0, 844 },
        { 300, 4, 0.0, 1351 },  { 300, 0, 1.0, 412 },   { 500, 4, 1.0, 2816 },    { 500, 2, 0.5, 990 },
        { 5000, 0, 0.0, 5500 }, { 300, 0, -3.0, 330 },  { 300, 0, 7.0, 412 },
    };
    for (const Case & c : cases)
        EXPECT_EQ(RetransmissionBackoff(Milliseconds32(c.base), c.sent, c.random).count(), c.expected)
            << c.base << " ms after " << c.sent << " retransmissions, r=" << c.random;
}

} // namespace
