/*
 * Carries a reported attribute from its TLV element into the JSON cache of an endpoint. The row's
 * data type picks the C++ type to decode, the result is a value, a null or a failure, and that
 * outcome steers all later steps: values and nulls are stored, failures leave the cache untouched.
 * Storing finds or creates the endpoint, then the group object, then sets the member. The
 * functions keep no state, so the caller has to guard the endpoints and JSON passed in.
 */
#include "core/subscriptions/MatterSubscriptions.h"

#include "core/matter/ControllableClusters.h"

#include <lib/core/CHIPError.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <type_traits>

namespace {

using nlohmann::json;

// The one row whose value the cache keeps in other units than the device's.
bool IsBatteryPercent(const AttributeConfig & config)
{
    return config.clusterId == matter::clusters::POWER_SOURCE_CLUSTER_ID &&
        config.attributeId == chip::app::Clusters::PowerSource::Attributes::BatPercentRemaining::Id;
}

// T must be exactly one of the alternatives of CallbackValue, so that the held index matches the
// row's DataType. The empty result on an error has the outcome Failed, which is the default.
template <typename T>
DecodedAttribute ReadAs(const chip::TLV::TLVReader & reader)
{
    T value{};
    const CHIP_ERROR err = reader.Get(value);
    if (err != CHIP_NO_ERROR)
    {
        spdlog::error("Failed to decode attribute value: {}", chip::ErrorStr(err));
        return {};
    }
    return { DecodedAttribute::Outcome::Value, CallbackValue(value) };
}

// Matter reports the battery level in half-percent steps (0..200).
unsigned WholeBatteryPercent(uint8_t halfPercent)
{
    // Integer division rounds down, so 199 becomes 99; values from 201 to 255 are held at 100.
    return halfPercent <= 200 ? halfPercent / 2u : 100u;
}

} // namespace

DecodedAttribute MatterSubscriptions::DecodeAttributeValue(const AttributeConfig & config, const chip::TLV::TLVReader & reader)
{
    // A nullable attribute without a value (a sensor not yet measuring, a lock
    // that cannot tell) is not a zero: it is kept as null.
    if (reader.GetType() == chip::TLV::kTLVType_Null)
        return { DecodedAttribute::Outcome::Null, CallbackValue() };

    // There is no default case, so a compiler can warn about a new DataType that is not handled; a
    // number outside the enum falls through to the error below.
    switch (config.dataType)
    {
    case AttributeConfig::BOOL:
        return ReadAs<bool>(reader);
    case AttributeConfig::UINT8:
        return ReadAs<uint8_t>(reader);
    case AttributeConfig::UINT16:
        return ReadAs<uint16_t>(reader);
    case AttributeConfig::UINT32:
        return ReadAs<uint32_t>(reader);
    case AttributeConfig::INT16:
        return ReadAs<int16_t>(reader);
    case AttributeConfig::FLOAT:
        return ReadAs<float>(reader);
    }
    spdlog::error("Failed to decode attribute value: {}", chip::ErrorStr(CHIP_ERROR_INVALID_ARGUMENT));
    return {};
}

json MatterSubscriptions::ToCacheJson(const AttributeConfig & config, const DecodedAttribute & decoded)
{
    if (!decoded.HasValue())
        return nullptr;
    // The lambda names json as its return type because std::visit needs the same type from every
    // alternative.
    return std::visit(
        [&config](auto value) -> json {
            using T = decltype(value);
            if constexpr (std::is_same_v<T, float>)
                return static_cast<double>(value);
            else if constexpr (std::is_same_v<T, uint8_t>)
            {
                // The row decides here, not the type: other uint8_t attributes are stored as
                // reported, while a battery report of 150 is stored as 75.
                if (IsBatteryPercent(config))
                    return WholeBatteryPercent(value);
                return value;
            }
            else
                return value;
        },
        decoded.value);
}

bool MatterSubscriptions::StoreInAttributes(json & attributes, const AttributeConfig & config, const DecodedAttribute & decoded)
{
    // Checked before anything is touched, so a failed report cannot even turn a null cache into an
    // empty object.
    if (decoded.Failed())
        return false;
    if (!attributes.is_object())
        attributes = json::object();
    const char * group = config.GroupKey();
    json * target      = &attributes;
    if (group[0] != '\0')
    {
        // operator[] adds a missing group as null, which the next check turns into an object. An
        // existing member of another type is replaced, as a key cannot be set in it.
        json & nested = attributes[group];
        if (!nested.is_object())
            nested = json::object();
        target = &nested;
    }
    (*target)[config.storageKey] = ToCacheJson(config, decoded);
    // A null report counts as stored too: it overwrites the earlier value with JSON null.
    return true;
}

MatterSubscriptions::EndpointStoreResult MatterSubscriptions::StoreInEndpoints(std::vector<matter::core::EndpointClusterInfo> & endpoints,
                                                                               uint16_t endpointId, const AttributeConfig & config,
                                                                               const DecodedAttribute & decoded)
{
    EndpointStoreResult result;
    if (decoded.Failed())
        return result;

    const std::string clusterName = matter::clusters::GetClusterName(config.clusterId);
    auto endpoint = std::find_if(endpoints.begin(), endpoints.end(),
                                 [endpointId](const matter::core::EndpointClusterInfo & info) { return info.endpointId == endpointId; });
    if (endpoint == endpoints.end())
    {
        matter::core::EndpointClusterInfo created;
        created.endpointId = endpointId;
        created.clusterIds.push_back(config.clusterId);
        // Clusters without a known name add an id but no name, so the two lists can differ in
        // length and must not be matched by index.
        if (!clusterName.empty())
            created.clusterNames.push_back(clusterName);
        endpoints.push_back(std::move(created));
        // push_back may move the vector's elements, which makes the old iterator invalid, so it is
        // set again to the new last element.
        endpoint               = std::prev(endpoints.end());
        result.endpointCreated = true;
    }
    else if (std::find(endpoint->clusterIds.begin(), endpoint->clusterIds.end(), config.clusterId) == endpoint->clusterIds.end())
    {
        endpoint->clusterIds.push_back(config.clusterId);
        if (!clusterName.empty())
            endpoint->clusterNames.push_back(clusterName);
    }

    // Failed reports were turned away above, so this stores the value and returns true.
    result.stored = StoreInAttributes(endpoint->attributes, config, decoded);
    return result;
}

std::string MatterSubscriptions::ValueText(const DecodedAttribute & decoded)
{
    if (decoded.IsNull())
        return "null";
    if (decoded.Failed())
        return "<decode failed>";
    // bool has its own branch because to_string would print 1 or 0. A uint8_t is widened to int by
    // to_string, so 65 prints as "65" and not as a letter; 21.5 prints as "21.500000".
    return std::visit(
        [](auto value) -> std::string {
            using T = decltype(value);
            if constexpr (std::is_same_v<T, bool>)
                return value ? "true" : "false";
            else if constexpr (std::is_same_v<T, float>)
                return fmt::format("{:f}", value);
            else
                return std::to_string(value);
        },
        decoded.value);
}

std::optional<uint16_t> MatterSubscriptions::IdentifyTimeSeconds(const AttributeConfig & config, const DecodedAttribute & decoded)
{
    namespace Identify = chip::app::Clusters::Identify;
    if (config.clusterId != Identify::Id || config.attributeId != Identify::Attributes::IdentifyTime::Id || !decoded.HasValue())
        return std::nullopt;
    // get_if gives a null pointer when the row was decoded as another type, which ends in nullopt
    // instead of an exception. A reported 0 is returned as 0 and so stays distinct from "no
    // period".
    if (const uint16_t * seconds = std::get_if<uint16_t>(&decoded.value))
        return *seconds;
    return std::nullopt;
}
