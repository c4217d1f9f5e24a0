// The endpoint attributes object: what is read for which cluster, and how each
// value is kept.
#include "core/matter/EndpointStatusAttributes.h"

#include "support/LogCapture.h"

#include <app/data-model/EncodeToBytes.h>
#include <gtest/gtest.h>

#include <vector>

namespace {

using nlohmann::json;
using Bytes = std::vector<uint8_t>;

// Encodes one value as TLV bytes. The TLV type follows the C++ type of the argument, so callers
// cast their literals: Tlv(true) gives a boolean and Tlv(uint8_t(1)) an unsigned integer. The
// "on-off of the wrong type" case depends on that difference.
template <typename T>
Bytes Tlv(const T & value)
{
    Bytes bytes;
    EXPECT_EQ(chip::app::DataModel::EncodeToBytes(value, bytes), CHIP_NO_ERROR);
    return bytes;
}

// A TLV null carries no integer width, so the uint8_t here is only a carrier. The same bytes serve
// for wider attributes too, such as the lift position of cluster 258.
Bytes Null()
{
    return Tlv(chip::app::DataModel::Nullable<uint8_t>());
}

// One attribute as it would arrive from a device. The reader in Store points into data instead of
// copying it, so a Value has to outlive the reading of it.
struct Value
{
    uint32_t cluster;
    uint32_t attribute;
    Bytes data;
};

// Feeds the values in order into a single JSON object, so attributes of one cluster gather in the
// same group. The object starts as JSON null and stays null when nothing is stored, which is why
// the table below expects nullptr for ignored values.
json Store(const std::vector<Value> & values, uint16_t endpoint = 1)
{
    json status;
    for (const Value & value : values)
    {
        chip::TLV::TLVReader reader;
        reader.Init(value.data.data(), value.data.size());
        // After Init the reader stands before the first element. Next moves it onto the value,
        // without which there would be nothing to decode.
        EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
        matter::core::StoreEndpointStatusValue(status, endpoint, value.cluster, value.attribute, reader);
    }
    return status;
}

// Reduces the paths to (cluster, attribute) pairs that compare easily. The endpoint is checked
// here for each path, so the tests need not repeat it.
std::vector<std::pair<uint32_t, uint32_t>> PathsOf(const std::vector<uint32_t> & clusters)
{
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const auto & path : matter::core::EndpointStatusPaths(4, clusters))
    {
        EXPECT_EQ(path.mEndpointId, 4);
        out.emplace_back(path.mClusterId, path.mAttributeId);
    }
    return out;
}

TEST(EndpointStatusAttributes, PathsFollowTheClustersInOrder)
{
    using P = std::vector<std::pair<uint32_t, uint32_t>>;
    // 8 comes before 6 in the result because the order is that of the argument, not that of the
    // cluster numbers.
    EXPECT_EQ(PathsOf({ 8, 6 }), (P{ { 8, 0 }, { 6, 0 } }));
    EXPECT_EQ(PathsOf({ 3, 47, 59 }), (P{ { 3, 0 }, { 3, 1 }, { 47, 12 }, { 47, 14 }, { 59, 0 }, { 59, 1 }, { 59, 0xFFFC } }));
    EXPECT_EQ(PathsOf({ 768 }), (P{ { 768, 0 }, { 768, 1 }, { 768, 7 }, { 768, 0x400B }, { 768, 0x400C }, { 768, 0xFFFC } }));
    EXPECT_EQ(PathsOf({ 258 }), (P{ { 258, 0 }, { 258, 7 }, { 258, 10 }, { 258, 11 }, { 258, 12 }, { 258, 13 }, { 258, 14 },
                                    { 258, 15 }, { 258, 23 }, { 258, 0xFFFC } }));
    EXPECT_EQ(PathsOf({ 1066, 1030 }), (P{ { 1066, 0 }, { 1066, 1 }, { 1066, 2 }, { 1030, 0 } }));
    // For the long lists of clusters 513 and 92 only the size is pinned, and for 513 also that the
    // feature map 0xFFFC comes last. Adding an attribute to either table means raising these
    // counts.
    EXPECT_EQ(PathsOf({ 513 }).size(), 16u);
    EXPECT_EQ(PathsOf({ 513 }).back(), (std::pair<uint32_t, uint32_t>{ 513, 0xFFFC }));
    EXPECT_EQ(PathsOf({ 92 }).size(), 14u);
    // A cluster without table entries adds no paths and is not an error, so a device's whole
    // cluster list can be passed in.
    EXPECT_TRUE(PathsOf({ 516 }).empty());
    EXPECT_TRUE(PathsOf({ 29, 0xFFFF }).empty());
}

// Battery values are in half percent: 150 / 2 is 75, 1 / 2 rounds down to 0, and 201 or 255 are
// capped at 100. A null or mistyped value adds no key, but a null in a grouped cluster still
// creates the group, so CO2 ends as an empty object where lock-state leaves nothing at all.
// Feature names follow the set bits in rising order: 0x1E has bits 1 to 4 set and gives "MS MSR
// MSL MSM". Window covering keeps the number without names.
TEST(EndpointStatusAttributes, ValueTable)
{
    struct Case
    {
        const char * what;
        std::vector<Value> values;
        // A nullptr here becomes JSON null, which differs from json::object(): the first means
        // nothing was stored, the second that an empty object was.
        json expected;
    } cases[] = {
        { "on-off", { { 6, 0, Tlv(true) } }, { { "on-off", true } } },
        { "current-level", { { 8, 0, Tlv(uint8_t(254)) } }, { { "current-level", 254 } } },
        { "current-level null", { { 8, 0, Null() } }, nullptr },
        { "on-off of the wrong type", { { 6, 0, Tlv(uint8_t(1)) } }, nullptr },
        { "battery 150 is 75%", { { 47, 12, Tlv(uint8_t(150)) } }, { { "bat-percent-remaining", 75 } } },
        { "battery 200 is 100%", { { 47, 12, Tlv(uint8_t(200)) } }, { { "bat-percent-remaining", 100 } } },
        { "battery 201 is 100%", { { 47, 12, Tlv(uint8_t(201)) } }, { { "bat-percent-remaining", 100 } } },
        { "battery 255 is 100%", { { 47, 12, Tlv(uint8_t(255)) } }, { { "bat-percent-remaining", 100 } } },
        { "battery 1 is 0%", { { 47, 12, Tlv(uint8_t(1)) } }, { { "bat-percent-remaining", 0 } } },
        { "battery charge level", { { 47, 14, Tlv(uint8_t(2)) } }, { { "bat-charge-level", 2 } } },
        { "state-value", { { 69, 0, Tlv(false) } }, { { "state-value", false } } },
        { "occupancy", { { 1030, 0, Tlv(uint8_t(1)) } }, { { "occupancy", 1 } } },
        { "air-quality", { { 91, 0, Tlv(uint8_t(3)) } }, { { "air-quality", 3 } } },
        { "lock-state", { { 257, 0, Tlv(uint8_t(2)) } }, { { "lock-state", 2 } } },
        { "lock-state null", { { 257, 0, Null() } }, nullptr },
        { "switch",
          { { 59, 0, Tlv(uint8_t(2)) }, { 59, 1, Tlv(uint8_t(1)) }, { 59, 0xFFFC, Tlv(uint32_t(0x1E)) } },
          { { "number-of-positions", 2 },
            { "current-position", 1 },
            { "feature-map", 0x1E },
            { "feature-map-names", "MS MSR MSL MSM" } } },
        { "identify",
          { { 3, 0, Tlv(uint16_t(30)) }, { 3, 1, Tlv(uint8_t(2)) } },
          { { "identify", { { "identify-time", 30 }, { "identify-type", 2 } } } } },
        { "colour",
          { { 768, 0, Tlv(uint8_t(10)) }, { 768, 1, Tlv(uint8_t(20)) }, { 768, 7, Tlv(uint16_t(370)) },
            { 768, 0x400B, Tlv(uint16_t(153)) }, { 768, 0x400C, Tlv(uint16_t(500)) }, { 768, 0xFFFC, Tlv(uint32_t(0x19)) } },
          { { "colorcontrol",
              { { "current-hue", 10 },
                { "current-saturation", 20 },
                { "color-temperature-mireds", 370 },
                { "color-temp-physical-min-mireds", 153 },
                { "color-temp-physical-max-mireds", 500 },
                { "feature-map", 0x19 },
                { "feature-map-names", "HueSaturation XY ColorTemperature" } } } } },
        { "temperature is signed", { { 1026, 0, Tlv(int16_t(-550)) } }, { { "temperature", { { "measured-value", -550 } } } } },
        { "humidity", { { 1029, 2, Tlv(uint16_t(10000)) } }, { { "humidity", { { "max-measured-value", 10000 } } } } },
        { "concentration is a float", { { 1066, 0, Tlv(12.5f) } }, { { "pm25", { { "measured-value", 12.5 } } } } },
        { "null CO2 leaves an empty group", { { 1037, 0, Null() } }, { { "co2", json::object() } } },
        { "window covering",
          { { 258, 0, Tlv(uint8_t(0)) }, { 258, 11, Null() }, { 258, 14, Tlv(uint16_t(2500)) }, { 258, 0xFFFC, Tlv(uint32_t(5)) } },
          { { "windowcovering", { { "type", 0 }, { "current-position-lift-percent100ths", 2500 }, { "feature-map", 5 } } } } },
        { "thermostat",
          { { 513, 0, Null() }, { 513, 18, Tlv(int16_t(2000)) }, { 513, 25, Tlv(int8_t(-5)) }, { 513, 28, Tlv(uint8_t(4)) },
            { 513, 0xFFFC, Tlv(uint32_t(3)) } },
          { { "thermostat",
              { { "occupied-heating-setpoint", 2000 },
                { "min-setpoint-dead-band", -5 },
                { "system-mode", 4 },
                { "feature-map", 3 },
                { "feature-map-names", "Heating Cooling" } } } } },
        { "thermostat dead band sent as the signed value it is",
          { { 513, 25, Tlv(int8_t(25)) } },
          { { "thermostat", { { "min-setpoint-dead-band", 25 } } } } },
        { "smoke alarm",
          { { 92, 1, Tlv(uint8_t(1)) }, { 92, 5, Tlv(true) }, { 92, 12, Tlv(uint32_t(1700000000)) },
            { 92, 0xFFFC, Tlv(uint32_t(3)) } },
          { { "smokecoalarm",
              { { "smoke-state", 1 },
                { "test-in-progress", true },
                { "expiry-date", 1700000000 },
                { "feature-map", 3 },
                { "feature-map-names", "SmokeAlarm COAlarm" } } } } },
        { "an attribute outside the table", { { 6, 0x4000, Tlv(true) } }, nullptr },
        { "a cluster outside the table", { { 516, 0, Tlv(uint8_t(1)) } }, nullptr },
    };
    // Store builds a new object on each call, so no case sees the values of the one before it.
    for (const auto & c : cases)
        EXPECT_EQ(Store(c.values), c.expected) << c.what;
}

TEST(EndpointStatusAttributes, LogsEachStoredValue)
{
    // The capture has to exist before Store runs, since it is the logging done inside Store that
    // is examined.
    testsupport::LogCapture capture;
    Store({ { 6, 0, Tlv(true) }, { 768, 0xFFFC, Tlv(uint32_t(0x19)) }, { 258, 0xFFFC, Tlv(uint32_t(5)) } }, 3);
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "Initial OnOff status for endpoint 3: ON"));
    // 0x19 is binary 11001, so bits 0, 3 and 4 are set, and they yield the three names in that
    // order. The number is padded to eight hex digits.
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "Initial Feature Map for endpoint 3: 0x00000019 (HueSaturation XY ColorTemperature)"));
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "Initial WindowCovering FeatureMap for endpoint 3: 0x00000005"));
}

} // namespace
