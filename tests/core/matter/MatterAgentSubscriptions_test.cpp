// The agent's wildcard subscriptions and their recovery, in process against
// the simulated device network: establishment and the first status event, a
// device going away and coming back, giving up, a device that never answers,
// switch and network-interface reports, and stopping while loops are busy.
#include "core/matter/MatterAgent.h"

#include "support/AgentFixture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/TestEnvironment.h>
#include <system/SystemClock.h>
#include <testing/LiveObjects.h>
#include <testing/StandInTimings.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

using matter::core::DeviceStatus;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kNode = 21;

class SubscriptionTest : public testsupport::AgentTest
{
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        AgentTimings timings;
        timings.pairingDiscoveryPause          = 10ms;
        timings.detectionWait                  = 2000ms;
        timings.subscriptionEstablishmentWait  = EstablishmentWait();
        timings.resubscriptionGiveUp           = 1800s;
        timings.retryQueueDelays               = { 10ms, 10ms, 10ms, 10ms, 10ms, 10ms, 10ms };
        timings.setupRetryStep                 = 5ms;
        timings.setupRetryCycleSteps           = 1;
        timings.endpointDiscoveryPeriod        = 20ms;
        agent->SetTimings(timings);
        // The agent's steady time follows the simulated network's clock.
        agent->SetClock([] {
            return MatterAgent::SteadyTimePoint(
                std::chrono::milliseconds(chip::System::SystemClock().GetMonotonicMilliseconds64().count() + 3600000));
        });
    }
    void TearDown() override
    {
        agent.reset();
        // Session set-ups to an absent device end at their CASE time-out.
        env->Advance(30s, 500ms);
        AgentTest::TearDown();
    }
    virtual std::chrono::milliseconds EstablishmentWait() { return 30000ms; }

    size_t CountEvents(const std::string & name)
    {
        size_t count = 0;
        for (const auto & [app, event] : events.Events())
            count += event["name"] == name ? 1 : 0;
        return count;
    }
    std::vector<json> EventsNamed(const std::string & name)
    {
        std::vector<json> found;
        for (const auto & [app, event] : events.Events())
            if (event["name"] == name)
                found.push_back(event);
        return found;
    }
    chip::sim::Node & RegisterOnline(const std::string & catalogue)
    {
        chip::sim::Node & node = env->AddCommissionedNode(catalogue, kNode);
        agent->RegisterDevices("app", { kNode });
        EXPECT_TRUE(AdvanceUntil([&] { return agent->HasWildcardSubscription(kNode) && agent->IsDeviceOnline(kNode); }));
        return node;
    }
    // Lets the registration thread's wait end before the test goes on.
    void SettleRegistration()
    {
        AdvanceUntil([&] { return !agent->HasPendingSubscription(kNode); });
    }
};

TEST_F(SubscriptionTest, RegistrationGoesOnlineWithOneStatusEventCarryingTheCache)
{
    RegisterOnline("onoff-plug");
    ASSERT_TRUE(events.WaitFor(1));
    AdvanceUntil([] { return false; }, 2s);
    ASSERT_EQ(CountEvents("status"), 1u);
    EXPECT_EQ(EventsNamed("status")[0]["data"][0]["isOnline"], true);
    // The interview read filled the cache before the event was taken.
    const auto entry = MatterAgentTestPeer::Entry(*agent, "app", kNode);
    bool onOff       = false;
    for (const auto & endpoint : entry.endpointClusters)
        if (endpoint.attributes.is_object() && endpoint.attributes.contains("on-off"))
            onOff = endpoint.attributes["on-off"] == true;
    EXPECT_TRUE(onOff);
    // One subscription with wildcard paths on the device, with the plug's intervals.
    const auto subscribe = env->GetNetwork().Log().Last("subscribe");
    EXPECT_EQ(subscribe.maxIntervalCeilingSeconds, 600);
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);
    // A second call finds the subscription and starts nothing.
    const size_t subscribes = env->GetNetwork().Log().Count("subscribe");
    EXPECT_TRUE(agent->SubscribeNodeWildcard(kNode));
    EXPECT_EQ(env->GetNetwork().Log().Count("subscribe"), subscribes);
}

TEST_F(SubscriptionTest, OfflineGivesOneUnreachableThenOnlineAtTheNextResubscription)
{
    chip::sim::Node & node = RegisterOnline("onoff-plug");
    env->Run([&] { node.GoOffline(); });
    // Liveness: the maximum interval (600 s) plus the stand-in's margin.
    const auto liveness = 600s + std::chrono::milliseconds(chip::Testing::GetStandInTimings().subscriptionLivenessMargin.count());
    ASSERT_TRUE(AdvanceUntil([&] { return agent->GetDeviceStatus(kNode) == DeviceStatus::Unavailable; }, liveness + 2s, 500ms));
    AdvanceUntil([] { return false; }, 120s, 1000ms); // further failed attempts change nothing
    EXPECT_EQ(CountEvents("nodeUnreachable"), 1u);
    EXPECT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Unavailable);
    EXPECT_TRUE(agent->HasWildcardSubscription(kNode)); // the SDK keeps resubscribing

    env->Run([&] { node.ComeBackOnline(); });
    agent->TriggerResubscribeForNode(kNode, "mDNS discovery");
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode); }, 600s, 500ms));
    EXPECT_EQ(agent->GetDeviceResubscriptionAttemptCount(kNode), 0u);
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);

    // A new episode is announced again.
    env->Run([&] { node.GoOffline(); });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->GetDeviceStatus(kNode) == DeviceStatus::Unavailable; }, liveness + 2s, 500ms));
    EXPECT_EQ(CountEvents("nodeUnreachable"), 2u);
    const auto unreachable = EventsNamed("nodeUnreachable");
    EXPECT_GT(unreachable[1]["data"][0]["sequence"].get<uint64_t>(), unreachable[0]["data"][0]["sequence"].get<uint64_t>());
    env->Run([&] { node.ComeBackOnline(); });
    agent->TriggerResubscribeForNode(kNode, "mDNS discovery");
    EXPECT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode); }, 600s, 500ms));
}

// A device that announces itself while a resubscription attempt is under way
// (its session set-up began while the device was away) finds nothing
// scheduled to bring forward: once that attempt fails, the next one starts at
// once instead of after the policy's wait. Failures without an announcement
// keep their wait.
TEST_F(SubscriptionTest, AnAnnouncementDuringAFailingAttemptStartsTheNextOneAtOnce)
{
    chip::sim::Node & node = RegisterOnline("onoff-plug");
    env->Run([&] { node.GoOffline(); });
    const auto liveness = 600s + std::chrono::milliseconds(chip::Testing::GetStandInTimings().subscriptionLivenessMargin.count());
    ASSERT_TRUE(AdvanceUntil([&] { return agent->GetDeviceStatus(kNode) == DeviceStatus::Unavailable; }, liveness + 2s, 500ms));
    // The first attempt starts at once and waits for its session.
    env->Advance(100ms, 100ms);
    agent->TriggerResubscribeForNode(kNode, "mDNS discovery");
    ASSERT_TRUE(AdvanceUntil([&] { return capture.Has(spdlog::level::debug, "No resubscribe scheduled for node 21, nothing to trigger"); },
                             2s, 10ms));
    const std::string early = "Triggered immediate resubscribe for node 21 (reason: mDNS discovery during the failed attempt)";
    ASSERT_TRUE(AdvanceUntil([&] { return capture.Has(spdlog::level::info, early); }, 30s, 100ms));
    EXPECT_EQ(capture.Count(spdlog::level::warn, "Resubscription needed for node 21"), 2u);
    AdvanceUntil([] { return false; }, 60s, 1000ms);
    EXPECT_EQ(capture.Count(spdlog::level::info, early), 1u);
    EXPECT_EQ(capture.Count(spdlog::level::info, "Triggered immediate resubscribe for node 21"), 1u);

    env->Run([&] { node.ComeBackOnline(); });
    agent->TriggerResubscribeForNode(kNode, "mDNS discovery");
    EXPECT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode); }, 600s, 500ms));
    EXPECT_EQ(CountEvents("nodeUnreachable"), 1u);
}

TEST_F(SubscriptionTest, PastTheGiveUpTimeTheNodeIsOfflineWithNoRetryQueued)
{
    chip::sim::Node & node = RegisterOnline("onoff-plug");
    env->Run([&] { node.GoOffline(); });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->GetDeviceStatus(kNode) == DeviceStatus::Offline; }, 3600s, 2000ms));
    ASSERT_TRUE(AdvanceUntil([&] { return !agent->HasWildcardSubscription(kNode); }, 10s));
    AdvanceUntil([] { return false; }, 5s);
    EXPECT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Offline);
    EXPECT_EQ(MatterAgentTestPeer::RetryQueueSize(*agent), 0u);
    EXPECT_FALSE(MatterAgentTestPeer::RetryThreadStarted(*agent));
    EXPECT_EQ(CountEvents("nodeUnreachable"), 1u);
}

class SilentDeviceTest : public SubscriptionTest
{
protected:
    std::chrono::milliseconds EstablishmentWait() override { return 400ms; }
};

TEST_F(SilentDeviceTest, NeverAnsweringSubscribeTimesOutWithOneLiveSubscriptionAtAnyTime)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    env->Run([&] { node.Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kSubscribe)); });
    agent->RegisterDevices("app", { kNode });
    size_t mostLive = 0;
    // The registration thread's attempt times out and hands over to a setup-retry loop.
    ASSERT_TRUE(AdvanceUntil(
        [&] {
            mostLive = std::max(mostLive, chip::Testing::GetLiveObjectCounts().readClients);
            return agent->HasActiveSetupRetryLoop(kNode) || env->GetNetwork().Log().Count("subscribe") >= 4;
        },
        600s, 200ms));
    AdvanceUntil(
        [&] {
            mostLive = std::max(mostLive, chip::Testing::GetLiveObjectCounts().readClients);
            return env->GetNetwork().Log().Count("subscribe") >= 4;
        },
        1200s, 500ms);
    EXPECT_GE(env->GetNetwork().Log().Count("subscribe"), 2u);
    EXPECT_LE(mostLive, 1u);
    EXPECT_NE(agent->GetDeviceStatus(kNode), DeviceStatus::Online);
    // A direct call for a node that is still being subscribed adds nothing.
    EXPECT_TRUE(testsupport::CallWhileAdvancing(*env, [&] { return agent->SubscribeNodeWildcard(kNode); }));
    EXPECT_LE(chip::Testing::GetLiveObjectCounts().readClients, 1u);
}

TEST_F(SilentDeviceTest, SubscribeReturnsFalseAtItsEstablishmentTimeOutLeavingTheSdkResubscribing)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    env->Run([&] { node.Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kSubscribe)); });
    MatterAgentTestPeer::AddEntry(*agent, "app", kNode);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(testsupport::CallWhileAdvancing(*env, [&] { return agent->SubscribeNodeWildcard(kNode); }));
    EXPECT_GE(std::chrono::steady_clock::now() - start, EstablishmentWait());
    EXPECT_TRUE(agent->HasWildcardSubscription(kNode));
    EXPECT_FALSE(agent->HasPendingSubscription(kNode));
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);
    // Further attempts find the live subscription and add none.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(testsupport::CallWhileAdvancing(*env, [&] { return agent->SubscribeNodeWildcard(kNode); }));
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);
}

TEST_F(SubscriptionTest, OneSwitchPressGivesOneSwitchEventAndSequencesGrowAcrossKinds)
{
    chip::sim::Node & node = RegisterOnline("switch");
    ASSERT_TRUE(testsupport::CallWhileAdvancing(*env, [&] { return agent->DiscoverAndPopulateEndpointsIfNeeded(kNode); }));
    ASSERT_TRUE(events.WaitFor(1));
    const size_t before = events.Events().size();
    uint16_t switchEndpoint = 1;
    env->Run([&] {
        chip::app::Clusters::Switch::Events::InitialPress::Type press;
        press.newPosition = 1;
        node.EmitEvent(switchEndpoint, press);
    });
    ASSERT_TRUE(AdvanceUntil([&] { return CountEvents("switchEvent") >= 1; }, 30s));
    AdvanceUntil([] { return false; }, 2s);
    ASSERT_EQ(CountEvents("switchEvent"), 1u);
    const json press = EventsNamed("switchEvent")[0]["data"][0];
    EXPECT_EQ(press["eventKind"], "InitialPress");
    EXPECT_EQ(press["newPosition"], 1);
    EXPECT_TRUE(press["previousPosition"].is_null());
    EXPECT_TRUE(press["presses"].is_null());
    // A status event between two presses takes a number of the same counter.
    agent->QueueStatusEvent(kNode, true);
    ASSERT_TRUE(AdvanceUntil([&] { return CountEvents("status") >= 2; }, 5s));
    env->Run([&] {
        chip::app::Clusters::Switch::Events::ShortRelease::Type release;
        release.previousPosition = 1;
        node.EmitEvent(switchEndpoint, release);
    });
    ASSERT_TRUE(AdvanceUntil([&] { return CountEvents("switchEvent") >= 2; }, 30s));
    const json release = EventsNamed("switchEvent")[1]["data"][0];
    EXPECT_EQ(release["eventKind"], "ShortRelease");
    EXPECT_EQ(release["previousPosition"], 1);
    EXPECT_GE(release["sequence"].get<uint64_t>(), press["sequence"].get<uint64_t>() + 2);
    EXPECT_GT(events.Events().size(), before);
}

TEST_F(SubscriptionTest, AChunkedInterfaceListIsPushedOnceAReorderedOneNotAtAllAndPartsListRediscovers)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    env->Run([&] { node.Settings().chunkEveryList = true; });
    agent->RegisterDevices("app", { kNode });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && CountEvents("networkInterfaces") >= 1; }));
    AdvanceUntil([] { return false; }, 2s);
    ASSERT_EQ(CountEvents("networkInterfaces"), 1u);
    const json pushed = EventsNamed("networkInterfaces")[0]["data"][0]["networkInterfaces"];
    ASSERT_EQ(pushed.size(), 1u);

    // The same interfaces in another order: nothing is pushed.
    json two = json::array({ pushed[0], pushed[0] });
    two[1]["name"] = "eth0";
    agent->UpdateNetworkInterfaces(kNode, two, true);
    const size_t afterTwo = CountEvents("networkInterfaces");
    json reordered = json::array({ two[1], two[0] });
    agent->UpdateNetworkInterfaces(kNode, reordered, true);
    EXPECT_EQ(CountEvents("networkInterfaces"), afterTwo);

    // A PartsList report that names the known endpoints asks for nothing.
    ASSERT_TRUE(testsupport::CallWhileAdvancing(*env, [&] { return agent->DiscoverAndPopulateEndpointsIfNeeded(kNode); }));
    ASSERT_TRUE(agent->IsNodeEndpointDiscovered(kNode));
    env->Run([&] { node.MarkChanged(0, 0x001D, 0x0003); });
    AdvanceUntil([] { return false; }, 2s);
    EXPECT_TRUE(agent->IsNodeEndpointDiscovered(kNode));
    EXPECT_EQ(capture.Count(spdlog::level::info, "PartsList changed for node"), 0u);
}

// The discovery thread's period is far away: every discovery below is one asked for.
class PromptDiscoveryTest : public SubscriptionTest
{
protected:
    void SetUp() override
    {
        SubscriptionTest::SetUp();
        AgentTimings timings;
        timings.pairingDiscoveryPause         = 10ms;
        timings.subscriptionEstablishmentWait = 30000ms;
        timings.endpointDiscoveryPeriod       = std::chrono::hours(1);
        agent->SetTimings(timings);
        MatterAgentTestPeer::StartEndpointDiscovery(*agent);
    }
    bool HasEndpoint(uint16_t endpointId)
    {
        for (const auto & endpoint : MatterAgentTestPeer::Entry(*agent, "app", kNode).endpointClusters)
            if (endpoint.endpointId == endpointId)
                return true;
        return false;
    }
};

TEST_F(PromptDiscoveryTest, AFreshNodeGetsItsEndpointsAtOnceAndAnAddedEndpointIsRediscoveredAtOnce)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    agent->RegisterDevices("app", { kNode });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && agent->IsNodeEndpointDiscovered(kNode); }, 10s));
    // A status event with the endpoints follows at once, not a period later.
    EXPECT_TRUE(AdvanceUntil([&] {
        for (const json & event : EventsNamed("status"))
            if (!event["data"][0]["endpoints"].empty())
                return true;
        return false;
    }, 5s));

    env->Run([&] {
        node.AddEndpoint(5, { { 0x010A, 1 } }, chip::MakeOptional<chip::EndpointId>(0));
        node.AddCluster(5, 0x0006);
        node.MarkChanged(0, 0x001D, 0x0003);
    });
    EXPECT_TRUE(AdvanceUntil([&] { return agent->IsNodeEndpointDiscovered(kNode) && HasEndpoint(5); }, 10s));
    EXPECT_GE(capture.Count(spdlog::level::info, "PartsList changed for node"), 1u);
}
TEST_F(SubscriptionTest, UnregisteringReturnsPromptlyWhileASetupRetryLoopIsBusy)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    env->Run([&] { node.Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kSession)); });
    agent->RegisterDevices("app", { kNode });
    // Endpoints known, so that the loop's attempts go straight to subscribing.
    MatterAgentTestPeer::Edit(*agent, "app", kNode, [](auto & e) { e.endpointDiscovered = true; });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->HasActiveSetupRetryLoop(kNode); }, 120s));
    // The loop is now inside a subscription attempt that waits for up to 30 s.
    ASSERT_TRUE(AdvanceUntil([&] { return agent->HasPendingSubscription(kNode); }, 120s, 20ms));
    const auto start = std::chrono::steady_clock::now();
    agent->UnregisterDevices("app", { kNode });
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_FALSE(agent->HasActiveSetupRetryLoop(kNode));
    // The chain ends on its own (CASE time-out) and stores nothing for the gone node.
    ASSERT_TRUE(AdvanceUntil([&] { return !agent->HasPendingSubscription(kNode); }, 120s));
    EXPECT_FALSE(agent->HasWildcardSubscription(kNode));
}

TEST_F(SubscriptionTest, ShutdownWithLiveSubscriptionsAndLoopsStartsNoThreadAndReturnsPromptly)
{
    RegisterOnline("onoff-plug");
    constexpr uint64_t kSilent = 22;
    chip::sim::Node & silent   = env->AddCommissionedNode("onoff-plug", kSilent);
    env->Run([&] { silent.Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kSession)); });
    agent->RegisterDevices("app", { kSilent });
    MatterAgentTestPeer::Edit(*agent, "app", kSilent, [](auto & e) { e.endpointDiscovered = true; });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->HasActiveSetupRetryLoop(kSilent); }, 120s));
    ASSERT_TRUE(AdvanceUntil([&] { return agent->HasPendingSubscription(kSilent); }, 120s, 20ms));
    ASSERT_FALSE(MatterAgentTestPeer::RetryThreadStarted(*agent));

    const auto start = std::chrono::steady_clock::now();
    auto stopped     = std::async(std::launch::async, [&] { agent.reset(); });
    // The silent node's chain holds the Matter thread's attention only until its CASE time-out.
    while (stopped.wait_for(5ms) != std::future_status::ready)
        env->Advance(500ms, 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 0u);
}

TEST_F(SubscriptionTest, ARetryScheduledOnceShutdownBeganStartsNoThread)
{
    // What a subscription's end does while the agent shuts down.
    MatterAgentTestPeer::StopSubscriptions(*agent);
    MatterAgentTestPeer::ScheduleRetry(*agent, kNode);
    EXPECT_FALSE(MatterAgentTestPeer::RetryThreadStarted(*agent));
}

TEST_F(SubscriptionTest, TheRetryQueueGivesANodeUpToOfflineAfterSevenFailedAttempts)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    env->Run([&] { node.Faults().Add(chip::sim::FaultRule::Refuse(chip::sim::RequestKind::kSession, CHIP_ERROR_CONNECTION_ABORTED)); });
    MatterAgentTestPeer::AddEntry(*agent, "app", kNode);
    agent->UpdateDeviceOnlineStatus(kNode, DeviceStatus::Unavailable);
    MatterAgentTestPeer::ScheduleRetry(*agent, kNode);
    MatterAgentTestPeer::ScheduleRetry(*agent, kNode); // a duplicate is attempted once
    ASSERT_TRUE(AdvanceUntil([&] { return agent->GetDeviceStatus(kNode) == DeviceStatus::Offline; }, 600s, 200ms));
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), 7u);
    EXPECT_EQ(MatterAgentTestPeer::RetryQueueSize(*agent), 0u);
    EXPECT_TRUE(agent->IsSetupAttemptAllowed(kNode)); // back-off cleared
}

// A node unregistered (or the agent stopped) while its subscription setup
// waits for the device, at each step of the setup: the waiting caller learns
// the setup was abandoned. Nothing logs an error, no failure is recorded, no
// retry comes after the back-off, nothing is leaked; registering the node
// again (meanwhile or later) ends with exactly one subscription.
struct AbandonedSetupCase
{
    const char * name;
    chip::sim::RequestKind held; // the step the device delays its answer to
    const char * heldLog;        // that request in the network's log
    enum class Then : uint8_t
    {
        kUnregister,
        kUnregisterAndRegisterAgain,
        kShutdown,
    } then;
};

class AbandonedSetupTest : public SubscriptionTest, public testing::WithParamInterface<AbandonedSetupCase>
{};

TEST_P(AbandonedSetupTest, EndsWithoutErrorRetryOrLeakAndTheNodeRegistersAgainCleanly)
{
    using Then               = AbandonedSetupCase::Then;
    const AbandonedSetupCase & c = GetParam();
    chip::sim::Node & node   = env->AddCommissionedNode("onoff-plug", kNode);
    env->Run([&] { node.Faults().Add(chip::sim::FaultRule::Delay(c.held, chip::System::Clock::Milliseconds32(3000)).Times(1)); });
    agent->RegisterDevices("app", { kNode });
    ASSERT_TRUE(AdvanceUntil([&] { return env->GetNetwork().Log().Count(c.heldLog) >= 1; }, 10s, 10ms));
    const auto errorLines = [&] {
        std::string text;
        for (const auto & line : capture.Lines())
            if (line.level >= spdlog::level::err)
                text += line.text + "\n";
        return text;
    };

    if (c.then == Then::kShutdown)
    {
        auto stopped = std::async(std::launch::async, [&] { agent.reset(); });
        while (stopped.wait_for(5ms) != std::future_status::ready)
            env->Advance(100ms, 100ms);
        EXPECT_EQ(errorLines(), "");
        EXPECT_EQ(capture.Count(spdlog::level::warn, "Subscription establishment timeout"), 0u);
        EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 0u);
        return;
    }

    agent->UnregisterDevices("app", { kNode });
    const bool again = c.then == Then::kUnregisterAndRegisterAgain;
    if (again)
        agent->RegisterDevices("app", { kNode });
    const size_t registrations = again ? 2 : 1;
    ASSERT_TRUE(AdvanceUntil(
        [&] { return capture.Count(spdlog::level::info, "[PHASE-4] Sequential subscription loop complete") == registrations; }, 20s));
    if (again)
    {
        ASSERT_TRUE(AdvanceUntil([&] { return agent->HasWildcardSubscription(kNode) && agent->IsDeviceOnline(kNode); }, 20s));
    }
    // Past the setup back-off's first cool-down: nothing comes back for the node.
    const size_t sessions = env->GetNetwork().Log().Count("case");
    AdvanceUntil([] { return false; }, 90s, 1000ms);
    EXPECT_EQ(errorLines(), "");
    EXPECT_EQ(capture.Count(spdlog::level::info, "Starting setup retry loop"), 0u);
    EXPECT_FALSE(agent->HasActiveSetupRetryLoop(kNode));
    EXPECT_EQ(agent->GetSetupRetryCooldownRemainingSeconds(kNode), 0);
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), sessions);
    EXPECT_FALSE(agent->HasPendingSubscription(kNode));
    if (again)
    {
        EXPECT_TRUE(agent->HasWildcardSubscription(kNode));
        EXPECT_TRUE(agent->IsDeviceOnline(kNode));
        EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);
        return;
    }
    EXPECT_TRUE(capture.Has(spdlog::level::info, "Node 21 was unregistered during its subscription setup - no retry"));
    EXPECT_FALSE(agent->HasWildcardSubscription(kNode));
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 0u);

    // Registered again later: a fresh setup starts at once.
    agent->RegisterDevices("app", { kNode });
    EXPECT_TRUE(AdvanceUntil([&] { return agent->HasWildcardSubscription(kNode) && agent->IsDeviceOnline(kNode); }, 5s));
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);
    EXPECT_EQ(errorLines(), "");
}

using Kind = chip::sim::RequestKind;
using Then = AbandonedSetupCase::Then;
INSTANTIATE_TEST_SUITE_P(
    Steps, AbandonedSetupTest,
    testing::Values(AbandonedSetupCase{ "UnregisterDuringSession", Kind::kSession, "case", Then::kUnregister },
                    AbandonedSetupCase{ "UnregisterDuringInterview", Kind::kRead, "read", Then::kUnregister },
                    AbandonedSetupCase{ "UnregisterBeforeEstablished", Kind::kSubscribe, "subscribe", Then::kUnregister },
                    AbandonedSetupCase{ "RegisterAgainDuringSession", Kind::kSession, "case", Then::kUnregisterAndRegisterAgain },
                    AbandonedSetupCase{ "RegisterAgainDuringInterview", Kind::kRead, "read", Then::kUnregisterAndRegisterAgain },
                    AbandonedSetupCase{ "RegisterAgainBeforeEstablished", Kind::kSubscribe, "subscribe",
                                        Then::kUnregisterAndRegisterAgain },
                    AbandonedSetupCase{ "ShutdownDuringInterview", Kind::kRead, "read", Then::kShutdown },
                    AbandonedSetupCase{ "ShutdownBeforeEstablished", Kind::kSubscribe, "subscribe", Then::kShutdown }),
    [](const testing::TestParamInfo<AbandonedSetupCase> & info) { return std::string(info.param.name); });

} // namespace
