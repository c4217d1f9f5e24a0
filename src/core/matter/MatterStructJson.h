// The JSON objects of the Matter structures that batch reads return: network
// information, Thread neighbours and routes, and fabric descriptors. Pure.
#pragma once

#include <app-common/zap-generated/cluster-objects.h>
#include <nlohmann/json.hpp>

namespace matter {
namespace core {

// {"connected", "networkId"}: the id as lower-case hex octets.
nlohmann::json NetworkInfoToJson(const chip::app::Clusters::NetworkCommissioning::Structs::NetworkInfoStruct::DecodableType & network);
// The ext address as 16 hex digits; the RSSI values signed, or null.
nlohmann::json NeighborToJson(const chip::app::Clusters::ThreadNetworkDiagnostics::Structs::NeighborTableStruct::DecodableType & neighbor);
nlohmann::json RouteToJson(const chip::app::Clusters::ThreadNetworkDiagnostics::Structs::RouteTableStruct::DecodableType & route);
// Fabric and node ids as "0x" and 16 upper-case hex digits; index and vendor numbers.
nlohmann::json FabricDescriptorToJson(
    const chip::app::Clusters::OperationalCredentials::Structs::FabricDescriptorStruct::DecodableType & fabric);

} // namespace core
} // namespace matter
