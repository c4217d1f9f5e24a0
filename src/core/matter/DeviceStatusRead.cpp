// MatterDeviceReader::ReadDeviceStatus: what a device is and its state now,
// straight from the device.
#include "core/matter/MatterDeviceReader.h"

using nlohmann::json;

// Exceptions raised while collecting the status end in the outer catch and become a JSON object
// with an "error" key, so the caller gets text to pass on instead of a throw.
std::string MatterDeviceReader::ReadDeviceStatus(uint64_t nodeId)
{
    if (!initialized_)
        return NotInitializedReply();
    try
    {
        logger_->info("MatterDeviceReader: Reading device status from node {}", nodeId);
        std::vector<EndpointClusterInfo> endpoints = DiscoverEndpointClusters(nodeId);

        json reply;
        reply["endpoints"] = json::array();
        for (EndpointClusterInfo & endpoint : endpoints)
        {
            // A fresh read; after a time-out the discovery's result stays.
            ReadInitialEndpointStatus(nodeId, endpoint);

            json element;
            element["endpointId"] = endpoint.endpointId;
            // An aggregator or bridged node may come back from discovery without controllable
            // clusters. front() on an empty vector is undefined, so the key is left out then.
            if (!endpoint.clusterIds.empty())
                element["cluster"] = endpoint.clusterIds.front();
            element["deviceType"]     = endpoint.deviceType;
            element["deviceTypeName"] = endpoint.deviceTypeName;
            // Null and {} both mean that no status was read, so the element carries no "status"
            // key at all.
            if (!endpoint.attributes.is_null() && !(endpoint.attributes.is_object() && endpoint.attributes.empty()))
                element["status"] = endpoint.attributes;
            reply["endpoints"].push_back(std::move(element));
        }

        // The up time is an extra with its own try: json::parse throws on text that is not JSON,
        // and the outer catch would then replace the endpoints already collected with an error
        // reply.
        try
        {
            json upTime = json::parse(ReadUpTime(nodeId, 0));
            if (upTime.is_object() && !upTime.contains("error") && upTime.contains("upTime"))
                reply["upTime"] = upTime["upTime"];
        }
        catch (const std::exception & e)
        {
            spdlog::warn("Failed to read upTime for device status: {}", e.what());
        }
        return reply.dump();
    }
    catch (const std::exception & e)
    {
        spdlog::error("MatterDeviceReader: Exception reading device status: {}", e.what());
        return json{ { "error", std::string("Exception reading device status: ") + e.what() } }.dump();
    }
}
