// Removes the controller's own fabric from a node (RemoveFabric with the index
// the node gives that fabric) and reports the outcome to the callback, once,
// on the Matter thread; the node's sessions and cached address are released
// as the removal starts. A remover destroyed before the end reports nothing.
#pragma once

#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>

#include <memory>

namespace chip {
namespace Controller {

class DeviceController;

using OnCurrentFabricRemove = void (*)(void * context, NodeId remoteNodeId, CHIP_ERROR status);

class CurrentFabricRemover
{
public:
    explicit CurrentFabricRemover(DeviceController * controller) : mController(controller) {}
    ~CurrentFabricRemover();
    CurrentFabricRemover(const CurrentFabricRemover &)             = delete;
    CurrentFabricRemover & operator=(const CurrentFabricRemover &) = delete;

    // An error when the removal could not start; the callback then never runs.
    CHIP_ERROR RemoveCurrentFabric(NodeId remoteNodeId, Callback::Callback<OnCurrentFabricRemove> * callback);

private:
    struct Request;
    DeviceController * mController;
    std::shared_ptr<Request> mRequest;
};

} // namespace Controller
} // namespace chip
