// Names that endpoint discovery gives to clusters, device types and feature maps.
#include "core/matter/ColorControlTypes.h"
#include "core/matter/ControllableClusters.h"
#include "core/matter/DeviceTypeNames.h"
#include "core/matter/SmokeCoAlarmTypes.h"
#include "core/matter/SwitchTypes.h"
#include "core/matter/ThermostatTypes.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using namespace matter;

// The size check catches an entry added or removed without updating this test, while the samples
// check single names. An id outside the table yields an empty string.
TEST(ControllableClusters, NamesTheTwentySixControllableClustersOnly)
{
    EXPECT_EQ(clusters::CONTROLLABLE_CLUSTER_NAMES.size(), 26u);
    struct Case
    {
        uint32_t id;
        const char * name;
    } cases[] = {
        { 3, "identify" },
        { 6, "onoff" },
        { 8, "levelcontrol" },
        { 59, "switch" },
        { 257, "doorlock" },
        { 516, "thermostatuiconfiguration" },
        { 768, "colorcontrol" },
        { 1070, "totalvolatileorganiccompoundsconcentrationmeasurement" },
        { 1071, "radonconcentrationmeasurement" },
        // Not controllable: Descriptor, Basic Information, Bridged Device Basic
        // Information, General Diagnostics, and an id beyond every cluster.
        { 29, "" },
        { 40, "" },
        { 57, "" },
        { 51, "" },
        { 0xFFFFFFFF, "" },
    };
    for (const auto & c : cases)
        EXPECT_EQ(clusters::GetClusterName(c.id), c.name) << c.id;
}

// Unknown ids give nullopt, not an empty name, so callers can tell them apart.
TEST(DeviceTypeNames, KnownIdsHaveTheirNameAndOthersNone)
{
    EXPECT_EQ(core::LookUpDeviceTypeName(22), "Root Node");
    EXPECT_EQ(core::LookUpDeviceTypeName(266), "Matter On/Off Plug-in Unit");
    EXPECT_EQ(core::LookUpDeviceTypeName(263), "Matter Occupancy Sensor");
    EXPECT_EQ(core::LookUpDeviceTypeName(768), "Matter Heating/Cooling Unit");
    EXPECT_EQ(core::LookUpDeviceTypeName(2128), "Matter On/Off Sensor");
    EXPECT_EQ(core::LookUpDeviceTypeName(0), std::nullopt);
    EXPECT_EQ(core::LookUpDeviceTypeName(258), std::nullopt);
    // This is 65558, whose low 16 bits are 22. A lookup that narrowed the id to 16 bits would
    // wrongly answer "Root Node".
    EXPECT_EQ(core::LookUpDeviceTypeName(0x10000 | 22), std::nullopt);
}

// Names are joined by single spaces from the lowest bit up: 0x19 is 1 + 8 + 16, so bits 0, 3 and 4
// give "HueSaturation XY ColorTemperature". Bits without a name are skipped. For Thermostat, 0x40
// therefore gives "None" just like 0, and 0x60 gives only "AutoMode"; for Switch, all 32 bits set
// still yield six names.
TEST(FeatureMapNames, ListsSetBitsInBitOrderAndNoneWithoutAny)
{
    struct Case
    {
        // Lets decoders from different cluster namespaces share one table.
        std::function<std::string(uint32_t)> decode;
        uint32_t featureMap;
        const char * names;
    } cases[] = {
        { clusters::ColorControl::DecodeFeatureMap, 0x19, "HueSaturation XY ColorTemperature" },
        { clusters::ColorControl::DecodeFeatureMap, 0x1F, "HueSaturation EnhancedHue ColorLoop XY ColorTemperature" },
        { clusters::ColorControl::DecodeFeatureMap, 0, "None" },
        { clusters::Thermostat::DecodeFeatureMap, 0x03, "Heating Cooling" },
        { clusters::Thermostat::DecodeFeatureMap, 0x40, "None" },
        { clusters::Thermostat::DecodeFeatureMap, 0x60, "AutoMode" },
        { clusters::SmokeCoAlarm::DecodeFeatureMap, 0, "None" },
        { clusters::SmokeCoAlarm::DecodeFeatureMap, 0x03, "SmokeAlarm COAlarm" },
        { clusters::Switch::DecodeFeatureMap, 0x1E, "MS MSR MSL MSM" },
        { clusters::Switch::DecodeFeatureMap, 0xFFFFFFFF, "LS MS MSR MSL MSM AS" },
    };
    // The failing map is printed in hex, matching how the table writes it.
    for (const auto & c : cases)
        EXPECT_EQ(c.decode(c.featureMap), c.names) << std::hex << c.featureMap;
}

} // namespace
