// The subscribed-attribute table: its rows, how a report decodes, and where
// the value lands in an endpoint's attribute cache.
#include "core/subscriptions/MatterSubscriptions.h"

#include "support/LogCapture.h"

#include <app/data-model/EncodeToBytes.h>
#include <app/data-model/Nullable.h>
#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using nlohmann::json;
using Bytes   = std::vector<uint8_t>;
using Outcome = DecodedAttribute::Outcome;

// Encodes one value as a TLV element. The C++ type of the argument picks the element type: uint8_t
// gives an unsigned integer, int16_t a signed one, double a 64-bit float. The casts at the call
// sites therefore decide what the decoder sees and must not be dropped.
template <typename T>
Bytes Tlv(const T & value)
{
    Bytes bytes;
    EXPECT_EQ(chip::app::DataModel::EncodeToBytes(value, bytes), CHIP_NO_ERROR);
    return bytes;
}

// A TLV null carries no value type, so uint16_t here is arbitrary and the same bytes serve rows of
// every type.
Bytes Null()
{
    return Tlv(chip::app::DataModel::Nullable<uint16_t>());
}

// The table is static so that the returned reference stays valid after the call. A missing row
// throws because the ASSERT macros need a function returning void; GoogleTest reports the
// exception as a failure of the running test.
const AttributeConfig & RowOf(uint32_t cluster, uint32_t attribute)
{
    static const std::vector<AttributeConfig> rows = MatterSubscriptions::GetAllAttributeConfigs();
    const AttributeConfig * row                    = MatterSubscriptions::FindAttributeConfig(rows, cluster, attribute);
    if (row == nullptr)
        throw std::runtime_error("no row");
    return *row;
}

DecodedAttribute Decode(const AttributeConfig & row, const Bytes & bytes)
{
    chip::TLV::TLVReader reader;
    reader.Init(bytes.data(), bytes.size());
    // Init leaves the reader in front of the first element; Next steps onto it, which is where
    // DecodeAttributeValue expects it. The reader points into bytes without copying, so bytes must
    // outlive the decoding.
    EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
    return MatterSubscriptions::DecodeAttributeValue(row, reader);
}

int GroupFlagCount(const AttributeConfig & r)
{
    // Each flag counts as 0 or 1. A row with a new group flag would slip past the one-group check
    // unless the flag is added to this sum.
    return r.isNestedInColorControl + r.isNestedInIdentify + r.isNestedInCO2 + r.isNestedInTemperature + r.isNestedInHumidity +
        r.isNestedInCO + r.isNestedInPM1 + r.isNestedInPM25 + r.isNestedInPM10 + r.isNestedInNO2 + r.isNestedInOzone +
        r.isNestedInFormaldehyde + r.isNestedInTVOC + r.isNestedInRadon + r.isNestedInWindowCovering + r.isNestedInThermostat +
        r.isNestedInThermostatUi + r.isNestedInSmokeCoAlarm;
}

// A report of `row`'s own type, so that every row can be driven through the
// decoder and the cache.
Bytes SampleOf(const AttributeConfig & row)
{
    // The values are wide enough to need their type: 700 does not fit 8 bits and 70000 does not
    // fit 16, while 7.5 is exact in a float. A data type without a case gives no bytes, and Decode
    // then fails at Next.
    switch (row.dataType)
    {
    case AttributeConfig::BOOL:
        return Tlv(true);
    case AttributeConfig::UINT8:
        return Tlv(uint8_t(7));
    case AttributeConfig::UINT16:
        return Tlv(uint16_t(700));
    case AttributeConfig::UINT32:
        return Tlv(uint32_t(70000));
    case AttributeConfig::INT16:
        return Tlv(int16_t(-7));
    case AttributeConfig::FLOAT:
        return Tlv(7.5f);
    }
    return {};
}

TEST(MatterSubscriptions, TableHas95DistinctRowsInJoinOrder)
{
    const auto rows = MatterSubscriptions::GetAllAttributeConfigs();
    ASSERT_EQ(rows.size(), 95u);

    // Two rows with the same cluster and attribute would make a lookup ambiguous; two with the
    // same group and key would overwrite each other in the cache. emplace reports either kind of
    // repeat through second.
    std::set<std::pair<uint32_t, uint32_t>> paths;
    std::set<std::pair<std::string, std::string>> places;
    for (const AttributeConfig & row : rows)
    {
        EXPECT_TRUE(paths.emplace(row.clusterId, row.attributeId).second) << row.storageKey;
        EXPECT_TRUE(places.emplace(row.GroupKey(), row.storageKey).second) << row.storageKey;
        EXPECT_LE(GroupFlagCount(row), 1) << row.storageKey;
        EXPECT_EQ(row.triggersStatusEvent, row.storageKey != "identify-time") << row.storageKey;
    }

    EXPECT_EQ(rows.front().storageKey, "on-off");
    EXPECT_EQ(rows.back().clusterId, 0x003Bu);
    EXPECT_EQ(rows.back().attributeId, 0xFFFCu);
    // AirQuality joins after WindowCovering, ahead of Thermostat.
    size_t air = 0;
    while (rows[air].clusterId != 0x005B)
        ++air;
    EXPECT_EQ(rows[air - 1].clusterId, 0x0102u);
    EXPECT_EQ(rows[air - 1].attributeId, 0xFFFCu);
    EXPECT_EQ(rows[air + 1].clusterId, 0x0201u);

    // Builds a table with exactly one of the 26 flags set. The index is the position of the flag
    // in the parameter list, so 15 is air quality and 23 is cluster 0x0204; inserting a parameter
    // shifts the numbers after it.
    const auto only = [](int index) {
        bool f[26] = {};
        f[index]   = true;
        return MatterSubscriptions::CreateCombinedConfig(f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11],
                                                         f[12], f[13], f[14], f[15], f[16], f[17], f[18], f[19], f[20], f[21],
                                                         f[22], f[23], f[24], f[25]);
    };
    // The sizes add up to 95, the size of the full table, so no row is contributed by two flags. A
    // row added to a cluster changes its entry here as well as the total above.
    const size_t expectedSizes[26] = { 1, 1, 3, 2, 1, 1, 2, 3, 3, 1, 3, 3, 3, 3, 3, 1, 3, 3, 3, 3, 3, 10, 16, 3, 14, 3 };
    for (int i = 0; i < 26; ++i)
        EXPECT_EQ(only(i).size(), expectedSizes[i]) << "flag " << i;
    EXPECT_EQ(only(15).front().storageKey, "air-quality");
    EXPECT_EQ(only(23).front().clusterId, 0x0204u);
}

TEST(MatterSubscriptions, RowsAreFoundByClusterAndAttribute)
{
    const auto rows = MatterSubscriptions::GetAllAttributeConfigs();
    const AttributeConfig * temperature = MatterSubscriptions::FindAttributeConfig(rows, 0x0402, 0);
    const AttributeConfig * humidity    = MatterSubscriptions::FindAttributeConfig(rows, 0x0405, 0);
    ASSERT_NE(temperature, nullptr);
    ASSERT_NE(humidity, nullptr);
    EXPECT_STREQ(temperature->GroupKey(), "temperature");
    EXPECT_STREQ(humidity->GroupKey(), "humidity");
    // Both rows use attribute id 0 and the same storage key, so only the cluster id and the group
    // keep them apart.
    EXPECT_EQ(temperature->storageKey, humidity->storageKey);
    EXPECT_EQ(MatterSubscriptions::FindAttributeConfig(rows, 0x001D, 3), nullptr); // Descriptor PartsList
    EXPECT_EQ(MatterSubscriptions::FindAttributeConfig(rows, 0x0006, 0x4000), nullptr);
    EXPECT_EQ(MatterSubscriptions::FindAttributeConfig({}, 0x0006, 0), nullptr);
}

// Every row: a value of its own type decodes into the alternative its type
// names and is stored under its group and key.
TEST(MatterSubscriptions, EveryRowDecodesAndStoresItsOwnType)
{
    for (const AttributeConfig & row : MatterSubscriptions::GetAllAttributeConfigs())
    {
        const DecodedAttribute decoded = Decode(row, SampleOf(row));
        ASSERT_TRUE(decoded.HasValue()) << row.storageKey;
        // The variant's alternatives stand in the same order as the data type enumerators, so
        // index and enumerator must match. Reordering one without the other breaks this.
        EXPECT_EQ(decoded.value.index(), static_cast<size_t>(row.dataType)) << row.storageKey;

        json attributes;
        ASSERT_TRUE(MatterSubscriptions::StoreInAttributes(attributes, row, decoded));
        const std::string group = row.GroupKey();
        const json & holder     = group.empty() ? attributes : attributes[group];
        ASSERT_TRUE(holder.contains(row.storageKey)) << attributes.dump();
        // One entry at each level means that a grouped value is stored only inside its group and
        // not also at the top level.
        EXPECT_EQ(holder.size(), 1u);
        EXPECT_EQ(attributes.size(), 1u);
    }
}

// Signed rows take narrower signed elements: the 8-bit 25 of the dead band widens to int16_t,
// while unsigned 5 is refused. A FLOAT row takes a double only when it survives the conversion
// unchanged, so 0.5 passes and 0.1 fails.
TEST(MatterSubscriptions, ReportsDecodeAndConvertIntoTheCache)
{
    // The battery percentage is converted on storing. It is reported in half percent, so the cache
    // gets the value divided by two, rounded down and capped at 100: 199 becomes 99, and 255 would
    // be 127 but is stored as 100. The decoded value stays as reported, and the charge level of
    // 201 is stored unhalved.
    struct Case
    {
        const char * what;
        uint32_t cluster;
        uint32_t attribute;
        Bytes data;
        Outcome outcome;
        CallbackValue value; // checked for Outcome::Value
        json cache;          // the attributes object after storing into an empty one; null for Failed
    } cases[] = {
        { "on-off", 0x0006, 0, Tlv(true), Outcome::Value, true, { { "on-off", true } } },
        { "current-level", 0x0008, 0, Tlv(uint8_t(254)), Outcome::Value, uint8_t(254), { { "current-level", 254 } } },
        { "current-level null", 0x0008, 0, Null(), Outcome::Null, {}, { { "current-level", nullptr } } },
        { "battery 0", 0x002F, 0x0C, Tlv(uint8_t(0)), Outcome::Value, uint8_t(0), { { "bat-percent-remaining", 0 } } },
        { "battery 199", 0x002F, 0x0C, Tlv(uint8_t(199)), Outcome::Value, uint8_t(199), { { "bat-percent-remaining", 99 } } },
        { "battery 200", 0x002F, 0x0C, Tlv(uint8_t(200)), Outcome::Value, uint8_t(200), { { "bat-percent-remaining", 100 } } },
        { "battery 201", 0x002F, 0x0C, Tlv(uint8_t(201)), Outcome::Value, uint8_t(201), { { "bat-percent-remaining", 100 } } },
        { "battery 255", 0x002F, 0x0C, Tlv(uint8_t(255)), Outcome::Value, uint8_t(255), { { "bat-percent-remaining", 100 } } },
        { "battery null", 0x002F, 0x0C, Null(), Outcome::Null, {}, { { "bat-percent-remaining", nullptr } } },
        { "charge level raw", 0x002F, 0x0E, Tlv(uint8_t(201)), Outcome::Value, uint8_t(201), { { "bat-charge-level", 201 } } },
        { "temperature negative", 0x0402, 0, Tlv(int16_t(-550)), Outcome::Value, int16_t(-550),
          { { "temperature", { { "measured-value", -550 } } } } },
        { "temperature null", 0x0402, 0, Null(), Outcome::Null, {}, { { "temperature", { { "measured-value", nullptr } } } } },
        { "humidity", 0x0405, 0, Tlv(uint16_t(4550)), Outcome::Value, uint16_t(4550),
          { { "humidity", { { "measured-value", 4550 } } } } },
        { "co2 float", 0x040D, 0, Tlv(412.5f), Outcome::Value, 412.5f, { { "co2", { { "measured-value", 412.5 } } } } },
        { "pm25 exact double", 0x042A, 1, Tlv(0.5), Outcome::Value, 0.5f, { { "pm25", { { "min-measured-value", 0.5 } } } } },
        { "radon null", 0x042F, 2, Null(), Outcome::Null, {}, { { "radon", { { "max-measured-value", nullptr } } } } },
        { "lock-state null", 0x0101, 0, Null(), Outcome::Null, {}, { { "lock-state", nullptr } } },
        { "switch feature map flat", 0x003B, 0xFFFC, Tlv(uint32_t(0x1E)), Outcome::Value, uint32_t(0x1E), { { "feature-map", 0x1E } } },
        { "expiry date", 0x005C, 0x0C, Tlv(uint32_t(1700000000)), Outcome::Value, uint32_t(1700000000),
          { { "smokecoalarm", { { "expiry-date", 1700000000u } } } } },
        { "lift position null", 0x0102, 0x0E, Null(), Outcome::Null, {},
          { { "windowcovering", { { "current-position-lift-percent100ths", nullptr } } } } },
        { "dead band signed on the wire", 0x0201, 0x19, Tlv(int8_t(25)), Outcome::Value, int16_t(25),
          { { "thermostat", { { "min-setpoint-dead-band", 25 } } } } },
        { "thermostat ui", 0x0204, 1, Tlv(uint8_t(2)), Outcome::Value, uint8_t(2), { { "thermostat-ui", { { "keypad-lockout", 2 } } } } },
        { "identify time", 0x0003, 0, Tlv(uint16_t(10)), Outcome::Value, uint16_t(10), { { "identify", { { "identify-time", 10 } } } } },
        // Wrong types and values the row's type cannot hold.
        { "uint8 for a BOOL row", 0x005C, 5, Tlv(uint8_t(1)), Outcome::Failed, {}, nullptr },
        { "bool for a UINT8 row", 0x0008, 0, Tlv(true), Outcome::Failed, {}, nullptr },
        { "300 for a UINT8 row", 0x0008, 0, Tlv(uint16_t(300)), Outcome::Failed, {}, nullptr },
        { "signed for a UINT16 row", 0x0405, 0, Tlv(int16_t(5)), Outcome::Failed, {}, nullptr },
        { "2^32 for a UINT32 row", 0x003B, 0xFFFC, Tlv(uint64_t(1) << 32), Outcome::Failed, {}, nullptr },
        { "40000 for an INT16 row", 0x0402, 0, Tlv(int32_t(40000)), Outcome::Failed, {}, nullptr },
        { "unsigned for an INT16 row", 0x0402, 0, Tlv(uint16_t(5)), Outcome::Failed, {}, nullptr },
        { "integer for a FLOAT row", 0x040D, 0, Tlv(uint8_t(4)), Outcome::Failed, {}, nullptr },
        { "inexact double for a FLOAT row", 0x040D, 0, Tlv(0.1), Outcome::Failed, {}, nullptr },
        { "string for a UINT8 row", 0x0008, 0, Tlv(chip::CharSpan::fromCharString("x")), Outcome::Failed, {}, nullptr },
    };

    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.what);
        const AttributeConfig & row    = RowOf(c.cluster, c.attribute);
        const DecodedAttribute decoded = Decode(row, c.data);
        ASSERT_EQ(decoded.outcome, c.outcome);
        if (c.outcome == Outcome::Value)
        {
            // Variants are equal only when they hold the same alternative, so this checks the
            // decoded C++ type as well as the number.
            EXPECT_EQ(decoded.value, c.value);
        }

        json attributes;
        EXPECT_EQ(MatterSubscriptions::StoreInAttributes(attributes, row, decoded), c.outcome != Outcome::Failed);
        // JSON compares numbers by value, so the integer type in the expected cache does not
        // matter. A failed store leaves attributes null, as the table's nullptr entries expect.
        EXPECT_EQ(attributes, c.cache);
    }
}

TEST(MatterSubscriptions, FailedReportLeavesTheCacheAndLogs)
{
    testsupport::LogCapture log;
    // One flat and one grouped entry, so a store that cleared or rewrote either would show.
    const json before = { { "current-level", 40 }, { "colorcontrol", { { "current-hue", 3 } } } };
    json attributes   = before;

    const DecodedAttribute decoded = Decode(RowOf(0x0008, 0), Tlv(uint16_t(300)));
    EXPECT_TRUE(decoded.Failed());
    EXPECT_FALSE(MatterSubscriptions::StoreInAttributes(attributes, RowOf(0x0008, 0), decoded));
    EXPECT_EQ(attributes, before);
    // One message, although the failed result was also handed to StoreInAttributes: decoding logs
    // the error and storing adds none.
    EXPECT_EQ(log.Count(spdlog::level::err, "Failed to decode attribute value: "), 1u);

    // A reader standing on no element fails the same way.
    chip::TLV::TLVReader empty;
    EXPECT_TRUE(MatterSubscriptions::DecodeAttributeValue(RowOf(0x0006, 0), empty).Failed());

    // A null replaces a value without being an error.
    const DecodedAttribute null = Decode(RowOf(0x0008, 0), Null());
    EXPECT_TRUE(MatterSubscriptions::StoreInAttributes(attributes, RowOf(0x0008, 0), null));
    EXPECT_TRUE(attributes["current-level"].is_null());
    // The two are the value 300 and the empty reader; the null added none.
    EXPECT_EQ(log.Count(spdlog::level::err, "Failed to decode"), 2u);
}

// Attribute 1 adds a key missing from the group and attribute 0 replaces the hue of 3 with 4; both
// must leave the rest of the group alone.
TEST(MatterSubscriptions, GroupedValuesKeepTheirNeighbours)
{
    json attributes = { { "on-off", true }, { "colorcontrol", { { "current-hue", 3 }, { "color-temp-physical-min-mireds", 153 } } } };
    ASSERT_TRUE(MatterSubscriptions::StoreInAttributes(attributes, RowOf(0x0300, 1), Decode(RowOf(0x0300, 1), Tlv(uint8_t(99)))));
    ASSERT_TRUE(MatterSubscriptions::StoreInAttributes(attributes, RowOf(0x0300, 0), Decode(RowOf(0x0300, 0), Tlv(uint8_t(4)))));
    // The extra parentheses keep the commas inside the braces from being read as macro arguments.
    EXPECT_EQ(attributes, (json{ { "on-off", true },
                                 { "colorcontrol",
                                   { { "current-hue", 4 }, { "current-saturation", 99 }, { "color-temp-physical-min-mireds", 153 } } } }));

    // A group member of another kind, or a cache of another kind, gives way
    // to an object rather than failing.
    json odd = { { "identify", 5 } };
    ASSERT_TRUE(MatterSubscriptions::StoreInAttributes(odd, RowOf(0x0003, 1), Decode(RowOf(0x0003, 1), Tlv(uint8_t(2)))));
    EXPECT_EQ(odd, (json{ { "identify", { { "identify-type", 2 } } } }));
    json list = json::array();
    ASSERT_TRUE(MatterSubscriptions::StoreInAttributes(list, RowOf(0x0006, 0), Decode(RowOf(0x0006, 0), Tlv(false))));
    EXPECT_EQ(list, (json{ { "on-off", false } }));
}

// The nonzero device type and the on-off value of false are the same for every endpoint built
// here, so a changed entry or a newly created one, which has device type 0, stands out.
matter::core::EndpointClusterInfo Endpoint(uint16_t id, std::vector<uint32_t> clusterIds, std::vector<std::string> names)
{
    matter::core::EndpointClusterInfo info;
    info.endpointId   = id;
    info.clusterIds   = std::move(clusterIds);
    info.clusterNames = std::move(names);
    info.deviceType   = 0x0100;
    info.attributes   = { { "on-off", false } };
    return info;
}

// The steps share one endpoints vector and each builds on the state the last one left, so they
// cannot be reordered: the level report at endpoint 1 expects the on-off value stored before it.
TEST(MatterSubscriptions, ReportsFindOrCreateTheirEndpoint)
{
    std::vector<matter::core::EndpointClusterInfo> endpoints = { Endpoint(0, { 0x001D }, {}), Endpoint(1, { 0x0006 }, { "onoff" }) };

    // Known endpoint and cluster: only the value changes.
    auto result = MatterSubscriptions::StoreInEndpoints(endpoints, 1, RowOf(0x0006, 0), Decode(RowOf(0x0006, 0), Tlv(true)));
    EXPECT_TRUE(result.stored);
    EXPECT_FALSE(result.endpointCreated);
    EXPECT_EQ(endpoints[1].clusterIds, (std::vector<uint32_t>{ 0x0006 }));
    EXPECT_EQ(endpoints[1].attributes, (json{ { "on-off", true } }));

    // Known endpoint, new cluster: id and name appended once.
    for (int i = 0; i < 2; ++i)
        result = MatterSubscriptions::StoreInEndpoints(endpoints, 1, RowOf(0x0008, 0), Decode(RowOf(0x0008, 0), Tlv(uint8_t(9))));
    EXPECT_FALSE(result.endpointCreated);
    EXPECT_EQ(endpoints[1].clusterIds, (std::vector<uint32_t>{ 0x0006, 0x0008 }));
    EXPECT_EQ(endpoints[1].clusterNames, (std::vector<std::string>{ "onoff", "levelcontrol" }));
    EXPECT_EQ(endpoints[1].attributes, (json{ { "on-off", true }, { "current-level", 9 } }));

    // A failed report creates nothing.
    result = MatterSubscriptions::StoreInEndpoints(endpoints, 5, RowOf(0x0402, 0), Decode(RowOf(0x0402, 0), Tlv(true)));
    EXPECT_FALSE(result.stored);
    EXPECT_FALSE(result.endpointCreated);
    // Endpoint 5 must still be unknown, because the next step expects the same id to be created.
    EXPECT_EQ(endpoints.size(), 2u);

    // Unknown endpoint: appended with the cluster and its name.
    result = MatterSubscriptions::StoreInEndpoints(endpoints, 5, RowOf(0x0402, 0), Decode(RowOf(0x0402, 0), Tlv(int16_t(2150))));
    EXPECT_TRUE(result.stored);
    EXPECT_TRUE(result.endpointCreated);
    ASSERT_EQ(endpoints.size(), 3u);
    EXPECT_EQ(endpoints[2].endpointId, 5);
    EXPECT_EQ(endpoints[2].clusterIds, (std::vector<uint32_t>{ 0x0402 }));
    EXPECT_EQ(endpoints[2].clusterNames, (std::vector<std::string>{ "temperaturemeasurement" }));
    // An attribute report does not say what kind of device the endpoint is, so the type stays 0
    // and the name empty.
    EXPECT_EQ(endpoints[2].deviceType, 0u);
    EXPECT_EQ(endpoints[2].deviceTypeName, "");
    EXPECT_EQ(endpoints[2].attributes, (json{ { "temperature", { { "measured-value", 2150 } } } }));
    EXPECT_EQ(endpoints[0].attributes, (json{ { "on-off", false } }));
}

TEST(MatterSubscriptions, ValueTextAndIdentifyTime)
{
    // Decodes first, so the text comes from the typed value: 4000000000 is beyond the signed
    // 32-bit range and still prints as positive, and a float prints with six decimals.
    const auto text = [](uint32_t cluster, uint32_t attribute, const Bytes & data) {
        return MatterSubscriptions::ValueText(Decode(RowOf(cluster, attribute), data));
    };
    EXPECT_EQ(text(0x0006, 0, Tlv(false)), "false");
    EXPECT_EQ(text(0x0008, 0, Tlv(uint8_t(254))), "254");
    EXPECT_EQ(text(0x0402, 0, Tlv(int16_t(-550))), "-550");
    EXPECT_EQ(text(0x003B, 0xFFFC, Tlv(uint32_t(4000000000u))), "4000000000");
    EXPECT_EQ(text(0x040D, 0, Tlv(412.5f)), "412.500000");
    EXPECT_EQ(text(0x040D, 0, Null()), "null");
    // The text is of the decoded value, not of the stored percent.
    EXPECT_EQ(text(0x002F, 0x0C, Tlv(uint8_t(150))), "150");

    // An answer is given only for the identify-time row and only when it holds a value. Zero is a
    // real answer and must not be confused with nullopt, which stands for a null or for another
    // row.
    const auto seconds = [](uint32_t attribute, const Bytes & data) {
        return MatterSubscriptions::IdentifyTimeSeconds(RowOf(0x0003, attribute), Decode(RowOf(0x0003, attribute), data));
    };
    EXPECT_EQ(seconds(0, Tlv(uint16_t(10))), std::optional<uint16_t>(10));
    EXPECT_EQ(seconds(0, Tlv(uint16_t(0))), std::optional<uint16_t>(0));
    EXPECT_EQ(seconds(0, Null()), std::nullopt);
    EXPECT_EQ(seconds(1, Tlv(uint8_t(10))), std::nullopt);
    EXPECT_EQ(MatterSubscriptions::IdentifyTimeSeconds(RowOf(0x0006, 0), Decode(RowOf(0x0006, 0), Tlv(true))), std::nullopt);
}

} // namespace
