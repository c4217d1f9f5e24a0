// The one JSON form of a node's General Diagnostics network interface, used
// for interface reads and for the lists that subscription reports carry.
#pragma once

#include <app-common/zap-generated/cluster-objects.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace matter {
namespace core {

// {"ipv4Addresses", "ipv6Addresses", "isOperational", "macAddress", "name",
// "type", "typeString"}; IPv6 addresses as eight groups without shortening.
// No value when an address has the wrong length or an address list does not
// decode. Call it while the report that holds the structure is handled: the
// address lists are read from the report's bytes.
std::optional<nlohmann::json>
NetworkInterfaceToJson(const chip::app::Clusters::GeneralDiagnostics::Structs::NetworkInterface::DecodableType & networkInterface);

} // namespace core
} // namespace matter
