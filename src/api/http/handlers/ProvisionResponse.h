// The reply of POST /api/v1/pairing/provision: the node's state, whether it is
// a bridge, its basic information, network interfaces and endpoints, and the
// choice of its primary addresses among its interfaces.
#pragma once

#include "core/matter/MatterTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace handlers {

// (ipv4, ipv6) of the first interface that is operational, has an address and
// is not loopback 127.0.0.1; of the first interface when none is; empty for
// anything but a non-empty array.
std::pair<std::string, std::string> PrimaryAddresses(const nlohmann::json & networkInterfaces);

// One object per endpoint: "endpointId", "clusters", "deviceType", "deviceTypeName", "attributes".
nlohmann::json EndpointsJson(const std::vector<matter::core::EndpointClusterInfo> & endpoints);

// "state" is "online" when basicInfo is not null and the agent treats the node
// as Online (`agentOnline`), else "settingUp"; "isBridge" when an endpoint has
// the Aggregator device type.
nlohmann::json BuildProvisionResponse(uint64_t nodeId, const nlohmann::json & basicInfo, const nlohmann::json & networkInterfaces,
                                      const nlohmann::json & endpoints, bool agentOnline = true);

} // namespace handlers
