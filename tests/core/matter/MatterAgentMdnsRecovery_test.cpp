// The agent's mDNS side, in process against the simulated device network:
// announcements fed to the monitor through the mDNS server's response intake
// recover registered nodes (a recovery loop for one without a subscription,
// an immediate resubscription for one with a live subscription), a loop ends
// when its node is unregistered, and shutdown joins every loop. Also the
// setup back-off's warnings, the setup-retry loop's mDNS give-up and the
// periodic network-interface refresh, all on a test clock.
#include "core/matter/MatterAgent.h"

#include "support/AgentFixture.h"
#include "support/MdnsPacketBuilder.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <platform/CHIPDeviceLayer.h>
#include <sim/TestEnvironment.h>
#include <testing/LiveObjects.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <future>
#include <thread>

using matter::core::DeviceStatus;
using nlohmann::json;
using namespace std::chrono_literals;

namespace {

constexpr uint64_t kNode  = 21;
constexpr const char * kOps = "_matter._tcp.local";

// The agent (and its monitor) run on a manual clock; the simulated network on
// its own mock clock, which only AdvanceUntil moves.
class MdnsRecoveryTest : public testsupport::AgentTest
{
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        AgentTimings timings;
        timings.pairingDiscoveryPause         = 10ms;
        timings.detectionWait                 = 2000ms;
        timings.subscriptionEstablishmentWait = 30000ms;
        timings.setupRetryStep                = 5ms;
        timings.setupRetryCycleSteps          = 1;
        timings.recoveryRetryStep             = 5ms;
        timings.recoveryRetryCycleSteps       = 20;
        agent->SetTimings(timings);
        agent->SetClock(clock.AsClock());
    }
    void TearDown() override
    {
        agent.reset();
        // Session set-ups to an absent device end at their CASE time-out.
        env->Advance(30s, 500ms);
        AgentTest::TearDown();
    }

    // Real time, for what only the agent's threads move.
    static bool WaitUntil(const std::function<bool()> & done, std::chrono::milliseconds limit = 10s)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done())
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // One operational announcement of the node, through the mDNS server's
    // response intake as a received packet; then the monitor's 200 ms window
    // passes on the agent's clock.
    void Announce(uint64_t nodeId, const std::string & ipv4 = "10.0.0.21", uint64_t fabricDelta = 0, bool cacheFlush = false,
                  uint32_t ttl = 120)
    {
        const uint64_t fabric      = MatterAgentTestPeer::CompressedFabricId(*agent) + fabricDelta;
        const std::string instance = fmt::format("{:016X}-{:016X}.{}", fabric, nodeId, kOps);
        const std::string host     = fmt::format("node{}.local", nodeId);
        tavru::test::MdnsPacketBuilder builder;
        builder.Ttl(ttl).Ptr(kOps, instance).CacheFlush(cacheFlush).Srv(instance, host, 5540).Txt(instance, { "T=1" }).A(host, ipv4);
        const std::vector<uint8_t> packet = builder.Build();
        chip::Inet::IPPacketInfo info;
        chip::Inet::IPAddress::FromString(ipv4.c_str(), info.SrcAddress);
        env->Run([&] {
            chip::Dnssd::GlobalMinimalMdnsServer::Instance().OnResponse(
                mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
        });
        clock.Advance(200ms);
    }
    bool Logged(spdlog::level::level_enum level, const std::string & text) { return capture.Has(level, text); }

    // A registered plug Online under its subscription, the monitor listening,
    // with short health checks: 1 s reads, 5 s apart, after 2 s of silence.
    chip::sim::Node & OnlineNodeWithHealthChecks()
    {
        AgentTimings timings;
        timings.pairingDiscoveryPause         = 10ms;
        timings.subscriptionEstablishmentWait = 30000ms;
        timings.subscriptionHealthCheckWait   = 1000ms;
        timings.subscriptionHealthCheckGap    = 5000ms;
        timings.announcementSilence           = 2000ms;
        agent->SetTimings(timings);
        chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
        agent->RegisterDevices("app", { kNode });
        EXPECT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && agent->HasWildcardSubscription(kNode); }));
        MatterAgentTestPeer::StartMonitor(*agent);
        return node;
    }

    testsupport::ManualClock clock;
};

TEST_F(MdnsRecoveryTest, AnOfflineRegisteredNodeThatAnnouncesItselfIsOnlineAfterOnePass)
{
    env->AddCommissionedNode("onoff-plug", kNode);
    MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", kNode);
    ASSERT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Offline);
    MatterAgentTestPeer::StartMonitor(*agent);
    ASSERT_NE(MatterAgentTestPeer::Monitor(*agent), nullptr);
    ASSERT_TRUE(MatterAgentTestPeer::Monitor(*agent)->IsRunning());

    Announce(kNode);
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && !agent->HasActiveRetryLoop(kNode); }));
    EXPECT_TRUE(Logged(spdlog::level::info, "OFFLINE device 21 discovered on mDNS - triggering reconnection"));
    EXPECT_TRUE(Logged(spdlog::level::info, "Attempting subscription for OFFLINE node 21 (attempt #1, 0s elapsed)"));
    EXPECT_TRUE(Logged(spdlog::level::info, "Successfully established subscription for node 21 after 1 attempts"));
    EXPECT_FALSE(Logged(spdlog::level::info, "attempt #2"));
    EXPECT_TRUE(agent->HasWildcardSubscription(kNode));
    // The sighting and its address reached the node's entry, which asks for a fresh interface list.
    const auto entry = MatterAgentTestPeer::Entry(*agent, "app", kNode);
    EXPECT_EQ(entry.lastSeenOnMdns, clock.Now());
    EXPECT_EQ(entry.ipv4, "10.0.0.21");
    EXPECT_TRUE(Logged(spdlog::level::info, "Device 21 IP changed via mDNS (ipv4=10.0.0.21, ipv6=)"));

    // Once Online, a further announcement changes nothing.
    const size_t subscribes = env->GetNetwork().Log().Count("subscribe");
    Announce(kNode);
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::debug, "Device 21 is already Online, no action needed"); }));
    EXPECT_EQ(env->GetNetwork().Log().Count("subscribe"), subscribes);
    EXPECT_EQ(capture.Count(spdlog::level::info, "Starting retry loop for OFFLINE node 21"), 1u);
}

size_t CountNamed(testsupport::EventRecorder & events, const std::string & name)
{
    size_t count = 0;
    for (const auto & [app, event] : events.Events())
        count += event["name"] == name ? 1 : 0;
    return count;
}

// A device that restarts within its subscription's report interval announces
// itself afresh while the old subscription still looks alive.
TEST_F(MdnsRecoveryTest, AFreshAnnouncementOfAnOnlineNodeChecksItsSubscriptionAndRoutineOnesChangeNothing)
{
    chip::sim::Node & node = OnlineNodeWithHealthChecks();
    ASSERT_FALSE(HasFailure());
    clock.Advance(1s);

    // Routine: no cache-flush records.
    Announce(kNode);
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::debug, "Device 21 is already Online, no action needed"); }));
    EXPECT_FALSE(Logged(spdlog::level::info, "checking its subscription now"));

    // Cache-flush records without a silence before them: one more
    // announcement of the burst that came with the session, left alone (a
    // check spent on it would hold back the one a restart needs).
    Announce(kNode, "10.0.0.21", 0, true);
    ASSERT_TRUE(WaitUntil([&] { return capture.Count(spdlog::level::debug, "Device 21 is already Online, no action needed") >= 2; }));
    EXPECT_FALSE(Logged(spdlog::level::info, "checking its subscription now"));

    // Fresh after a silence, but the device is the same: it answers and nothing changes.
    const size_t subscribes = env->GetNetwork().Log().Count("subscribe");
    clock.Advance(2s);
    Announce(kNode, "10.0.0.21", 0, true);
    ASSERT_TRUE(AdvanceUntil([&] { return Logged(spdlog::level::info, "answered its subscription health check - subscription kept"); }));
    EXPECT_TRUE(agent->IsDeviceOnline(kNode));
    // Within the check gap a further fresh announcement is routine, silence or not.
    clock.Advance(2s);
    Announce(kNode, "10.0.0.21", 0, true);
    ASSERT_TRUE(WaitUntil([&] { return capture.Count(spdlog::level::debug, "Device 21 is already Online, no action needed") >= 3; }));
    EXPECT_EQ(capture.Count(spdlog::level::info, "checking its subscription now"), 1u);

    // A restart: the old session is gone on the device; the node is subscribed afresh.
    env->Run([&] { node.Reboot(); });
    clock.Advance(6s);
    Announce(kNode, "10.0.0.21", 0, true);
    ASSERT_TRUE(WaitUntil([&] { return capture.Count(spdlog::level::info, "checking its subscription now") == 2; }));
    // A command sent while the check runs goes into the dead session and
    // fails once the check has dropped that session: its failure leaves the
    // new subscription's status alone.
    const uint64_t generation = agent->SessionGeneration(kNode);
    auto lateCommand          = std::async(std::launch::async, [&] { return agent->SendOnOffOff(kNode, 1); });
    ASSERT_TRUE(AdvanceUntil([&] { return Logged(spdlog::level::warn, "did not answer its subscription health check"); }, 30s));
    ASSERT_TRUE(AdvanceUntil([&] { return lateCommand.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_FALSE(lateCommand.get());
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && agent->HasWildcardSubscription(kNode); }, 30s));
    EXPECT_NE(agent->SessionGeneration(kNode), generation);
    agent->CheckAndMarkDeviceOffline(kNode, generation);
    EXPECT_TRUE(agent->IsDeviceOnline(kNode));
    EXPECT_FALSE(Logged(spdlog::level::warn, "exceeded command failure threshold"));
    EXPECT_GT(env->GetNetwork().Log().Count("subscribe"), subscribes);
    EXPECT_EQ(CountNamed(events, "nodeUnreachable"), 1u);
    EXPECT_TRUE(Logged(spdlog::level::warn, "Device 21 marked as UNAVAILABLE (no answer after its fresh announcement)"));

    // A goodbye, then an announcement without cache-flush records: checked too.
    clock.Advance(1s);
    Announce(kNode, "10.0.0.21", 0, false, 0);
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::info, "Device 21 said goodbye on mDNS"); }));
    Announce(kNode);
    ASSERT_TRUE(AdvanceUntil([&] { return Logged(spdlog::level::info, "Device 21 announced itself again after a goodbye"); }));
    ASSERT_TRUE(AdvanceUntil([&] { return capture.Count(spdlog::level::info, "answered its subscription health check") >= 2; }));
    EXPECT_TRUE(agent->IsDeviceOnline(kNode));
    // A failure on the session the command was sent on still counts.
    agent->CheckAndMarkDeviceOffline(kNode, agent->SessionGeneration(kNode));
    EXPECT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Unavailable);
}

// A command that timed out on the restarted device's old session leaves no
// session under the subscription: the check's read would answer over a new
// one, so the subscription, forgotten by the device, is set up again instead.
TEST_F(MdnsRecoveryTest, AFreshAnnouncementAfterACommandTimedOutOnTheOldSessionSubscribesAfresh)
{
    chip::sim::Node & node = OnlineNodeWithHealthChecks();
    ASSERT_FALSE(HasFailure());
    const size_t subscribes = env->GetNetwork().Log().Count("subscribe");

    env->Run([&] { node.Reboot(); });
    auto command = std::async(std::launch::async, [&] { return agent->SendOnOffOff(kNode, 1); });
    ASSERT_TRUE(AdvanceUntil([&] { return command.wait_for(0s) == std::future_status::ready; }, 30s));
    EXPECT_FALSE(command.get()) << "the restarted device no longer knows the session";

    clock.Advance(3s);
    Announce(kNode, "10.0.0.21", 0, true);
    ASSERT_TRUE(AdvanceUntil([&] { return capture.Count(spdlog::level::info, "checking its subscription now") == 1; }, 30s));
    EXPECT_TRUE(AdvanceUntil([&] { return env->GetNetwork().Log().Count("subscribe") > subscribes; }, 30s))
        << "subscribed afresh on the device";
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && agent->HasWildcardSubscription(kNode); }, 30s));
    EXPECT_TRUE(Logged(spdlog::level::warn, "Device 21 has no usable session under its subscription"));
    EXPECT_FALSE(Logged(spdlog::level::info, "subscription kept"));
    EXPECT_EQ(CountNamed(events, "nodeUnreachable"), 1u);
}

// What a device announces while it is being paired (not registered yet)
// belongs to the burst its first session comes in: no check for it.
TEST_F(MdnsRecoveryTest, AnnouncementsHeardWhileTheNodeWasPairedBelongToTheBurstOfItsFirstSession)
{
    AgentTimings timings;
    timings.pairingDiscoveryPause         = 10ms;
    timings.subscriptionEstablishmentWait = 30000ms;
    timings.announcementSilence           = 2000ms;
    agent->SetTimings(timings);
    env->AddCommissionedNode("onoff-plug", kNode);
    MatterAgentTestPeer::StartMonitor(*agent);
    clock.Advance(1s);
    Announce(kNode, "10.0.0.21", 0, true);
    // The agent has taken the sighting while nobody had registered the node
    // (the monitor's own line comes before the agent sees it).
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::trace, "Node 21 discovered but not registered to any app"); }));
    agent->RegisterDevices("app", { kNode });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && agent->HasWildcardSubscription(kNode); }));
    clock.Advance(1s);
    Announce(kNode, "10.0.0.21", 0, true);
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::debug, "Device 21 is already Online, no action needed"); }));
    EXPECT_FALSE(Logged(spdlog::level::info, "checking its subscription now"));
}

TEST_F(MdnsRecoveryTest, AnUnavailableNodeInItsSetupCooldownIsAttemptedOnceTheCooldownEnds)
{
    env->AddCommissionedNode("onoff-plug", kNode);
    MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", kNode);
    agent->UpdateDeviceOnlineStatus(kNode, DeviceStatus::Unavailable);
    agent->RecordSetupFailure(kNode, "establishment failed"); // 60 s of cool-down
    MatterAgentTestPeer::StartMonitor(*agent);

    Announce(kNode); // 200 ms of the cool-down pass
    ASSERT_TRUE(WaitUntil([&] { return agent->HasActiveRetryLoop(kNode); }));
    EXPECT_TRUE(Logged(spdlog::level::info,
                       "UNAVAILABLE device 21 on mDNS during setup-retry cooldown (59s remaining) - starting paced retry loop"));
    AdvanceUntil([] { return false; }, 2s);
    EXPECT_EQ(env->GetNetwork().Log().Count("subscribe"), 0u) << "no attempt inside the cool-down";
    EXPECT_FALSE(Logged(spdlog::level::info, "Attempting subscription"));

    clock.Advance(60s);
    ASSERT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode) && !agent->HasActiveRetryLoop(kNode); }));
    EXPECT_TRUE(Logged(spdlog::level::info, "Successfully established subscription for node 21 after 1 attempts"));
}

TEST_F(MdnsRecoveryTest, ANodeOfAnotherFabricOrNotRegisteredStartsNothing)
{
    constexpr uint64_t kUnregistered = 22;
    env->AddCommissionedNode("onoff-plug", kNode);
    env->AddCommissionedNode("onoff-plug", kUnregistered);
    MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", kNode);
    MatterAgentTestPeer::StartMonitor(*agent);

    Announce(kNode, "10.0.0.99", 1); // the same node id on another fabric names another device
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::info, "Operational node 21 of fabric "); }));
    Announce(kUnregistered, "10.0.0.22");
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::trace, "Node 22 discovered but not registered to any app - ignoring"); }));
    const auto entry = MatterAgentTestPeer::Entry(*agent, "app", kNode);
    EXPECT_EQ(entry.lastSeenOnMdns, MatterAgent::SteadyTimePoint{});
    EXPECT_EQ(entry.ipv4, "");
    EXPECT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Offline);
    EXPECT_FALSE(agent->HasActiveRetryLoop(kNode));
    EXPECT_FALSE(agent->HasActiveRetryLoop(kUnregistered));
    EXPECT_EQ(env->GetNetwork().Log().Count("subscribe"), 0u);
}

// The node's subscription is live and waiting for its next scheduled
// resubscription (tens of seconds away) when the node announces itself.
class LiveSubscriptionTest : public MdnsRecoveryTest, public ::testing::WithParamInterface<DeviceStatus>
{};

TEST_P(LiveSubscriptionTest, ANodeWithALiveSubscriptionIsResubscribedAtOnceWithoutALoop)
{
    chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", kNode);
    agent->RegisterDevices("app", { kNode });
    ASSERT_TRUE(AdvanceUntil([&] { return agent->HasWildcardSubscription(kNode) && agent->IsDeviceOnline(kNode); }));
    MatterAgentTestPeer::StartMonitor(*agent);

    env->Run([&] { node.GoOffline(); });
    // Liveness (600 s plus the stand-in's margin), then failed attempts until
    // the SDK waits 10 s or more before its next one.
    ASSERT_TRUE(AdvanceUntil([&] { return agent->GetDeviceResubscriptionAttemptCount(kNode) >= 3; }, 900s, 500ms));
    ASSERT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Unavailable);
    if (GetParam() == DeviceStatus::Offline)
        agent->UpdateDeviceOnlineStatus(kNode, DeviceStatus::Offline);
    ASSERT_TRUE(agent->HasWildcardSubscription(kNode));

    env->Run([&] { node.ComeBackOnline(); });
    Announce(kNode);
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::info, "Triggered immediate resubscribe for node 21 (reason: mDNS discovery)"); }));
    // Well within the SDK's own wait.
    EXPECT_TRUE(AdvanceUntil([&] { return agent->IsDeviceOnline(kNode); }, 5s));
    EXPECT_FALSE(agent->HasActiveRetryLoop(kNode));
    EXPECT_FALSE(Logged(spdlog::level::info, "Starting retry loop"));
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 1u);
}

INSTANTIATE_TEST_SUITE_P(UnavailableAndOffline, LiveSubscriptionTest, ::testing::Values(DeviceStatus::Unavailable, DeviceStatus::Offline),
                         [](const auto & info) { return std::string(info.param == DeviceStatus::Offline ? "Offline" : "Unavailable"); });

// Nodes whose sessions fail: their loops keep trying.
class FailingNodeTest : public MdnsRecoveryTest
{
protected:
    void SetUp() override
    {
        MdnsRecoveryTest::SetUp();
        AgentTimings timings;
        timings.subscriptionEstablishmentWait = 300ms;
        timings.recoveryRetryStep             = 5ms;
        timings.recoveryRetryCycleSteps       = 20;
        agent->SetTimings(timings);
    }
    // A refused session fails each attempt at once; one never answered keeps it pending.
    void AddFailing(uint64_t nodeId, bool refuse)
    {
        chip::sim::Node & node = env->AddCommissionedNode("onoff-plug", nodeId);
        env->Run([&] {
            node.Faults().Add(refuse ? chip::sim::FaultRule::Refuse(chip::sim::RequestKind::kSession, CHIP_ERROR_CONNECTION_ABORTED)
                                     : chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kSession));
        });
        MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", nodeId);
    }
    // Attempt #1 failed and its setup chain ended: the loop waits out the back-off.
    void AwaitFirstFailure(uint64_t nodeId)
    {
        ASSERT_TRUE(AdvanceUntil([&] {
            return Logged(spdlog::level::debug, fmt::format("Subscription attempt #1 did not establish for node {}", nodeId)) &&
                !agent->HasPendingSubscription(nodeId);
        }));
    }
};

TEST_F(FailingNodeTest, ASecondSightingStartsNoSecondLoopAndUnregisteringEndsTheLoop)
{
    AddFailing(kNode, true);
    MatterAgentTestPeer::StartMonitor(*agent);
    Announce(kNode);
    AwaitFirstFailure(kNode);
    ASSERT_TRUE(agent->HasActiveRetryLoop(kNode));
    Announce(kNode);
    ASSERT_TRUE(WaitUntil([&] { return Logged(spdlog::level::trace, "Device 21 already has an active retry loop, skipping"); }));
    EXPECT_EQ(capture.Count(spdlog::level::info, "Starting retry loop for OFFLINE node 21"), 1u);

    agent->UnregisterDevices("app", { kNode });
    ASSERT_TRUE(WaitUntil([&] { return !agent->HasActiveRetryLoop(kNode); }, 2s));
    EXPECT_TRUE(Logged(spdlog::level::info, "Device 21 no longer registered, stopping retry loop"));
    EXPECT_TRUE(Logged(spdlog::level::info, "Retry loop ended for node 21 after 1 attempts"));
    EXPECT_FALSE(agent->HasWildcardSubscription(kNode));
}

TEST_F(FailingNodeTest, ALoopThatAttemptedGivesUpFromTheFirstPassAfter1800WholeSeconds)
{
    AddFailing(kNode, true);
    MatterAgentTestPeer::StartMonitor(*agent);
    Announce(kNode); // the loop starts at the clock's present time
    AwaitFirstFailure(kNode);
    clock.Advance(1800s + 500ms);
    // Passes at 1800 whole seconds go on (the back-off allows another attempt there).
    ASSERT_TRUE(AdvanceUntil([&] { return Logged(spdlog::level::debug, "Subscription attempt #2 did not establish for node 21"); }));
    EXPECT_TRUE(agent->HasActiveRetryLoop(kNode));
    clock.Advance(500ms);
    ASSERT_TRUE(WaitUntil([&] { return !agent->HasActiveRetryLoop(kNode); }));
    EXPECT_TRUE(Logged(spdlog::level::warn, "Retry loop for node 21 exceeded 30 minutes, giving up"));
    EXPECT_TRUE(Logged(spdlog::level::info, "Retry loop ended for node 21 after 2 attempts"));
}

TEST_F(FailingNodeTest, ShutdownWithLoopsRunningJoinsThemPromptly)
{
    AgentTimings timings;
    timings.subscriptionEstablishmentWait = 30000ms; // the loops are inside their subscription attempts
    timings.recoveryRetryStep             = 5ms;
    timings.recoveryRetryCycleSteps       = 20;
    agent->SetTimings(timings);
    constexpr uint64_t kOther = 22;
    AddFailing(kNode, false);
    AddFailing(kOther, false);
    MatterAgentTestPeer::StartMonitor(*agent);
    Announce(kNode);
    Announce(kOther);
    ASSERT_TRUE(WaitUntil([&] { return agent->HasPendingSubscription(kNode) && agent->HasPendingSubscription(kOther); }));
    ASSERT_TRUE(agent->HasActiveRetryLoop(kNode) && agent->HasActiveRetryLoop(kOther));

    const auto start = std::chrono::steady_clock::now();
    auto stopped     = std::async(std::launch::async, [&] { agent.reset(); });
    while (stopped.wait_for(5ms) != std::future_status::ready)
        env->Advance(500ms, 500ms);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Both loops wrote their last line before the agent was gone: joined, not left running.
    EXPECT_TRUE(Logged(spdlog::level::info, "Retry loop ended for node 21 after 1 attempts"));
    EXPECT_TRUE(Logged(spdlog::level::info, "Retry loop ended for node 22 after 1 attempts"));
    EXPECT_TRUE(Logged(spdlog::level::info, "MatterAgent: mDNS monitor stopped"));
    EXPECT_EQ(chip::Testing::GetLiveObjectCounts().readClients, 0u);
}

TEST_F(MdnsRecoveryTest, AMonitorThatCouldNotInstallLeavesNothingToJoin)
{
    // As at a start-up whose Matter loop ended early; the agent then goes down with the loop stopped.
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StopEventLoopTask(), CHIP_NO_ERROR);
    MatterAgentTestPeer::StartMonitor(*agent);
    EXPECT_TRUE(Logged(spdlog::level::err, "MatterAgent: Failed to initialize mDNS monitor: "));
    ASSERT_NE(MatterAgentTestPeer::Monitor(*agent), nullptr);
    EXPECT_FALSE(MatterAgentTestPeer::Monitor(*agent)->IsRunning());
    const auto start = std::chrono::steady_clock::now();
    agent.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
    EXPECT_TRUE(Logged(spdlog::level::info, "MatterAgent: mDNS monitor stopped"));
}

TEST_F(MdnsRecoveryTest, AnUnreachableNodeSendsOneOperationalProbePerEpisode)
{
    MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", kNode);
    MatterAgentTestPeer::StartMonitor(*agent);
    env->Run([&] {
        agent->EmitNodeUnreachableEvent(kNode);
        agent->EmitNodeUnreachableEvent(kNode); // spent: no second probe
    });
    // The probe leaves through the mDNS server, which the simulated network has not opened.
    const size_t probes = capture.Count(spdlog::level::warn, "Could not send the _matter._tcp probe query") +
        capture.Count(spdlog::level::info, "Sent a fresh _matter._tcp probe");
    EXPECT_EQ(probes, 1u);
}

// ---- Setup back-off, setup-retry give-up and interface refresh ----

TEST_F(MdnsRecoveryTest, SetupFailuresWarnAtTheFifthAndEveryTwentiethWithTheSightingDecidingTheText)
{
    MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", kNode);
    std::vector<uint32_t> warnedAt;
    for (uint32_t i = 1; i <= 60; ++i)
    {
        if (i == 40)
            agent->UpdateDeviceLastSeenOnMdns(kNode); // seen just now
        if (i == 60)
            clock.Advance(300s); // that sighting is 300 s old
        const size_t before = capture.CountAtLeast(spdlog::level::warn);
        EXPECT_EQ(agent->RecordSetupFailure(kNode, "establishment failed"), i);
        if (capture.CountAtLeast(spdlog::level::warn) != before)
            warnedAt.push_back(i);
    }
    EXPECT_EQ(warnedAt, (std::vector<uint32_t>{ 5, 20, 40, 60 }));
    EXPECT_EQ(capture.Count(spdlog::level::warn, "device is not currently seen on mDNS"), 3u);
    EXPECT_EQ(capture.Count(spdlog::level::warn, "Node 21 has failed 40 consecutive subscription setups over 0m (establishment failed); "
                                                 "device responds on mDNS but does not complete CASE - backing off to 1800s"),
              1u);
    EXPECT_TRUE(Logged(spdlog::level::warn, "Node 21 has failed 60 consecutive subscription setups over 5m (establishment failed); device "
                                            "is not currently seen on mDNS"));
}

TEST_F(MdnsRecoveryTest, ASetupRetryLoopWithoutSightingsGivesUpAt1801Seconds)
{
    AgentTimings timings;
    timings.setupRetryStep       = 5ms;
    timings.setupRetryCycleSteps = 1 << 30; // never attempts: only the give-up is looked at
    agent->SetTimings(timings);
    MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, "app", kNode);
    agent->UpdateDeviceOnlineStatus(kNode, DeviceStatus::Unavailable);
    MatterAgentTestPeer::StartSetupRetryLoop(*agent, kNode); // the start counts as a sighting
    ASSERT_TRUE(agent->HasActiveSetupRetryLoop(kNode));
    clock.Advance(1800s + 999ms);
    // The loop reads the clock once a step and once more before it gives up,
    // and nothing after: a third read since the move is a step that kept going.
    const uint64_t reads = clock.Reads();
    ASSERT_TRUE(WaitUntil([&] { return clock.Reads() >= reads + 3 || !agent->HasActiveSetupRetryLoop(kNode); }));
    EXPECT_TRUE(agent->HasActiveSetupRetryLoop(kNode)) << "1800 whole seconds are not more than 1800";
    EXPECT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Unavailable);
    clock.Advance(1ms);
    ASSERT_TRUE(WaitUntil([&] { return !agent->HasActiveSetupRetryLoop(kNode); }));
    EXPECT_EQ(agent->GetDeviceStatus(kNode), DeviceStatus::Offline);
    EXPECT_TRUE(Logged(spdlog::level::warn,
                       "Setup retry for node 21: 1801s since last mDNS (threshold 1800s), giving up - marking Offline"));
}

class InterfaceRefreshTest : public MdnsRecoveryTest
{
protected:
    json ConfigDocument() override
    {
        json doc = MdnsRecoveryTest::ConfigDocument();
        doc["matter"]["networkInterfaces"] = { { "refreshIntervalSeconds", 60 }, { "minPushIntervalSeconds", 0 } };
        return doc;
    }
    size_t Reads() { return env->GetNetwork().Log().Count("read"); }
    void Service()
    {
        testsupport::CallWhileAdvancing(*env, [&] {
            MatterAgentTestPeer::ServiceNetworkInterfaces(*agent);
            return true;
        });
    }
    size_t Pushes()
    {
        size_t count = 0;
        for (const auto & [app, event] : events.Events())
            count += event["name"] == "networkInterfaces" ? 1 : 0;
        return count;
    }
};

TEST_F(InterfaceRefreshTest, AStoredListIsReadAgainOnceTheRefreshIntervalHasPassed)
{
    AddRegistered("onoff-plug", kNode, { "app" });
    const json stale = json::array({ { { "name", "stale0" } } });
    agent->UpdateNetworkInterfaces(kNode, stale, false);

    clock.Advance(59s);
    size_t reads = Reads();
    Service();
    EXPECT_EQ(Reads(), reads) << "not due before the interval";

    clock.Advance(1s);
    Service();
    ASSERT_GT(Reads(), reads);
    ASSERT_EQ(Pushes(), 1u) << "the device's list differs from the stored one";
    json pushed;
    for (const auto & [app, event] : events.Events())
        if (event["name"] == "networkInterfaces")
            pushed = event["data"][0]["networkInterfaces"];
    ASSERT_TRUE(pushed.is_array());
    EXPECT_NE(pushed, stale);
    EXPECT_EQ(MatterAgentTestPeer::Entry(*agent, "app", kNode).networkInterfaces, pushed);

    // Read just now: the next one is due a whole interval later.
    reads = Reads();
    clock.Advance(30s);
    Service();
    EXPECT_EQ(Reads(), reads);
    clock.Advance(30s);
    Service();
    EXPECT_GT(Reads(), reads);
    EXPECT_EQ(Pushes(), 1u) << "an unchanged list is not pushed again";

    // An interval of 0 turns the refresh off.
    ConfigManager::updateDocument(config.getConfig(), [](json & doc) { doc["matter"]["networkInterfaces"]["refreshIntervalSeconds"] = 0; });
    reads = Reads();
    clock.Advance(3600s);
    Service();
    EXPECT_EQ(Reads(), reads);
}

} // namespace
