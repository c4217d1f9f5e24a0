// The order a device's advertised addresses are tried in: a routable IPv6
// address the host has a route for, then IPv6 link-local (on the interface
// the advertisement was heard on), then IPv4 with a route; addresses the
// route check says are out of reach come last, in the same order among
// themselves, so a device is still tried there when nothing else answers.
// Pure; any thread.
#pragma once

#include <inet/IPAddress.h>
#include <inet/InetInterface.h>
#include <messaging/MessageLayer.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

namespace chip {
namespace Transport {

// True when the host has a route on the LAN to `address` (a link-local one
// scoped to `interface`); installed by the daemon, which asks the kernel.
using RouteCheck = std::function<bool(const Inet::IPAddress & address, Inet::InterfaceId interface)>;

// Every IPv4 or IPv6 address among the `count` given, in trying order; a
// link-local address is bound to `interface`, any other to none. Without a
// route check every address counts as routed.
std::vector<Messaging::PeerAddress> PeerAddressesInOrder(const Inet::IPAddress * addresses, size_t count, uint16_t port,
                                                         Inet::InterfaceId interface, const RouteCheck & routed);

} // namespace Transport
} // namespace chip
