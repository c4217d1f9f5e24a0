/*
 * Checks what the heartbeat monitor logs, using made-up times instead of waiting. Each beat passes
 * the registered nodes, the online nodes and optionally the age of the oldest queued message, and
 * the tests count the resulting log lines.
 */
#include "api/websocket/HeartbeatMonitor.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class HeartbeatMonitorTest : public ::testing::Test
{
protected:
    // start_ is declared before monitor_, so it already has its value when the monitor is built
    // from it.
    HeartbeatMonitorTest() : monitor_(WebSocketSettings{}, spdlog::default_logger(), "ws_1234", "app", start_) {}

    void beat(Clock::duration at, const std::vector<uint64_t> & registered, const std::set<uint64_t> & online,
              std::optional<std::chrono::nanoseconds> age = std::nullopt)
    {
        monitor_.recordHeartbeat(start_ + at, start_ + at, registered, online, age);
    }

    testsupport::LogCapture log_;
    const Clock::time_point start_ = Clock::now();
    HeartbeatMonitor monitor_;
};

TEST(JoinNodeIdsTest, JoinsWithCommas)
{
    EXPECT_EQ(JoinNodeIds({}), "");
    EXPECT_EQ(JoinNodeIds({ 3 }), "3");
    EXPECT_EQ(JoinNodeIds({ 3, 7, 18446744073709551615ULL }), "3,7,18446744073709551615");
}

TEST_F(HeartbeatMonitorTest, ChangesAreSummarisedAtOnceAndSteadyStateEveryTenMinutes)
{
    // The first beat is compared with nothing, so every node is listed as newly registered or
    // online.
    beat(0s, { 3, 7, 12 }, { 3, 12 });
    EXPECT_EQ(log_.Count(spdlog::level::info, "Heartbeat for app 'app': 3 registered, 2 online (registered: [3,7,12], "
                                              "unregistered: [], now online: [3,12], no longer online: [])"),
              1U);
    for (int i = 1; i < 60; ++i)
        beat(i * 10s, { 3, 7, 12 }, { 3, 12 });
    EXPECT_FALSE(log_.Has(spdlog::level::info, "heartbeats in the last"));
    // The beat at 600s is the 61st sent, yet the summary counts 60, which is what 600s holds at
    // one per 10s.
    beat(600s, { 3, 7, 12 }, { 3, 12 });
    EXPECT_EQ(log_.Count(spdlog::level::info, "Heartbeat for app 'app': 3 registered, 2 online, 60 heartbeats in the last 600s"), 1U);

    // Against the previous beat, 7 has left and 20 is new; among the online nodes 20 is new and 3
    // is gone.
    beat(610s, { 3, 12, 20 }, { 12, 20 });
    EXPECT_EQ(log_.Count(spdlog::level::info, "3 registered, 2 online (registered: [20], unregistered: [7], now online: [20], "
                                              "no longer online: [3])"),
              1U);
    EXPECT_EQ(log_.CountAtLeast(spdlog::level::err), 0U);
}

TEST_F(HeartbeatMonitorTest, LateHeartbeatIsAnError)
{
    beat(0s, {}, {});
    // A gap of 20s, twice the interval, is still accepted; the next one, 25s, is not.
    beat(20s, {}, {});
    EXPECT_FALSE(log_.Has(spdlog::level::err, "is late"));
    beat(45s, {}, {});
    EXPECT_TRUE(log_.Has(spdlog::level::err, "Heartbeat for app 'app' is late: 25000ms since the previous one (interval 10s)"));
}

TEST_F(HeartbeatMonitorTest, StallIsReportedOncePerMinuteThenItsRecovery)
{
    // An age of exactly 10s is no stall, but 11s is. The first report comes at 10s, so those at
    // 20s and 69s are held back and the one at 70s, a full minute later, is written.
    beat(0s, {}, {}, 10s);
    EXPECT_FALSE(log_.Has(spdlog::level::err, "stalled"));
    beat(10s, {}, {}, 11s);
    beat(20s, {}, {}, 21s);
    beat(69s, {}, {}, 70s);
    EXPECT_EQ(log_.Count(spdlog::level::err, "WebSocket dispatch is stalled, the oldest queued message has waited"), 1U);
    beat(70s, {}, {}, 71s);
    EXPECT_EQ(log_.Count(spdlog::level::err, "WebSocket dispatch is stalled, the oldest queued message has waited 71000ms"), 1U);
    beat(80s, {}, {});
    // A second beat without an age must not announce the recovery again.
    beat(90s, {}, {});
    EXPECT_EQ(log_.Count(spdlog::level::info, "WebSocketSession ws_1234: WebSocket dispatch recovered"), 1U);
}

} // namespace
