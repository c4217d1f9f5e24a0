// The read facade against simulated devices: matter information with the
// ecosystem behind each fabric, Thread topology, single attributes with their
// time-out rule, the door-lock state, and the device status cached and fresh.
#include "core/matter/MatterAgent.h"

#include "core/matter/MatterCommissioner.h"
#include "support/AgentFixture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Catalogue.h>
#include <sim/FaultScript.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

// Node ids for the three simulated devices. The first test also commissions a bare node at kSensor
// + 100 (0x31 + 100 = 0x95), and the topology test uses 0x99 as an id that was never commissioned,
// so keep new ids clear of both.
constexpr uint64_t kSensor = 0x31;
constexpr uint64_t kPlug   = 0x32;
constexpr uint64_t kLock   = 0x33;

class ReadFacadeTest : public testsupport::AgentTest
{
protected:
    // Runs the read through Call and parses the reply. json::parse throws on text that is not
    // JSON, so a malformed reply fails the test before its checks run.
    json Read(const std::function<std::string()> & read) { return json::parse(Call(read)); }

    // Adds one more fabric to the node, as if another ecosystem had commissioned it. The
    // compressed id is derived from the fabric id (5 gives 0x1005), so it stays distinct as long
    // as callers pass distinct fabric ids.
    void AddFabric(chip::sim::Node & node, uint16_t vendorId, uint64_t fabricId, const std::string & label)
    {
        env->Run([&] {
            chip::sim::FabricEntry fabric;
            fabric.fabricId           = fabricId;
            fabric.compressedFabricId = 0x1000 + fabricId;
            fabric.nodeId             = 0x77;
            fabric.vendorId           = vendorId;
            fabric.label              = label;
            node.AddFabric(fabric);
        });
    }
};

TEST_F(ReadFacadeTest, MatterInfoNamesTheEcosystemBehindEachFabricAndTheThreadNetwork)
{
    chip::sim::Node & sensor = env->AddCommissionedNode("thread-sensor", kSensor);
    // With the fabric the node already has from being commissioned, these two make three, which is
    // what the count, the list size and MULTI_ADMIN below rest on.
    AddFabric(sensor, 0x1349, 5, "Home");
    AddFabric(sensor, 0x1234, 6, "Unknown hub");
    const json info = Read([&] { return agent->ReadMatterInfo(kSensor); });
    ASSERT_EQ(info["status"], "ok") << info.dump();
    EXPECT_EQ(info["nodeId"], kSensor);
    EXPECT_EQ(info["commissionedFabrics"], 3);
    EXPECT_EQ(info["adminMode"], "MULTI_ADMIN");
    ASSERT_EQ(info["fabrics"].size(), 3u) << info.dump();
    // Keyed by vendor id so that the checks do not depend on the order in which the fabrics are
    // listed.
    std::map<uint64_t, json> names;
    for (const auto & fabric : info["fabrics"])
        names[fabric["vendorId"].get<uint64_t>()] = fabric["vendorName"];
    EXPECT_EQ(names[0x1349], "Apple Home");
    EXPECT_EQ(names[kKeldrathVendorId], "Keldrath");
    // A vendor id without a known ecosystem gives a null name; the fabric's own label, "Unknown
    // hub", is not used in its place.
    EXPECT_EQ(names[0x1234], nullptr);
    EXPECT_EQ(info["thread"]["extendedPanIdSource"], "threadNetworkDiagnostics");
    EXPECT_EQ(info["thread"]["networkName"], "HomeThread");
    EXPECT_EQ(info["thread"]["channel"], 15);

    // Without Thread diagnostics the connected network's id stands in.
    const json description = json::parse(R"({
        "name": "thread-without-diagnostics",
        "endpoints": [ { "id": 0, "clusters": {
            "BasicInformation": { "attributes": { "ProductName": "Bare" } },
            "NetworkCommissioning": { "features": ["ThreadNetworkInterface"],
                "attributes": { "MaxNetworks": 1, "Networks": [{ "networkID": "1111111122222222", "connected": true }],
                                "InterfaceEnabled": true } } } } ] })");
    // Built outside Run and then moved into the network inside it, so the pointer is empty
    // afterwards and the node is reached through the reference AddNode returns.
    std::unique_ptr<chip::sim::Node> built = chip::sim::Catalogue::Build(description);
    env->Run([&] {
        chip::sim::Node & bare = env->GetNetwork().AddNode(std::move(built));
        env->Controller().Commission(bare, kSensor + 100);
    });
    const json fromCommissioning = Read([&] { return agent->ReadMatterInfo(kSensor + 100); });
    // Comparing the whole object also proves that the fields only diagnostics could fill are
    // present as null rather than left out.
    EXPECT_EQ(fromCommissioning["thread"],
              (json{ { "extendedPanId", "1111111122222222" }, { "extendedPanIdSource", "networkCommissioning" }, { "channel", nullptr },
                     { "routingRole", nullptr }, { "networkName", nullptr }, { "partitionId", nullptr } }))
        << fromCommissioning.dump();

    // The opposite case: a single fabric gives SINGLE_ADMIN, and a device with no Thread network
    // gives null for the whole thread object.
    env->AddCommissionedNode("onoff-plug", kPlug);
    const json wifi = Read([&] { return agent->ReadMatterInfo(kPlug); });
    EXPECT_EQ(wifi["commissionedFabrics"], 1);
    EXPECT_EQ(wifi["adminMode"], "SINGLE_ADMIN");
    EXPECT_EQ(wifi["thread"], nullptr);
}

TEST_F(ReadFacadeTest, ThreadTopologyListsNeighboursAndRoutesOrNone)
{
    env->AddCommissionedNode("thread-sensor", kSensor);
    const json thread = Read([&] { return agent->ReadThreadTopology(kSensor); });
    ASSERT_EQ(thread["status"], "ok") << thread.dump();
    EXPECT_EQ(thread["routingRole"], 2);
    // The partition id is reported as hexadecimal text padded to eight digits, not as a number.
    EXPECT_EQ(thread["partitionId"], "000000ab");
    EXPECT_EQ(thread["neighbors"].size(), 1u);
    EXPECT_EQ(thread["routeTable"].size(), 1u);

    env->AddCommissionedNode("onoff-plug", kPlug);
    // A device without Thread is not an error: the status stays "ok", the lists are empty arrays
    // and the single values are null, so a caller can iterate without checking first.
    EXPECT_EQ(Read([&] { return agent->ReadThreadTopology(kPlug); }),
              (json{ { "nodeId", kPlug }, { "status", "ok" }, { "routingRole", nullptr }, { "neighbors", json::array() },
                     { "routeTable", json::array() }, { "partitionId", nullptr } }));

    const json unknown = Read([&] { return agent->ReadThreadTopology(0x99); });
    EXPECT_EQ(unknown["status"], "error");
    EXPECT_TRUE(unknown.contains("error"));
}

// One attribute request and the log line that shows which time-out the agent chose for it. A
// timeout of 0 leaves the choice to the agent.
struct TimeoutCase
{
    uint16_t endpoint;
    uint32_t cluster;
    uint32_t attribute;
    uint16_t timeout;
    const char * expectedLine;
};

TEST_F(ReadFacadeTest, ASingleAttributeReadAndItsTimeOutRule)
{
    env->AddCommissionedNode("onoff-plug", kPlug);
    // The first three rows each put a wildcard in one position (endpoint 0xFFFF, cluster or
    // attribute 0xFFFFFFFF), and one is enough for 60 s. A fully concrete path gets 20 s, and an
    // explicit 5 replaces that default.
    const std::vector<TimeoutCase> cases = {
        { 0xFFFF, 0x0006, 0x0000, 0, "Using timeout: 60s for attribute read" },
        { 1, 0xFFFFFFFF, 0x0000, 0, "Using timeout: 60s for attribute read" },
        { 1, 0x0006, 0xFFFFFFFF, 0, "Using timeout: 60s for attribute read" },
        { 1, 0x0006, 0x0000, 0, "Using timeout: 20s for attribute read" },
        { 1, 0x0006, 0x0000, 5, "Using timeout: 5s for attribute read" },
    };
    for (const TimeoutCase & c : cases)
    {
        // Several rows expect the same line and the capture keeps earlier ones, so each row checks
        // for exactly one more than before its own read.
        const size_t before = capture.Count(spdlog::level::info, c.expectedLine);
        const json reply    = Read([&] { return agent->ReadAttribute(kPlug, c.endpoint, c.cluster, c.attribute, true, c.timeout); });
        EXPECT_EQ(reply["status"], "ok") << reply.dump();
        EXPECT_TRUE(reply["results"].is_array()) << reply.dump();
        EXPECT_EQ(capture.Count(spdlog::level::info, c.expectedLine), before + 1) << c.expectedLine;
    }
    const json onOff = Read([&] { return agent->ReadAttribute(kPlug, 1, 0x0006, 0x0000, true, 5); });
    // Results are nested by endpoint and then cluster, with decimal text as keys: endpoint 1,
    // cluster 0x0006 is found under "1" and "6". The concrete path yields exactly one attribute
    // there.
    EXPECT_EQ(onOff["results"][0]["1"]["6"].size(), 1u) << onOff.dump();
}

TEST_F(ReadFacadeTest, TheDoorLockStateAndAFailedReadOfIt)
{
    chip::sim::Node & lock = env->AddCommissionedNode("door-lock", kLock);
    const json state       = Read([&] { return agent->ReadDoorLockState(kLock, 1); });
    // Two levels of status use different words: the outer reply says "success", while the
    // attribute read nested in lockState says "ok".
    EXPECT_EQ(state["status"], "success") << state.dump();
    EXPECT_EQ(state["nodeId"], kLock);
    EXPECT_EQ(state["endpointId"], 1);
    EXPECT_EQ(state["lockState"]["status"], "ok");

    // The inner failure makes the state read fail instead of a "success" carrying an error.
    env->Run([&] { lock.Faults().Add(chip::sim::FaultRule::Refuse(chip::sim::RequestKind::kRead, CHIP_ERROR_INTERNAL)); });
    const json failed = Read([&] { return agent->ReadDoorLockState(kLock, 1); });
    EXPECT_EQ(failed["status"], "error") << failed.dump();
    EXPECT_TRUE(failed["error"].is_string()) << failed.dump();
    // The failed reply drops lockState but keeps the node and endpoint ids, so a caller can still
    // tell which lock it concerns.
    EXPECT_FALSE(failed.contains("lockState"));
    EXPECT_EQ(failed["nodeId"], kLock);
    EXPECT_EQ(failed["endpointId"], 1);
}

TEST_F(ReadFacadeTest, DeviceStatusFromTheCacheAndFromTheDevice)
{
    // Registered under "b" before "a" in the list, yet the cached reply names "a": the application
    // that sorts first answers.
    AddRegistered("onoff-plug", kPlug, { "b", "a" });
    agent->UpdateEndpointAttribute(kPlug, 1, "on-off", true);
    // Called directly rather than through Read, because the cached answer comes from the registry
    // and needs no exchange with the device.
    const json cached = json::parse(agent->ReadDeviceStatus(kPlug, false));
    EXPECT_EQ(cached["app"], "a");
    EXPECT_EQ(cached["isOnline"], true);
    // Without this flag the loop would pass even if endpoint 1 were absent from the reply.
    bool sawStatus = false;
    for (const auto & endpoint : cached["endpoints"])
    {
        EXPECT_TRUE(endpoint.contains("endpointId"));
        EXPECT_TRUE(endpoint.contains("deviceTypeName"));
        if (endpoint["endpointId"] == 1)
        {
            EXPECT_EQ(endpoint["status"]["on-off"], true) << cached.dump();
            sawStatus = true;
        }
    }
    EXPECT_TRUE(sawStatus) << cached.dump();

    const json fresh = Read([&] { return agent->ReadDeviceStatus(kPlug, true); });
    EXPECT_FALSE(fresh.contains("error")) << fresh.dump();
    EXPECT_FALSE(fresh.contains("app")) << "a fresh read comes from the device, not the registry";
}

TEST_F(ReadFacadeTest, WithoutTheReadersEveryReadAnswersItsFixedError)
{
    // A default-constructed agent, separate from the fixture's and never initialised. Its reads
    // must still return parseable JSON with an error instead of failing on a missing reader.
    MatterAgent idle;
    EXPECT_EQ(json::parse(idle.ReadAttribute(1, 1, 6, 0, true, 0)), (json{ { "status", "error" }, { "error", "AttributeReader not available" } }));
    EXPECT_EQ(json::parse(idle.ReadMatterInfo(1))["error"], "AttributeReader not available");
    EXPECT_EQ(json::parse(idle.ReadThreadTopology(1))["error"], "AttributeReader not available");
    // The device reader exists but is not initialised on an idle agent.
    EXPECT_TRUE(json::parse(idle.ReadBasicInformationBatch(1, 0)).contains("error"));
}

} // namespace
