#include "core/matter/ControllableClusters.h"
#include "core/subscriptions/MatterSubscriptions.h"

namespace {

using namespace matter::clusters;
using Type = AttributeConfig::DataType;

constexpr uint32_t kFeatureMap = 0xFFFC;

enum class Group
{
    None,
    ColorControl,
    Identify,
    CO2,
    Temperature,
    Humidity,
    CO,
    PM1,
    PM25,
    PM10,
    NO2,
    Ozone,
    Formaldehyde,
    TVOC,
    Radon,
    WindowCovering,
    Thermostat,
    ThermostatUi,
    SmokeCoAlarm,
};

AttributeConfig Row(uint32_t cluster, uint32_t attribute, const char * key, Type type, Group group = Group::None,
                    bool triggersStatusEvent = true)
{
    AttributeConfig row;
    row.clusterId           = cluster;
    row.attributeId         = attribute;
    row.storageKey          = key;
    row.dataType            = type;
    row.triggersStatusEvent = triggersStatusEvent;
    switch (group)
    {
    case Group::None:
        break;
    case Group::ColorControl:
        row.isNestedInColorControl = true;
        break;
    case Group::Identify:
        row.isNestedInIdentify = true;
        break;
    case Group::CO2:
        row.isNestedInCO2 = true;
        break;
    case Group::Temperature:
        row.isNestedInTemperature = true;
        break;
    case Group::Humidity:
        row.isNestedInHumidity = true;
        break;
    case Group::CO:
        row.isNestedInCO = true;
        break;
    case Group::PM1:
        row.isNestedInPM1 = true;
        break;
    case Group::PM25:
        row.isNestedInPM25 = true;
        break;
    case Group::PM10:
        row.isNestedInPM10 = true;
        break;
    case Group::NO2:
        row.isNestedInNO2 = true;
        break;
    case Group::Ozone:
        row.isNestedInOzone = true;
        break;
    case Group::Formaldehyde:
        row.isNestedInFormaldehyde = true;
        break;
    case Group::TVOC:
        row.isNestedInTVOC = true;
        break;
    case Group::Radon:
        row.isNestedInRadon = true;
        break;
    case Group::WindowCovering:
        row.isNestedInWindowCovering = true;
        break;
    case Group::Thermostat:
        row.isNestedInThermostat = true;
        break;
    case Group::ThermostatUi:
        row.isNestedInThermostatUi = true;
        break;
    case Group::SmokeCoAlarm:
        row.isNestedInSmokeCoAlarm = true;
        break;
    }
    return row;
}

// MeasuredValue, MinMeasuredValue and MaxMeasuredValue of a measurement cluster.
std::vector<AttributeConfig> Measurement(uint32_t cluster, Type type, Group group)
{
    return {
        Row(cluster, 0x0000, "measured-value", type, group),
        Row(cluster, 0x0001, "min-measured-value", type, group),
        Row(cluster, 0x0002, "max-measured-value", type, group),
    };
}

void Append(std::vector<AttributeConfig> & rows, bool chosen, const std::vector<AttributeConfig> & table)
{
    if (chosen)
        rows.insert(rows.end(), table.begin(), table.end());
}

} // namespace

const std::vector<AttributeConfig> MatterSubscriptions::ONOFF_CONFIG = {
    Row(ON_OFF_CLUSTER_ID, 0x0000, "on-off", Type::BOOL),
};

const std::vector<AttributeConfig> MatterSubscriptions::LEVELCONTROL_CONFIG = {
    Row(LEVEL_CONTROL_CLUSTER_ID, 0x0000, "current-level", Type::UINT8),
};

const std::vector<AttributeConfig> MatterSubscriptions::COLORCONTROL_CONFIG = {
    Row(COLOR_CONTROL_CLUSTER_ID, 0x0000, "current-hue", Type::UINT8, Group::ColorControl),
    Row(COLOR_CONTROL_CLUSTER_ID, 0x0001, "current-saturation", Type::UINT8, Group::ColorControl),
    Row(COLOR_CONTROL_CLUSTER_ID, 0x0007, "color-temperature-mireds", Type::UINT16, Group::ColorControl),
};

// IdentifyTime counts down every second while a device identifies: it feeds
// the identify tracker rather than status events.
const std::vector<AttributeConfig> MatterSubscriptions::IDENTIFY_CONFIG = {
    Row(IDENTIFY_CLUSTER_ID, 0x0000, "identify-time", Type::UINT16, Group::Identify, false),
    Row(IDENTIFY_CLUSTER_ID, 0x0001, "identify-type", Type::UINT8, Group::Identify),
};

const std::vector<AttributeConfig> MatterSubscriptions::BOOLEANSTATE_CONFIG = {
    Row(BOOLEAN_STATE_CLUSTER_ID, 0x0000, "state-value", Type::BOOL),
};

const std::vector<AttributeConfig> MatterSubscriptions::OCCUPANCYSENSING_CONFIG = {
    Row(OCCUPANCY_SENSING_CLUSTER_ID, 0x0000, "occupancy", Type::UINT8),
};

const std::vector<AttributeConfig> MatterSubscriptions::POWERSOURCE_CONFIG = {
    Row(POWER_SOURCE_CLUSTER_ID, 0x000C, "bat-percent-remaining", Type::UINT8),
    Row(POWER_SOURCE_CLUSTER_ID, 0x000E, "bat-charge-level", Type::UINT8),
};

const std::vector<AttributeConfig> MatterSubscriptions::TEMPERATURE_CONFIG =
    Measurement(TEMPERATURE_MEASUREMENT_CLUSTER_ID, Type::INT16, Group::Temperature);

const std::vector<AttributeConfig> MatterSubscriptions::HUMIDITY_CONFIG =
    Measurement(RELATIVE_HUMIDITY_MEASUREMENT_CLUSTER_ID, Type::UINT16, Group::Humidity);

const std::vector<AttributeConfig> MatterSubscriptions::DOORLOCK_CONFIG = {
    Row(DOOR_LOCK_CLUSTER_ID, 0x0000, "lock-state", Type::UINT8),
};

const std::vector<AttributeConfig> MatterSubscriptions::SWITCH_CONFIG = {
    Row(SWITCH_CLUSTER_ID, 0x0000, "number-of-positions", Type::UINT8),
    Row(SWITCH_CLUSTER_ID, 0x0001, "current-position", Type::UINT8),
    Row(SWITCH_CLUSTER_ID, kFeatureMap, "feature-map", Type::UINT32),
};

const std::vector<AttributeConfig> MatterSubscriptions::CO2_CONFIG =
    Measurement(CARBON_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::CO2);
const std::vector<AttributeConfig> MatterSubscriptions::CO_CONFIG =
    Measurement(CARBON_MONOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::CO);
const std::vector<AttributeConfig> MatterSubscriptions::PM25_CONFIG =
    Measurement(PM25_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::PM25);
const std::vector<AttributeConfig> MatterSubscriptions::PM1_CONFIG =
    Measurement(PM1_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::PM1);
const std::vector<AttributeConfig> MatterSubscriptions::PM10_CONFIG =
    Measurement(PM10_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::PM10);
const std::vector<AttributeConfig> MatterSubscriptions::NO2_CONFIG =
    Measurement(NITROGEN_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::NO2);
const std::vector<AttributeConfig> MatterSubscriptions::OZONE_CONFIG =
    Measurement(OZONE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::Ozone);
const std::vector<AttributeConfig> MatterSubscriptions::FORMALDEHYDE_CONFIG =
    Measurement(FORMALDEHYDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::Formaldehyde);
const std::vector<AttributeConfig> MatterSubscriptions::TVOC_CONFIG =
    Measurement(TOTAL_VOLATILE_ORGANIC_COMPOUNDS_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::TVOC);
const std::vector<AttributeConfig> MatterSubscriptions::RADON_CONFIG =
    Measurement(RADON_CONCENTRATION_MEASUREMENT_CLUSTER_ID, Type::FLOAT, Group::Radon);

const std::vector<AttributeConfig> MatterSubscriptions::WINDOWCOVERING_CONFIG = {
    Row(WINDOW_COVERING_CLUSTER_ID, 0x0000, "type", Type::UINT8, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x0007, "config-status", Type::UINT8, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x000A, "operational-status", Type::UINT8, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x000B, "target-position-lift-percent100ths", Type::UINT16, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x000C, "target-position-tilt-percent100ths", Type::UINT16, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x000D, "end-product-type", Type::UINT8, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x000E, "current-position-lift-percent100ths", Type::UINT16, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x000F, "current-position-tilt-percent100ths", Type::UINT16, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, 0x0017, "mode", Type::UINT8, Group::WindowCovering),
    Row(WINDOW_COVERING_CLUSTER_ID, kFeatureMap, "feature-map", Type::UINT32, Group::WindowCovering),
};

const std::vector<AttributeConfig> MatterSubscriptions::AIRQUALITY_CONFIG = {
    Row(AIR_QUALITY_CLUSTER_ID, 0x0000, "air-quality", Type::UINT8),
};

const std::vector<AttributeConfig> MatterSubscriptions::SMOKECOALARM_CONFIG = {
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0000, "expressed-state", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0001, "smoke-state", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0002, "co-state", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0003, "battery-alert", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0004, "device-muted", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0005, "test-in-progress", Type::BOOL, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0006, "hardware-fault-alert", Type::BOOL, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0007, "end-of-service-alert", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0008, "interconnect-smoke-alarm", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x0009, "interconnect-co-alarm", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x000A, "contamination-state", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x000B, "smoke-sensitivity-level", Type::UINT8, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, 0x000C, "expiry-date", Type::UINT32, Group::SmokeCoAlarm),
    Row(SMOKE_CO_ALARM_CLUSTER_ID, kFeatureMap, "feature-map", Type::UINT32, Group::SmokeCoAlarm),
};

const std::vector<AttributeConfig> MatterSubscriptions::THERMOSTAT_CONFIG = {
    Row(THERMOSTAT_CLUSTER_ID, 0x0000, "local-temperature", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0011, "occupied-cooling-setpoint", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0012, "occupied-heating-setpoint", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x001B, "control-sequence-of-operation", Type::UINT8, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x001C, "system-mode", Type::UINT8, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x001E, "thermostat-running-mode", Type::UINT8, Group::Thermostat),
    // A signed 8-bit value on the wire (tenths of a degree), which an unsigned
    // read would refuse; the signed 16-bit read takes every value it can have.
    Row(THERMOSTAT_CLUSTER_ID, 0x0019, "min-setpoint-dead-band", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0003, "abs-min-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0004, "abs-max-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0005, "abs-min-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0006, "abs-max-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0015, "min-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0016, "max-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0017, "min-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, 0x0018, "max-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row(THERMOSTAT_CLUSTER_ID, kFeatureMap, "feature-map", Type::UINT32, Group::Thermostat),
};

const std::vector<AttributeConfig> MatterSubscriptions::THERMOSTAT_UI_CONFIG = {
    Row(THERMOSTAT_UI_CONFIGURATION_CLUSTER_ID, 0x0000, "temperature-display-mode", Type::UINT8, Group::ThermostatUi),
    Row(THERMOSTAT_UI_CONFIGURATION_CLUSTER_ID, 0x0001, "keypad-lockout", Type::UINT8, Group::ThermostatUi),
    Row(THERMOSTAT_UI_CONFIGURATION_CLUSTER_ID, 0x0002, "schedule-programming-visibility", Type::UINT8, Group::ThermostatUi),
};

std::vector<AttributeConfig> MatterSubscriptions::CreateCombinedConfig(
    bool hasOnOff, bool hasLevelControl, bool hasColorControl, bool hasIdentify, bool hasBooleanState, bool hasOccupancySensing,
    bool hasPowerSource, bool hasTemperature, bool hasHumidity, bool hasDoorLock, bool hasCO2, bool hasCO, bool hasPM25, bool hasPM1,
    bool hasPM10, bool hasAirQuality, bool hasNO2, bool hasOzone, bool hasFormaldehyde, bool hasTVOC, bool hasRadon,
    bool hasWindowCovering, bool hasThermostat, bool hasThermostatUi, bool hasSmokeCoAlarm, bool hasSwitch)
{
    std::vector<AttributeConfig> rows;
    Append(rows, hasOnOff, ONOFF_CONFIG);
    Append(rows, hasLevelControl, LEVELCONTROL_CONFIG);
    Append(rows, hasColorControl, COLORCONTROL_CONFIG);
    Append(rows, hasIdentify, IDENTIFY_CONFIG);
    Append(rows, hasBooleanState, BOOLEANSTATE_CONFIG);
    Append(rows, hasOccupancySensing, OCCUPANCYSENSING_CONFIG);
    Append(rows, hasPowerSource, POWERSOURCE_CONFIG);
    Append(rows, hasTemperature, TEMPERATURE_CONFIG);
    Append(rows, hasHumidity, HUMIDITY_CONFIG);
    Append(rows, hasDoorLock, DOORLOCK_CONFIG);
    Append(rows, hasCO2, CO2_CONFIG);
    Append(rows, hasCO, CO_CONFIG);
    Append(rows, hasPM25, PM25_CONFIG);
    Append(rows, hasPM1, PM1_CONFIG);
    Append(rows, hasPM10, PM10_CONFIG);
    Append(rows, hasNO2, NO2_CONFIG);
    Append(rows, hasOzone, OZONE_CONFIG);
    Append(rows, hasFormaldehyde, FORMALDEHYDE_CONFIG);
    Append(rows, hasTVOC, TVOC_CONFIG);
    Append(rows, hasRadon, RADON_CONFIG);
    Append(rows, hasWindowCovering, WINDOWCOVERING_CONFIG);
    Append(rows, hasAirQuality, AIRQUALITY_CONFIG);
    Append(rows, hasThermostat, THERMOSTAT_CONFIG);
    Append(rows, hasThermostatUi, THERMOSTAT_UI_CONFIG);
    Append(rows, hasSmokeCoAlarm, SMOKECOALARM_CONFIG);
    Append(rows, hasSwitch, SWITCH_CONFIG);
    return rows;
}

std::vector<AttributeConfig> MatterSubscriptions::GetAllAttributeConfigs()
{
    return CreateCombinedConfig(true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
                                true, true, true, true, true, true, true, true, true);
}

const AttributeConfig * MatterSubscriptions::FindAttributeConfig(const std::vector<AttributeConfig> & rows, uint32_t clusterId,
                                                                 uint32_t attributeId)
{
    for (const AttributeConfig & row : rows)
        if (row.clusterId == clusterId && row.attributeId == attributeId)
            return &row;
    return nullptr;
}
