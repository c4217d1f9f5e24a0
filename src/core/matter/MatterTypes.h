// Records shared by device access and the agent: one discovered endpoint and a
// node's routing role.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace matter {
namespace core {

// One endpoint of a device as discovery found it; `attributes` is the status
// object that status events carry (null until read).
struct EndpointClusterInfo
{
    uint16_t endpointId = 0;
    std::vector<std::string> clusterNames;
    std::vector<uint32_t> clusterIds;
    uint32_t deviceType = 0;
    std::string deviceTypeName;
    nlohmann::json attributes;
};

// How a node is attached to the network; with the ICD flag it picks the
// subscription ceiling.
enum class RoutingRole : int
{
    Unknown         = 0,
    WiFi            = 1,
    Thread          = 2,
    SleepyEndDevice = 3,
};

} // namespace core
} // namespace matter
