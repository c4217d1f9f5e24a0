// Records shared by device access and the agent: one discovered endpoint, a
// node's routing role, its reachability and its run of failed resubscriptions.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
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

// A device's reachability as the agent sees it.
enum class DeviceStatus : int
{
    Online = 0,
    // Seen on the network, but its subscription or commands fail; retried.
    Unavailable = 1,
    // Newly registered, or given up until mDNS sees it again.
    Offline = 2,
};

// A node's current run of failed resubscription attempts; zero when reset.
struct ResubscriptionState
{
    uint32_t attemptCount = 0;
    std::chrono::steady_clock::time_point firstAttemptTime{};
    std::chrono::steady_clock::time_point lastAttemptTime{};
};

} // namespace core
} // namespace matter
