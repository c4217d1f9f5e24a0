// Reads against simulated devices: wildcard expansion and statuses, chunked
// lists, the fabric filter, data-version filters, typed reads, time-outs, and
// the ReadClient callback contract.
#include "support/sim_test_helpers.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <app/ReadClient.h>
#include <controller/ReadInteraction.h>
#include <sim/Catalogue.h>

#include <gtest/gtest.h>

namespace {

using namespace chip;
using chip::app::AttributePathParams;
using chip::app::ReadClient;
using chip::Protocols::InteractionModel::Status;
using chip::sim::testing::Connection;
using chip::sim::testing::RecordingReadCallback;
namespace Clusters = chip::app::Clusters;
using json = nlohmann::json;

// The node id under which the simulated plug is commissioned; the fixture connects to it and the
// fabric test expects to find it in the device's own fabric entry.
constexpr NodeId kPlug = 0x1001;

// Each test gets a fresh simulated environment with one commissioned plug and an open connection
// to it. Calls into the stack and changes to the device go through env->Run, and nothing arrives
// until env->Drain or env->Advance lets the simulation move on. A test that checks its callback
// before that would find it empty.
class ReadTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        node = &env->AddCommissionedNode("onoff-plug", kPlug);
        // The Connection needs the environment, so it is held in an optional and built only after
        // the base class has been set up.
        connection.emplace(*env);
        ASSERT_EQ(connection->Connect(kPlug), CHIP_NO_ERROR);
    }
    void TearDown() override
    {
        // The connection was built on the environment and has to go before the base class tears
        // that down.
        connection.reset();
        SimTest::TearDown();
    }

    // One read; the callback holds what came back. The ReadClient is gone afterwards.
    std::unique_ptr<RecordingReadCallback> Read(std::vector<AttributePathParams> paths, bool fabricFiltered = true,
                                                std::vector<app::EventPathParams> events = {},
                                                std::vector<app::DataVersionFilter> filters = {})
    {
        // The ReadClient keeps a reference to the callback, so the callback is created first and
        // outlives it. It lives on the heap because it is returned while the client is destroyed
        // here.
        auto callback = std::make_unique<RecordingReadCallback>();
        std::unique_ptr<ReadClient> client;
        CHIP_ERROR err = CHIP_NO_ERROR;
        env->Run([&] {
            client = std::make_unique<ReadClient>(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), *callback,
                                                  ReadClient::InteractionType::Read);
            app::ReadPrepareParams params(connection->Session());
            // The request only points at the vectors. They are parameters taken by value and live
            // until Read returns, which is after the answers have come in and the client is gone.
            params.mpAttributePathParamsList    = paths.data();
            params.mAttributePathParamsListSize = paths.size();
            params.mpEventPathParamsList        = events.data();
            params.mEventPathParamsListSize     = events.size();
            params.mpDataVersionFilterList      = filters.data();
            params.mDataVersionFilterListSize   = filters.size();
            params.mIsFabricFiltered            = fabricFiltered;
            err                                 = client->SendRequest(params);
        });
        // ASSERT_EQ returns without a value and cannot be used in a function that returns one. A
        // failed send is therefore recorded here and the test carries on with an empty callback.
        EXPECT_EQ(err, CHIP_NO_ERROR);
        env->Drain();
        // The client is destroyed through Run like every other use of the stack, and before the
        // callback is handed out, so the caller can inspect or drop the result without a late call
        // reaching it.
        env->Run([&] { client.reset(); });
        return callback;
    }

    chip::sim::Node * node = nullptr;
    std::optional<Connection> connection;
};

// A path that names something exactly is always answered, with the value or with the reason there
// is none. The rows go from endpoint to cluster to attribute, and the status tells at which level
// the lookup failed.
TEST_F(ReadTest, ConcretePathsTheDeviceLacksAreAnsweredWithTheirStatus)
{
    struct Case
    {
        AttributePathParams path;
        Status status;
    };
    const Case cases[] = {
        { AttributePathParams(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id), Status::Success },
        { AttributePathParams(9, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id), Status::UnsupportedEndpoint },
        { AttributePathParams(1, Clusters::ColorControl::Id, 0), Status::UnsupportedCluster },
        { AttributePathParams(1, Clusters::OnOff::Id, 0x1234), Status::UnsupportedAttribute },
    };
    // Each path is read on its own, so that exactly one report can be expected and matched to it.
    for (const auto & c : cases)
    {
        auto result = Read({ c.path });
        ASSERT_EQ(result->attributes.size(), 1u) << "endpoint " << c.path.mEndpointId << " cluster " << c.path.mClusterId;
        EXPECT_EQ(result->attributes[0].status.mStatus, c.status);
        EXPECT_EQ(result->attributes[0].path.mEndpointId, c.path.mEndpointId);
        EXPECT_EQ(result->attributes[0].value.is_null(), c.status != Status::Success);
        EXPECT_EQ(result->done, 1);
        // A status for one path is part of a successful read. It arrives as a report, and OnError
        // stays reserved for a failure of the whole interaction.
        EXPECT_TRUE(result->errors.empty());
    }
}

// With a wildcard in the path, missing items are left out silently, where the concrete paths above
// got a status. This holds even if nothing matches at all.
TEST_F(ReadTest, WildcardsExpandOverWhatTheDeviceHasAndSkipWhatItLacks)
{
    // Any endpoint with On/Off: only endpoint 1, and no status for the others.
    auto onOff = Read({ AttributePathParams(kInvalidEndpointId, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id) });
    ASSERT_EQ(onOff->attributes.size(), 1u);
    EXPECT_EQ(onOff->attributes[0].path.mEndpointId, 1);
    EXPECT_EQ(onOff->attributes[0].value, true);

    // A wildcard path on an endpoint the device does not have gives nothing at all.
    EXPECT_TRUE(Read({ AttributePathParams(9, kInvalidClusterId, kInvalidAttributeId) })->attributes.empty());

    // Every attribute of one cluster, the global ones included.
    auto cluster = Read({ AttributePathParams(1, Clusters::OnOff::Id, kInvalidAttributeId) });
    std::set<AttributeId> ids;
    for (const auto & entry : cluster->attributes)
        ids.insert(entry.path.mAttributeId);
    // Attribute 0 is OnOff itself. The ids from 0xFFF8 are the global attributes: the generated
    // and accepted command lists, the attribute list, the feature map and the cluster revision.
    // Comparing sets makes the order of the reports irrelevant.
    EXPECT_EQ(ids, (std::set<AttributeId>{ 0x0000, 0xFFF8, 0xFFF9, 0xFFFB, 0xFFFC, 0xFFFD }));
    auto accepted = cluster->ValuesOf(Clusters::OnOff::Id, 0xFFF9);
    ASSERT_EQ(accepted.size(), 1u);
    // The accepted commands are Off, On and Toggle, with ids 0, 1 and 2.
    EXPECT_EQ(accepted[0].value, json::parse("[0,1,2]"));

    // The whole device: the Descriptor tells its structure.
    auto all   = Read({ AttributePathParams() });
    auto parts = all->ValuesOf(Clusters::Descriptor::Id, Clusters::Descriptor::Attributes::PartsList::Id);
    // There is one Descriptor on endpoint 0 and one on endpoint 1, so entry 0 describes the root
    // and entry 1 the plug itself.
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0].path.mEndpointId, 0);
    EXPECT_EQ(parts[0].value, json::parse("[1]"));
    // A list that fits into one message comes as a single ReplaceAll holding all its items.
    EXPECT_EQ(parts[0].path.mListOp, app::ConcreteDataAttributePath::ListOperation::ReplaceAll);
    auto servers = all->ValuesOf(Clusters::Descriptor::Id, Clusters::Descriptor::Attributes::ServerList::Id);
    ASSERT_EQ(servers.size(), 2u);
    // In decimal these are Identify, On/Off, Level Control and Descriptor.
    EXPECT_EQ(servers[1].value, json::parse("[3,6,8,29]"));
    auto types = all->ValuesOf(Clusters::Descriptor::Id, Clusters::Descriptor::Attributes::DeviceTypeList::Id);
    ASSERT_EQ(types.size(), 2u);
    // Structures are shown as JSON objects keyed by field id: field 0 is the device type, 266 or
    // 0x010A for an on/off plug-in unit, and field 1 its revision.
    EXPECT_EQ(types[1].value, json::parse(R"([{"0":266,"1":3}])"));
    // Every report carries its cluster's data version.
    for (const auto & entry : all->attributes)
        EXPECT_TRUE(entry.path.mDataVersion.HasValue());
}

// The long list is read twice, first as raw reports to see the pieces and then through the typed
// read, which has to hide them.
TEST_F(ReadTest, AListTooLongForOneMessageArrivesAsReplaceAllThenAppendItems)
{
    // With only 120 bytes allowed per report, the four interface entries set below cannot travel
    // together.
    env->Run([&] { node->Settings().maxReportPayloadBytes = 120; });
    const AttributePathParams path(0, Clusters::GeneralDiagnostics::Id, Clusters::GeneralDiagnostics::Attributes::NetworkInterfaces::Id);
    env->Run([&] {
        json list = json::array();
        for (int i = 0; i < 4; i++)
            list.push_back(json{ { "name", "eth" + std::to_string(i) }, { "isOperational", true },
                                 { "offPremiseServicesReachableIPv4", nullptr }, { "offPremiseServicesReachableIPv6", nullptr },
                                 { "hardwareAddress", "0a0b0c0d0e0f" }, { "IPv4Addresses", json::array({ "ipv4:10.0.0.1" }) },
                                 { "IPv6Addresses", json::array() }, { "type", 2 } });
        // An ASSERT inside a lambda leaves only the lambda. The test would go on after a failure
        // here, and the count of reports below would then fail as well.
        ASSERT_EQ(node->SetAttributeJson(0, path.mClusterId, path.mAttributeId, list), CHIP_NO_ERROR);
    });
    auto result = Read({ path });
    // Five reports: an empty ReplaceAll that clears the list, then one AppendItem for each of the
    // four interfaces. A receiver that handled the reports singly would have to apply them in this
    // order.
    ASSERT_EQ(result->attributes.size(), 5u);
    EXPECT_EQ(result->attributes[0].path.mListOp, app::ConcreteDataAttributePath::ListOperation::ReplaceAll);
    EXPECT_EQ(result->attributes[0].value, json::array());
    for (size_t i = 1; i < 5; i++)
    {
        EXPECT_EQ(result->attributes[i].path.mListOp, app::ConcreteDataAttributePath::ListOperation::AppendItem);
        // Report 0 is the empty list, so interface eth0 is in report 1 and the index is shifted by
        // one. The entry was set with field names but is read back by field id, where "0" is the
        // name.
        EXPECT_EQ(result->attributes[i].value["0"], "eth" + std::to_string(i - 1));
    }
    // Several messages, one report: a single begin and end around all chunks.
    EXPECT_EQ(result->reportBegins, 1);
    EXPECT_EQ(result->reportEnds, 1);

    // A typed read puts the chunks back together before decoding.
    std::vector<std::string> names;
    // Starts as an error so that the check after Run cannot pass unless ReadAttribute was really
    // called.
    CHIP_ERROR readError = CHIP_ERROR_INTERNAL;
    bool gotList         = false;
    // The callbacks refer to local variables of this test and run only once env->Drain is called,
    // so those variables must be declared outside the lambda and stay alive until then.
    env->Run([&] {
        readError = Controller::ReadAttribute<Clusters::GeneralDiagnostics::Attributes::NetworkInterfaces::TypeInfo>(
            connection->ExchangeMgr(), connection->Session(), 0,
            [&](const app::ConcreteDataAttributePath &, const auto & list) {
                gotList = true;
                auto it = list.begin();
                // Next returns false at the end of the list and also when an item cannot be
                // decoded. Only GetStatus tells the two apart, so without that check a truncated
                // list could pass for a complete one. The names are copied into strings because
                // they are views of the received data.
                while (it.Next())
                    names.emplace_back(it.GetValue().name.data(), it.GetValue().name.size());
                EXPECT_EQ(it.GetStatus(), CHIP_NO_ERROR);
            },
            [&](const app::ConcreteDataAttributePath *, CHIP_ERROR err) { ADD_FAILURE() << ErrorStr(err); });
    });
    ASSERT_EQ(readError, CHIP_NO_ERROR);
    env->Drain();
    // If neither callback ran, names would just be empty. The flag separates a read that never
    // finished from one that delivered an empty list.
    EXPECT_TRUE(gotList);
    EXPECT_EQ(names, (std::vector<std::string>{ "eth0", "eth1", "eth2", "eth3" }));
}

// The parts list holds a single number and would fit into any message, so the two reports come
// from the setting and not from the size. This gives tests a way to exercise list assembly with
// small data.
TEST_F(ReadTest, EveryListCanBeSentItemByItem)
{
    env->Run([&] { node->Settings().chunkEveryList = true; });
    auto result = Read({ AttributePathParams(0, Clusters::Descriptor::Id, Clusters::Descriptor::Attributes::PartsList::Id) });
    ASSERT_EQ(result->attributes.size(), 2u);
    EXPECT_EQ(result->attributes[0].path.mListOp, app::ConcreteDataAttributePath::ListOperation::ReplaceAll);
    EXPECT_EQ(result->attributes[0].value, json::array());
    EXPECT_EQ(result->attributes[1].path.mListOp, app::ConcreteDataAttributePath::ListOperation::AppendItem);
    // An appended item carries the bare element 1, whereas the same attribute read whole is the
    // array [1].
    EXPECT_EQ(result->attributes[1].value, 1);
}

// The device is put on a second fabric, and the same attribute is read with and without the
// filter. Only the second read may show the other fabric's entry.
TEST_F(ReadTest, TheFabricFilterKeepsOnlyTheRequestersOwnFabricEntries)
{
    env->Run([&] {
        chip::sim::FabricEntry other;
        other.fabricId           = 77;
        other.compressedFabricId = 0xAAAA;
        other.nodeId             = 0x42;
        other.vendorId           = 0x1234;
        other.label              = "Other home";
        node->AddFabric(other);
    });
    const AttributePathParams fabrics(0, Clusters::OperationalCredentials::Id, Clusters::OperationalCredentials::Attributes::Fabrics::Id);
    auto filtered = Read({ fabrics }, true);
    ASSERT_EQ(filtered->attributes.size(), 1u);
    ASSERT_EQ(filtered->attributes[0].value.size(), 1u);
    EXPECT_EQ(filtered->attributes[0].value[0]["3"], 1);      // our fabric id
    EXPECT_EQ(filtered->attributes[0].value[0]["4"], kPlug);  // the device's node id on it
    // Field 254 is the fabric index, which the device assigns itself and which is separate from
    // the fabric id in field 3. Both happen to be 1 here.
    EXPECT_EQ(filtered->attributes[0].value[0]["254"], 1);

    auto unfiltered = Read({ fabrics }, false);
    // The log holds what the device received. It has to be consulted before the next Read, because
    // Last returns the newest entry, and it shows that the flag reached the device and was not
    // applied on the client side.
    const auto logged = env->GetNetwork().Log().Last("read");
    EXPECT_FALSE(logged.fabricFiltered);
    EXPECT_EQ(logged.attributePaths, std::vector<AttributePathParams>{ fabrics });
    EXPECT_EQ(logged.node, kPlug);
    ASSERT_EQ(unfiltered->attributes.size(), 1u);
    ASSERT_EQ(unfiltered->attributes[0].value.size(), 2u);
    // Our own fabric was added first and stays at position 0, so the new one is at position 1.
    EXPECT_EQ(unfiltered->attributes[0].value[1]["5"], "Other home");

    auto count = Read({ AttributePathParams(0, Clusters::OperationalCredentials::Id,
                                            Clusters::OperationalCredentials::Attributes::CommissionedFabrics::Id) });
    // This read uses the default filter and still gives 2. The filter drops entries from
    // fabric-scoped lists, whereas this attribute is a plain number for the whole device.
    EXPECT_EQ(count->attributes.at(0).value, 2);
}

// A filter names the version the reader already has. While it is current the cluster is left out
// of the report entirely, and any change to the cluster brings it back.
TEST_F(ReadTest, ADataVersionFilterLeavesOutAClusterThatDidNotChange)
{
    const AttributePathParams onOff(1, Clusters::OnOff::Id, kInvalidAttributeId);
    const DataVersion version = env->Run([&] { return node->GetDataVersion(1, Clusters::OnOff::Id); });
    EXPECT_TRUE(Read({ onOff }, true, {}, { app::DataVersionFilter(1, Clusters::OnOff::Id, version) })->attributes.empty());
    // The plug starts switched on, so setting false is a real change and moves the data version
    // past the one remembered above.
    env->Run([&] { node->SetAttribute(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id, false); });
    EXPECT_FALSE(Read({ onOff }, true, {}, { app::DataVersionFilter(1, Clusters::OnOff::Id, version) })->attributes.empty());
}

// The path and callback are locals that outlive the read, while the client is not owned here: it
// is created with plain new and released when the read is done.
TEST_F(ReadTest, AReadThatGetsNoAnswerEndsWithATimeoutErrorThenDone)
{
    env->Run([&] { node->Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kRead)); });
    auto callback = std::make_unique<RecordingReadCallback>();
    // With this set the callback deletes the client from OnDone, which is the last call a client
    // makes. Deleting the client in the test as well would free it twice.
    callback->deleteClientOnDone = true;
    AttributePathParams path(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id);
    env->Run([&] {
        auto * client = new ReadClient(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), *callback,
                                       ReadClient::InteractionType::Read);
        app::ReadPrepareParams params(connection->Session());
        params.mpAttributePathParamsList    = &path;
        params.mAttributePathParamsListSize = 1;
        // The limit is 2000 ms of simulated time. The test looks once at 1900 ms, when nothing may
        // have happened, and again at 2100 ms, when the time-out must have fired.
        params.mTimeout                     = System::Clock::Timeout(2000);
        ASSERT_EQ(client->SendRequest(params), CHIP_NO_ERROR);
    });
    env->Advance(std::chrono::milliseconds(1900));
    EXPECT_EQ(callback->done, 0);
    env->Advance(std::chrono::milliseconds(200));
    // The full list of calls is compared, which shows the order, that each came once, and that no
    // report was begun.
    EXPECT_EQ(callback->calls, (std::vector<std::string>{ "OnError", "OnDone" }));
    EXPECT_EQ(callback->errors.at(0), CHIP_ERROR_TIMEOUT);
    // The session that stopped answering is not used again.
    EXPECT_FALSE(env->Run([&] { return connection->Session()->IsActiveSession(); }));
}

// An event can be read after the fact, because the device logs it when it is emitted, before any
// client has asked.
TEST_F(ReadTest, EventsAreReadFromTheEventLog)
{
    env->Run([&] {
        Clusters::DoorLock::Events::LockOperation::Type event;
        event.lockOperationType = 1;
        event.operationSource   = 7;
        // The event is emitted on endpoint 1 although the plug has no Door Lock cluster there, as
        // its server list shows. The log accepts it all the same, which spares the test a second
        // device.
        node->EmitEvent(1, event);
    });
    // Two event paths and no attribute paths: a wildcard endpoint that finds the logged event, and
    // a concrete endpoint 7 that does not exist. The status of the concrete path is reported ahead
    // of the events, though its path comes second in the request.
    auto result = Read({}, true, { app::EventPathParams(kInvalidEndpointId, Clusters::DoorLock::Id, kInvalidEventId),
                                   app::EventPathParams(7, Clusters::DoorLock::Id, 2) });
    ASSERT_EQ(result->events.size(), 2u);
    EXPECT_TRUE(result->events[0].hasStatus); // endpoint 7 does not exist
    EXPECT_EQ(result->events[0].status.mStatus, Status::UnsupportedEndpoint);
    EXPECT_EQ(result->events[1].header.mPath.mEventId, Clusters::DoorLock::Events::LockOperation::Id);
    // Field 0 is the operation type and field 1 the source, with the values 1 and 7 set above.
    EXPECT_EQ(result->events[1].fields, json::parse(R"({"0":1,"1":7})"));
}

// Destroying a client cancels its read silently. Not even OnDone is called, so an owner that
// deletes the client early must do its own cleaning up and not wait for a callback.
TEST_F(ReadTest, DeletingAReadClientInFlightCallsNoCallback)
{
    env->Run([&] { node->Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kRead)); });
    RecordingReadCallback callback;
    AttributePathParams path(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id);
    env->Run([&] {
        // The client is a local of the lambda, so it is destroyed when Run's function returns,
        // with the request sent and the answer outstanding. The device never answers, so no report
        // could have finished the read first.
        ReadClient client(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), callback,
                          ReadClient::InteractionType::Read);
        app::ReadPrepareParams params(connection->Session());
        params.mpAttributePathParamsList    = &path;
        params.mAttributePathParamsListSize = 1;
        ASSERT_EQ(client.SendRequest(params), CHIP_NO_ERROR);
    });
    // Thirty seconds of simulated time give a timer left behind by the client the chance to fire
    // into the callback.
    env->Advance(std::chrono::seconds(30), std::chrono::seconds(5));
    EXPECT_TRUE(callback.calls.empty());
}

using ReadDeathTest = ReadTest;

// A callback must outlive its ReadClient. The simulated client checks this and aborts with a
// message that names the call it was about to make, where a plain use of the freed object might go
// unnoticed. The threadsafe style runs the test again in a new process, fixture included, instead
// of continuing in a fork of this one.
TEST_F(ReadDeathTest, CallingIntoADestroyedCallbackAborts)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_DEATH(
        {
            AttributePathParams path(1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id);
            auto * callback = new RecordingReadCallback();
            ReadClient * client = nullptr;
            env->Run([&] {
                // The client is not deleted anywhere, since the process is expected to abort
                // during Drain, when the report arrives and OnReportBegin is due.
                client = new ReadClient(app::InteractionModelEngine::GetInstance(), connection->ExchangeMgr(), *callback,
                                        ReadClient::InteractionType::Read);
                app::ReadPrepareParams params(connection->Session());
                params.mpAttributePathParamsList    = &path;
                params.mAttributePathParamsListSize = 1;
                client->SendRequest(params);
                delete callback; // while its ReadClient still waits for the report
            });
            env->Drain();
        },
        "ReadClient would call OnReportBegin on a callback object that was already destroyed");
}

// The catalogue is tested from both sides: each built-in description must load, and a faulty one
// must be refused with a message that says what is wrong.
TEST(CatalogueTest, EveryEntryBuildsAndBadDescriptionsAreNamed)
{
    const auto names = chip::sim::Catalogue::Names();
    // A lower bound, so that adding a device to the catalogue does not break the test.
    EXPECT_GE(names.size(), 10u);
    for (const auto & name : names)
        EXPECT_NO_THROW(chip::sim::Catalogue::Load(name)) << name;

    struct Case
    {
        const char * description;
        // Only part of the expected text, searched for within the whole message, so that the
        // wording around it can change.
        const char * message;
    };
    // The rows go from unknown names to wrong values: 3 is not a boolean, and 300 does not fit the
    // one-byte MinLevel, whose largest possible value is 255.
    const Case cases[] = {
        { R"({"endpoints":[{"id":1,"clusters":{"NoSuchCluster":{}}}]})", "unknown cluster NoSuchCluster" },
        { R"({"endpoints":[{"id":1,"clusters":{"OnOff":{"attributes":{"Nope":1}}}}]})", "OnOff has no attribute Nope" },
        { R"({"endpoints":[{"id":1,"clusters":{"OnOff":{"attributes":{"OnOff":3}}}}]})", "expected a boolean" },
        { R"({"endpoints":[{"id":1,"clusters":{"LevelControl":{"attributes":{"MinLevel":300}}}}]})", "out of range" },
        { R"({"endpoints":[{"id":1,"clusters":{"OnOff":{"features":["Warp"]}}}]})", "unknown feature" },
    };
    for (const auto & c : cases)
    {
        // EXPECT_THROW would check only the type, and the message matters here. A JSON syntax
        // error is not a std::runtime_error, so a typing mistake in a description escapes the
        // catch and fails the test instead of counting as a refusal.
        try
        {
            chip::sim::Catalogue::Build(json::parse(c.description));
            ADD_FAILURE() << "accepted " << c.description;
        }
        catch (const std::runtime_error & e)
        {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A name that is a file path and not a catalogue entry ends in the same exception type as a
    // faulty description.
    EXPECT_THROW(chip::sim::Catalogue::Describe("../etc/passwd"), std::runtime_error);
}

} // namespace
