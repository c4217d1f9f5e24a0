// The device transports of the daemon: the network commissioning transport
// (DNS-SD, PASE, the commissioning stages) and the network interaction
// transport (CASE and the interaction model) on the controller stack's one
// Matter UDP socket, with the CASE credentials of the stack's controllers.
// The controller factory makes them through FactoryInitParams::networkTransports.
#pragma once

#include <controller/DeviceTransports.h>
#include <transport/AddressOrder.h>

#include <memory>

namespace chip {
namespace Transport {

// `routeCheck` orders a commissionee's addresses for PASE (see AddressOrder.h).
std::unique_ptr<Controller::DeviceTransports> MakeNetworkTransports(RouteCheck routeCheck = {});

} // namespace Transport
} // namespace chip
