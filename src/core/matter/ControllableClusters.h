// The clusters that applications can control or read through the daemon: their
// ids (those of the stand-in's generated cluster code) and the lower-case names
// that endpoint discovery and the APIs use.
#pragma once

#include <app-common/zap-generated/clusters/AirQuality.h>
#include <app-common/zap-generated/clusters/BooleanState.h>
#include <app-common/zap-generated/clusters/CarbonDioxideConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/CarbonMonoxideConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/ColorControl.h>
#include <app-common/zap-generated/clusters/DoorLock.h>
#include <app-common/zap-generated/clusters/FormaldehydeConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/Identify.h>
#include <app-common/zap-generated/clusters/LevelControl.h>
#include <app-common/zap-generated/clusters/NitrogenDioxideConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/OccupancySensing.h>
#include <app-common/zap-generated/clusters/OnOff.h>
#include <app-common/zap-generated/clusters/OzoneConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/Pm10ConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/Pm1ConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/Pm25ConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/PowerSource.h>
#include <app-common/zap-generated/clusters/RadonConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/RelativeHumidityMeasurement.h>
#include <app-common/zap-generated/clusters/SmokeCoAlarm.h>
#include <app-common/zap-generated/clusters/Switch.h>
#include <app-common/zap-generated/clusters/TemperatureMeasurement.h>
#include <app-common/zap-generated/clusters/Thermostat.h>
#include <app-common/zap-generated/clusters/ThermostatUserInterfaceConfiguration.h>
#include <app-common/zap-generated/clusters/TotalVolatileOrganicCompoundsConcentrationMeasurement.h>
#include <app-common/zap-generated/clusters/WindowCovering.h>

#include <cstdint>
#include <map>
#include <string>

namespace matter {
namespace clusters {

// These constants take their values from the SDK's cluster namespaces, so no number is typed by
// hand. They are compile-time values, usable as switch labels and ready before the map below is
// built. A new controllable cluster needs its include, a constant here and an entry in the map;
// with the constant alone, GetClusterName still answers "".
inline constexpr uint32_t IDENTIFY_CLUSTER_ID = chip::app::Clusters::Identify::Id;
inline constexpr uint32_t ON_OFF_CLUSTER_ID = chip::app::Clusters::OnOff::Id;
inline constexpr uint32_t LEVEL_CONTROL_CLUSTER_ID = chip::app::Clusters::LevelControl::Id;
inline constexpr uint32_t POWER_SOURCE_CLUSTER_ID = chip::app::Clusters::PowerSource::Id;
// In Matter, Switch is an input that reports positions or presses of a physical switch. Turning a
// load on or off goes through ON_OFF_CLUSTER_ID instead.
inline constexpr uint32_t SWITCH_CLUSTER_ID = chip::app::Clusters::Switch::Id;
// Boolean State carries a single true or false value whose meaning depends on the device type, so
// the cluster id alone does not tell a contact sensor from another detector.
inline constexpr uint32_t BOOLEAN_STATE_CLUSTER_ID = chip::app::Clusters::BooleanState::Id;
inline constexpr uint32_t AIR_QUALITY_CLUSTER_ID = chip::app::Clusters::AirQuality::Id;
// Reports alarm states. A measured carbon monoxide level has its own cluster,
// CARBON_MONOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, and a device may offer one without the
// other.
inline constexpr uint32_t SMOKE_CO_ALARM_CLUSTER_ID = chip::app::Clusters::SmokeCoAlarm::Id;
inline constexpr uint32_t DOOR_LOCK_CLUSTER_ID = chip::app::Clusters::DoorLock::Id;
inline constexpr uint32_t WINDOW_COVERING_CLUSTER_ID = chip::app::Clusters::WindowCovering::Id;
inline constexpr uint32_t THERMOSTAT_CLUSTER_ID = chip::app::Clusters::Thermostat::Id;
// The constant shortens the SDK's ThermostatUserInterfaceConfiguration, and the public name in the
// map follows the short form: "thermostatuiconfiguration".
inline constexpr uint32_t THERMOSTAT_UI_CONFIGURATION_CLUSTER_ID = chip::app::Clusters::ThermostatUserInterfaceConfiguration::Id;
inline constexpr uint32_t COLOR_CONTROL_CLUSTER_ID = chip::app::Clusters::ColorControl::Id;
inline constexpr uint32_t TEMPERATURE_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::TemperatureMeasurement::Id;
inline constexpr uint32_t RELATIVE_HUMIDITY_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::RelativeHumidityMeasurement::Id;
inline constexpr uint32_t OCCUPANCY_SENSING_CLUSTER_ID = chip::app::Clusters::OccupancySensing::Id;
// From here on each measured substance has a cluster id of its own. There is no common id to test
// for, so code that treats them alike must list all ten.
inline constexpr uint32_t CARBON_MONOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::CarbonMonoxideConcentrationMeasurement::Id;
inline constexpr uint32_t CARBON_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::CarbonDioxideConcentrationMeasurement::Id;
inline constexpr uint32_t NITROGEN_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::NitrogenDioxideConcentrationMeasurement::Id;
inline constexpr uint32_t OZONE_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::OzoneConcentrationMeasurement::Id;
// PM25 stands for particles up to 2.5 micrometres, not 25. PM1 and PM10 below are separate
// clusters too.
inline constexpr uint32_t PM25_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::Pm25ConcentrationMeasurement::Id;
inline constexpr uint32_t FORMALDEHYDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::FormaldehydeConcentrationMeasurement::Id;
inline constexpr uint32_t PM1_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::Pm1ConcentrationMeasurement::Id;
inline constexpr uint32_t PM10_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::Pm10ConcentrationMeasurement::Id;
inline constexpr uint32_t TOTAL_VOLATILE_ORGANIC_COMPOUNDS_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id;
inline constexpr uint32_t RADON_CONCENTRATION_MEASUREMENT_CLUSTER_ID = chip::app::Clusters::RadonConcentrationMeasurement::Id;

// Maps each id to the name that clients see, so changing a string changes the API. Ids must be
// unique: std::map keeps the first of two entries with the same key and drops the other without an
// error. Iteration runs by ascending id, not in the order written here. Finding an id by name
// takes a scan over the values, and should compare whole names, since "pm1" is a prefix of both
// the PM1 and the PM10 name. Being inline, the map is one object shared by all files that include
// this header.
inline const std::map<uint32_t, std::string> CONTROLLABLE_CLUSTER_NAMES = {
    { IDENTIFY_CLUSTER_ID, "identify" },
    { ON_OFF_CLUSTER_ID, "onoff" },
    { LEVEL_CONTROL_CLUSTER_ID, "levelcontrol" },
    { POWER_SOURCE_CLUSTER_ID, "powersource" },
    { SWITCH_CLUSTER_ID, "switch" },
    { BOOLEAN_STATE_CLUSTER_ID, "booleanstate" },
    { AIR_QUALITY_CLUSTER_ID, "airquality" },
    { SMOKE_CO_ALARM_CLUSTER_ID, "smokecoalarm" },
    { DOOR_LOCK_CLUSTER_ID, "doorlock" },
    { WINDOW_COVERING_CLUSTER_ID, "windowcovering" },
    { THERMOSTAT_CLUSTER_ID, "thermostat" },
    { THERMOSTAT_UI_CONFIGURATION_CLUSTER_ID, "thermostatuiconfiguration" },
    { COLOR_CONTROL_CLUSTER_ID, "colorcontrol" },
    { TEMPERATURE_MEASUREMENT_CLUSTER_ID, "temperaturemeasurement" },
    { RELATIVE_HUMIDITY_MEASUREMENT_CLUSTER_ID, "relativehumiditymeasurement" },
    { OCCUPANCY_SENSING_CLUSTER_ID, "occupancysensing" },
    { CARBON_MONOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "carbonmonoxideconcentrationmeasurement" },
    { CARBON_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "carbondioxideconcentrationmeasurement" },
    { NITROGEN_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "nitrogendioxideconcentrationmeasurement" },
    { OZONE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "ozoneconcentrationmeasurement" },
    { PM25_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "pm25concentrationmeasurement" },
    { FORMALDEHYDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "formaldehydeconcentrationmeasurement" },
    { PM1_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "pm1concentrationmeasurement" },
    { PM10_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "pm10concentrationmeasurement" },
    { TOTAL_VOLATILE_ORGANIC_COMPOUNDS_CONCENTRATION_MEASUREMENT_CLUSTER_ID,
      "totalvolatileorganiccompoundsconcentrationmeasurement" },
    { RADON_CONCENTRATION_MEASUREMENT_CLUSTER_ID, "radonconcentrationmeasurement" },
};

// The controllable cluster's name, or "" for any other cluster.
inline std::string GetClusterName(uint32_t clusterId)
{
    // Uses find because the map is const and operator[] would need to insert missing keys.
    // ON_OFF_CLUSTER_ID gives "onoff"; the Descriptor cluster, which has no entry, gives "".
    auto it = CONTROLLABLE_CLUSTER_NAMES.find(clusterId);
    // No entry has an empty name, so "" clearly means that the cluster is not in the map. The
    // caller gets its own copy of the string.
    return it != CONTROLLABLE_CLUSTER_NAMES.end() ? it->second : std::string();
}

} // namespace clusters
} // namespace matter
