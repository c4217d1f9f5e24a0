// The subscribed-attribute table: the 95 attributes the agent keeps per
// endpoint, how a reported value is decoded, and where it is stored in an
// endpoint's attribute cache. Stateless; the tables are constant and read
// without locks from any thread.
#pragma once

#include "core/matter/MatterTypes.h"
#include "core/subscriptions/AttributeConfig.h"

#include <lib/core/TLV.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class MatterSubscriptions
{
public:
    static const std::vector<AttributeConfig> ONOFF_CONFIG;
    static const std::vector<AttributeConfig> LEVELCONTROL_CONFIG;
    static const std::vector<AttributeConfig> COLORCONTROL_CONFIG;
    static const std::vector<AttributeConfig> IDENTIFY_CONFIG;
    static const std::vector<AttributeConfig> BOOLEANSTATE_CONFIG;
    static const std::vector<AttributeConfig> OCCUPANCYSENSING_CONFIG;
    static const std::vector<AttributeConfig> POWERSOURCE_CONFIG;
    static const std::vector<AttributeConfig> TEMPERATURE_CONFIG;
    static const std::vector<AttributeConfig> HUMIDITY_CONFIG;
    static const std::vector<AttributeConfig> DOORLOCK_CONFIG;
    static const std::vector<AttributeConfig> SWITCH_CONFIG;
    static const std::vector<AttributeConfig> CO2_CONFIG;
    static const std::vector<AttributeConfig> CO_CONFIG;
    static const std::vector<AttributeConfig> PM25_CONFIG;
    static const std::vector<AttributeConfig> PM1_CONFIG;
    static const std::vector<AttributeConfig> PM10_CONFIG;
    static const std::vector<AttributeConfig> NO2_CONFIG;
    static const std::vector<AttributeConfig> OZONE_CONFIG;
    static const std::vector<AttributeConfig> FORMALDEHYDE_CONFIG;
    static const std::vector<AttributeConfig> TVOC_CONFIG;
    static const std::vector<AttributeConfig> RADON_CONFIG;
    static const std::vector<AttributeConfig> WINDOWCOVERING_CONFIG;
    static const std::vector<AttributeConfig> AIRQUALITY_CONFIG;
    static const std::vector<AttributeConfig> SMOKECOALARM_CONFIG;
    static const std::vector<AttributeConfig> THERMOSTAT_CONFIG;
    static const std::vector<AttributeConfig> THERMOSTAT_UI_CONFIG;

    // The chosen tables appended whole, in the fixed join order (which puts
    // AirQuality after WindowCovering, unlike the parameter order).
    static std::vector<AttributeConfig> CreateCombinedConfig(bool hasOnOff, bool hasLevelControl, bool hasColorControl, bool hasIdentify,
                                                             bool hasBooleanState, bool hasOccupancySensing, bool hasPowerSource,
                                                             bool hasTemperature, bool hasHumidity, bool hasDoorLock, bool hasCO2,
                                                             bool hasCO, bool hasPM25, bool hasPM1, bool hasPM10, bool hasAirQuality,
                                                             bool hasNO2, bool hasOzone, bool hasFormaldehyde, bool hasTVOC,
                                                             bool hasRadon, bool hasWindowCovering, bool hasThermostat,
                                                             bool hasThermostatUi, bool hasSmokeCoAlarm, bool hasSwitch);
    // Every row, in join order. Each subscription callback keeps its own copy.
    static std::vector<AttributeConfig> GetAllAttributeConfigs();

    // The first row of `rows` with these ids (the endpoint plays no part), or
    // nullptr. The pointer is valid as long as `rows` is unchanged.
    static const AttributeConfig * FindAttributeConfig(const std::vector<AttributeConfig> & rows, uint32_t clusterId,
                                                       uint32_t attributeId);

    // Reads the reader's current element as the row's type. A TLV null gives
    // Null; a wrong type or an out-of-range number gives Failed, logged at
    // error. A failed report must leave the cache as it is and queue no event.
    static DecodedAttribute DecodeAttributeValue(const AttributeConfig & config, const chip::TLV::TLVReader & reader);

    // The JSON the cache stores for a decoded value: the raw value, except
    // "bat-percent-remaining" in whole percent; null for Null. Null also for
    // Failed, which callers never store.
    static nlohmann::json ToCacheJson(const AttributeConfig & config, const DecodedAttribute & decoded);

    // Sets the row's member in `attributes` (an endpoint's cache, null until
    // first use), inside its group object, which is created when missing;
    // other members are kept. Failed stores nothing and returns false.
    static bool StoreInAttributes(nlohmann::json & attributes, const AttributeConfig & config, const DecodedAttribute & decoded);

    struct EndpointStoreResult
    {
        bool stored = false;
        // The endpoint was not known and was appended: the node's endpoints
        // must be discovered again.
        bool endpointCreated = false;
    };

    // Stores a report of `endpointId` into one node entry's endpoints: the
    // first endpoint with that id, appended when missing; the row's cluster id
    // (and its name, for a named cluster) is added to the endpoint when absent.
    // Failed changes nothing, not even the endpoint list.
    static EndpointStoreResult StoreInEndpoints(std::vector<matter::core::EndpointClusterInfo> & endpoints, uint16_t endpointId,
                                                const AttributeConfig & config, const DecodedAttribute & decoded);

    // The decoded value as log lines show it: "true"/"false", decimal
    // integers, floats with six decimals, "null", or "<decode failed>".
    static std::string ValueText(const DecodedAttribute & decoded);

    // The identify period a report of Identify's IdentifyTime announces, in
    // seconds; nothing for any other row, or for a null or failed report.
    static std::optional<uint16_t> IdentifyTimeSeconds(const AttributeConfig & config, const DecodedAttribute & decoded);
};
