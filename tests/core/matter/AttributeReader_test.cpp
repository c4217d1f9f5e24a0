// Batch reads and Descriptor reads against simulated devices.
#include "core/matter/AttributeReader.h"

#include "support/LogCapture.h"
#include "support/SimClockDriver.h"
#include "support/sim_test_helpers.h"

#include <sim/Catalogue.h>

#include <gtest/gtest.h>

namespace {

using chip::app::AttributePathParams;
using chip::Protocols::InteractionModel::Status;
using chip::sim::FaultRule;
using chip::sim::RequestKind;
using nlohmann::json;

// Log lines and result keys show ids in decimal, so kThread appears there as 4099.
constexpr chip::NodeId kPlug   = 0x1001;
constexpr chip::NodeId kBridge = 0x1002;
constexpr chip::NodeId kThread = 0x1003;

// Gives each test a simulated network with one plug and a reader on top of it. The reader's calls
// block until an answer or their timeout, so simulated time has to move while they wait: tests go
// through Read or CallWhileAdvancing, and call the reader directly where no answer from a device
// is expected. What was really sent is judged by the network's log.
class AttributeReaderTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        // Has to come first, because the lines below already use env.
        SimTest::SetUp();
        plug   = &env->AddCommissionedNode("onoff-plug", kPlug);
        reader = std::make_unique<AttributeReader>(&env->Commissioner());
    }

    json Read(chip::NodeId node, std::vector<AttributePathParams> paths, uint32_t timeoutSeconds = 5, bool fabricFiltered = true)
    {
        return testsupport::CallWhileAdvancing(*env, [&] { return reader->BatchReadAttributes(node, paths, timeoutSeconds, fabricFiltered); });
    }

    template <class Fn>
    void OnNode(chip::sim::Node & node, Fn && fn)
    {
        // The lambda captures by reference, so it relies on Run having finished the work when it
        // returns.
        env->Run([&] { fn(node); });
    }

    size_t ReadsSent() { return env->GetNetwork().Log().Count("read"); }

    void AddNode(std::unique_ptr<chip::sim::Node> node, chip::NodeId nodeId)
    {
        env->Run([&] { env->Controller().Commission(env->GetNetwork().AddNode(std::move(node)), nodeId); });
    }

    // Before the reader, so that it logs here.
    testsupport::LogCapture capture;

    // Not owned here; the simulated environment hands it out in SetUp.
    chip::sim::Node * plug = nullptr;
    std::unique_ptr<AttributeReader> reader;
};

TEST(AttributeReaderConstruction, RefusesANullCommissioner)
{
    EXPECT_THROW(
        {
            try
            {
                AttributeReader reader(nullptr);
            }
            catch (const std::invalid_argument & e)
            {
                EXPECT_STREQ(e.what(), "Commissioner cannot be null");
                // Thrown again so that EXPECT_THROW still sees it and checks its type, once the
                // text has been compared here.
                throw;
            }
        },
        std::invalid_argument);
}

TEST(AttributeReaderConstruction, AReadThatCannotBePostedAnswersTheSchedulingError)
{
    // No event loop runs in this process, so nothing can be posted.
    testsupport::LogCapture capture;
    chip::Controller::DeviceCommissioner commissioner;
    AttributeReader reader(&commissioner);
    // The timeout of 0 separates the two outcomes: a call that waited for an answer would give
    // "Timeout", not the scheduling error.
    json result = reader.BatchReadAttributes(1, { AttributePathParams(1, 6, 0) }, 0, true);
    // A list holding one pair of name and value becomes an object with one member, not an array.
    EXPECT_EQ(result, json({ { "error", chip::ErrorStr(CHIP_ERROR_INCORRECT_STATE) } }));
    EXPECT_TRUE(capture.Has(spdlog::level::err, "Failed to schedule batch read: "));
}

TEST_F(AttributeReaderTest, NoPathsAnswersEmptyAndSendsNothing)
{
    // Called without moving the clock, so the answer must not depend on any device.
    EXPECT_EQ(reader->BatchReadAttributes(kPlug, {}, 5, true), json::object());
    EXPECT_EQ(ReadsSent(), 0u);
    // Not even a CASE session is set up: the empty list is noticed before connecting.
    EXPECT_EQ(env->GetNetwork().Log().Count("case"), 0u);
}

TEST_F(AttributeReaderTest, WildcardEndpointAnswersEveryEndpointThatHasThePath)
{
    env->AddCommissionedNode("bridge", kBridge);
    // The bridge has further endpoints without this cluster. They leave neither an empty entry nor
    // an error in the result.
    json result = Read(kBridge, { AttributePathParams(chip::kInvalidEndpointId, 6, 0) });
    EXPECT_EQ(result, json::parse(R"({"3":{"6":{"OnOff":false}},"4":{"6":{"OnOff":true}}})"));
}

TEST_F(AttributeReaderTest, WildcardClusterAndAttributeNameWhatTheValueTableKnows)
{
    json result = Read(kPlug, { AttributePathParams(1, chip::kInvalidClusterId, chip::kInvalidAttributeId) });
    ASSERT_TRUE(result.contains("1")) << result.dump();
    const json & endpoint = result["1"];
    EXPECT_EQ(endpoint["6"]["OnOff"], true);
    // An attribute without a known decoding still appears, under its decimal id and with this
    // fixed text in place of the value.
    EXPECT_EQ(endpoint["6"]["65532"], "raw_data");
    EXPECT_EQ(endpoint["8"]["CurrentLevel"], 254);
    EXPECT_EQ(endpoint["3"]["0"], "raw_data");
    EXPECT_EQ(endpoint["29"]["DeviceTypeList"], json::parse(R"([{"deviceType":266,"revision":3}])"));
    EXPECT_EQ(endpoint["29"]["ServerList"], json::parse("[3,6,8,29]"));
    EXPECT_EQ(endpoint["29"]["PartsList"], json::array());
    // Descriptor attributes other than its three lists are not kept.
    EXPECT_FALSE(endpoint["29"].contains("2"));
    EXPECT_FALSE(endpoint["29"].contains("65532"));
    EXPECT_FALSE(result.contains("error"));
}

TEST_F(AttributeReaderTest, PathsTheDeviceLacksAreLeftOutOfAPartialResult)
{
    // Only the first path exists on the plug; the others name a missing endpoint, a missing
    // cluster and a missing attribute. The failures leave no trace in the result, not even an
    // error member.
    json result = Read(kPlug, { AttributePathParams(1, 6, 0), AttributePathParams(9, 6, 0), AttributePathParams(1, 0x0300, 0),
                                AttributePathParams(1, 6, 0x1234) });
    EXPECT_EQ(result, json::parse(R"({"1":{"6":{"OnOff":true}}})"));

    // Every path failing is still a successful read.
    EXPECT_EQ(Read(kPlug, { AttributePathParams(9, 6, 0), AttributePathParams(1, 0x0300, 0) }), json::object());
}

TEST_F(AttributeReaderTest, AReadOfTheDescriptorClientListLeavesAnEmptyCluster)
{
    // The device does answer this path, but the client list is not kept. The endpoint and cluster
    // entries stay behind empty, unlike those of a path the device lacks.
    EXPECT_EQ(Read(kPlug, { AttributePathParams(1, 29, 2) }), json::parse(R"({"1":{"29":{}}})"));
}

TEST_F(AttributeReaderTest, AnErrorStatusForTheWholeReadAnswersTheError)
{
    // The status applies to the request as a whole and not to one path, so it is reported, where a
    // failed path would just be left out.
    OnNode(*plug, [](chip::sim::Node & node) { node.Faults().Add(FaultRule::AnswerStatus(RequestKind::kRead, Status::Busy)); });
    json result = Read(kPlug, { AttributePathParams(1, 6, 0) });
    ASSERT_TRUE(result.contains("error")) << result.dump();
    EXPECT_EQ(result.size(), 1u);
    EXPECT_EQ(result["error"], chip::ErrorStr(chip::app::StatusIB(Status::Busy).ToChipError()));
}

TEST_F(AttributeReaderTest, AFailedInteractionAnswersTheError)
{
    OnNode(*plug, [](chip::sim::Node & node) {
        // Fails after 100 ms, well within the five seconds allowed, so the answer carries the
        // interaction's own error and not the reader's "Timeout".
        node.Faults().Add(FaultRule::FailAfter(RequestKind::kRead, CHIP_ERROR_TIMEOUT, chip::System::Clock::Milliseconds32(100)));
    });
    EXPECT_EQ(Read(kPlug, { AttributePathParams(1, 6, 0) }), json({ { "error", chip::ErrorStr(CHIP_ERROR_TIMEOUT) } }));
}

TEST_F(AttributeReaderTest, AnUnreachableDeviceAnswersTheSessionFailure)
{
    OnNode(*plug, [](chip::sim::Node & node) { node.GoOffline(); });
    // Thirty seconds leave room for the session attempt to fail by itself. If the caller gave up
    // first, the answer would be "Timeout" and the session error would be lost.
    json result = Read(kPlug, { AttributePathParams(1, 6, 0) }, 30);
    EXPECT_EQ(result, json({ { "error", chip::ErrorStr(CHIP_ERROR_TIMEOUT) } }));
    EXPECT_TRUE(capture.Has(spdlog::level::err, "Failed to connect for batch read: "));
}

TEST_F(AttributeReaderTest, AReadTheCallerGaveUpOnFreesItselfWhenTheDeviceEndsIt)
{
    OnNode(*plug, [](chip::sim::Node & node) { node.Faults().Add(FaultRule::NeverAnswer(RequestKind::kRead)); });
    // With a timeout of 0 the caller leaves at once, while the device never answers. Each round
    // therefore leaves one unfinished read behind.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(reader->BatchReadAttributes(kPlug, { AttributePathParams(1, 6, 0) }, 0, true), json({ { "error", "Timeout" } }));
    // Lets the queued work run, so that the abandoned reads are really open when they are counted.
    env->Drain();
    EXPECT_GT(chip::Testing::GetLiveObjectCounts().readClients, 0u);
    // The SDK's response time-out ends each read; the fixture then checks that nothing is left.
    env->Advance(std::chrono::seconds(15));
}

TEST_F(AttributeReaderTest, TheFabricFilterIsPassedToTheDevice)
{
    OnNode(*plug, [](chip::sim::Node & node) {
        // A second fabric on the plug makes the filter visible: a filtered read shows the reader's
        // own entry, an unfiltered one shows both.
        chip::sim::FabricEntry other;
        other.fabricId           = 7;
        other.compressedFabricId = 0x1111;
        other.nodeId             = 55;
        other.label              = "other";
        node.AddFabric(other);
    });
    // Cluster 0x003E is the key "62" in the result.
    const AttributePathParams fabrics(0, 0x003E, 1);
    EXPECT_EQ(Read(kPlug, { fabrics }, 5, true)["0"]["62"]["Fabrics"].size(), 1u);
    EXPECT_EQ(Read(kPlug, { fabrics }, 5, false)["0"]["62"]["Fabrics"].size(), 2u);
    auto reads = env->GetNetwork().Log().OfKind("read");
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_TRUE(reads[0].fabricFiltered);
    EXPECT_FALSE(reads[1].fabricFiltered);
}

TEST_F(AttributeReaderTest, EndpointKeysSortAsText)
{
    auto description = chip::sim::Catalogue::Describe("onoff-plug");
    // Copies the plug's own application endpoint, so the new ones differ from it in their id
    // alone.
    json endpoint10  = description["endpoints"][1];
    endpoint10["id"] = 10u;
    json endpoint2   = description["endpoints"][1];
    endpoint2["id"]  = 2u;
    description["endpoints"].push_back(endpoint10);
    description["endpoints"].push_back(endpoint2);
    AddNode(chip::sim::Catalogue::Build(description), 0x2000);
    json result = Read(0x2000, { AttributePathParams(chip::kInvalidEndpointId, 6, 0) });
    // The keys are strings in a sorted map, so "10" comes before "2". Code that needs numeric
    // order has to sort for itself.
    EXPECT_EQ(result.dump(), R"({"1":{"6":{"OnOff":true}},"10":{"6":{"OnOff":true}},"2":{"6":{"OnOff":true}}})");
}

// A read whose interaction fails after some reports gives those reports; the
// promise is kept once, at the error, and later reports change nothing.
TEST(BatchReadCallback, AnErrorAfterReportsKeepsThePartialResult)
{
    chip::Controller::DeviceCommissioner commissioner;
    std::promise<json> promise;
    auto future = promise.get_future();
    // Has to live on the heap: nothing here deletes it, as it frees itself once the read is done.
    // It must not be touched after OnDone.
    auto * callback =
        new AttributeReader::BatchReadCallback(&commissioner, 1, { AttributePathParams(1, 6, 0) }, true, std::move(promise));

    // The TLV reader points into these bytes without copying them, so they have to outlive each
    // report.
    std::vector<uint8_t> on;
    ASSERT_EQ(chip::app::DataModel::EncodeToBytes(true, on), CHIP_NO_ERROR);
    auto report = [&](chip::EndpointId endpoint) {
        chip::TLV::TLVReader tlv;
        tlv.Init(on.data(), on.size());
        // A fresh reader stands before the first element; Next moves it onto the value that the
        // callback is to decode.
        ASSERT_EQ(tlv.Next(), CHIP_NO_ERROR);
        callback->OnAttributeData(chip::app::ConcreteDataAttributePath(endpoint, 6, 0), &tlv, chip::app::StatusIB());
    };
    report(1);
    callback->OnError(CHIP_ERROR_TIMEOUT);
    // Comes after the promise was kept, so endpoint 2 must not show up in the result.
    report(2);
    // A promise can be set only once. If completion tried to set it again after the error,
    // std::future_error would be thrown here.
    callback->OnDone(nullptr);
    EXPECT_EQ(future.get(), json::parse(R"({"1":{"6":{"OnOff":true}}})"));
}

class DescriptorReadTest : public AttributeReaderTest
{
protected:
    // Gives the paths of each read in the order sent, so a test can check both the number of round
    // trips and what each one asked for.
    std::vector<std::vector<AttributePathParams>> ReadRequests()
    {
        std::vector<std::vector<AttributePathParams>> requests;
        for (const auto & record : env->GetNetwork().Log().OfKind("read"))
            requests.push_back(record.attributePaths);
        return requests;
    }
};

TEST_F(DescriptorReadTest, PartsListOneTwoGivesEndpointsZeroOneTwoInOneSecondRead)
{
    env->AddCommissionedNode("thread-sensor", kThread);
    auto info = testsupport::CallWhileAdvancing(*env, [&] { return reader->DiscoverAllEndpointInfo(kThread, 5); });
    ASSERT_EQ(info.size(), 3u);
    // The message counts the parts list, which has 1 and 2. Endpoint 0 is added afterwards, which
    // makes the three entries above.
    EXPECT_TRUE(capture.Has(spdlog::level::info, "Device 4099 has 2 endpoints"));
    EXPECT_EQ(info[1]["DeviceTypeList"], json::parse(R"([{"deviceType":770,"revision":2}])"));
    EXPECT_EQ(info[2]["ServerList"], json::parse("[29,1029]"));

    auto requests = ReadRequests();
    ASSERT_EQ(requests.size(), 2u);
    ASSERT_EQ(requests[1].size(), 6u);
    // Endpoint 0 comes first, then the parts in list order. For each one the server list,
    // attribute 1, is asked for before the device types, attribute 0.
    const std::pair<chip::EndpointId, chip::AttributeId> expected[] = { { 0, 1 }, { 0, 0 }, { 1, 1 }, { 1, 0 }, { 2, 1 }, { 2, 0 } };
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(requests[1][i].mEndpointId, expected[i].first);
        EXPECT_EQ(requests[1][i].mClusterId, 29u);
        EXPECT_EQ(requests[1][i].mAttributeId, expected[i].second);
    }
}

TEST_F(DescriptorReadTest, EndpointsThatIncludeZeroAreReadOnceEach)
{
    // The caller names endpoint 0 itself, and it must not be added a second time: two endpoints
    // with two attributes each make four paths.
    auto info = testsupport::CallWhileAdvancing(*env, [&] { return reader->ReadAllDescriptorAttributes(kPlug, { 0, 1 }, 5); });
    EXPECT_EQ(info.size(), 2u);
    auto requests = ReadRequests();
    ASSERT_EQ(requests.size(), 1u);
    ASSERT_EQ(requests[0].size(), 4u);
    EXPECT_EQ(requests[0][0].mEndpointId, 0);
    EXPECT_EQ(requests[0][2].mEndpointId, 1);
}

TEST_F(DescriptorReadTest, AnEmptyPartsListGivesEndpointZeroAlone)
{
    // The endpoint is described without clusters. A ServerList still comes back below, so the
    // simulated node answers for Descriptor by itself.
    json bare = { { "name", "bare" }, { "endpoints", json::array({ { { "id", 0u }, { "clusters", json::object() } } }) } };
    AddNode(chip::sim::Catalogue::Build(bare), 0x3000);
    auto info = testsupport::CallWhileAdvancing(*env, [&] { return reader->DiscoverAllEndpointInfo(0x3000, 5); });
    ASSERT_EQ(info.size(), 1u);
    EXPECT_TRUE(info.count(0));
    EXPECT_TRUE(info[0].contains("ServerList"));
}

TEST_F(DescriptorReadTest, GivenEndpointsAreReadWithoutThePartsList)
{
    // The plug has no endpoint 3, so the map stays empty. The two paths sent are both for endpoint
    // 3: endpoint 0 is not added here, as discovery does.
    auto info = testsupport::CallWhileAdvancing(*env, [&] { return reader->ReadAllDescriptorAttributes(kPlug, { 3 }, 5); });
    EXPECT_TRUE(info.empty());
    auto requests = ReadRequests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].size(), 2u);
    EXPECT_EQ(requests[0][0].mEndpointId, 3);
}

TEST_F(DescriptorReadTest, APartsListSentInChunksArrivesWhole)
{
    env->AddCommissionedNode("bridge", kBridge);
    // Makes the device send lists in pieces. A reader that kept only one piece would not return
    // all four endpoints.
    env->Run([&] { env->GetNetwork().FindNodeByName("bridge")->Settings().chunkEveryList = true; });
    auto parts = testsupport::CallWhileAdvancing(*env, [&] { return reader->ReadDescriptorPartsList(kBridge, 0, 5); });
    EXPECT_EQ(parts, (std::vector<uint16_t>{ 1, 3, 4, 5 }));
}

TEST_F(DescriptorReadTest, AnUnreadablePartsListThrowsAndDiscoveryFindsNothing)
{
    OnNode(*plug, [](chip::sim::Node & node) { node.GoOffline(); });
    try
    {
        // The same failure is seen at two levels: this call throws, while discovery, further down,
        // catches the error, logs it and returns an empty map.
        testsupport::CallWhileAdvancing(*env, [&] { return reader->ReadDescriptorPartsList(kPlug, 0, 30); });
        // Without this line the test would pass when nothing is thrown.
        ADD_FAILURE() << "no exception";
    }
    catch (const std::runtime_error & e)
    {
        // Searching backwards from position 0 can match only at the start, so this tests for a
        // prefix and leaves the error text after it open.
        EXPECT_EQ(std::string(e.what()).rfind("Failed to read PartsList: ", 0), 0u) << e.what();
    }
    EXPECT_TRUE(testsupport::CallWhileAdvancing(*env, [&] { return reader->DiscoverAllEndpointInfo(kPlug, 30); }).empty());
    EXPECT_TRUE(capture.Has(spdlog::level::err, "Failed to discover endpoints: Failed to read PartsList: "));
}

} // namespace
