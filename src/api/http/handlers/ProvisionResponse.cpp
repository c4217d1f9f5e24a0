/*
 * Turns the agent's data about one node into the JSON of the provisioning reply. The functions
 * keep no state and check the shape of interface data before using it, so a null from a failed
 * read passes through as empty addresses and a null field. The list made by EndpointsJson is what
 * BuildProvisionResponse searches to tell a bridge from other nodes.
 */
#include "api/http/handlers/ProvisionResponse.h"

#include "api/http/handlers/JsonNumbers.h"
#include "api/http/handlers/PairingHandlers.h"

namespace handlers {

namespace {

// Gives an empty string when the key is missing or its value is not an array starting with a
// string. The emptiness test must precede front(), which is undefined on an empty array.
std::string FirstAddress(const nlohmann::json & networkInterface, const char * key)
{
    if (!networkInterface.is_object())
        return {};
    const auto addresses = networkInterface.find(key);
    if (addresses == networkInterface.end() || !addresses->is_array() || addresses->empty() || !addresses->front().is_string())
        return {};
    return addresses->front().get<std::string>();
}

} // namespace

std::pair<std::string, std::string> PrimaryAddresses(const nlohmann::json & networkInterfaces)
{
    if (!networkInterfaces.is_array() || networkInterfaces.empty())
        return {};
    // Points into the caller's array, so no interface is copied; the first element stays the
    // choice if the loop finds nothing better.
    const nlohmann::json * candidate = &networkInterfaces.front();
    for (const auto & element : networkInterfaces)
    {
        const std::string ipv4 = FirstAddress(element, "ipv4Addresses");
        const std::string ipv6 = FirstAddress(element, "ipv6Addresses");
        bool operational       = false;
        if (element.is_object())
        {
            const auto flag = element.find("isOperational");
            operational     = flag != element.end() && flag->is_boolean() && flag->get<bool>();
        }
        // An operational interface with only an IPv6 address qualifies, because an empty ipv4
        // differs from loopback; the pair then has an empty first part.
        if (ipv4 != "127.0.0.1" && operational && (!ipv4.empty() || !ipv6.empty()))
        {
            candidate = &element;
            break;
        }
    }
    return { FirstAddress(*candidate, "ipv4Addresses"), FirstAddress(*candidate, "ipv6Addresses") };
}

nlohmann::json EndpointsJson(const std::vector<matter::core::EndpointClusterInfo> & endpoints)
{
    // Starting from array() makes a node without endpoints give [] rather than null.
    nlohmann::json list = nlohmann::json::array();
    for (const auto & endpoint : endpoints)
    {
        list.push_back({ { "endpointId", endpoint.endpointId },
                         { "clusters", endpoint.clusterNames },
                         { "deviceType", endpoint.deviceType },
                         { "deviceTypeName", endpoint.deviceTypeName },
                         { "attributes", endpoint.attributes } });
    }
    return list;
}

nlohmann::json BuildProvisionResponse(uint64_t nodeId, const nlohmann::json & basicInfo, const nlohmann::json & networkInterfaces,
                                      const nlohmann::json & endpoints, bool agentOnline)
{
    bool isBridge = false;
    if (endpoints.is_array())
    {
        for (const auto & endpoint : endpoints)
        {
            if (!endpoint.is_object() || !endpoint.contains("deviceType"))
                continue;
            // An endpoint whose device type does not convert is passed over and does not fail the
            // reply.
            const auto deviceType = JsonNumberToUnsigned(endpoint["deviceType"]);
            if (deviceType && *deviceType == PairingHandlers::kAggregatorDeviceType)
                isBridge = true;
        }
    }
    nlohmann::json reply;
    reply["nodeId"]            = nodeId;
    reply["state"]             = basicInfo.is_null() || !agentOnline ? "settingUp" : "online";
    reply["isBridge"]          = isBridge;
    reply["basicInfo"]         = basicInfo;
    reply["networkInterfaces"] = networkInterfaces;
    reply["endpoints"]         = endpoints;
    return reply;
}

} // namespace handlers
