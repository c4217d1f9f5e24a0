// The device transports of the daemon: the network commissioning transport
// (DNS-SD, PASE, the commissioning stages) and the network interaction
// transport (CASE and the interaction model) on the controller stack's one
// Matter UDP socket, with the CASE credentials of the stack's controllers.
// The controller factory makes them through FactoryInitParams::networkTransports.
#pragma once

#include <controller/DeviceTransports.h>

#include <memory>

namespace chip {
namespace Transport {

std::unique_ptr<Controller::DeviceTransports> MakeNetworkTransports();

} // namespace Transport
} // namespace chip
