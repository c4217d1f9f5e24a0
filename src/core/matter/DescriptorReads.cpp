// The Descriptor reads of AttributeReader: a device's endpoints, and per
// endpoint its server clusters and device types.
#include "core/matter/AttributeReader.h"

#include <app-common/zap-generated/clusters/Descriptor.h>
#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

constexpr chip::ClusterId kDescriptorCluster        = chip::app::Clusters::Descriptor::Id;
constexpr chip::AttributeId kDeviceTypeListAttribute = chip::app::Clusters::Descriptor::Attributes::DeviceTypeList::Id;
constexpr chip::AttributeId kServerListAttribute     = chip::app::Clusters::Descriptor::Attributes::ServerList::Id;
constexpr chip::AttributeId kPartsListAttribute      = chip::app::Clusters::Descriptor::Attributes::PartsList::Id;
// The Descriptor cluster id (0x1D) in decimal, as the result JSON keys its clusters. It must name
// the same cluster as kDescriptorCluster, or the lookups below find nothing.
constexpr const char * kDescriptorKey                = "29";

// The PartsList of endpoint 0 names the other endpoints but not the root itself, so the root is
// added: {1, 2} becomes {0, 1, 2} and an empty list becomes {0}. A list that already holds 0 keeps
// its order.
void PutEndpointZeroFirst(std::vector<uint16_t> & endpoints)
{
    if (std::find(endpoints.begin(), endpoints.end(), 0) == endpoints.end())
        endpoints.insert(endpoints.begin(), 0);
}

} // namespace

// Throws on any failure, so an empty return value means that the device really reported an empty
// list.
std::vector<uint16_t> AttributeReader::ReadDescriptorPartsList(uint64_t nodeId, uint16_t endpointId, uint32_t timeoutSeconds)
{
    std::vector<chip::app::AttributePathParams> paths{ chip::app::AttributePathParams(endpointId, kDescriptorCluster,
                                                                                      kPartsListAttribute) };
    nlohmann::json result = BatchReadAttributes(nodeId, paths, timeoutSeconds, true);
    try
    {
        // .at() throws when the read failed, timed out or the device answered with a status.
        const nlohmann::json & partsList = result.at(std::to_string(endpointId)).at(kDescriptorKey).at("PartsList");
        if (!partsList.is_array())
            throw std::runtime_error("PartsList is not a list");
        std::vector<uint16_t> endpoints;
        for (const auto & item : partsList)
            endpoints.push_back(item.get<uint16_t>());
        return endpoints;
    }
    catch (const std::exception & e)
    {
        // JSON lookup and type errors end up here too, so callers see one exception type with one
        // prefix.
        throw std::runtime_error(std::string("Failed to read PartsList: ") + e.what());
    }
}

// An empty `endpoints` asks for discovery first; a list that is given is used as it stands,
// without adding endpoint 0. Endpoints lacking Descriptor data are left out of the map, so callers
// must not expect an entry for each one.
std::map<uint16_t, nlohmann::json> AttributeReader::ReadAllDescriptorAttributes(uint64_t nodeId,
                                                                                const std::vector<uint16_t> & endpoints,
                                                                                uint32_t timeoutSeconds)
{
    std::map<uint16_t, nlohmann::json> descriptors;
    std::vector<uint16_t> endpointList = endpoints;
    if (endpointList.empty())
    {
        try
        {
            endpointList = ReadDescriptorPartsList(nodeId, 0, timeoutSeconds);
        }
        catch (const std::exception & e)
        {
            logger_->error("Failed to read PartsList: {}", e.what());
            return descriptors;
        }
        logger_->info("Discovered {} endpoints from PartsList", endpointList.size());
        PutEndpointZeroFirst(endpointList);
    }

    // Two paths per endpoint go into a single batch, for example 6 paths for 3 endpoints.
    std::vector<chip::app::AttributePathParams> paths;
    for (uint16_t endpoint : endpointList)
    {
        paths.emplace_back(endpoint, kDescriptorCluster, kServerListAttribute);
        paths.emplace_back(endpoint, kDescriptorCluster, kDeviceTypeListAttribute);
    }
    nlohmann::json result = BatchReadAttributes(nodeId, paths, timeoutSeconds, true);

    for (uint16_t endpoint : endpointList)
    {
        // The try block sits inside the loop so that one malformed entry does not cost the other
        // endpoints their data.
        try
        {
            const std::string key = std::to_string(endpoint);
            // The checks come before the indexing because operator[] on a mutable JSON object
            // would insert a null for a missing key.
            if (result.contains(key) && result[key].is_object() && result[key].contains(kDescriptorKey))
                descriptors[endpoint] = result[key][kDescriptorKey];
        }
        catch (const std::exception & e)
        {
            logger_->warn("Failed to extract data for endpoint {}: {}", endpoint, e.what());
        }
    }
    return descriptors;
}

// Makes two reads, each given the full `timeoutSeconds`. A failed first read is logged and gives
// an empty map.
std::map<uint16_t, nlohmann::json> AttributeReader::DiscoverAllEndpointInfo(uint64_t nodeId, uint32_t timeoutSeconds)
{
    std::vector<uint16_t> endpoints;
    try
    {
        endpoints = ReadDescriptorPartsList(nodeId, 0, timeoutSeconds);
    }
    catch (const std::exception & e)
    {
        logger_->error("Failed to discover endpoints: {}", e.what());
        return {};
    }
    logger_->info("Device {} has {} endpoints", nodeId, endpoints.size());
    // This also leaves the list non-empty, so ReadAllDescriptorAttributes does not read the
    // PartsList a second time.
    PutEndpointZeroFirst(endpoints);
    return ReadAllDescriptorAttributes(nodeId, endpoints, timeoutSeconds);
}
