// Endpoint discovery, device-type naming and the initial endpoint status,
// against the simulated catalogue devices.
#include "support/DeviceReaderFixture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <gtest/gtest.h>

namespace {

using chip::sim::FaultRule;
using chip::sim::RequestKind;
using nlohmann::json;
using EndpointClusterInfo = MatterDeviceReader::EndpointClusterInfo;

// Puts the whole result into one JSON value, so a test can compare it with a literal and a
// mismatch prints both sides in full.
json ToJson(const std::vector<EndpointClusterInfo> & endpoints)
{
    json list = json::array();
    for (const auto & e : endpoints)
        list.push_back({ { "endpointId", e.endpointId },
                         { "clusterIds", e.clusterIds },
                         { "clusterNames", e.clusterNames },
                         { "deviceType", e.deviceType },
                         { "deviceTypeName", e.deviceTypeName },
                         { "attributes", e.attributes } });
    return list;
}

class EndpointDiscoveryTest : public testsupport::DeviceReaderTest
{
protected:
    // Discovery waits for answers from the simulated device, so it goes through Call and not
    // straight to the reader.
    json Discover(chip::NodeId nodeId)
    {
        return ToJson(Call([&] { return reader.DiscoverEndpointClusters(nodeId); }));
    }

    // A description with the given endpoint 1, and endpoint 0 as the catalogue makes it.
    static json WithEndpointOne(json endpoint)
    {
        // The parameter is a copy, so setting the id here does not touch the caller's value. A
        // case therefore gives only device types and clusters.
        endpoint["id"] = 1u;
        return { { "name", "custom" }, { "endpoints", json::array({ { { "id", 0u }, { "clusters", json::object() } }, endpoint }) } };
    }
};

// Every catalogue device, as discovery answers it: kept endpoints, their
// controllable clusters, device type and initial status, group by group.
TEST_F(EndpointDiscoveryTest, EveryCatalogueDevice)
{
    struct Case
    {
        const char * device;
        // Parsed before the comparison, so spacing and member order do not matter, but array order
        // does. clusterIds rises within an endpoint, and clusterNames follows it index by index.
        // Endpoint 0 appears in none of the rows. Feature maps are also spelled out by bit: 17 is
        // 1 + 16, giving HueSaturation and ColorTemperature, and 35 is 1 + 2 + 32, giving Heating,
        // Cooling and AutoMode.
        const char * expected;
    } cases[] = {
        { "onoff-plug",
          R"([{"endpointId":1,"clusterIds":[3,6,8],"clusterNames":["identify","onoff","levelcontrol"],"deviceType":266,
               "deviceTypeName":"Matter On/Off Plug-in Unit",
               "attributes":{"current-level":254,"identify":{"identify-time":0,"identify-type":2},"on-off":true}}])" },
        { "color-light",
          R"([{"endpointId":1,"clusterIds":[3,6,8,768],"clusterNames":["identify","onoff","levelcontrol","colorcontrol"],
               "deviceType":269,"deviceTypeName":"Matter Extended Color Light",
               "attributes":{"colorcontrol":{"color-temp-physical-max-mireds":370,"color-temp-physical-min-mireds":153,
                                             "color-temperature-mireds":300,"current-hue":0,"current-saturation":0,
                                             "feature-map":17,"feature-map-names":"HueSaturation ColorTemperature"},
                             "current-level":128,"identify":{"identify-time":0,"identify-type":1},"on-off":false}}])" },
        { "bridge",
          R"([{"endpointId":1,"clusterIds":[],"clusterNames":[],"deviceType":14,"deviceTypeName":"Aggregator","attributes":null},
              {"endpointId":3,"clusterIds":[6],"clusterNames":["onoff"],"deviceType":256,"deviceTypeName":"Matter On/Off Light",
               "attributes":{"on-off":false,"bridgedDeviceBasicInformation":{"NodeLabel":"Kitchen Light","ProductName":"Zig Bulb",
                             "Reachable":true,"UniqueID":"bridged-0003","VendorName":"Legacy Lights"}}},
              {"endpointId":4,"clusterIds":[6],"clusterNames":["onoff"],"deviceType":256,"deviceTypeName":"Matter On/Off Light",
               "attributes":{"on-off":true,"bridgedDeviceBasicInformation":{"NodeLabel":"Kitchen Light","ProductName":"Zig Bulb",
                             "Reachable":true,"UniqueID":"bridged-0003","VendorName":"Legacy Lights"}}},
              {"endpointId":5,"clusterIds":[],"clusterNames":[],"deviceType":19,"deviceTypeName":"Bridged Node",
               "attributes":{"bridgedDeviceBasicInformation":{"NodeLabel":"Hall Sensor","ProductName":"Zig Motion",
                             "Reachable":false,"VendorName":"Legacy Sensors"}}}])" },
        { "door-lock",
          R"([{"endpointId":1,"clusterIds":[47,257],"clusterNames":["powersource","doorlock"],"deviceType":10,
               "deviceTypeName":"Matter Door Lock","attributes":{"bat-charge-level":0,"bat-percent-remaining":90,"lock-state":1}}])" },
        { "contact-sensor",
          R"([{"endpointId":1,"clusterIds":[3,47,69],"clusterNames":["identify","powersource","booleanstate"],"deviceType":21,
               "deviceTypeName":"Matter Contact Sensor","attributes":{"bat-charge-level":0,"bat-percent-remaining":60,
               "identify":{"identify-time":0,"identify-type":0},"state-value":true}}])" },
        { "occupancy-sensor",
          R"([{"endpointId":1,"clusterIds":[3,1030],"clusterNames":["identify","occupancysensing"],"deviceType":263,
               "deviceTypeName":"Matter Occupancy Sensor","attributes":{"identify":{"identify-time":0,"identify-type":0},"occupancy":0}}])" },
        { "switch",
          R"([{"endpointId":1,"clusterIds":[3,47,59],"clusterNames":["identify","powersource","switch"],"deviceType":15,
               "deviceTypeName":"Generic Switch","attributes":{"bat-charge-level":0,"bat-percent-remaining":75,"current-position":0,
               "feature-map":30,"feature-map-names":"MS MSR MSL MSM","identify":{"identify-time":0,"identify-type":0},
               "number-of-positions":2}}])" },
        { "smoke-co-alarm",
          R"([{"endpointId":1,"clusterIds":[3,47,92],"clusterNames":["identify","powersource","smokecoalarm"],"deviceType":118,
               "deviceTypeName":"Matter Smoke CO Alarm","attributes":{"bat-charge-level":0,"bat-percent-remaining":100,
               "identify":{"identify-time":0,"identify-type":0},
               "smokecoalarm":{"battery-alert":0,"co-state":0,"contamination-state":0,"device-muted":0,"end-of-service-alert":0,
                               "expiry-date":1893456000,"expressed-state":0,"feature-map":3,"feature-map-names":"SmokeAlarm COAlarm",
                               "hardware-fault-alert":false,"interconnect-co-alarm":0,"interconnect-smoke-alarm":0,
                               "smoke-sensitivity-level":1,"smoke-state":0,"test-in-progress":false}}}])" },
        { "thermostat",
          R"([{"endpointId":1,"clusterIds":[3,513,516],"clusterNames":["identify","thermostat","thermostatuiconfiguration"],
               "deviceType":769,"deviceTypeName":"Matter Thermostat","attributes":{"identify":{"identify-time":0,"identify-type":0},
               "thermostat":{"abs-max-cool-setpoint-limit":3200,"abs-max-heat-setpoint-limit":3000,"abs-min-cool-setpoint-limit":1600,
                             "abs-min-heat-setpoint-limit":700,"control-sequence-of-operation":4,"feature-map":35,
                             "feature-map-names":"Heating Cooling AutoMode","local-temperature":2150,"max-cool-setpoint-limit":3200,
                             "max-heat-setpoint-limit":3000,"min-cool-setpoint-limit":1600,"min-heat-setpoint-limit":700,
                             "min-setpoint-dead-band":25,"occupied-cooling-setpoint":2600,"occupied-heating-setpoint":2000,
                             "system-mode":1,"thermostat-running-mode":0}}}])" },
        { "window-covering",
          R"([{"endpointId":1,"clusterIds":[3,258],"clusterNames":["identify","windowcovering"],"deviceType":514,
               "deviceTypeName":"Matter Window Covering","attributes":{"identify":{"identify-time":0,"identify-type":0},
               "windowcovering":{"config-status":25,"current-position-lift-percent100ths":0,"current-position-tilt-percent100ths":0,
                                 "end-product-type":12,"feature-map":31,"mode":0,"operational-status":0,
                                 "target-position-lift-percent100ths":0,"target-position-tilt-percent100ths":0,"type":8}}}])" },
        { "thread-sensor",
          R"([{"endpointId":1,"clusterIds":[47,1026],"clusterNames":["powersource","temperaturemeasurement"],"deviceType":770,
               "deviceTypeName":"Matter Temperature Sensor","attributes":{"bat-charge-level":0,"bat-percent-remaining":95,
               "temperature":{"max-measured-value":8500,"measured-value":2150,"min-measured-value":-4000}}},
              {"endpointId":2,"clusterIds":[1029],"clusterNames":["relativehumiditymeasurement"],"deviceType":775,
               "deviceTypeName":"Matter Humidity Sensor",
               "attributes":{"humidity":{"max-measured-value":10000,"measured-value":4550,"min-measured-value":0}}}])" },
        { "air-quality-sensor",
          R"([{"endpointId":1,"clusterIds":[91,1026,1029,1037,1066,1067,1069,1070],
               "clusterNames":["airquality","temperaturemeasurement","relativehumiditymeasurement",
                               "carbondioxideconcentrationmeasurement","pm25concentrationmeasurement",
                               "formaldehydeconcentrationmeasurement","pm10concentrationmeasurement",
                               "totalvolatileorganiccompoundsconcentrationmeasurement"],
               "deviceType":44,"deviceTypeName":"Matter Air Quality Sensor",
               "attributes":{"air-quality":1,"co2":{"max-measured-value":5000.0,"measured-value":612.0,"min-measured-value":400.0},
                             "formaldehyde":{"max-measured-value":10.0,"measured-value":0.019999999552965164,"min-measured-value":0.0},
                             "humidity":{"max-measured-value":10000,"measured-value":4100,"min-measured-value":0},
                             "pm10":{"max-measured-value":1000.0,"measured-value":20.0,"min-measured-value":0.0},
                             "pm25":{"max-measured-value":1000.0,"measured-value":12.5,"min-measured-value":0.0},
                             "temperature":{"max-measured-value":5000,"measured-value":2230,"min-measured-value":-1000},
                             "tvoc":{"max-measured-value":100.0,"min-measured-value":0.0}}}])" },
    };
    // Each device gets a node id of its own, from 0x101 upwards, and the earlier ones stay in the
    // network. Discovery must therefore answer from the node it was asked about.
    chip::NodeId nodeId = 0x100;
    for (const auto & c : cases)
    {
        // The bridge row has two special cases. Its aggregator and its bridged node are kept
        // although they have no controllable clusters, and endpoints 3 and 4 are both listed
        // although they share one UniqueID. In the air quality row, 0.019999999552965164 is what a
        // single-precision 0.02 becomes when widened to double.
        AddNode(c.device, ++nodeId);
        EXPECT_EQ(Discover(nodeId), json::parse(c.expected)) << c.device;
    }
}

// A declared list gives its first type that has a name, so 9, 266, 256 yields 266. If none has a
// name, the first one stands, so 9, 12 yields 9. Only an empty list leads to inference from the
// clusters, where temperature is preferred to on/off and 22 is the answer when no rule fits.
TEST_F(EndpointDiscoveryTest, DeviceTypesFromTheDescriptorOrInferredFromClusters)
{
    struct Case
    {
        const char * what;
        json deviceTypes;
        json clusters;
        uint32_t type;
        // An inferred type brings its own name, which can differ from the one for a declared type:
        // 263 is a Motion Sensor here but an Occupancy Sensor in the catalogue table, and 22 is
        // Generic Matter Device here but Root Node in GetDeviceTypeName.
        const char * name;
    } cases[] = {
        { "only unknown types: the first one", json::parse(R"([{"type":9},{"type":12}])"), { { "OnOff", json::object() } }, 9,
          "Unknown Matter Device" },
        { "the first named type", json::parse(R"([{"type":9},{"type":266},{"type":256}])"), { { "OnOff", json::object() } }, 266,
          "Matter On/Off Plug-in Unit" },
        { "none: level and on/off", json::array(), { { "OnOff", json::object() }, { "LevelControl", json::object() } }, 257,
          "Matter Dimmable Light" },
        { "none: temperature wins over on/off", json::array(),
          { { "OnOff", json::object() }, { "TemperatureMeasurement", json::object() } }, 770, "Matter Temperature Sensor" },
        { "none: occupancy", json::array(), { { "OccupancySensing", json::object() } }, 263, "Matter Motion Sensor" },
        { "none: no rule", json::array(), { { "DoorLock", json::object() } }, 22, "Generic Matter Device" },
    };
    // Starts at 0x200 and goes up before each use, so every description becomes a separate node.
    chip::NodeId nodeId = 0x200;
    for (const auto & c : cases)
    {
        AddDescribedNode(WithEndpointOne({ { "deviceTypes", c.deviceTypes }, { "clusters", c.clusters } }), ++nodeId);
        json endpoints = Discover(nodeId);
        // Ends the test if the endpoint was dropped, because the next checks index the first
        // entry.
        ASSERT_EQ(endpoints.size(), 1u) << c.what;
        EXPECT_EQ(endpoints[0]["deviceType"], c.type) << c.what;
        EXPECT_EQ(endpoints[0]["deviceTypeName"], c.name) << c.what;
    }
    // Written by the third case, the first one with an empty device type list. The warning names
    // the clusters by rising id, onoff (6) before levelcontrol (8), although the JSON object sorts
    // LevelControl first.
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "No device type found in descriptor for endpoint 1, inferring from clusters: onoff, levelcontrol"));
}

TEST_F(EndpointDiscoveryTest, AnEndpointWithoutControllableClustersIsDroppedAndNotRead)
{
    // A known device type is not enough to keep an endpoint: 770 has a name, but there is no
    // cluster to control. The aggregator and the bridged node of the catalogue bridge are the
    // exceptions.
    AddDescribedNode(WithEndpointOne({ { "deviceTypes", json::parse(R"([{"type":770}])") }, { "clusters", json::object() } }), 0x300);
    EXPECT_EQ(Discover(0x300), json::array());
    // Descriptors and nothing else: no status read for a dropped endpoint.
    EXPECT_EQ(env->GetNetwork().Log().Count("read"), 2u);
}

TEST_F(EndpointDiscoveryTest, AnUnreachableDeviceYieldsNothing)
{
    auto & node = AddNode("onoff-plug", 0x400);
    // The node goes offline after it was added, so it is known to the controller but no longer
    // answers.
    OnNode(node, [](chip::sim::Node & n) { n.GoOffline(); });
    // The fallback to endpoint 1 shows only in the log. Nothing can be read from that endpoint
    // either, so the list stays empty and the caller sees no guessed entry.
    EXPECT_EQ(Discover(0x400), json::array());
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "No endpoint data discovered, falling back to endpoint 1"));
}

TEST_F(EndpointDiscoveryTest, AReaderWithoutItsPartsFindsNothing)
{
    MatterDeviceReader uninitialised;
    // Without a commissioner Initialize fails, and discovery afterwards returns an empty list
    // instead of using the null pointer.
    EXPECT_FALSE(uninitialised.Initialize(nullptr, attributeReader.get(), &config));
    EXPECT_TRUE(uninitialised.DiscoverEndpointClusters(1).empty());
    // Names come from a fixed mapping, so they are available even after a failed Initialize.
    EXPECT_EQ(uninitialised.GetDeviceTypeName(22), "Root Node");

    MatterDeviceReader withoutAttributeReader;
    // A missing attribute reader does not make Initialize fail. It is noticed at the first
    // discovery, which logs an error and returns nothing.
    EXPECT_TRUE(withoutAttributeReader.Initialize(&env->Commissioner(), nullptr, nullptr));
    EXPECT_TRUE(withoutAttributeReader.DiscoverEndpointClusters(1).empty());
    EXPECT_TRUE(capture.Has(spdlog::level::err, "AttributeReader not initialized"));
    // Both readers must give up before they send anything, so the network log has no entry of any
    // kind.
    EXPECT_EQ(env->GetNetwork().Log().All().size(), 0u);
}

TEST_F(EndpointDiscoveryTest, DeviceTypeNames)
{
    EXPECT_EQ(reader.GetDeviceTypeName(22), "Root Node");
    EXPECT_EQ(reader.GetDeviceTypeName(0), "Unknown Matter Device");
    // 258 is 0x102, which the debug message below prints as eight hex digits.
    EXPECT_EQ(reader.GetDeviceTypeName(258), "Unknown Matter Device");
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "Unknown device type ID: 0x00000102"));
}

// Calls the status read directly with a hand-made endpoint, so a test picks the clusters to read
// without running discovery first.
class InitialStatusTest : public testsupport::DeviceReaderTest
{
protected:
    EndpointClusterInfo Endpoint(uint16_t endpointId, std::vector<uint32_t> clusters)
    {
        EndpointClusterInfo info;
        info.endpointId = endpointId;
        info.clusterIds = std::move(clusters);
        // A marker that tells three outcomes apart: it is still there when the read left the
        // attributes alone, gone when new values replaced them, and the whole value is null when
        // the read produced nothing.
        info.attributes = json{ { "previous", true } };
        return info;
    }

    // With the clock standing still, so that an identify countdown stays put.
    json ReadStatus(chip::NodeId nodeId, EndpointClusterInfo info)
    {
        // The read updates info in place. It is this function's own copy, so the caller's endpoint
        // stays as it was and only the attributes are handed back.
        reader.ReadInitialEndpointStatus(nodeId, info);
        return info.attributes;
    }

    // While the clock moves, for answers that take simulated time.
    json ReadStatusWhileAdvancing(chip::NodeId nodeId, EndpointClusterInfo info)
    {
        // The status comes back through info, which the lambda holds by reference. The returned 0
        // only gives Call a value to pass on.
        Call([&] {
            reader.ReadInitialEndpointStatus(nodeId, info);
            return 0;
        });
        return info.attributes;
    }
};

TEST_F(InitialStatusTest, NullValuesLeaveTheirMembersOut)
{
    namespace DataModel = chip::app::DataModel;
    auto & plug = AddNode("onoff-plug", 0x500);
    auto & lock = AddNode("door-lock", 0x501);
    auto & air  = AddNode("air-quality-sensor", 0x502);
    // The ids are in hex here and in decimal in the endpoints below: 0x0008 is 8, 0x0101 is 257
    // and 0x040D is 1037.
    OnNode(plug, [](chip::sim::Node & n) { n.SetAttribute(1, 0x0008, 0x0000, DataModel::Nullable<uint8_t>()); });
    OnNode(lock, [](chip::sim::Node & n) { n.SetAttribute(1, 0x0101, 0x0000, DataModel::Nullable<uint8_t>()); });
    OnNode(air, [](chip::sim::Node & n) {
        // Nulls the three values that a concentration group would show, the measured one and its
        // two limits, so that nothing is left to fill the group.
        for (chip::AttributeId id : { 0u, 1u, 2u })
            n.SetAttribute(1, 0x040D, id, DataModel::Nullable<float>());
    });
    // Three shapes of missing data. A null level disappears while on-off stays. The lock has no
    // other member, so its attributes as a whole are null. The co2 group is still created, but it
    // is empty.
    EXPECT_EQ(ReadStatus(0x500, Endpoint(1, { 6, 8 })), json({ { "on-off", true } }));
    EXPECT_EQ(ReadStatus(0x501, Endpoint(1, { 257 })), nullptr);
    EXPECT_EQ(ReadStatus(0x502, Endpoint(1, { 1037 })), json({ { "co2", json::object() } }));
}

TEST_F(InitialStatusTest, NothingToReadKeepsThePreviousAttributes)
{
    AddNode("thermostat", 0x510);
    // Cluster 516 counts as controllable in discovery, yet it has no status attributes. With
    // nothing to ask for, the function returns before it connects, and the marker survives.
    EXPECT_EQ(ReadStatus(0x510, Endpoint(1, { 516 })), json({ { "previous", true } }));
    EXPECT_EQ(env->GetNetwork().Log().Count("read"), 0u);
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "No status attributes to read for endpoint 1"));
}

TEST_F(InitialStatusTest, AFailedReadGivesNullAndATimedOutReadKeepsThePrevious)
{
    auto & plug = AddNode("onoff-plug", 0x520);
    OnNode(plug, [](chip::sim::Node & n) { n.GoOffline(); });
    // Failing to connect takes simulated time, so this call needs the moving clock. A failed
    // connection overwrites the old attributes with null, unlike the timeout further down.
    EXPECT_EQ(ReadStatusWhileAdvancing(0x520, Endpoint(1, { 6 })), nullptr);
    EXPECT_TRUE(capture.Has(spdlog::level::err, "Failed to connect for initial status read: "));

    // The node is reachable again, but it holds back the answer to a read for 6 s of simulated
    // time.
    OnNode(plug, [](chip::sim::Node & n) {
        n.ComeBackOnline();
        n.Faults().Add(FaultRule::Delay(RequestKind::kRead, chip::System::Clock::Milliseconds32(6000)));
    });
    // The clock stands still: the caller gives up first, then the late answer is dropped.
    reader.SetWaits({ std::chrono::milliseconds(200), waits.basicInformation, waits.networkInterfaces, waits.upTimePoll });
    // Kept in the test itself instead of going through ReadStatus, because it has to be still
    // there when the late answer arrives.
    EndpointClusterInfo info = Endpoint(1, { 6 });
    reader.ReadInitialEndpointStatus(0x520, info);
    EXPECT_EQ(info.attributes, json({ { "previous", true } }));
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "Timeout reading initial status for endpoint 1 after 0.2 seconds"));
    // 7 s is past the 6 s delay, so the answer comes in now, long after the caller gave up. Since
    // info still exists, a late write to it would show in the next check.
    env->Advance(std::chrono::seconds(7));
    EXPECT_EQ(info.attributes, json({ { "previous", true } }));
}

TEST_F(InitialStatusTest, AnIdentifyingDeviceIsToldToTheObserver)
{
    std::vector<std::pair<uint64_t, uint16_t>> calls;
    // The observer writes to calls by reference, so calls is declared first and has to stay in
    // place during the reads below.
    reader.SetIdentifyTimeObserver([&](uint64_t node, uint16_t seconds) { calls.emplace_back(node, seconds); });
    auto & plug = AddNode("onoff-plug", 0x530);
    AddNode("door-lock", 0x531);

    // The plug's identify time is read here, but it is 0, and a device that is not identifying is
    // not reported.
    ReadStatus(0x530, Endpoint(1, { 3, 6 }));
    // The identify cluster is not among those asked for, so there is no time to report for the
    // lock.
    ReadStatus(0x531, Endpoint(1, { 257 }));
    EXPECT_TRUE(calls.empty());

    OnNode(plug, [](chip::sim::Node & n) { n.SetAttribute(1, 0x0003, 0x0000, uint16_t(30)); });
    // The clock stands still during this read, so the countdown is still at exactly 30.
    json attributes = ReadStatus(0x530, Endpoint(1, { 3, 6 }));
    EXPECT_EQ(attributes["identify"]["identify-time"], 30);
    // One read of an identifying device gives one call. The check also protects the index on the
    // next line.
    ASSERT_EQ(calls.size(), 1u);
    // The observer gets the node id and the remaining seconds, but not the endpoint.
    EXPECT_EQ(calls[0], (std::pair<uint64_t, uint16_t>{ 0x530, 30 }));
}

} // namespace
