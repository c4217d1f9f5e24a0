// Opens an enhanced commissioning window on a node of the controller's fabric:
// the opener draws the setup PIN (and salt) at random, fixes the discriminator
// and iteration count it is given, and reports the resulting setup payload
// (with the node's vendor and product ids when asked to read them) to the
// callback, once. Matter thread.
#pragma once

#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <setup_payload/SetupPayload.h>

#include <cstdint>
#include <memory>

namespace chip {
namespace Controller {

class DeviceController;

using OnOpenCommissioningWindow = void (*)(void * context, NodeId deviceId, CHIP_ERROR status, SetupPayload payload);

class CommissioningWindowPasscodeParams
{
public:
    CommissioningWindowPasscodeParams & SetNodeId(NodeId nodeId)
    {
        mNodeId = nodeId;
        return *this;
    }
    CommissioningWindowPasscodeParams & SetEndpointId(EndpointId endpointId)
    {
        mEndpointId = endpointId;
        return *this;
    }
    CommissioningWindowPasscodeParams & SetTimeout(uint16_t timeoutSeconds)
    {
        mTimeout = timeoutSeconds;
        return *this;
    }
    CommissioningWindowPasscodeParams & SetIteration(uint32_t iteration)
    {
        mIteration = iteration;
        return *this;
    }
    CommissioningWindowPasscodeParams & SetDiscriminator(uint16_t discriminator)
    {
        mDiscriminator.SetValue(discriminator);
        return *this;
    }
    CommissioningWindowPasscodeParams & SetSetupPIN(uint32_t setupPIN)
    {
        mSetupPIN.SetValue(setupPIN);
        return *this;
    }
    CommissioningWindowPasscodeParams & SetReadVIDPIDAttributes(bool read)
    {
        mReadVIDPIDAttributes = read;
        return *this;
    }
    CommissioningWindowPasscodeParams & SetCallback(Callback::Callback<OnOpenCommissioningWindow> * callback)
    {
        mCallback = callback;
        return *this;
    }

    NodeId GetNodeId() const { return mNodeId; }
    EndpointId GetEndpointId() const { return mEndpointId; }
    uint16_t GetTimeout() const { return mTimeout; }
    uint32_t GetIteration() const { return mIteration; }
    const Optional<uint16_t> & GetDiscriminator() const { return mDiscriminator; }
    const Optional<uint32_t> & GetSetupPIN() const { return mSetupPIN; }
    bool GetReadVIDPIDAttributes() const { return mReadVIDPIDAttributes; }
    Callback::Callback<OnOpenCommissioningWindow> * GetCallback() const { return mCallback; }

private:
    NodeId mNodeId         = kUndefinedNodeId;
    EndpointId mEndpointId = 0;
    uint16_t mTimeout      = 300;
    uint32_t mIteration    = 1000;
    Optional<uint16_t> mDiscriminator;
    Optional<uint32_t> mSetupPIN;
    bool mReadVIDPIDAttributes = false;
    Callback::Callback<OnOpenCommissioningWindow> * mCallback = nullptr;
};

class CommissioningWindowOpener
{
public:
    explicit CommissioningWindowOpener(DeviceController * controller);
    ~CommissioningWindowOpener();
    CommissioningWindowOpener(const CommissioningWindowOpener &)             = delete;
    CommissioningWindowOpener & operator=(const CommissioningWindowOpener &) = delete;

    // Fills `setupPayload` with the drawn PIN and the discriminator at once;
    // the callback hears the outcome later (never from inside this call).
    // CHIP_ERROR_INVALID_ARGUMENT without a callback, a discriminator, a valid
    // iteration count or an operational node id; CHIP_ERROR_INCORRECT_STATE
    // while a request runs or without an initialised controller.
    CHIP_ERROR OpenCommissioningWindow(const CommissioningWindowPasscodeParams & params, SetupPayload & setupPayload);

private:
    struct Request;
    DeviceController * mController;
    // Shared with the posted step, which finds it gone when the opener was destroyed first.
    std::shared_ptr<Request> mRequest;
};

} // namespace Controller
} // namespace chip
