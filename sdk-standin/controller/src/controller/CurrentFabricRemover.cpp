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
    const CHIP_ERROR scheduled = DeviceLayer::SystemLayer().ScheduleLambda([request, fabric] {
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
    if (scheduled != CHIP_NO_ERROR)
    {
        request->answered = true; // never started: the next removal may start
        return scheduled;
    }
    // Our fabric leaving the node ends its pairing here, whatever the device
    // answers: no session with it and no address of it survive into the next
    // pairing under its id. At the start, not at the end, so a removal that
    // takes its time (a device that already dropped the fabric is looked for
    // until the resolve deadline) cannot end a session a newer pairing made;
    // the removal sets up its own CASE session.
    mController->ReleaseNodeSessions(remoteNodeId);
    return CHIP_NO_ERROR;
}

} // namespace Controller
} // namespace chip
