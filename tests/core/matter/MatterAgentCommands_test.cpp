// The command facade against simulated devices: each command reaches its
// device; on/off, level and colour commands first put the value the device
// will report into every registering application's cache and queue its
// status event; failures count towards the unavailability threshold; a value
// no report confirms is read back from the device.
#include "core/matter/MatterAgent.h"

#include "support/AgentFixture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/FaultScript.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using matter::core::DeviceStatus;
using nlohmann::json;
namespace Clusters = chip::app::Clusters;
using namespace std::chrono_literals;

namespace {

// Log lines print node ids in decimal, so the messages expected below name kLight (0x21) as 33 and
// kCover (0x23) as 35.
constexpr uint64_t kLight      = 0x21;
constexpr uint64_t kLock       = 0x22;
constexpr uint64_t kCover      = 0x23;
constexpr uint64_t kThermostat = 0x24;

// Two clocks matter here. The manual clock is the agent's: it decides when events fall due and how
// far an identify has run. The simulation has its own time, moved through env, and a delayed
// device answer waits for that one. With the dispatcher stopped, an event leaves the queue only
// when a test calls TakeDue.
class CommandFacadeTest : public testsupport::AgentTest
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the calls after it use an agent this class
        // does not create.
        AgentTest::SetUp();
        // Queued events stay in the queue, where the test reads them.
        agent->StopEventDispatcher();
        agent->SetClock(clock.AsClock());
    }

    // Looks the endpoint up by its id in the entry one application holds for the node, so two
    // applications can be compared separately.
    json Cache(const std::string & app, uint64_t nodeId, uint16_t endpointId)
    {
        for (const auto & endpoint : MatterAgentTestPeer::Entry(*agent, app, nodeId).endpointClusters)
            if (endpoint.endpointId == endpointId)
                return endpoint.attributes;
        // A missing endpoint gives null instead of an exception. Subscripting that temporary with
        // a key yields null as well, so the caller's comparison fails with both values printed.
        return nullptr;
    }
    json DeviceAttribute(chip::sim::Node & node, chip::EndpointId endpoint, chip::ClusterId cluster, chip::AttributeId attribute)
    {
        // Device state is read inside env->Run, the same way the tests add their fault rules, and
        // not directly from the test's thread.
        return env->Run([&] { return node.GetAttributeJson(endpoint, cluster, attribute); });
    }

    testsupport::ManualClock clock;
};

struct OptimisticCase
{
    // Appears in the failure messages, since all rows share one test.
    const char * name;
    std::function<bool(MatterAgent &)> send;
    // Where the value sits in the endpoint's cache: a key, or group and key.
    std::vector<std::string> path;
    json expected;
    // True when the event is due without a delay. False makes the test move the clock by 500 ms
    // before it takes the events; in the table that holds for plain on and plain off, not for
    // toggle.
    bool immediate;
    // The same value as seen on the device: path finds it in the cache, cluster and attribute find
    // it on the node, and both must end up equal to expected.
    chip::ClusterId cluster;
    chip::AttributeId attribute;
};

TEST_F(CommandFacadeTest, OptimisticCommandsUpdateEveryCacheAheadOfTheDeviceAndQueueAnEvent)
{
    // Two applications share the light, so each command must change two caches and queue two
    // events.
    chip::sim::Node & light = AddRegistered("color-light", kLight, { "a", "b" });
    namespace OnOff = Clusters::OnOff;
    namespace Level = Clusters::LevelControl;
    namespace Color = Clusters::ColorControl;
    // The rows build on each other. Off, toggle, toggle and on leave the light on, so the plain
    // move to 200 takes effect; level 0 with on/off then switches it off, and 254 with on/off has
    // to come before the colour commands. A row that is added or moved must keep that chain
    // intact.
    const std::vector<OptimisticCase> cases = {
        { "off", [](MatterAgent & a) { return a.SendOnOffOff(kLight, 1); }, { "on-off" }, false, false, OnOff::Id,
          OnOff::Attributes::OnOff::Id },
        { "toggle from off", [](MatterAgent & a) { return a.SendOnOffToggle(kLight, 1); }, { "on-off" }, true, true, OnOff::Id,
          OnOff::Attributes::OnOff::Id },
        { "toggle from on", [](MatterAgent & a) { return a.SendOnOffToggle(kLight, 1); }, { "on-off" }, false, true, OnOff::Id,
          OnOff::Attributes::OnOff::Id },
        { "on", [](MatterAgent & a) { return a.SendOnOffOn(kLight, 1); }, { "on-off" }, true, false, OnOff::Id,
          OnOff::Attributes::OnOff::Id },
        { "move to level", [](MatterAgent & a) { return a.SendLevelControlMoveToLevel(kLight, 1, 200, 0, 0, 0); }, { "current-level" },
          200, true, Level::Id, Level::Attributes::CurrentLevel::Id },
        { "level 0 with on/off turns it off",
          [](MatterAgent & a) { return a.SendLevelControlMoveToLevelWithOnOff(kLight, 1, 0, 0, 0, 0); }, { "on-off" }, false, true,
          OnOff::Id, OnOff::Attributes::OnOff::Id },
        { "level 254 with on/off", [](MatterAgent & a) { return a.SendLevelControlMoveToLevelWithOnOff(kLight, 1, 254, 0, 0, 0); },
          { "current-level" }, 254, true, Level::Id, Level::Attributes::CurrentLevel::Id },
        { "colour temperature", [](MatterAgent & a) { return a.SendColorControlMoveToColorTemperature(kLight, 1, 300, 0, 0, 0); },
          { "colorcontrol", "color-temperature-mireds" }, 300, true, Color::Id, Color::Attributes::ColorTemperatureMireds::Id },
        { "hue and saturation", [](MatterAgent & a) { return a.SendColorControlMoveToHueAndSaturation(kLight, 1, 120, 200, 0, 0, 0); },
          { "colorcontrol", "current-hue" }, 120, true, Color::Id, Color::Attributes::CurrentHue::Id },
    };
    // In this order: a level command without on/off is ignored by a light that is off.
    for (const OptimisticCase & c : cases)
    {
        // The device holds back its answer; the cache and the queue already
        // carry the new value while the command waits for it.
        const json before = DeviceAttribute(light, 1, c.cluster, c.attribute);
        // Times(1) uses the rule up on this row's command, so the delay does not carry over to the
        // next. The 800 ms are simulated time and pass in the loop at the end of the row, where
        // eight steps of 100 ms cover them.
        env->Run([&] { light.Faults().Add(chip::sim::FaultRule::Delay(chip::sim::RequestKind::kInvoke, chip::System::Clock::Milliseconds32(800)).Times(1)); });
        // The command blocks until the device answers, so it runs on a second thread while this
        // one inspects the cache and the queue.
        auto sent = std::async(std::launch::async, [&] { return c.send(*agent); });
        // Waits for one event per application, for about 2 s of real time at the least before
        // giving up; the checks below then fail instead of the test hanging. The count starts from
        // zero in each row because TakeDue emptied the queue in the row before.
        for (int i = 0; i < 1000 && MatterAgentTestPeer::PendingCount(*agent) < 2; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        for (const char * app : { "a", "b" })
        {
            json value = Cache(app, kLight, 1);
            // Descends one key at a time, for example from the endpoint's attributes to
            // "colorcontrol" and on to "current-hue". A missing key or a non-object on the way
            // gives null, which shows up as a mismatch.
            for (const auto & key : c.path)
                value = value.is_object() && value.contains(key) ? value[key] : json();
            EXPECT_EQ(value, c.expected) << c.name << " for " << app;
        }
        // Shows that the cached value came from the agent's prediction and not from a report.
        EXPECT_EQ(DeviceAttribute(light, 1, c.cluster, c.attribute), before) << c.name << ": the device has not changed yet";

        if (!c.immediate)
            clock.Advance(std::chrono::milliseconds(500));
        // The clock has stood still since the command was queued, so an immediate event is due
        // now, and a deferred one only because of the 500 ms just added.
        const auto due = MatterAgentTestPeer::TakeDue(*agent, clock.Now());
        ASSERT_EQ(due.size(), 2u) << c.name;
        EXPECT_EQ(due[0].app, "a");
        EXPECT_EQ(due[1].app, "b");
        // The event's snapshot must be the cache as the command left it, including the attributes
        // the command did not touch.
        EXPECT_EQ(due[0].event["data"][0]["endpoints"][0]["attributes"], Cache("a", kLight, 1)) << c.name;

        // Each round gives the sending thread 2 ms of real time to finish, then moves the
        // simulation by 100 ms. Without the second step the delayed answer would not arrive and
        // get() would block.
        while (sent.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            env->Advance(std::chrono::milliseconds(100), std::chrono::milliseconds(100));
        EXPECT_TRUE(sent.get()) << c.name;
        // Once the answer is in, the device holds what the cache had announced.
        EXPECT_EQ(DeviceAttribute(light, 1, c.cluster, c.attribute), c.expected) << c.name;
    }
    // The second of the two values of a combined command lands too.
    EXPECT_EQ(Cache("a", kLight, 1)["colorcontrol"]["current-saturation"], 200);
}

TEST_F(CommandFacadeTest, AValueNoReportConfirmsIsReadBackAfterItsTransitionAndTheCacheAndAnEventFollowTheDevice)
{
    AgentTimings timings;
    timings.pairingDiscoveryPause       = 10ms;
    timings.detectionWait               = 2000ms;
    // The transition of 10 tenths of a second plus this grace puts the read-back 1300 ms after the
    // command. The test moves the clock by 500 and then 1000 ms, which is past that point.
    timings.optimisticConfirmationGrace = 300ms;
    agent->SetTimings(timings);
    namespace Level        = Clusters::LevelControl;
    chip::sim::Node & light = AddRegistered("color-light", kLight, { "a" });
    // Switching the light off first is what makes it keep its level when the plain level command
    // arrives.
    ASSERT_TRUE(Call([&] { return agent->SendOnOffOff(kLight, 1); }));
    const json level = DeviceAttribute(light, 1, Level::Id, Level::Attributes::CurrentLevel::Id);
    // Guards the premise: if the light already stood at 60, a correction could not be told from
    // the prediction.
    ASSERT_NE(level, 60);
    // Off, with options 0: the light accepts the level and keeps its own; no
    // subscription runs here, so no report will correct the cache.
    ASSERT_TRUE(Call([&] { return agent->SendLevelControlMoveToLevel(kLight, 1, 60, 10, 0, 0); }));
    EXPECT_EQ(Cache("a", kLight, 1)["current-level"], 60);
    clock.Advance(500ms);
    // Drains the events of the two commands, so that the single pending event awaited below can
    // only be the correction's.
    MatterAgentTestPeer::TakeDue(*agent, clock.Now());

    // One second of transition and the grace later, the device is asked.
    clock.Advance(1000ms);
    ASSERT_TRUE(AdvanceUntil([&] { return Cache("a", kLight, 1)["current-level"] == level; }, 10s));
    // The read-back corrects the level and leaves the other predicted value alone.
    EXPECT_EQ(Cache("a", kLight, 1)["on-off"], false);
    // Waited for separately, so the test does not depend on the event being queued at the same
    // moment as the cache changes.
    ASSERT_TRUE(AdvanceUntil([&] { return MatterAgentTestPeer::PendingCount(*agent) == 1; }, 5s));
    const auto due = MatterAgentTestPeer::TakeDue(*agent, clock.Now());
    ASSERT_EQ(due.size(), 1u);
    EXPECT_EQ(due[0].event["data"][0]["endpoints"][0]["attributes"]["current-level"], level);
    EXPECT_TRUE(capture.Has(spdlog::level::info, "holds current-level=" + level.dump() + ", not the 60 the cache expected"));
}

TEST_F(CommandFacadeTest, ForwardedCommandsReachTheirDevicesAndQueueNothing)
{
    chip::sim::Node & lock       = AddRegistered("door-lock", kLock, { "a" });
    chip::sim::Node & cover      = AddRegistered("window-covering", kCover, { "a" });
    chip::sim::Node & thermostat = AddRegistered("thermostat", kThermostat, { "a" });
    namespace Lock  = Clusters::DoorLock;
    namespace WC    = Clusters::WindowCovering;
    namespace Therm = Clusters::Thermostat;

    EXPECT_TRUE(agent->SendDoorLockUnlockDoor(kLock, 1, "1234"));
    // The state reads 2 after unlocking and 1 after locking, so the second check cannot pass on a
    // value left over from the first.
    EXPECT_EQ(DeviceAttribute(lock, 1, Lock::Id, Lock::Attributes::LockState::Id), 2);
    EXPECT_TRUE(agent->SendDoorLockLockDoor(kLock, 1, "1234"));
    EXPECT_EQ(DeviceAttribute(lock, 1, Lock::Id, Lock::Attributes::LockState::Id), 1);
    EXPECT_FALSE(capture.Has(spdlog::level::info, "1234")) << "the PIN is never logged";

    // The position is in hundredths of a percent: 7500 is 75 %.
    EXPECT_TRUE(agent->SendWindowCoveringGoToLiftPercentage(kCover, 1, 7500));
    EXPECT_EQ(DeviceAttribute(cover, 1, WC::Id, WC::Attributes::TargetPositionLiftPercent100ths::Id), 7500);
    EXPECT_TRUE(agent->SendWindowCoveringUpOrOpen(kCover, 1));
    EXPECT_TRUE(agent->SendWindowCoveringStopMotion(kCover, 1));

    // The setpoint is in hundredths of a degree Celsius: 2100 is 21 °C.
    EXPECT_TRUE(agent->WriteThermostatOccupiedHeatingSetpoint(kThermostat, 1, 2100));
    EXPECT_EQ(DeviceAttribute(thermostat, 1, Therm::Id, Therm::Attributes::OccupiedHeatingSetpoint::Id), 2100);
    EXPECT_TRUE(agent->WriteThermostatSystemMode(kThermostat, 1, 4));
    EXPECT_EQ(DeviceAttribute(thermostat, 1, Therm::Id, Therm::Attributes::SystemMode::Id), 4);

    // The pending count includes events that are not due yet, so a deferred one would show here
    // too although the clock never moved.
    EXPECT_EQ(MatterAgentTestPeer::PendingCount(*agent), 0u);
    EXPECT_TRUE(capture.Has(spdlog::level::info,
                            "MatterAgent::SendWindowCoveringGoToLiftPercentage delegating to MatterCommandSender for node 35 endpoint 1"));
}

TEST_F(CommandFacadeTest, AFailingCommandKeepsItsOptimisticValueAndCountsTowardsTheThreshold)
{
    ConfigManager::updateDocument(config.getConfig(), [](json & doc) { doc["matter"]["commandFailureThreshold"] = 2; });
    // The threshold is read when the sender starts: start another agent on the new value.
    agent.reset();
    // The new agent has none of what SetUp arranged, so configuration, clock and stopped
    // dispatcher are set again. The configuration must be in place before Start, which is when the
    // threshold is read.
    agent = std::make_unique<MatterAgent>();
    agent->SetConfigManager(&config);
    agent->SetClock(clock.AsClock());
    ASSERT_TRUE(MatterAgentTestPeer::Start(*agent, &env->Commissioner()));
    agent->StopEventDispatcher();
    chip::sim::Node & light = AddRegistered("color-light", kLight, { "a" });
    // No Times here: the refusal has to hit both commands below.
    env->Run([&] { light.Faults().Add(chip::sim::FaultRule::Refuse(chip::sim::RequestKind::kInvoke, CHIP_ERROR_NO_MEMORY)); });

    EXPECT_FALSE(agent->SendOnOffOn(kLight, 1));
    EXPECT_EQ(Cache("a", kLight, 1)["on-off"], true) << "nothing is rolled back";
    // The test runs the offline check itself after each failure; the first finds a count of 1
    // against a threshold of 2.
    agent->CheckAndMarkDeviceOffline(kLight);
    EXPECT_EQ(agent->GetDeviceStatus(kLight), DeviceStatus::Online) << "one failure of two";
    // Empties the queue by looking one second ahead, which also covers a deferred event, while the
    // clock itself stays put. Left in, the first command's event would blur the count below.
    MatterAgentTestPeer::TakeDue(*agent, clock.Now() + std::chrono::seconds(1));

    EXPECT_FALSE(agent->SendLevelControlMoveToLevel(kLight, 1, 9, 0, 0, 0));
    agent->CheckAndMarkDeviceOffline(kLight);
    EXPECT_EQ(agent->GetDeviceStatus(kLight), DeviceStatus::Unavailable);
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "Device 33 exceeded command failure threshold, marking as Unavailable"));
    const auto due = MatterAgentTestPeer::TakeDue(*agent, clock.Now());
    ASSERT_EQ(due.size(), 1u) << "the command's event and the offline check's coalesce, due at once";
    // The snapshot is the later one, taken after the status changed.
    EXPECT_EQ(due[0].event["data"][0]["isOnline"], false);
}

TEST_F(CommandFacadeTest, AnIdentifyThatSucceedsStartsThePeriodAndAFailedOneNothing)
{
    chip::sim::Node & light = AddRegistered("color-light", kLight, { "a" });
    EXPECT_TRUE(agent->SendIdentifyIdentify(kLight, 1, 10));
    clock.Advance(std::chrono::milliseconds(2500));
    // After 2.5 of 10 seconds 7.5 remain, and they are reported as 8, not cut to 7.
    EXPECT_EQ(agent->GetActiveIdentifies(), (std::vector<matter::core::ActiveIdentify>{ { kLight, 8 } }));
    // An identify time of 0 ends the running period, so the list is empty before the failing
    // command is tried.
    EXPECT_TRUE(agent->SendIdentifyIdentify(kLight, 1, 0));
    EXPECT_TRUE(agent->GetActiveIdentifies().empty());

    env->Run([&] { light.Faults().Add(chip::sim::FaultRule::Refuse(chip::sim::RequestKind::kInvoke, CHIP_ERROR_NO_MEMORY)); });
    EXPECT_FALSE(agent->SendIdentifyIdentify(kLight, 1, 10));
    EXPECT_TRUE(agent->GetActiveIdentifies().empty());
}

TEST_F(CommandFacadeTest, ACommandForAnEndpointTheCacheLacksStillReachesTheDevice)
{
    chip::sim::Node & light = AddRegistered("color-light", kLight, { "a" });
    // Endpoint 1 is switched on first, so the last check can tell that the off for endpoint 9 did
    // not land there.
    EXPECT_TRUE(agent->SendOnOffOn(kLight, 1));
    const size_t endpoints = MatterAgentTestPeer::Entry(*agent, "a", kLight).endpointClusters.size();
    EXPECT_FALSE(agent->SendOnOffOff(kLight, 9));
    EXPECT_EQ(MatterAgentTestPeer::Entry(*agent, "a", kLight).endpointClusters.size(), endpoints) << "no endpoint is created";
    EXPECT_TRUE(env->Run([&] { return light.GetAttributeJson(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id); }) == true);
}

} // namespace
