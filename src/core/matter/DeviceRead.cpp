/*
 * Takes a read to the Matter thread, gets a session to the node and lets StartRead begin the read
 * on it. Steps that fail there meet in Fail, which passes on which step it was and its error.
 */
#include "core/matter/DeviceRead.h"

#include "core/matter/MatterThread.h"

#include <transport/TransportPayloadCapability.h>

namespace matter {
namespace core {

DeviceRead::DeviceRead(chip::Controller::DeviceController * controller, uint64_t nodeId) :
    controller_(controller), nodeId_(nodeId), onConnected_(&DeviceRead::OnDeviceConnected, this),
    onConnectionFailure_(&DeviceRead::OnDeviceConnectionFailure, this)
{}

// If posting fails, the caller learns it only from the returned error: OnFailure is not called and
// the read is already deleted.
CHIP_ERROR DeviceRead::Post(std::unique_ptr<DeviceRead> read)
{
    DeviceRead * posted  = read.release();
    const CHIP_ERROR err = PostToMatterThread([posted] { posted->Start(); });
    if (err != CHIP_NO_ERROR)
        delete posted; // never reached the Matter thread, so it is still ours to free
    return err;
}

void DeviceRead::Start()
{
    LogExecuting();
    // Checked before use, because GetConnectedDevice is called through this pointer.
    if (controller_ == nullptr)
    {
        Fail(Failure::kNoController, CHIP_ERROR_INCORRECT_STATE);
        return;
    }
    const CHIP_ERROR err =
        controller_->GetConnectedDevice(nodeId_, &onConnected_, &onConnectionFailure_, chip::TransportPayloadCapability::kMRPPayload);
    if (err != CHIP_NO_ERROR)
        Fail(Failure::kConnectRefused, err);
    // Otherwise one of the session callbacks goes on, perhaps it already did.
}

void DeviceRead::OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                   const chip::SessionHandle & sessionHandle)
{
    auto * read = static_cast<DeviceRead *>(context);
    read->LogConnected();
    // After a successful start the read's own callbacks own its ending, so `read` is not used
    // again.
    const CHIP_ERROR err = read->StartRead(exchangeMgr, sessionHandle);
    if (err != CHIP_NO_ERROR)
        read->Fail(Failure::kStartFailed, err);
    // Otherwise the read's own callbacks end it.
}

void DeviceRead::OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId &, CHIP_ERROR error)
{
    static_cast<DeviceRead *>(context)->Fail(Failure::kConnectionFailed, error);
}

// OnFailure must come first, while the read is still unfinished; Finish is the last step.
void DeviceRead::Fail(Failure step, CHIP_ERROR error)
{
    OnFailure(step, error);
    Finish();
}

} // namespace core
} // namespace matter
