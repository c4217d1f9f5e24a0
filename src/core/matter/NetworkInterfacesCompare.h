// Whether two network-interface lists (as NetworkInterfaceToJson renders their
// items) describe the same interfaces: the order of the interfaces and of
// each one's IPv4 and IPv6 addresses does not count, every other difference
// does. Pure functions.
#pragma once

#include <nlohmann/json.hpp>

namespace matter {
namespace core {

// A sorted copy: each interface's "ipv4Addresses" and "ipv6Addresses" (when
// arrays), then the interfaces themselves, ordered by their compact JSON
// text. Anything but an array gives null.
nlohmann::json NormalizeNetworkInterfaces(const nlohmann::json & interfaces);

// Equal once normalised; two values that are both not arrays count as the same.
bool SameNetworkInterfaces(const nlohmann::json & a, const nlohmann::json & b);

} // namespace core
} // namespace matter
