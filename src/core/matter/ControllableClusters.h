// The clusters that applications can control or read through the daemon: their
// ids and the lower-case names that endpoint discovery and the APIs use.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace matter {
namespace clusters {

inline constexpr uint32_t IDENTIFY_CLUSTER_ID                                                  = 0x0003;
inline constexpr uint32_t ON_OFF_CLUSTER_ID                                                    = 0x0006;
inline constexpr uint32_t LEVEL_CONTROL_CLUSTER_ID                                             = 0x0008;
inline constexpr uint32_t POWER_SOURCE_CLUSTER_ID                                              = 0x002F;
inline constexpr uint32_t SWITCH_CLUSTER_ID                                                    = 0x003B;
inline constexpr uint32_t BOOLEAN_STATE_CLUSTER_ID                                             = 0x0045;
inline constexpr uint32_t AIR_QUALITY_CLUSTER_ID                                               = 0x005B;
inline constexpr uint32_t SMOKE_CO_ALARM_CLUSTER_ID                                            = 0x005C;
inline constexpr uint32_t DOOR_LOCK_CLUSTER_ID                                                 = 0x0101;
inline constexpr uint32_t WINDOW_COVERING_CLUSTER_ID                                           = 0x0102;
inline constexpr uint32_t THERMOSTAT_CLUSTER_ID                                                = 0x0201;
inline constexpr uint32_t THERMOSTAT_UI_CONFIGURATION_CLUSTER_ID                               = 0x0204;
inline constexpr uint32_t COLOR_CONTROL_CLUSTER_ID                                             = 0x0300;
inline constexpr uint32_t TEMPERATURE_MEASUREMENT_CLUSTER_ID                                   = 0x0402;
inline constexpr uint32_t RELATIVE_HUMIDITY_MEASUREMENT_CLUSTER_ID                             = 0x0405;
inline constexpr uint32_t OCCUPANCY_SENSING_CLUSTER_ID                                         = 0x0406;
inline constexpr uint32_t CARBON_MONOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID                 = 0x040C;
inline constexpr uint32_t CARBON_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID                  = 0x040D;
inline constexpr uint32_t NITROGEN_DIOXIDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID                = 0x0413;
inline constexpr uint32_t OZONE_CONCENTRATION_MEASUREMENT_CLUSTER_ID                           = 0x0415;
inline constexpr uint32_t PM25_CONCENTRATION_MEASUREMENT_CLUSTER_ID                            = 0x042A;
inline constexpr uint32_t FORMALDEHYDE_CONCENTRATION_MEASUREMENT_CLUSTER_ID                    = 0x042B;
inline constexpr uint32_t PM1_CONCENTRATION_MEASUREMENT_CLUSTER_ID                             = 0x042C;
inline constexpr uint32_t PM10_CONCENTRATION_MEASUREMENT_CLUSTER_ID                            = 0x042D;
inline constexpr uint32_t TOTAL_VOLATILE_ORGANIC_COMPOUNDS_CONCENTRATION_MEASUREMENT_CLUSTER_ID = 0x042E;
inline constexpr uint32_t RADON_CONCENTRATION_MEASUREMENT_CLUSTER_ID                           = 0x042F;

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
    auto it = CONTROLLABLE_CLUSTER_NAMES.find(clusterId);
    return it != CONTROLLABLE_CLUSTER_NAMES.end() ? it->second : std::string();
}

} // namespace clusters
} // namespace matter
