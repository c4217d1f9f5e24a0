// The device reader's reads against simulated devices: basic information,
// up-time, network interfaces, device status, current level, device-type
// list, the uninitialised reader, and reads whose caller gave up.
#include "support/DeviceReaderFixture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <gtest/gtest.h>

namespace {

using chip::sim::FaultRule;
using chip::sim::RequestKind;
using nlohmann::json;

// Node ids only have to differ within one test. Further devices get literal ids such as 0x2000 or
// 0x3000.
constexpr chip::NodeId kPlug   = 0x1001;
constexpr chip::NodeId kThread = 0x1002;

std::string ErrorText(CHIP_ERROR error)
{
    // Copied into a string at once, because the SDK may format the text in a shared buffer that
    // the next call overwrites. Using the SDK's own wording keeps the expected replies in step
    // with it.
    return chip::ErrorStr(error);
}

// Adds to the shared fixture a plug that every test here starts with. Reads wrapped in Call() let
// simulated time move, which a timeout needs; direct calls leave the clock where it is.
class DeviceReaderReadsTest : public testsupport::DeviceReaderTest
{
protected:
    void SetUp() override
    {
        DeviceReaderTest::SetUp();
        // The base SetUp() has to come first, as it prepares the network the node is added to. The
        // pointer does not own the node.
        plug = &AddNode("onoff-plug", kPlug);
    }

    void TakeOffline(chip::sim::Node & node)
    {
        OnNode(node, [](chip::sim::Node & n) { n.GoOffline(); });
    }

    void ShortWaits()
    {
        // Cuts the reader's waits to 100 ms or less and the configured read timeout to zero. The
        // caller then gives up in real time while the SDK's interactions, bound to the simulated
        // clock, are still open.
        reader.SetWaits({ std::chrono::milliseconds(100), std::chrono::milliseconds(100), std::chrono::milliseconds(100),
                          std::chrono::milliseconds(1) });
        config.getConfig()["matter"]["attributeRead"]["timeoutSeconds"] = 0;
    }

    chip::sim::Node * plug = nullptr;
};

TEST(DeviceReaderObject, AnUninitialisedReaderAnswersWithoutContactingAnyDevice)
{
    testsupport::LogCapture capture;
    MatterDeviceReader reader;
    // The refused call leaves the reader uninitialised, and the replies below come from that
    // state.
    EXPECT_FALSE(reader.Initialize(nullptr, nullptr, nullptr));
    EXPECT_TRUE(capture.Has(spdlog::level::err, "MatterDeviceReader: Cannot initialize with null commissioner"));

    // Replies are compared as text, so the two wordings and the space after the colon count.
    const std::string notInitialised = R"({"error": "Reader not initialized"})";
    EXPECT_EQ(reader.ReadCurrentLevel(1, 1), notInitialised);
    EXPECT_EQ(reader.ReadDeviceTypeList(1, 1), notInitialised);
    EXPECT_EQ(reader.ReadDeviceStatus(1), notInitialised);
    EXPECT_EQ(reader.ReadBasicInformationBatch(1, 0), notInitialised);
    EXPECT_EQ(reader.ReadNetworkInterfaces(1, 0), R"({"error":"MatterDeviceReader not initialized"})");
    EXPECT_EQ(reader.ReadUpTime(1, 0), R"({"error":"MatterDeviceReader not initialized"})");
    MatterDeviceReader::EndpointClusterInfo info;
    // Names a cluster to read, so attributes that stay null come from the missing initialisation
    // and not from an empty request.
    info.clusterIds = { 6 };
    reader.ReadInitialEndpointStatus(1, info);
    EXPECT_TRUE(info.attributes.is_null());
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "Cannot read initial status: SDK not initialized"));
}

TEST_F(DeviceReaderReadsTest, BasicInformationHasAllElevenMembers)
{
    std::string reply = Call([&] { return reader.ReadBasicInformationBatch(kPlug, 0); });
    // The JSON library keeps object members sorted by key, which makes the order in this text
    // predictable.
    EXPECT_EQ(reply,
              R"({"hardwareVersion":2,"hardwareVersionString":"2.0","nodeLabel":"","productId":32769,"productName":"Smart Plug",)"
              R"("serialNumber":"PLUG-0001","softwareVersion":10,"softwareVersionString":"1.0.10","uniqueId":"plug-uid-0001",)"
              R"("vendorId":65521,"vendorName":"Tavru Test Devices"})");
    // The network's log shows the request as the device saw it: all eleven attributes in a single
    // read, not one read for each.
    auto read = env->GetNetwork().Log().Last("read");
    EXPECT_FALSE(read.fabricFiltered);
    EXPECT_EQ(read.attributePaths.size(), 11u);
}

TEST_F(DeviceReaderReadsTest, BasicInformationKeepsDefaultsForWhatTheDeviceLacks)
{
    // Endpoint 1 has no Basic Information: every member at its default, and no error.
    EXPECT_EQ(Call([&] { return reader.ReadBasicInformationBatch(kPlug, 1); }),
              R"({"hardwareVersion":0,"hardwareVersionString":"","nodeLabel":"","productId":0,"productName":"","serialNumber":"",)"
              R"("softwareVersion":0,"softwareVersionString":"","uniqueId":"","vendorId":0,"vendorName":""})");
    // Attribute 0x0012 is UniqueID. A failed attribute is only logged, and its member keeps the
    // default.
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "Failed to read attribute 0x0012: "));

    // A device without the optional UniqueID.
    json description = chip::sim::Catalogue::Describe("onoff-plug");
    // A null in the description stands for an attribute the device does not have.
    description["endpoints"][0]["clusters"]["BasicInformation"]["attributes"]["UniqueID"] = nullptr;
    AddDescribedNode(description, 0x2000);
    json reply = json::parse(Call([&] { return reader.ReadBasicInformationBatch(0x2000, 0); }));
    EXPECT_EQ(reply["uniqueId"], "");
    // The neighbouring attributes are still read, so one missing value does not spoil the reply.
    EXPECT_EQ(reply["serialNumber"], "PLUG-0001");
}

TEST_F(DeviceReaderReadsTest, BasicInformationOfAnUnreachableDeviceNamesTheSdkError)
{
    TakeOffline(*plug);
    json reply = json::parse(Call([&] { return reader.ReadBasicInformationBatch(kPlug, 0); }));
    // Compared as parsed JSON, so only the members and their values count. The code is the SDK's
    // error number as eight hex digits after 0x.
    EXPECT_EQ(reply, json({ { "error", ErrorText(CHIP_ERROR_TIMEOUT) },
                            { "errorCode", fmt::format("0x{:08X}", CHIP_ERROR_TIMEOUT.AsInteger()) },
                            { "errorType", "SDK_READ_ERROR" } }));
}

TEST_F(DeviceReaderReadsTest, UpTime)
{
    env->Advance(std::chrono::seconds(3600), std::chrono::seconds(3600));
    // Direct calls while the clock stands still, so that the up-time stays put.
    EXPECT_EQ(reader.ReadUpTime(kPlug, 0), R"({"upTime":3600})");
    // No General Diagnostics on endpoint 1: the read completes without a value.
    EXPECT_EQ(Call([&] { return reader.ReadUpTime(kPlug, 1); }), "null");
    TakeOffline(*plug);
    EXPECT_EQ(Call([&] { return reader.ReadUpTime(kPlug, 0); }), json({ { "error", ErrorText(CHIP_ERROR_TIMEOUT) } }).dump());
}

TEST_F(DeviceReaderReadsTest, NetworkInterfacesOfAWiFiAndAThreadDevice)
{
    AddNode("thread-sensor", kThread);
    // The link-local address fits the MAC: 0a with bit 0x02 flipped is 08, and ff:fe goes in the
    // middle, giving 081b:2cff:fe3d:4e5f. The leading zero is dropped in print.
    EXPECT_EQ(Call([&] { return reader.ReadNetworkInterfaces(kPlug, 0); }),
              R"({"networkInterfaces":[{"ipv4Addresses":["192.168.1.50"],"ipv6Addresses":["fe80::81b:2cff:fe3d:4e5f"],)"
              R"("isOperational":true,"macAddress":"0a:1b:2c:3d:4e:5f","name":"wlan0","type":1,"typeString":"WiFi"}]})");
    // A Thread interface has an eight-byte hardware address, so the formatting must not assume
    // six. A missing IPv4 address gives an empty list, not an absent member.
    EXPECT_EQ(Call([&] { return reader.ReadNetworkInterfaces(kThread, 0); }),
              R"({"networkInterfaces":[{"ipv4Addresses":[],"ipv6Addresses":["fd11:22::7a3c:5e1f:2b4d:9e01",)"
              R"("fe80::81b:2c3d:4e5f:6071"],"isOperational":true,"macAddress":"0a:1b:2c:3d:4e:5f:60:71","name":"wpan0",)"
              R"("type":4,"typeString":"Thread"}]})");
}

TEST_F(DeviceReaderReadsTest, NetworkInterfaceFailures)
{
    // No General Diagnostics on endpoint 1.
    std::string reply = Call([&] { return reader.ReadNetworkInterfaces(kPlug, 1); });
    // Only the beginning is compared, since the rest is the SDK's error text.
    EXPECT_EQ(json::parse(reply)["error"].get<std::string>().rfind("Failed to read NetworkInterfaces: ", 0), 0u) << reply;

    // An address of the wrong length fails the whole list.
    json description = chip::sim::Catalogue::Describe("onoff-plug");
    // Five bytes in hex, where an IPv4 address has four.
    description["endpoints"][0]["clusters"]["GeneralDiagnostics"]["attributes"]["NetworkInterfaces"][0]["IPv4Addresses"] =
        json::array({ "0102030405" });
    AddDescribedNode(description, 0x2000);
    EXPECT_EQ(Call([&] { return reader.ReadNetworkInterfaces(0x2000, 0); }), R"({"error":"Failed to decode network interfaces"})");

    // Without a session the connection fails; with one, the read itself times out.
    TakeOffline(AddNode("color-light", 0x2001));
    // This light was only just added and has no session yet, so the failure comes before any read
    // is sent. The plug below fails one step later, and the wording tells the two apart.
    EXPECT_EQ(Call([&] { return reader.ReadNetworkInterfaces(0x2001, 0); }),
              json({ { "error", "Failed to connect: " + ErrorText(CHIP_ERROR_TIMEOUT) } }).dump());
    TakeOffline(*plug);
    EXPECT_EQ(Call([&] { return reader.ReadNetworkInterfaces(kPlug, 0); }),
              json({ { "error", "Failed to read NetworkInterfaces: " + ErrorText(CHIP_ERROR_TIMEOUT) } }).dump());
}

TEST_F(DeviceReaderReadsTest, DeviceStatusOfAPlug)
{
    env->Advance(std::chrono::seconds(120), std::chrono::seconds(120));
    // A direct call, so the up-time is still exactly the 120 seconds advanced above.
    std::string reply = reader.ReadDeviceStatus(kPlug);
    EXPECT_EQ(reply, R"({"endpoints":[{"cluster":3,"deviceType":266,"deviceTypeName":"Matter On/Off Plug-in Unit","endpointId":1,)"
                     R"("status":{"current-level":254,"identify":{"identify-time":0,"identify-type":2},"on-off":true}}],"upTime":120})");
}

TEST_F(DeviceReaderReadsTest, DeviceStatusOfABridgeAndOfAnUnreachableDevice)
{
    AddNode("bridge", 0x3000);
    json reply = json::parse(Call([&] { return reader.ReadDeviceStatus(0x3000); }));
    ASSERT_EQ(reply["endpoints"].size(), 4u);
    const json & aggregator = reply["endpoints"][0];
    // An endpoint without status carries no cluster or status member at all, rather than empty
    // ones.
    EXPECT_EQ(aggregator, json::parse(R"({"deviceType":14,"deviceTypeName":"Aggregator","endpointId":1})"));
    // The second status read replaced discovery's object, bridged information and all.
    EXPECT_EQ(reply["endpoints"][1]["status"], json::parse(R"({"on-off":false})"));
    // Nothing to read again on a bridged node without clusters: discovery's object stays.
    EXPECT_EQ(reply["endpoints"][3]["status"]["bridgedDeviceBasicInformation"]["NodeLabel"], "Hall Sensor");
    EXPECT_TRUE(reply.contains("upTime"));

    TakeOffline(*plug);
    // Unlike the single reads, this one reports an unreachable device as an empty endpoint list,
    // with neither an error nor an upTime member.
    EXPECT_EQ(Call([&] { return reader.ReadDeviceStatus(kPlug); }), R"({"endpoints":[]})");
}

TEST_F(DeviceReaderReadsTest, CurrentLevelIsReadFromTheDevice)
{
    EXPECT_EQ(Call([&] { return reader.ReadCurrentLevel(kPlug, 1); }), R"({"currentLevel":254})");
    // Changes the value on the device between two reads, so 17 can only come from asking it again
    // and not from a remembered 254.
    OnNode(*plug, [](chip::sim::Node & n) { n.SetAttribute(1, 0x0008, 0x0000, uint8_t(17)); });
    EXPECT_EQ(Call([&] { return reader.ReadCurrentLevel(kPlug, 1); }), R"({"currentLevel":17})");
    // A null level is a valid answer and is passed on as JSON null. The missing attribute on
    // endpoint 0 below is an error instead.
    OnNode(*plug, [](chip::sim::Node & n) { n.SetAttribute(1, 0x0008, 0x0000, chip::app::DataModel::Nullable<uint8_t>()); });
    EXPECT_EQ(Call([&] { return reader.ReadCurrentLevel(kPlug, 1); }), R"({"currentLevel":null})");

    // No level on endpoint 0; an unreachable device.
    EXPECT_EQ(Call([&] { return reader.ReadCurrentLevel(kPlug, 0); }), R"({"error":"Failed to read CurrentLevel"})");
    TakeOffline(*plug);
    EXPECT_EQ(Call([&] { return reader.ReadCurrentLevel(kPlug, 1); }), json({ { "error", ErrorText(CHIP_ERROR_TIMEOUT) } }).dump());
}

TEST_F(DeviceReaderReadsTest, DeviceTypeListIsReadFromTheDevice)
{
    EXPECT_EQ(Call([&] { return reader.ReadDeviceTypeList(kPlug, 1); }), R"({"DeviceTypeList":[{"deviceType":266,"revision":3}]})");
    AddNode("bridge", 0x3000);
    // Makes the device send lists in pieces, so the reader has to put both entries of endpoint 3
    // together in their order.
    OnNode(*env->GetNetwork().FindNodeByName("bridge"), [](chip::sim::Node & n) { n.Settings().chunkEveryList = true; });
    EXPECT_EQ(Call([&] { return reader.ReadDeviceTypeList(0x3000, 3); }),
              R"({"DeviceTypeList":[{"deviceType":256,"revision":3},{"deviceType":19,"revision":3}]})");
    // The plug has no endpoint 7, and the reply is an error rather than an empty list.
    EXPECT_EQ(Call([&] { return reader.ReadDeviceTypeList(kPlug, 7); }), R"({"error":"Failed to read DeviceTypeList"})");
}

// Every read gives up on a device that never answers; once the SDK ends each
// interaction, nothing of any of them is left (the fixture checks the counts).
TEST_F(DeviceReaderReadsTest, ReadsWhoseCallerGaveUpLeaveNothingBehind)
{
    ShortWaits();
    // The plug stays online but leaves reads unanswered, so the reader's own wait runs out instead
    // of the SDK reporting a failure.
    OnNode(*plug, [](chip::sim::Node & n) { n.Faults().Add(FaultRule::NeverAnswer(RequestKind::kRead)); });

    EXPECT_EQ(reader.ReadBasicInformationBatch(kPlug, 0), R"({"error": "Timeout reading basic information"})");
    EXPECT_EQ(reader.ReadUpTime(kPlug, 0), R"({"error":"Timeout reading uptime"})");
    EXPECT_EQ(reader.ReadNetworkInterfaces(kPlug, 0), R"({"error":"Timeout reading network interfaces"})");
    EXPECT_EQ(reader.ReadCurrentLevel(kPlug, 1), R"({"error":"Timeout"})");
    MatterDeviceReader::EndpointClusterInfo info;
    info.endpointId = 1;
    info.clusterIds = { 6, 8 };
    reader.ReadInitialEndpointStatus(kPlug, info);
    // The timed-out status read has no text reply, and the caller's structure must stay as it was.
    EXPECT_TRUE(info.attributes.is_null());

    // Lets work that is already queued finish, so that the count below sees only interactions
    // still waiting for the device.
    env->Drain();
    // The five abandoned reads still hold at least one read client each, which proves there is
    // something left to clean up.
    EXPECT_GE(chip::Testing::GetLiveObjectCounts().readClients, 5u);
    // Moves simulated time far enough for the SDK to end these interactions. Their late callbacks
    // must cope with a caller that returned long ago.
    env->Advance(std::chrono::seconds(15));
}

} // namespace
