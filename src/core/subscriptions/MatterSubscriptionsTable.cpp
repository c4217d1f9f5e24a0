/*
 * Builds constant tables that describe Matter attributes, one table per cluster, and selects and
 * searches among them. A row ties a cluster id and attribute id to a storage key, the data type to
 * read, the nesting flag of its group and whether a change raises status events. Row fills in a
 * single entry, and FeatureMapRow and Measurement build on it for attributes that recur across
 * clusters. CreateCombinedConfig copies the tables chosen by its flags into one list, and
 * FindAttributeConfig looks up an id pair in such a list. The tables are filled during static
 * initialization, so code that runs from another source file's static initializers must not count
 * on them being ready.
 */
#include "core/matter/ControllableClusters.h"
#include "core/subscriptions/MatterSubscriptions.h"

namespace {

using namespace matter::clusters;
using Type = AttributeConfig::DataType;

// The rows take their ids from the stand-in's generated cluster code.
namespace OnOffAttr          = chip::app::Clusters::OnOff::Attributes;
namespace LevelAttr          = chip::app::Clusters::LevelControl::Attributes;
namespace ColorAttr          = chip::app::Clusters::ColorControl::Attributes;
namespace IdentifyAttr       = chip::app::Clusters::Identify::Attributes;
namespace BooleanStateAttr   = chip::app::Clusters::BooleanState::Attributes;
namespace OccupancyAttr      = chip::app::Clusters::OccupancySensing::Attributes;
namespace PowerSourceAttr    = chip::app::Clusters::PowerSource::Attributes;
namespace DoorLockAttr       = chip::app::Clusters::DoorLock::Attributes;
namespace SwitchAttr         = chip::app::Clusters::Switch::Attributes;
namespace WindowCoveringAttr = chip::app::Clusters::WindowCovering::Attributes;
namespace AirQualityAttr     = chip::app::Clusters::AirQuality::Attributes;
namespace SmokeCoAlarmAttr   = chip::app::Clusters::SmokeCoAlarm::Attributes;
namespace ThermostatAttr     = chip::app::Clusters::Thermostat::Attributes;
namespace ThermostatUiAttr   = chip::app::Clusters::ThermostatUserInterfaceConfiguration::Attributes;

// Names the nested section a row belongs to, so that a table states one value instead of setting
// one of many booleans. Each value other than None is used by exactly one table. The numeric
// values are never used, so the order here is free, but a new value also needs its own case in
// Row.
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

// Takes raw ids, for attributes that have no TypeInfo at hand, such as the feature map; the
// template overload below ends up here too. The trailing defaults are positional: a row that turns
// status events off has to spell out its group first, even when that is Group::None.
AttributeConfig Row(uint32_t cluster, uint32_t attribute, const char * key, Type type, Group group = Group::None,
                    bool triggersStatusEvent = true)
{
    AttributeConfig row;
    row.clusterId           = cluster;
    row.attributeId         = attribute;
    row.storageKey          = key;
    row.dataType            = type;
    row.triggersStatusEvent = triggersStatusEvent;
    // At most one nesting flag is set here, and the others stay as the new AttributeConfig had
    // them. There is no default case, so a group added to the enum but not here would give rows
    // without a flag, just like Group::None, and their keys would no longer be marked as nested.
    switch (group)
    {
    // An ungrouped row is told apart by its storage key alone, so keys must stay distinct among
    // the ungrouped rows of all tables. At present they are: for example, \"current-level\" and
    // \"current-position\" differ.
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

// The row of one attribute of the generated cluster code (its `TypeInfo`).
template <typename Attribute>
AttributeConfig Row(const char * key, Type type, Group group = Group::None, bool triggersStatusEvent = true)
{
    // Calls the overload that takes ids: Attribute cannot be deduced from these arguments, so the
    // template does not pick itself and recurse. Taking both ids from the same TypeInfo keeps an
    // attribute from being paired with another cluster's id.
    return Row(Attribute::GetClusterId(), Attribute::GetAttributeId(), key, type, group, triggersStatusEvent);
}

// FeatureMap is a global attribute with the same attribute id in every cluster, so the caller has
// to supply the cluster id. The storage key is the same everywhere as well, and the group is what
// separates one cluster's \"feature-map\" from another's.
AttributeConfig FeatureMapRow(uint32_t cluster, Group group = Group::None)
{
    return Row(cluster, chip::app::Clusters::Globals::Attributes::FeatureMap, "feature-map", Type::UINT32, group);
}

// MeasuredValue, MinMeasuredValue and MaxMeasuredValue of a measurement cluster.
template <typename MeasuredValue, typename MinMeasuredValue, typename MaxMeasuredValue>
std::vector<AttributeConfig> Measurement(Type type, Group group)
{
    // The three keys are identical for every measurement cluster, so the group is needed to keep,
    // say, temperature and humidity apart. One type serves all three rows because the limits are
    // in the same unit as the value. The keys follow the order of the template parameters, which
    // MEASURED_VALUES has to match: swapping two of its entries would still compile but file the
    // minimum under the maximum's key.
    return {
        Row<MeasuredValue>("measured-value", type, group),
        Row<MinMeasuredValue>("min-measured-value", type, group),
        Row<MaxMeasuredValue>("max-measured-value", type, group),
    };
}

// The three measured-value attributes of the named cluster, for Measurement.
#define MEASURED_VALUES(cluster)                                                                                                   \
    chip::app::Clusters::cluster::Attributes::MeasuredValue::TypeInfo,                                                             \
        chip::app::Clusters::cluster::Attributes::MinMeasuredValue::TypeInfo,                                                      \
        chip::app::Clusters::cluster::Attributes::MaxMeasuredValue::TypeInfo

// Copies the rows to the end, so the result follows the order of the calls and shares nothing with
// the constant tables. When the flag is false, the list is left as it was.
void Append(std::vector<AttributeConfig> & rows, bool chosen, const std::vector<AttributeConfig> & table)
{
    if (chosen)
        rows.insert(rows.end(), table.begin(), table.end());
}

} // namespace

// No group is given here, so the row carries no nesting flag and its values raise status events by
// default.
const std::vector<AttributeConfig> MatterSubscriptions::ONOFF_CONFIG = {
    Row<OnOffAttr::OnOff::TypeInfo>("on-off", Type::BOOL),
};

// Ungrouped like on-off. CurrentLevel also has attribute id 0, as OnOff does, so only the cluster
// id tells the two rows apart in a combined list.
const std::vector<AttributeConfig> MatterSubscriptions::LEVELCONTROL_CONFIG = {
    Row<LevelAttr::CurrentLevel::TypeInfo>("current-level", Type::UINT8),
};

// Hue and saturation are 8-bit values, while a color temperature in mireds can exceed 255: 2700 K
// is about 370 mireds, hence the 16-bit type.
const std::vector<AttributeConfig> MatterSubscriptions::COLORCONTROL_CONFIG = {
    Row<ColorAttr::CurrentHue::TypeInfo>("current-hue", Type::UINT8, Group::ColorControl),
    Row<ColorAttr::CurrentSaturation::TypeInfo>("current-saturation", Type::UINT8, Group::ColorControl),
    Row<ColorAttr::ColorTemperatureMireds::TypeInfo>("color-temperature-mireds", Type::UINT16, Group::ColorControl),
};

// IdentifyTime counts down every second while a device identifies: it feeds
// the identify tracker rather than status events.
const std::vector<AttributeConfig> MatterSubscriptions::IDENTIFY_CONFIG = {
    Row<IdentifyAttr::IdentifyTime::TypeInfo>("identify-time", Type::UINT16, Group::Identify, false),
    Row<IdentifyAttr::IdentifyType::TypeInfo>("identify-type", Type::UINT8, Group::Identify),
};

// The key comes from the attribute's name, StateValue, and says nothing about the cluster, so
// another ungrouped table must not reuse \"state-value\".
const std::vector<AttributeConfig> MatterSubscriptions::BOOLEANSTATE_CONFIG = {
    Row<BooleanStateAttr::StateValue::TypeInfo>("state-value", Type::BOOL),
};

// Occupancy is a bitmap rather than a boolean on the wire, so it is read as an unsigned integer;
// Type::BOOL would not match its encoding.
const std::vector<AttributeConfig> MatterSubscriptions::OCCUPANCYSENSING_CONFIG = {
    Row<OccupancyAttr::Occupancy::TypeInfo>("occupancy", Type::UINT8),
};

// BatPercentRemaining counts half percents, so a full battery reads 200 and 85 stands for 42.5 %.
// This still fits in 8 bits, but a consumer has to halve it to get a percentage.
const std::vector<AttributeConfig> MatterSubscriptions::POWERSOURCE_CONFIG = {
    Row<PowerSourceAttr::BatPercentRemaining::TypeInfo>("bat-percent-remaining", Type::UINT8),
    Row<PowerSourceAttr::BatChargeLevel::TypeInfo>("bat-charge-level", Type::UINT8),
};

const std::vector<AttributeConfig> MatterSubscriptions::TEMPERATURE_CONFIG =
    Measurement<MEASURED_VALUES(TemperatureMeasurement)>(Type::INT16, Group::Temperature);

// Unsigned 16-bit, because relative humidity is in hundredths of a percent and is never negative:
// 45.50 % arrives as 4550, too large for 8 bits.
const std::vector<AttributeConfig> MatterSubscriptions::HUMIDITY_CONFIG =
    Measurement<MEASURED_VALUES(RelativeHumidityMeasurement)>(Type::UINT16, Group::Humidity);

// LockState is an enumeration, which Matter encodes as an unsigned integer, hence the 8-bit type
// instead of a boolean.
const std::vector<AttributeConfig> MatterSubscriptions::DOORLOCK_CONFIG = {
    Row<DoorLockAttr::LockState::TypeInfo>("lock-state", Type::UINT8),
};

// The one feature map without a group. Its key stays unambiguous only because no other ungrouped
// table has a feature-map row; adding one there would make the two share a key with no flag to
// separate them.
const std::vector<AttributeConfig> MatterSubscriptions::SWITCH_CONFIG = {
    Row<SwitchAttr::NumberOfPositions::TypeInfo>("number-of-positions", Type::UINT8),
    Row<SwitchAttr::CurrentPosition::TypeInfo>("current-position", Type::UINT8),
    FeatureMapRow(SWITCH_CLUSTER_ID),
};

// This and the nine tables after it hold concentrations, which are single-precision floats on the
// wire, unlike the integer temperature and humidity values. The cluster and the group are separate
// arguments and nothing checks that they agree, so a copied entry needs both changed.
const std::vector<AttributeConfig> MatterSubscriptions::CO2_CONFIG =
    Measurement<MEASURED_VALUES(CarbonDioxideConcentrationMeasurement)>(Type::FLOAT, Group::CO2);
const std::vector<AttributeConfig> MatterSubscriptions::CO_CONFIG =
    Measurement<MEASURED_VALUES(CarbonMonoxideConcentrationMeasurement)>(Type::FLOAT, Group::CO);
// PM2.5 comes before PM1 here, in the parameters of CreateCombinedConfig and in its output,
// although the Group enum lists PM1 first.
const std::vector<AttributeConfig> MatterSubscriptions::PM25_CONFIG =
    Measurement<MEASURED_VALUES(Pm25ConcentrationMeasurement)>(Type::FLOAT, Group::PM25);
const std::vector<AttributeConfig> MatterSubscriptions::PM1_CONFIG =
    Measurement<MEASURED_VALUES(Pm1ConcentrationMeasurement)>(Type::FLOAT, Group::PM1);
const std::vector<AttributeConfig> MatterSubscriptions::PM10_CONFIG =
    Measurement<MEASURED_VALUES(Pm10ConcentrationMeasurement)>(Type::FLOAT, Group::PM10);
const std::vector<AttributeConfig> MatterSubscriptions::NO2_CONFIG =
    Measurement<MEASURED_VALUES(NitrogenDioxideConcentrationMeasurement)>(Type::FLOAT, Group::NO2);
const std::vector<AttributeConfig> MatterSubscriptions::OZONE_CONFIG =
    Measurement<MEASURED_VALUES(OzoneConcentrationMeasurement)>(Type::FLOAT, Group::Ozone);
const std::vector<AttributeConfig> MatterSubscriptions::FORMALDEHYDE_CONFIG =
    Measurement<MEASURED_VALUES(FormaldehydeConcentrationMeasurement)>(Type::FLOAT, Group::Formaldehyde);
const std::vector<AttributeConfig> MatterSubscriptions::TVOC_CONFIG =
    Measurement<MEASURED_VALUES(TotalVolatileOrganicCompoundsConcentrationMeasurement)>(Type::FLOAT, Group::TVOC);
const std::vector<AttributeConfig> MatterSubscriptions::RADON_CONFIG =
    Measurement<MEASURED_VALUES(RadonConcentrationMeasurement)>(Type::FLOAT, Group::Radon);

// Positions are in hundredths of a percent, so 100 % is 10000 and needs 16 bits. The type, status
// and mode attributes are enumerations or bitmaps that fit in 8. Short keys such as \"type\" and
// \"mode\" are specific enough only because the rows are nested under the window covering group.
const std::vector<AttributeConfig> MatterSubscriptions::WINDOWCOVERING_CONFIG = {
    Row<WindowCoveringAttr::Type::TypeInfo>("type", Type::UINT8, Group::WindowCovering),
    Row<WindowCoveringAttr::ConfigStatus::TypeInfo>("config-status", Type::UINT8, Group::WindowCovering),
    Row<WindowCoveringAttr::OperationalStatus::TypeInfo>("operational-status", Type::UINT8, Group::WindowCovering),
    Row<WindowCoveringAttr::TargetPositionLiftPercent100ths::TypeInfo>(
        "target-position-lift-percent100ths", Type::UINT16, Group::WindowCovering),
    Row<WindowCoveringAttr::TargetPositionTiltPercent100ths::TypeInfo>(
        "target-position-tilt-percent100ths", Type::UINT16, Group::WindowCovering),
    Row<WindowCoveringAttr::EndProductType::TypeInfo>("end-product-type", Type::UINT8, Group::WindowCovering),
    Row<WindowCoveringAttr::CurrentPositionLiftPercent100ths::TypeInfo>(
        "current-position-lift-percent100ths", Type::UINT16, Group::WindowCovering),
    Row<WindowCoveringAttr::CurrentPositionTiltPercent100ths::TypeInfo>(
        "current-position-tilt-percent100ths", Type::UINT16, Group::WindowCovering),
    Row<WindowCoveringAttr::Mode::TypeInfo>("mode", Type::UINT8, Group::WindowCovering),
    FeatureMapRow(WINDOW_COVERING_CLUSTER_ID, Group::WindowCovering),
};

// Holds a single overall rating, an enumeration, and so is ungrouped and integer, unlike the float
// concentration tables.
const std::vector<AttributeConfig> MatterSubscriptions::AIRQUALITY_CONFIG = {
    Row<AirQualityAttr::AirQuality::TypeInfo>("air-quality", Type::UINT8),
};

// Only TestInProgress and HardwareFaultAlert are true booleans. DeviceMuted and the alerts typed
// UINT8 are enumerations, so reading them as BOOL would not match their encoding. ExpiryDate is a
// time in seconds and needs the full 32 bits.
const std::vector<AttributeConfig> MatterSubscriptions::SMOKECOALARM_CONFIG = {
    Row<SmokeCoAlarmAttr::ExpressedState::TypeInfo>("expressed-state", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::SmokeState::TypeInfo>("smoke-state", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::COState::TypeInfo>("co-state", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::BatteryAlert::TypeInfo>("battery-alert", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::DeviceMuted::TypeInfo>("device-muted", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::TestInProgress::TypeInfo>("test-in-progress", Type::BOOL, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::HardwareFaultAlert::TypeInfo>("hardware-fault-alert", Type::BOOL, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::EndOfServiceAlert::TypeInfo>("end-of-service-alert", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::InterconnectSmokeAlarm::TypeInfo>("interconnect-smoke-alarm", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::InterconnectCOAlarm::TypeInfo>("interconnect-co-alarm", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::ContaminationState::TypeInfo>("contamination-state", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::SmokeSensitivityLevel::TypeInfo>("smoke-sensitivity-level", Type::UINT8, Group::SmokeCoAlarm),
    Row<SmokeCoAlarmAttr::ExpiryDate::TypeInfo>("expiry-date", Type::UINT32, Group::SmokeCoAlarm),
    FeatureMapRow(SMOKE_CO_ALARM_CLUSTER_ID, Group::SmokeCoAlarm),
};

// Temperatures and setpoints are signed hundredths of a degree Celsius, so 21.5 °C is 2150.
// MinSetpointDeadBand shares their type but not their scale: it counts tenths, so 25 means 2.5 °C,
// and code that divides every INT16 row by 100 would get it wrong.
const std::vector<AttributeConfig> MatterSubscriptions::THERMOSTAT_CONFIG = {
    Row<ThermostatAttr::LocalTemperature::TypeInfo>("local-temperature", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::OccupiedCoolingSetpoint::TypeInfo>("occupied-cooling-setpoint", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::OccupiedHeatingSetpoint::TypeInfo>("occupied-heating-setpoint", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::ControlSequenceOfOperation::TypeInfo>("control-sequence-of-operation", Type::UINT8, Group::Thermostat),
    Row<ThermostatAttr::SystemMode::TypeInfo>("system-mode", Type::UINT8, Group::Thermostat),
    Row<ThermostatAttr::ThermostatRunningMode::TypeInfo>("thermostat-running-mode", Type::UINT8, Group::Thermostat),
    // A signed 8-bit value on the wire (tenths of a degree), which an unsigned
    // read would refuse; the signed 16-bit read takes every value it can have.
    Row<ThermostatAttr::MinSetpointDeadBand::TypeInfo>("min-setpoint-dead-band", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::AbsMinHeatSetpointLimit::TypeInfo>("abs-min-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::AbsMaxHeatSetpointLimit::TypeInfo>("abs-max-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::AbsMinCoolSetpointLimit::TypeInfo>("abs-min-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::AbsMaxCoolSetpointLimit::TypeInfo>("abs-max-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::MinHeatSetpointLimit::TypeInfo>("min-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::MaxHeatSetpointLimit::TypeInfo>("max-heat-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::MinCoolSetpointLimit::TypeInfo>("min-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    Row<ThermostatAttr::MaxCoolSetpointLimit::TypeInfo>("max-cool-setpoint-limit", Type::INT16, Group::Thermostat),
    FeatureMapRow(THERMOSTAT_CLUSTER_ID, Group::Thermostat),
};

// A separate cluster with its own group and flag, so a device can have the thermostat rows without
// these.
const std::vector<AttributeConfig> MatterSubscriptions::THERMOSTAT_UI_CONFIG = {
    Row<ThermostatUiAttr::TemperatureDisplayMode::TypeInfo>("temperature-display-mode", Type::UINT8, Group::ThermostatUi),
    Row<ThermostatUiAttr::KeypadLockout::TypeInfo>("keypad-lockout", Type::UINT8, Group::ThermostatUi),
    Row<ThermostatUiAttr::ScheduleProgrammingVisibility::TypeInfo>("schedule-programming-visibility", Type::UINT8, Group::ThermostatUi),
};

// Returns the rows of every cluster whose flag is true; with all flags false the list is empty.
// Each table is added at most once, so no id pair appears twice. The 26 flags are positional
// booleans, so two swapped arguments compile and silently select the wrong clusters. With only
// hasIdentify and hasSwitch set, the result has 2 + 3 = 5 rows, identify-time first and the switch
// feature map last.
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
    // Flags and tables are matched by name, not by position: hasAirQuality is the 16th parameter,
    // but its row is added 22nd, after window covering. Callers should not infer row order from
    // the parameter order.
    Append(rows, hasAirQuality, AIRQUALITY_CONFIG);
    Append(rows, hasThermostat, THERMOSTAT_CONFIG);
    Append(rows, hasThermostatUi, THERMOSTAT_UI_CONFIG);
    Append(rows, hasSmokeCoAlarm, SMOKECOALARM_CONFIG);
    Append(rows, hasSwitch, SWITCH_CONFIG);
    return rows;
}

// Passes true for all 26 flags, which currently gives 95 rows. Each call builds a fresh copy, so a
// caller that does many lookups should keep the result.
std::vector<AttributeConfig> MatterSubscriptions::GetAllAttributeConfigs()
{
    return CreateCombinedConfig(true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true, true,
                                true, true, true, true, true, true, true, true, true);
}

// Searches from the front and returns the first match. The pointer refers into the caller's
// vector: it becomes invalid when that vector is destroyed or reallocates, so passing the
// temporary from GetAllAttributeConfigs and keeping the pointer past that statement would leave it
// dangling.
const AttributeConfig * MatterSubscriptions::FindAttributeConfig(const std::vector<AttributeConfig> & rows, uint32_t clusterId,
                                                                 uint32_t attributeId)
{
    // Both ids must match, because attribute ids are only unique within a cluster. MeasuredValue
    // has id 0 in the temperature and humidity clusters alike, so comparing the attribute alone
    // would return whichever row came first.
    for (const AttributeConfig & row : rows)
        if (row.clusterId == clusterId && row.attributeId == attributeId)
            return &row;
    // Null means the pair is not in this list, which also happens when the cluster's flag was
    // false while the list was built. Callers must check before dereferencing.
    return nullptr;
}
