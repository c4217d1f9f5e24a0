#include <sim/SimulatedController.h>

namespace chip {
namespace sim {

SimulatedController::SimulatedController(Network & network, const ControllerFabric & fabric) : mNetwork(network), mFabric(fabric) {}

SimulatedController::~SimulatedController()
{
    Shutdown();
}

CHIP_ERROR SimulatedController::Init()
{
    CHIP_ERROR err = CHIP_NO_ERROR;
    mNetwork.Run([&] {
        Controller::DeviceControllerSystemStateParams params;
        params.transport = &mNetwork;
        err              = mSystemState.Init(params);
        if (err != CHIP_NO_ERROR)
            return;
        Controller::ControllerInitParams init;
        init.systemState        = &mSystemState;
        init.fabricIndex        = mFabric.fabricIndex;
        init.fabricId           = mFabric.fabricId;
        init.controllerNodeId   = mFabric.nodeId;
        init.compressedFabricId = mFabric.compressedFabricId;
        init.controllerVendorId = mFabric.vendorId;
        err                     = mCommissioner.Init(init);
        if (err != CHIP_NO_ERROR)
            mSystemState.Shutdown();
    });
    return err;
}

void SimulatedController::Shutdown()
{
    mNetwork.Run([&] {
        mCommissioner.Shutdown();
        mSystemState.Shutdown();
    });
}

FabricIndex SimulatedController::Commission(Node & node, NodeId nodeId, const std::string & label)
{
    FabricIndex index = kUndefinedFabricIndex;
    mNetwork.Run([&] {
        FabricEntry fabric;
        fabric.fabricId           = mFabric.fabricId;
        fabric.compressedFabricId = mFabric.compressedFabricId;
        fabric.nodeId             = nodeId;
        fabric.vendorId           = mFabric.vendorId;
        fabric.label              = label;
        fabric.rootPublicKey.assign(65, 0x04);
        index = node.AddFabric(fabric);
    });
    return index;
}

} // namespace sim
} // namespace chip
