// The device transports of the daemon: the network commissioning transport
// (DNS-SD, PASE, the commissioning stages) and the network interaction
// transport (CASE and the interaction model) on the controller stack's one
// Matter UDP socket, with the CASE credentials of the stack's controllers.
// The controller factory makes them through FactoryInitParams::networkTransports.
#pragma once

#include <controller/DeviceTransports.h>
#include <inet/IPAddress.h>
#include <inet/InetInterface.h>

#include <functional>

#include <memory>

namespace chip {
namespace Transport {

// `routeCheck` orders a commissionee's addresses for PASE (the RouteCheck of
// transport/AddressOrder.h, spelled out: that header brings the message
// layer's ExchangeDelegate, which clashes with the stack's in the daemon).
std::unique_ptr<Controller::DeviceTransports>
MakeNetworkTransports(std::function<bool(const Inet::IPAddress & address, Inet::InterfaceId interface)> routeCheck = {});

} // namespace Transport
} // namespace chip
