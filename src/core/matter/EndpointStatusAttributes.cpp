#include "core/matter/EndpointStatusAttributes.h"

#include "core/matter/ColorControlTypes.h"
#include "core/matter/ControllableClusters.h"
#include "core/matter/SmokeCoAlarmTypes.h"
#include "core/matter/SwitchTypes.h"
#include "core/matter/ThermostatTypes.h"

#include <app/data-model/Decode.h>
#include <app/data-model/Nullable.h>
#include <spdlog/spdlog.h>

#include <optional>
#include <string>

namespace matter {
namespace core {

namespace {

using namespace matter::clusters;
using nlohmann::json;

constexpr uint32_t kFeatureMap = 0xFFFC;

enum class Kind
{
    Bool,
    Unsigned8,
    Unsigned16,
    Unsigned32,
    Signed8,
    Signed16,
    Float,
    BatteryPercent, // half-percent steps, capped at 100
    FeatureMap,
};

struct StatusRow
{
    uint32_t cluster;
    uint32_t attribute;
    const char * group; // nullptr: a top-level member
    const char * member;
    Kind kind;
    bool nullDrops;
    std::string label; // "Initial <label> for endpoint {}: {}"
    std::string (*featureNames)(uint32_t) = nullptr;
};

void AddMeasurementGroup(std::vector<StatusRow> & rows, uint32_t cluster, const char * group, Kind kind, const std::string & name)
{
    rows.push_back({ cluster, 0, group, "measured-value", kind, true, name + " MeasuredValue" });
    rows.push_back({ cluster, 1, group, "min-measured-value", kind, true, name + " MinMeasuredValue" });
    rows.push_back({ cluster, 2, group, "max-measured-value", kind, true, name + " MaxMeasuredValue" });
}

// In read order within each cluster.
std::vector<StatusRow> BuildRows()
{
    std::vector<StatusRow> rows = {
        { IDENTIFY_CLUSTER_ID, 0, "identify", "identify-time", Kind::Unsigned16, false, "IdentifyTime" },
        { IDENTIFY_CLUSTER_ID, 1, "identify", "identify-type", Kind::Unsigned8, false, "IdentifyType" },
        { ON_OFF_CLUSTER_ID, 0, nullptr, "on-off", Kind::Bool, false, "OnOff status" },
        { LEVEL_CONTROL_CLUSTER_ID, 0, nullptr, "current-level", Kind::Unsigned8, true, "LevelControl status" },
        { POWER_SOURCE_CLUSTER_ID, 12, nullptr, "bat-percent-remaining", Kind::BatteryPercent, false, "BatPercentRemaining" },
        { POWER_SOURCE_CLUSTER_ID, 14, nullptr, "bat-charge-level", Kind::Unsigned8, false, "BatChargeLevel" },
        { SWITCH_CLUSTER_ID, 0, nullptr, "number-of-positions", Kind::Unsigned8, false, "Switch NumberOfPositions" },
        { SWITCH_CLUSTER_ID, 1, nullptr, "current-position", Kind::Unsigned8, true, "Switch CurrentPosition" },
        { SWITCH_CLUSTER_ID, kFeatureMap, nullptr, "feature-map", Kind::FeatureMap, false, "Switch FeatureMap",
          Switch::DecodeFeatureMap },
        { BOOLEAN_STATE_CLUSTER_ID, 0, nullptr, "state-value", Kind::Bool, false, "BooleanState" },
        { AIR_QUALITY_CLUSTER_ID, 0, nullptr, "air-quality", Kind::Unsigned8, false, "AirQuality" },
    };

    const char * smokeNames[] = { "ExpressedState",         "SmokeState",          "COState",
                                  "BatteryAlert",           "DeviceMuted",         "TestInProgress",
                                  "HardwareFaultAlert",     "EndOfServiceAlert",   "InterconnectSmokeAlarm",
                                  "InterconnectCOAlarm",    "ContaminationState",  "SmokeSensitivityLevel",
                                  "ExpiryDate" };
    const char * smokeMembers[] = { "expressed-state",        "smoke-state",         "co-state",
                                    "battery-alert",          "device-muted",        "test-in-progress",
                                    "hardware-fault-alert",   "end-of-service-alert", "interconnect-smoke-alarm",
                                    "interconnect-co-alarm",  "contamination-state", "smoke-sensitivity-level",
                                    "expiry-date" };
    for (uint32_t id = 0; id <= 12; ++id)
    {
        Kind kind = (id == 5 || id == 6) ? Kind::Bool : (id == 12 ? Kind::Unsigned32 : Kind::Unsigned8);
        rows.push_back({ SMOKE_CO_ALARM_CLUSTER_ID, id, "smokecoalarm", smokeMembers[id], kind, false,
                         std::string("SmokeCoAlarm ") + smokeNames[id] });
    }
    rows.push_back({ SMOKE_CO_ALARM_CLUSTER_ID, kFeatureMap, "smokecoalarm", "feature-map", Kind::FeatureMap, false,
                     "SmokeCoAlarm FeatureMap", SmokeCoAlarm::DecodeFeatureMap });

    rows.push_back({ DOOR_LOCK_CLUSTER_ID, 0, nullptr, "lock-state", Kind::Unsigned8, true, "DoorLock LockState" });

    const std::string wc = "WindowCovering ";
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 0, "windowcovering", "type", Kind::Unsigned8, false, wc + "Type" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 7, "windowcovering", "config-status", Kind::Unsigned8, false, wc + "ConfigStatus" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 10, "windowcovering", "operational-status", Kind::Unsigned8, false,
                     wc + "OperationalStatus" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 11, "windowcovering", "target-position-lift-percent100ths", Kind::Unsigned16, true,
                     wc + "TargetPositionLiftPercent100ths" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 12, "windowcovering", "target-position-tilt-percent100ths", Kind::Unsigned16, true,
                     wc + "TargetPositionTiltPercent100ths" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 13, "windowcovering", "end-product-type", Kind::Unsigned8, false,
                     wc + "EndProductType" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 14, "windowcovering", "current-position-lift-percent100ths", Kind::Unsigned16, true,
                     wc + "CurrentPositionLiftPercent100ths" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 15, "windowcovering", "current-position-tilt-percent100ths", Kind::Unsigned16,
                     true, wc + "CurrentPositionTiltPercent100ths" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, 23, "windowcovering", "mode", Kind::Unsigned8, false, wc + "Mode" });
    rows.push_back({ WINDOW_COVERING_CLUSTER_ID, kFeatureMap, "windowcovering", "feature-map", Kind::FeatureMap, false,
                     "WindowCovering FeatureMap" });

    struct ThermostatRow
    {
        uint32_t id;
        const char * member;
        Kind kind;
        bool nullDrops;
        const char * name;
    };
    const ThermostatRow thermostatRows[] = {
        { 0, "local-temperature", Kind::Signed16, true, "LocalTemperature" },
        { 3, "abs-min-heat-setpoint-limit", Kind::Signed16, false, "AbsMinHeatSetpointLimit" },
        { 4, "abs-max-heat-setpoint-limit", Kind::Signed16, false, "AbsMaxHeatSetpointLimit" },
        { 5, "abs-min-cool-setpoint-limit", Kind::Signed16, false, "AbsMinCoolSetpointLimit" },
        { 6, "abs-max-cool-setpoint-limit", Kind::Signed16, false, "AbsMaxCoolSetpointLimit" },
        { 17, "occupied-cooling-setpoint", Kind::Signed16, false, "OccupiedCoolingSetpoint" },
        { 18, "occupied-heating-setpoint", Kind::Signed16, false, "OccupiedHeatingSetpoint" },
        { 21, "min-heat-setpoint-limit", Kind::Signed16, false, "MinHeatSetpointLimit" },
        { 22, "max-heat-setpoint-limit", Kind::Signed16, false, "MaxHeatSetpointLimit" },
        { 23, "min-cool-setpoint-limit", Kind::Signed16, false, "MinCoolSetpointLimit" },
        { 24, "max-cool-setpoint-limit", Kind::Signed16, false, "MaxCoolSetpointLimit" },
        // A signed 8-bit value in the data model (tenths of a degree).
        { 25, "min-setpoint-dead-band", Kind::Signed8, false, "MinSetpointDeadBand" },
        { 27, "control-sequence-of-operation", Kind::Unsigned8, false, "ControlSequenceOfOperation" },
        { 28, "system-mode", Kind::Unsigned8, false, "SystemMode" },
        { 30, "thermostat-running-mode", Kind::Unsigned8, false, "ThermostatRunningMode" },
    };
    for (const auto & row : thermostatRows)
        rows.push_back({ THERMOSTAT_CLUSTER_ID, row.id, "thermostat", row.member, row.kind, row.nullDrops,
                         std::string("Thermostat ") + row.name });
    rows.push_back({ THERMOSTAT_CLUSTER_ID, kFeatureMap, "thermostat", "feature-map", Kind::FeatureMap, false,
                     "Thermostat FeatureMap", Thermostat::DecodeFeatureMap });

    rows.push_back({ COLOR_CONTROL_CLUSTER_ID, 0, "colorcontrol", "current-hue", Kind::Unsigned8, false, "CurrentHue" });
    rows.push_back({ COLOR_CONTROL_CLUSTER_ID, 1, "colorcontrol", "current-saturation", Kind::Unsigned8, false, "CurrentSaturation" });
    rows.push_back({ COLOR_CONTROL_CLUSTER_ID, 7, "colorcontrol", "color-temperature-mireds", Kind::Unsigned16, false,
                     "ColorTemperatureMireds" });
    rows.push_back({ COLOR_CONTROL_CLUSTER_ID, 0x400B, "colorcontrol", "color-temp-physical-min-mireds", Kind::Unsigned16, false,
                     "ColorTempPhysicalMinMireds" });
    rows.push_back({ COLOR_CONTROL_CLUSTER_ID, 0x400C, "colorcontrol", "color-temp-physical-max-mireds", Kind::Unsigned16, false,
                     "ColorTempPhysicalMaxMireds" });
    rows.push_back({ COLOR_CONTROL_CLUSTER_ID, kFeatureMap, "colorcontrol", "feature-map", Kind::FeatureMap, false, "Feature Map",
                     ColorControl::DecodeFeatureMap });

    AddMeasurementGroup(rows, TEMPERATURE_MEASUREMENT_CLUSTER_ID, "temperature", Kind::Signed16, "Temperature");
    AddMeasurementGroup(rows, RELATIVE_HUMIDITY_MEASUREMENT_CLUSTER_ID, "humidity", Kind::Unsigned16, "Humidity");
    AddMeasurementGroup(rows, CARBON_MONOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "co", Kind::Float, "CO");
    AddMeasurementGroup(rows, CARBON_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "co2", Kind::Float, "CO2");
    AddMeasurementGroup(rows, NITROGEN_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "no2", Kind::Float, "NO2");
    AddMeasurementGroup(rows, OZONE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "ozone", Kind::Float, "Ozone");
    AddMeasurementGroup(rows, PM25_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "pm25", Kind::Float, "PM2.5");
    AddMeasurementGroup(rows, FORMALDEHYDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "formaldehyde", Kind::Float, "Formaldehyde");
    AddMeasurementGroup(rows, PM1_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "pm1", Kind::Float, "PM1");
    AddMeasurementGroup(rows, PM10_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "pm10", Kind::Float, "PM10");
    AddMeasurementGroup(rows, TOTAL_VOLATILE_ORGANIC_COMPOUNDS_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "tvoc", Kind::Float, "TVOC");
    AddMeasurementGroup(rows, RADON_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "radon", Kind::Float, "Radon");

    rows.push_back({ OCCUPANCY_SENSING_CLUSTER_ID, 0, nullptr, "occupancy", Kind::Unsigned8, false, "Occupancy" });
    return rows;
}

const std::vector<StatusRow> & Rows()
{
    static const std::vector<StatusRow> rows = BuildRows();
    return rows;
}

// The value as its row reads it; nothing when it does not decode or is a dropped null.
template <typename T>
std::optional<T> Decode(chip::TLV::TLVReader & reader, bool nullable)
{
    if (nullable)
    {
        chip::app::DataModel::Nullable<T> value;
        if (chip::app::DataModel::Decode(reader, value) != CHIP_NO_ERROR || value.IsNull())
            return std::nullopt;
        return value.Value();
    }
    T value{};
    if (reader.Get(value) != CHIP_NO_ERROR)
        return std::nullopt;
    return value;
}

std::optional<json> DecodeValue(const StatusRow & row, chip::TLV::TLVReader & reader)
{
    auto asJson = [](auto value) -> std::optional<json> {
        if (!value)
            return std::nullopt;
        return json(*value);
    };
    switch (row.kind)
    {
    case Kind::Bool:
        return asJson(Decode<bool>(reader, row.nullDrops));
    case Kind::Unsigned8:
        return asJson(Decode<uint8_t>(reader, row.nullDrops));
    case Kind::Unsigned16:
        return asJson(Decode<uint16_t>(reader, row.nullDrops));
    case Kind::Unsigned32:
    case Kind::FeatureMap:
        return asJson(Decode<uint32_t>(reader, row.nullDrops));
    case Kind::Signed8:
        return asJson(Decode<int8_t>(reader, row.nullDrops));
    case Kind::Signed16:
        return asJson(Decode<int16_t>(reader, row.nullDrops));
    case Kind::Float: {
        auto value = Decode<float>(reader, row.nullDrops);
        if (!value)
            return std::nullopt;
        return json(static_cast<double>(*value));
    }
    case Kind::BatteryPercent: {
        auto raw = Decode<uint8_t>(reader, row.nullDrops);
        if (!raw)
            return std::nullopt;
        return json(*raw > 200 ? 100u : static_cast<unsigned>(*raw / 2));
    }
    }
    return std::nullopt;
}

void LogStored(const StatusRow & row, uint16_t endpointId, const json & value)
{
    if (row.kind == Kind::FeatureMap)
    {
        const auto featureMap = value.get<uint32_t>();
        if (row.featureNames != nullptr)
            spdlog::debug("Initial {} for endpoint {}: 0x{:08X} ({})", row.label, endpointId, featureMap, row.featureNames(featureMap));
        else
            spdlog::debug("Initial {} for endpoint {}: 0x{:08X}", row.label, endpointId, featureMap);
        return;
    }
    if (row.cluster == ON_OFF_CLUSTER_ID)
    {
        spdlog::debug("Initial {} for endpoint {}: {}", row.label, endpointId, value.get<bool>() ? "ON" : "OFF");
        return;
    }
    spdlog::debug("Initial {} for endpoint {}: {}", row.label, endpointId, value.dump());
}

bool IsGroupCluster(uint32_t clusterId, const char *& group)
{
    for (const StatusRow & row : Rows())
    {
        if (row.cluster == clusterId)
        {
            group = row.group;
            return row.group != nullptr;
        }
    }
    return false;
}

} // namespace

std::vector<chip::app::AttributePathParams> EndpointStatusPaths(uint16_t endpointId, const std::vector<uint32_t> & clusterIds)
{
    std::vector<chip::app::AttributePathParams> paths;
    for (uint32_t clusterId : clusterIds)
        for (const StatusRow & row : Rows())
            if (row.cluster == clusterId)
                paths.emplace_back(endpointId, row.cluster, row.attribute);
    return paths;
}

void StoreEndpointStatusValue(json & status, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId,
                              chip::TLV::TLVReader & reader)
{
    const char * group = nullptr;
    if (IsGroupCluster(clusterId, group))
    {
        if (!status.is_object())
            status = json::object();
        if (!status.contains(group))
            status[group] = json::object();
    }

    for (const StatusRow & row : Rows())
    {
        if (row.cluster != clusterId || row.attribute != attributeId)
            continue;
        auto value = DecodeValue(row, reader);
        if (!value)
            return;
        if (!status.is_object())
            status = json::object();
        json & target = row.group != nullptr ? status[row.group] : status;
        target[row.member] = *value;
        if (row.kind == Kind::FeatureMap && row.featureNames != nullptr)
            target["feature-map-names"] = row.featureNames(value->get<uint32_t>());
        LogStored(row, endpointId, *value);
        return;
    }
}

} // namespace core
} // namespace matter
