#include <controller/CurrentFabricRemover.h>

#include <controller/CHIPDeviceController.h>
#include <platform/CHIPDeviceLayer.h>
#include <transport/CommissioningTransport.h>

namespace chip {
namespace Controller {

struct CurrentFabricRemover::Request
{
    NodeId nodeId = kUndefinedNodeId;
    Callback::Callback<OnCurrentFabricRemove> * callback = nullptr;
    bool ownerGone = false;
    bool answered  = false;
};

CurrentFabricRemover::~CurrentFabricRemover()
{
    if (mRequest)
        mRequest->ownerGone = true;
}

CHIP_ERROR CurrentFabricRemover::RemoveCurrentFabric(NodeId remoteNodeId, Callback::Callback<OnCurrentFabricRemove> * callback)
{
    VerifyOrReturnError(mController != nullptr && mController->IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(callback != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(IsOperationalNodeId(remoteNodeId), CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(!mRequest || mRequest->answered, CHIP_ERROR_BUSY);
    auto request      = std::make_shared<Request>();
    request->nodeId   = remoteNodeId;
    request->callback = callback;
    mRequest          = request;
    const CompressedFabricId fabric = mController->GetCompressedFabricId();
    return DeviceLayer::SystemLayer().ScheduleLambda([request, fabric] {
        auto answer = [request](CHIP_ERROR err) {
            if (request->answered || request->ownerGone)
                return;
            request->answered = true;
            // The callback may destroy the remover; `request` stays alive in this step.
            request->callback->mCall(request->callback->mContext, request->nodeId, err);
        };
        Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
        if (transport == nullptr)
            return answer(CHIP_ERROR_NOT_CONNECTED);
        transport->RemoveFabric(fabric, request->nodeId, answer);
    });
}

} // namespace Controller
} // namespace chip
