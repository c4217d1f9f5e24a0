// The seam between the controller factory and the transports that reach
// devices over the network (the network layer builds them): the factory
// makes one set when the stack comes up, attaches it on the stack's UDP
// socket before the stack's sessions and interaction model bind to the
// registered transports, owns it while the stack lives and releases it once
// the stack's interactions and sessions have ended. Runs while the event
// loop does not run (or on the Matter thread).
#pragma once

#include <lib/core/CHIPError.h>

#include <memory>

namespace chip {
namespace Controller {

class DeviceTransports
{
public:
    virtual ~DeviceTransports() = default;

    // Brings the transports up on `listenSocket` (the stack's bound UDP
    // socket, which stays the stack's: the transports use a duplicate) and
    // registers them as the interaction and commissioning transports.
    virtual CHIP_ERROR Attach(int listenSocket) = 0;
    // Unregisters what Attach registered and shuts the transports down.
    virtual void Release() = 0;
};

using DeviceTransportsMaker = std::unique_ptr<DeviceTransports> (*)();

} // namespace Controller
} // namespace chip
