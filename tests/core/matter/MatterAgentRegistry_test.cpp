// The application registry on its own (no controller): the read and write
// rule across applications, registration and unregistration replies, a new
// entry for a node another application follows, and removal from every
// application.
#include "core/matter/MatterAgent.h"

#include "support/AgentFixture.h"
#include "core/subscriptions/MatterSubscriptions.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <nlohmann/json.hpp>

using matter::core::DeviceStatus;
using nlohmann::json;
using testsupport::Endpoint;

namespace {

// The number also appears as text in an expected log line ("Node ID: 42 already registered"), so
// change both together.
constexpr uint64_t kNode = 42;

// Members are built in order and destroyed in reverse, so the capture is in place before the agent
// exists and outlives it. Keep it declared first.
class RegistryTest : public ::testing::Test
{
protected:
    testsupport::LogCapture capture;
    MatterAgent agent;
};

// One state of the two entries and what each kind of read must answer for it: reads by node alone,
// and reads that name an application.
struct RuleCase
{
    const char * name;
    // Applies to a node that "a" and "b" both registered (a sorts first).
    std::function<void(MatterAgent &)> act;
    // Expected from the read by node id alone. The node-wide online answer is derived from it:
    // true only for Online.
    DeviceStatus readStatus;
    // Also the isOnline value expected in the device list, since that list takes the node from
    // "a".
    bool onlineForA;
    bool onlineForB;
};

TEST_F(RegistryTest, ReadsTakeTheFirstApplicationAndWritesReachEveryEntry)
{
    const std::vector<RuleCase> cases = {
        { "fresh entries", [](MatterAgent &) {}, DeviceStatus::Offline, false, false },
        { "the setter writes both", [](MatterAgent & a) { a.UpdateDeviceOnlineStatus(kNode, DeviceStatus::Online); },
          DeviceStatus::Online, true, true },
        { "b online, a unavailable: a wins",
          [](MatterAgent & a) {
              // Edit bypasses the setter, so status and isOnline have to be set together here. The
              // next line changes only the status of "a", whose isOnline is still false from
              // registration.
              MatterAgentTestPeer::Edit(a, "b", kNode, [](auto & e) { e.status = DeviceStatus::Online, e.isOnline = true; });
              MatterAgentTestPeer::Edit(a, "a", kNode, [](auto & e) { e.status = DeviceStatus::Unavailable; });
          },
          DeviceStatus::Unavailable, false, true },
        { "a online, b offline: a wins",
          [](MatterAgent & a) {
              MatterAgentTestPeer::Edit(a, "a", kNode, [](auto & e) { e.status = DeviceStatus::Online, e.isOnline = true; });
          },
          DeviceStatus::Online, true, false },
    };
    for (const RuleCase & c : cases)
    {
        // Each row gets its own agent, so no state carries over. "b" is registered before "a" to
        // show that the sort order of the ids decides, not the order of registration.
        MatterAgent local;
        local.RegisterDevices("b", { kNode });
        local.RegisterDevices("a", { kNode });
        c.act(local);
        EXPECT_EQ(local.GetDeviceStatus(kNode), c.readStatus) << c.name;
        EXPECT_EQ(local.IsDeviceOnline(kNode), c.readStatus == DeviceStatus::Online) << c.name;
        EXPECT_EQ(local.IsDeviceOnline("a", kNode), c.onlineForA) << c.name;
        EXPECT_EQ(local.IsDeviceOnline("b", kNode), c.onlineForB) << c.name;
        // The device list names the node once, from the first application.
        const json list = json::parse(local.GetDeviceList());
        ASSERT_EQ(list["devices"].size(), 1u) << c.name;
        EXPECT_EQ(list["devices"][0]["isOnline"], c.onlineForA) << c.name;
    }
}

TEST_F(RegistryTest, AnUnregisteredNodeReadsOffline)
{
    // Application "a" exists but follows only node 1. Lookups of kNode under "a" therefore miss on
    // the node, while the lookup under "nobody" misses on the application although node 1 is
    // registered.
    agent.RegisterDevices("a", { 1 });
    EXPECT_FALSE(agent.IsNodeRegistered(kNode));
    EXPECT_EQ(agent.GetDeviceStatus(kNode), DeviceStatus::Offline);
    EXPECT_FALSE(agent.IsDeviceOnline(kNode));
    EXPECT_FALSE(agent.IsDeviceOnline("a", kNode));
    EXPECT_FALSE(agent.IsDeviceOnline("nobody", 1));
    EXPECT_FALSE(agent.IsNodeEndpointDiscovered(kNode));
    // A default time point stands for "never seen".
    EXPECT_EQ(agent.GetDeviceLastSeenOnMdns(kNode), MatterAgent::SteadyTimePoint{});
    EXPECT_TRUE(agent.GetRegisteredDeviceEndpointClusters("a", kNode).empty());
    EXPECT_EQ(json::parse(agent.ReadDeviceStatus(kNode, false)), (json{ { "error", "Device not found in cache" }, { "nodeId", kNode } }));
}

TEST_F(RegistryTest, AddressesReachEveryEntryAndTheLastSightingOnlyTheFirst)
{
    agent.RegisterDevices("b", { kNode });
    agent.RegisterDevices("a", { kNode });
    EXPECT_FALSE(agent.UpdateDeviceIPs(kNode, "0.0.0.0", ""));
    EXPECT_TRUE(agent.UpdateDeviceIPs(kNode, "192.168.1.20", "fd00::20"));
    EXPECT_FALSE(agent.UpdateDeviceIPs(kNode, "192.168.1.20", "fd00::20"));
    EXPECT_FALSE(agent.UpdateDeviceIPs(kNode, "", "")) << "an empty text never clears an address";
    EXPECT_TRUE(agent.UpdateDeviceIPs(kNode, "", "fd00::21"));
    for (const char * app : { "a", "b" })
    {
        const auto entry = MatterAgentTestPeer::Entry(agent, app, kNode);
        EXPECT_EQ(entry.ipv4, "192.168.1.20") << app;
        EXPECT_EQ(entry.ipv6, "fd00::21") << app;
    }
    // A failed background setup of the node, begun while "b" was its only entry, may have marked "b" already.
    const auto before = MatterAgentTestPeer::Entry(agent, "b", kNode).lastSeenOnMdns;
    agent.UpdateDeviceLastSeenOnMdns(kNode);
    EXPECT_NE(MatterAgentTestPeer::Entry(agent, "a", kNode).lastSeenOnMdns, MatterAgent::SteadyTimePoint{});
    EXPECT_EQ(MatterAgentTestPeer::Entry(agent, "b", kNode).lastSeenOnMdns, before) << "only the first entry";
    EXPECT_EQ(agent.GetDeviceLastSeenOnMdns(kNode), MatterAgentTestPeer::Entry(agent, "a", kNode).lastSeenOnMdns);
}

TEST_F(RegistryTest, RegistrationRepliesAndDuplicates)
{
    // Duplicates are dropped before counting: 5, 5, 7 registers two nodes, and the reply lists the
    // ids that remain.
    EXPECT_EQ(json::parse(agent.RegisterDevices("a", { 5, 5, 7 })),
              (json{ { "app", "a" }, { "message", "Registered 2 devices for app 'a' with wildcard subscriptions" }, { "nodeIds", { 5, 7 } } }));
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "[PHASE-4] Duplicate node ID 5 detected in RegisterDevices call, skipping"));
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "[PHASE-4] Removed 1 duplicate node IDs from registration"));
    EXPECT_EQ(agent.GetRegisteredNodeIds("a"), (std::vector<uint64_t>{ 5, 7 }));

    EXPECT_EQ(json::parse(agent.RegisterDevices("e", {}))["message"], "Registered 0 devices for app 'e' with wildcard subscriptions");
    EXPECT_TRUE(agent.GetRegisteredNodeIds("e").empty());

    EXPECT_EQ(json::parse(agent.UnregisterDevices("x", { 1 })), (json{ { "message", "No registrations found for app 'x'" } }));
    EXPECT_EQ(json::parse(agent.UnregisterDevices("a", { 9 })),
              (json{ { "message", "Unregistered 0 devices from app 'a', 1 not found (nodes: 9)" } }));
    // Unregistering, unlike registering, does not drop duplicates: 7 is removed, and 9 is counted
    // and listed twice among those not found.
    EXPECT_EQ(json::parse(agent.UnregisterDevices("a", { 7, 9, 9 })),
              (json{ { "message", "Unregistered 1 devices from app 'a', 2 not found (nodes: 9, 9)" } }));
    EXPECT_EQ(agent.GetRegisteredNodeIds("a"), (std::vector<uint64_t>{ 5 }));
    // Node 5 is the last one left, so removing it removes the application too. The next call then
    // gets the reply for an unknown application instead of "1 not found".
    agent.UnregisterDevices("a", { 5 });
    EXPECT_EQ(json::parse(agent.UnregisterDevices("a", { 5 }))["message"], "No registrations found for app 'a'")
        << "an application left without nodes loses its entry";
}

TEST_F(RegistryTest, RegisteringAgainKeepsTheEntry)
{
    agent.RegisterDevices("a", { kNode });
    agent.UpdateDeviceOnlineStatus(kNode, DeviceStatus::Online);
    // Gives the entry an endpoint that a newly made entry would lack, so the size check at the end
    // shows that registering again did not replace it.
    MatterAgentTestPeer::Edit(agent, "a", kNode, [](auto & e) { e.endpointClusters = { Endpoint(1, 256, "On/Off Light") }; });
    agent.RegisterDevices("a", { kNode });
    EXPECT_TRUE(capture.Has(spdlog::level::info, "[PHASE-4]   - Node ID: 42 already registered, keeping existing state"));
    EXPECT_EQ(agent.GetDeviceStatus(kNode), DeviceStatus::Online);
    EXPECT_EQ(agent.GetRegisteredDeviceEndpointClusters("a", kNode).size(), 1u);
}

// A node another application already follows would otherwise read Offline,
// without endpoints, for the newcomer, and for everyone when its id sorts first.
TEST_F(RegistryTest, ANewEntryTakesTheNodeStateOfAnExistingOne)
{
    // Only "b" holds the node while its state is built up; "a" joins afterwards and must copy all
    // of it. Since "a" sorts first, node-wide reads switch to the new entry at that moment.
    agent.RegisterDevices("b", { kNode });
    agent.UpdateDeviceOnlineStatus(kNode, DeviceStatus::Online);
    agent.UpdateDeviceIPs(kNode, "10.0.0.5", "fd00::5");
    MatterAgentTestPeer::Edit(agent, "b", kNode, [](auto & e) {
        e.endpointClusters   = { Endpoint(1, 256, "On/Off Light", { { "on-off", true } }) };
        e.endpointDiscovered = true;
        e.routingRole        = matter::core::RoutingRole::Thread;
        e.isICD              = true;
    });
    agent.RegisterDevices("a", { kNode });

    const auto entry = MatterAgentTestPeer::Entry(agent, "a", kNode);
    EXPECT_EQ(entry.status, DeviceStatus::Online);
    EXPECT_TRUE(entry.isOnline);
    EXPECT_TRUE(entry.endpointDiscovered);
    EXPECT_EQ(entry.routingRole, matter::core::RoutingRole::Thread);
    EXPECT_TRUE(entry.isICD);
    EXPECT_EQ(entry.ipv4, "10.0.0.5");
    EXPECT_EQ(entry.ipv6, "fd00::5");
    // Stops the test here if the list is empty, because the next line indexes its first element.
    ASSERT_EQ(entry.endpointClusters.size(), 1u);
    EXPECT_EQ(entry.endpointClusters[0].attributes, (json{ { "on-off", true } }));
    EXPECT_EQ(agent.GetDeviceStatus(kNode), DeviceStatus::Online) << "a sorts first and reads the copied state";
    EXPECT_TRUE(agent.IsDeviceOnline("a", kNode));
}

TEST_F(RegistryTest, UnregisteringFromAllAppsRemovesEmptyApplications)
{
    // "a" keeps node 1 after the removal and so survives, while "b" follows nothing else and must
    // disappear.
    agent.RegisterDevices("a", { kNode, 1 });
    agent.RegisterDevices("b", { kNode });
    agent.UnregisterDeviceFromAllApps(kNode);
    EXPECT_FALSE(agent.IsNodeRegistered(kNode));
    EXPECT_EQ(agent.GetRegisteredNodeIds("a"), (std::vector<uint64_t>{ 1 }));
    EXPECT_TRUE(capture.Has(spdlog::level::info, "MatterAgent: Removing empty app registration for 'b'"));
    // Repeating the call for a node that is already gone leaves the other registrations as they
    // were.
    agent.UnregisterDeviceFromAllApps(kNode);
    EXPECT_EQ(agent.GetRegisteredNodeIds("a"), (std::vector<uint64_t>{ 1 }));
}

// Two registrations of one node each start its setup-retry loop while an
// unpairing stops it: a start that lost its entry to a stop used to start a
// thread on the entry another start had just made (std::terminate).
TEST_F(RegistryTest, SetupRetryLoopsStartedAndStoppedFromSeveralThreadsStartOneThreadPerEntry)
{
    agent.RegisterDevices("a", { kNode });
    std::atomic<bool> go{ false };
    std::vector<std::thread> threads;
    // Threads 0 and 2 start the loop and threads 1 and 3 stop it, 300 times each, so 600 starts
    // race 600 stops on one entry. The index is captured by value because the loop goes on
    // changing it.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Holds every thread until all four exist, so that their calls really overlap.
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < 300; ++i)
            {
                if (t % 2 == 0)
                    MatterAgentTestPeer::StartSetupRetryLoop(agent, kNode);
                else
                    MatterAgentTestPeer::StopSetupRetryLoop(agent, kNode);
            }
        });
    go = true;
    for (auto & thread : threads)
        thread.join();
    // The last call to win may have been a start, so a loop can still be running; it is stopped
    // before the fixture goes away. The test has no expectation of its own: assigning to a
    // std::thread that is still joinable would end the whole process.
    MatterAgentTestPeer::StopSubscriptions(agent);
}

TEST_F(RegistryTest, TheOfflineCheckNeedsAFailedCommand)
{
    agent.RegisterDevices("a", { kNode });
    agent.UpdateDeviceOnlineStatus(kNode, DeviceStatus::Online);
    // No command to the node has failed, so the check has no ground to act on and the Online
    // status must stay.
    agent.CheckAndMarkDeviceOffline(kNode);
    EXPECT_EQ(agent.GetDeviceStatus(kNode), DeviceStatus::Online);
}

} // namespace

namespace {

// A null report used to decode as zero (0.00 °C) and be stored; now it is
// stored as null, and a report that does not decode changes nothing.
TEST_F(RegistryTest, AReportedValueIsStoredAsItCameNullIncludedAndAFailedOneNotAtAll)
{
    // Cluster 0x0402, attribute 0x0000 is the measured value of Temperature Measurement. The
    // config also says where a value is kept: under its group key, then its storage key, in the
    // endpoint's attributes.
    const AttributeConfig & temperature = *MatterSubscriptions::FindAttributeConfig(MatterSubscriptions::TEMPERATURE_CONFIG, 0x0402, 0x0000);
    const std::string group             = temperature.GroupKey();
    agent.RegisterDevices("a", { kNode });
    agent.RegisterDevices("b", { kNode });
    // Only "a" gets endpoint 1. "b" stays without endpoints on purpose, for the checks at the end.
    MatterAgentTestPeer::Edit(agent, "a", kNode, [](auto & e) {
        e.endpointClusters   = { Endpoint(1, 770, "Temperature Sensor") };
        e.endpointDiscovered = true;
    });

    DecodedAttribute value;
    value.outcome = DecodedAttribute::Outcome::Value;
    // Matter reports temperature in hundredths of a degree, so 2150 means 21.50 °C. It is stored
    // as that raw number, without conversion.
    value.value   = int16_t(2150);
    EXPECT_TRUE(agent.UpdateRegistrationData(kNode, 1, temperature, value));
    EXPECT_EQ(MatterAgentTestPeer::Entry(agent, "a", kNode).endpointClusters[0].attributes[group][temperature.storageKey], 2150);

    // Left with its default outcome, which counts as not decoded: the update returns false and the
    // 2150 from before stays.
    DecodedAttribute failed;
    EXPECT_FALSE(agent.UpdateRegistrationData(kNode, 1, temperature, failed));
    EXPECT_EQ(MatterAgentTestPeer::Entry(agent, "a", kNode).endpointClusters[0].attributes[group][temperature.storageKey], 2150);

    DecodedAttribute null;
    null.outcome = DecodedAttribute::Outcome::Null;
    EXPECT_TRUE(agent.UpdateRegistrationData(kNode, 1, temperature, null));
    const json stored = MatterAgentTestPeer::Entry(agent, "a", kNode).endpointClusters[0].attributes[group];
    // Checks that the key exists before it is read: a stored null and a missing key are different
    // results, and indexing a const json object with a missing key is not allowed.
    ASSERT_TRUE(stored.contains(temperature.storageKey)) << stored.dump();
    EXPECT_TRUE(stored[temperature.storageKey].is_null()) << stored.dump();

    // "b" had no endpoints: the report adds the endpoint and asks for discovery again.
    const auto b = MatterAgentTestPeer::Entry(agent, "b", kNode);
    // Two reports were accepted for endpoint 1, yet it is added only once: the later one finds the
    // endpoint the first one created.
    ASSERT_EQ(b.endpointClusters.size(), 1u);
    EXPECT_EQ(b.endpointClusters[0].endpointId, 1);
    EXPECT_FALSE(b.endpointDiscovered);
    // "a" already knew endpoint 1, so the same reports leave its discovery flag set.
    EXPECT_TRUE(MatterAgentTestPeer::Entry(agent, "a", kNode).endpointDiscovered);
}

} // namespace
