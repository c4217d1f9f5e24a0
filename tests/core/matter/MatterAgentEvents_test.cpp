// Status events: what one carries, how snapshots of one node coalesce (on a
// manual clock, so due times are exact), the debounce setting, connections
// per application, and the dispatcher with the event-dispatch callback.
#include "core/matter/MatterAgent.h"

#include "config/ConfigManager.h"
#include "support/AgentFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <future>
#include <thread>

using matter::core::DeviceStatus;
using nlohmann::json;
using testsupport::Endpoint;
using namespace std::chrono_literals;

namespace {

// Written as "node 7" in the log messages expected below.
constexpr uint64_t kNode = 7;

// No dispatcher thread is started, so the tests play its part: they queue, move the manual clock,
// collect with TakeDue and, where delivery matters, pass the result to Deliver. The agent gets its
// configuration and clock before it registers the node.
class StatusEventTest : public ::testing::Test
{
protected:
    StatusEventTest()
    {
        agent.SetConfigManager(&config);
        agent.SetClock(clock.AsClock());
        agent.RegisterDevices("a", { kNode });
        // Edit changes the entry that RegisterDevices has just made, so the order matters.
        // Endpoint 0 is there to be left out: the events list endpoint 1 alone.
        MatterAgentTestPeer::Edit(agent, "a", kNode, [](auto & e) {
            e.endpointClusters = { Endpoint(0, 0, ""), Endpoint(1, 256, "On/Off Light") };
        });
    }

    // Changes the configuration the agent already holds, with no restart, so the next queued event
    // has to pick the value up.
    void SetDebounce(const json & value)
    {
        ConfigManager::updateDocument(config.getConfig(),
                                      [&](json & doc) { doc["matter"]["timeouts"]["debounce"]["statusUpdate"] = value; });
    }
    // Called before QueueStatusEvent, so that the snapshot taken there carries the new value.
    void SetOnOff(bool on) { agent.UpdateEndpointAttribute(kNode, 1, "on-off", on); }
    // Takes out what is due at the manual clock's present time; later events stay queued.
    std::vector<MatterAgent::QueuedEvent> TakeDue() { return MatterAgentTestPeer::TakeDue(agent, clock.Now()); }
    // Index 0 is endpoint 1, because the event omits endpoint 0.
    static json OnOffOf(const MatterAgent::QueuedEvent & e) { return e.event["data"][0]["endpoints"][0]["attributes"]["on-off"]; }

    testsupport::LogCapture capture;
    testsupport::ManualClock clock;
    ConfigManager config;
    // Declared last and so destroyed first, while the configuration, clock and log capture are
    // still there.
    MatterAgent agent;
};

TEST_F(StatusEventTest, ThreeChangesAHundredMillisecondsApartGiveOneEventWithTheLastSnapshot)
{
    for (bool on : { true, false, true })
    {
        SetOnOff(on);
        agent.QueueStatusEvent(kNode, false);
        clock.Advance(100ms);
    }
    // Queued at 0, 100 and 200 ms: due at 700, 500 ms after the last.
    clock.Advance(399ms);
    // The loop moved the clock by 300 ms, so this is 699 ms, one short of the due time. Had the
    // first snapshot's deadline of 500 ms been kept, the event would be out already.
    EXPECT_TRUE(TakeDue().empty());
    clock.Advance(1ms);
    const auto due = TakeDue();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(OnOffOf(due[0]), true);
    // The earlier snapshots were replaced, not merely postponed.
    EXPECT_EQ(MatterAgentTestPeer::PendingCount(agent), 0u);
}

TEST_F(StatusEventTest, AnImmediateChangeReplacesAQueuedOneAndIsDueAtOnce)
{
    SetOnOff(true);
    agent.QueueStatusEvent(kNode, false);
    SetOnOff(false);
    agent.QueueStatusEvent(kNode, true);
    // The clock has not moved since the first snapshot, so the deferred event alone would not be
    // due yet.
    const auto due = TakeDue();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(OnOffOf(due[0]), false);
}

// A trailing debounce that restarts on every snapshot never fires for a node
// that reports faster than the delay.
TEST_F(StatusEventTest, ANodeReportingFasterThanTheDelayStillGetsItsEvents)
{
    size_t dispatched = 0;
    for (int i = 0; i < 40; ++i)
    {
        agent.QueueStatusEvent(kNode, false);
        clock.Advance(100ms);
        // Collecting after every step plays a dispatcher that looks every 100 ms. The snapshot at
        // 0 is held until 1500 ms at the latest and the one at 1500 until 3000; the next would run
        // to 4500, past the end. That gives two events, and the bounds leave room for a third.
        dispatched += TakeDue().size();
    }
    // 4 s of snapshots every 100 ms, each deferral capped at 3 delays (1.5 s).
    EXPECT_GE(dispatched, 2u);
    EXPECT_LE(dispatched, 3u);
}

TEST_F(StatusEventTest, TheEventCarriesTheEntryAndItsCache)
{
    agent.UpdateDeviceOnlineStatus(kNode, DeviceStatus::Online);
    SetOnOff(true);
    agent.QueueStatusEvent(kNode, true);
    auto due = TakeDue();
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].app, "a");
    // The whole object is compared, so an unexpected key fails the test as well. No address is
    // known yet, and neither ipv4 nor ipv6 appears, not even as an empty string.
    EXPECT_EQ(due[0].event, (json{ { "type", "event" },
                                   { "name", "status" },
                                   { "data",
                                     { { { "nodeId", kNode },
                                         { "fabricId", "0x0000000000000000" },
                                         { "fabricIndex", 0 },
                                         { "isOnline", true },
                                         { "subscriptions", json::array() },
                                         { "endpoints",
                                           { { { "endpointId", 1 },
                                               { "clusters", { "onoff" } },
                                               { "clusterIds", { 6 } },
                                               { "deviceType", 256 },
                                               { "deviceTypeName", "On/Off Light" },
                                               { "attributes", { { "on-off", true } } } } } } } } } }))
        << due[0].event.dump(2);

    // Addresses appear once known; an empty cache is an empty object.
    agent.UpdateDeviceIPs(kNode, "10.1.2.3", "");
    // Index 1 here and index 0 in the event are the same endpoint, since the entry also holds
    // endpoint 0.
    MatterAgentTestPeer::Edit(agent, "a", kNode, [](auto & e) { e.endpointClusters[1].attributes = nullptr; });
    agent.QueueStatusEvent(kNode, true);
    due = TakeDue();
    ASSERT_EQ(due.size(), 1u);
    const json & node = due[0].event["data"][0];
    EXPECT_EQ(node["ipv4"], "10.1.2.3");
    // The address was given as an empty string, which counts as unknown and leaves the key out.
    EXPECT_FALSE(node.contains("ipv6"));
    EXPECT_EQ(node["endpoints"][0]["attributes"], json::object());
}

TEST_F(StatusEventTest, EachApplicationGetsItsOwnEventAndAnUnregisteredNodeNone)
{
    agent.RegisterDevices("b", { kNode });
    agent.QueueStatusEvent(kNode, true);
    // No application has registered node 999, so this adds nothing to the two events expected.
    agent.QueueStatusEvent(999, true);
    const auto due = TakeDue();
    ASSERT_EQ(due.size(), 2u);
    EXPECT_EQ(due[0].app, "a");
    EXPECT_EQ(due[1].app, "b");
}

struct DebounceCase
{
    const char * name;
    // Raw JSON, so that a row can hold a value of the wrong type.
    json setting;
    std::chrono::milliseconds expected;
};

TEST_F(StatusEventTest, TheDebounceSettingIsReadAtEachEvent)
{
    // Numbers are used after truncation and clamping to the range from 0 to the largest int; a
    // string or null falls back to the default of 500 ms. The clamped row moves the manual clock
    // by 2147483647 ms, almost 25 days, which costs no real time.
    const std::vector<DebounceCase> cases = {
        { "0 is due at once", 0, 0ms },
        { "an integer", 250, 250ms },
        { "a floating value is truncated", 250.9, 250ms },
        { "digits in a string are ignored", "700", 500ms },
        { "negative counts as none", -5, 0ms },
        // Converting 1e300 to int unchecked would be undefined.
        { "far beyond int is clamped", 1e300, std::chrono::milliseconds(std::numeric_limits<int>::max()) },
        { "not a number at all", nullptr, 500ms },
    };
    for (const DebounceCase & c : cases)
    {
        SetDebounce(c.setting);
        agent.QueueStatusEvent(kNode, false);
        // Checks both sides of the deadline, 1 ms before it and exactly on it. A delay of 0 has no
        // earlier side, and subtracting 1 ms would turn the clock back.
        if (c.expected > 0ms)
        {
            clock.Advance(c.expected - 1ms);
            EXPECT_TRUE(TakeDue().empty()) << c.name;
            clock.Advance(1ms);
        }
        // Also empties the queue for the next row. The clock is not reset between rows, which is
        // fine because each delay counts from the moment of queueing.
        EXPECT_EQ(TakeDue().size(), 1u) << c.name;
    }
}

// A set of connected applications would drop the events of the connection
// still open when the first of two closes.
TEST_F(StatusEventTest, QueuedEventsAreDroppedOnlyWhenTheLastConnectionOfTheApplicationCloses)
{
    agent.OnAppConnected("a");
    // The same application connects twice, so its count stands at two.
    agent.OnAppConnected("a");
    agent.QueueStatusEvent(kNode, false);
    agent.OnAppDisconnected("a");
    // One connection is still open, so the event stays.
    EXPECT_EQ(MatterAgentTestPeer::PendingCount(agent), 1u);
    agent.OnAppDisconnected("a");
    EXPECT_EQ(MatterAgentTestPeer::PendingCount(agent), 0u);
    EXPECT_TRUE(capture.Has(spdlog::level::info, "MatterAgent: Cleared 1 pending events for disconnected app 'a'"));
    // A disconnect beyond the last connection is reported with a warning and does not throw.
    agent.OnAppDisconnected("a");
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "MatterAgent: App 'a' was not marked as connected when disconnect was called"));
}

TEST_F(StatusEventTest, ACallbackThatThrowsDoesNotStopTheOthers)
{
    agent.RegisterDevices("b", { kNode });
    std::vector<std::string> delivered;
    // Events come out with "a" ahead of "b", so the exception is thrown before "b" has had its
    // turn.
    agent.SetEventDispatchCallback([&](const std::string & app, const json &) -> bool {
        if (app == "a")
            throw std::runtime_error("boom");
        delivered.push_back(app);
        return false;
    });
    agent.QueueStatusEvent(kNode, true);
    MatterAgentTestPeer::Deliver(agent, TakeDue());
    // The callback refers to the local vector, while the agent outlives the test body, so it is
    // removed before the vector goes.
    agent.SetEventDispatchCallback({});
    EXPECT_EQ(delivered, (std::vector<std::string>{ "b" }));
    EXPECT_TRUE(capture.Has(spdlog::level::err, "MatterAgent: Error dispatching status event for app 'a' node 7: boom"));
}

// The real dispatcher thread on the real clock.
class DispatcherTest : public ::testing::Test
{
protected:
    // No configuration and no manual clock are set, so the default delay applies and deferred
    // events wait in real time.
    DispatcherTest()
    {
        agent.RegisterDevices("a", { kNode });
        agent.StartEventDispatcher();
    }

    testsupport::LogCapture capture;
    MatterAgent agent;
};

TEST_F(DispatcherTest, ClearingTheCallbackWaitsForTheCallInProgress)
{
    std::promise<void> entered;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> calls{ 0 };
    agent.SetEventDispatchCallback([&](const std::string &, const json &) {
        // Only the first call blocks. A second set_value on the same promise would throw.
        if (calls++ == 0)
        {
            entered.set_value();
            released.wait();
        }
        return true;
    });
    agent.QueueStatusEvent(kNode, true);
    // Makes sure the callback is running before anyone tries to clear it; otherwise clearing could
    // finish first and prove nothing.
    entered.get_future().wait();

    std::atomic<bool> cleared{ false };
    // Clearing has to happen on its own thread, because it blocks until this one releases the
    // callback.
    std::thread clearer([&] {
        agent.SetEventDispatchCallback({});
        cleared = true;
    });
    // However long it is given, clearing cannot return while the call runs.
    std::this_thread::sleep_for(100ms);
    // A slow start of the clearing thread cannot make this fail; it can only turn true if clearing
    // returned during the call.
    EXPECT_FALSE(cleared.load());
    release.set_value();
    clearer.join();
    EXPECT_TRUE(cleared.load());

    agent.QueueStatusEvent(kNode, true);
    // Polls for up to about 5 s, as the dispatcher handles the event on its own thread. Its log
    // line shows that the event was processed, which gives the call count below its meaning.
    for (int i = 0; i < 500 && !capture.Has(spdlog::level::info, "No event dispatch callback set, skipping status event"); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(capture.Has(spdlog::level::info, "MatterAgent: No event dispatch callback set, skipping status event for app 'a' node 7"));
    EXPECT_EQ(calls.load(), 1);
}

TEST_F(DispatcherTest, StoppingDispatchesNothingStillQueued)
{
    testsupport::EventRecorder recorder;
    agent.SetEventDispatchCallback(recorder.Callback());
    agent.QueueStatusEvent(kNode, true);
    // The first delivery proves that the dispatcher is running, so the second event is left over
    // because of its delay and the stop, not because nothing was being dispatched.
    ASSERT_TRUE(recorder.WaitFor(1));
    agent.QueueStatusEvent(kNode, false); // due in 500 ms
    agent.StopEventDispatcher();
    // Stopping neither sends the deferred event nor discards it.
    EXPECT_EQ(MatterAgentTestPeer::PendingCount(agent), 1u);
    EXPECT_EQ(recorder.Events().size(), 1u);
    EXPECT_TRUE(capture.Has(spdlog::level::info, "MatterAgent: Event dispatcher stopped"));
    // The recorder is local and the agent is not, so the callback is removed before the recorder
    // is destroyed.
    agent.SetEventDispatchCallback({});
}

} // namespace
