// A controller on one fabric, bound to a simulated network: the system state
// and a DeviceCommissioner joined to the fabric, without the commissioner's
// bring-up (storage, credentials). Tests of code that takes a
// DeviceCommissioner or DeviceController use it; Commission puts a node on the
// controller's fabric as commissioning would.
#pragma once

#include <controller/CHIPDeviceController.h>
#include <controller/CHIPDeviceControllerSystemState.h>
#include <sim/Network.h>

#include <string>

namespace chip {
namespace sim {

struct ControllerFabric
{
    FabricIndex fabricIndex               = 1;
    FabricId fabricId                     = 1;
    NodeId nodeId                         = 112233;
    CompressedFabricId compressedFabricId = 0x6A1C5E29D8F4B703ULL;
    VendorId vendorId                     = 0xFFF1;
};

class SimulatedController
{
public:
    explicit SimulatedController(Network & network, const ControllerFabric & fabric = ControllerFabric{});
    SimulatedController(const SimulatedController &)             = delete;
    SimulatedController & operator=(const SimulatedController &) = delete;
    // Shuts the controller and its system state down (on the Matter thread).
    ~SimulatedController();

    // Brings the system state up and joins the controller to the fabric.
    CHIP_ERROR Init();
    void Shutdown();

    Controller::DeviceCommissioner & Commissioner() { return mCommissioner; }
    Controller::DeviceControllerSystemState & SystemState() { return mSystemState; }
    const ControllerFabric & Fabric() const { return mFabric; }

    // Gives the node this controller's fabric, with `nodeId` as its node id
    // there. Returns the device's own index of that fabric.
    FabricIndex Commission(Node & node, NodeId nodeId, const std::string & label = "");

private:
    Network & mNetwork;
    ControllerFabric mFabric;
    Controller::DeviceControllerSystemState mSystemState;
    Controller::DeviceCommissioner mCommissioner;
};

} // namespace sim
} // namespace chip
