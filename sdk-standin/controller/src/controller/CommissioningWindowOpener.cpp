/*
 * Asks a node to open a commissioning window with a passcode and reports the outcome through a
 * callback. The call checks its arguments, settles the PIN and fills the payload at once, then
 * leaves the sending to a lambda on the system layer. A shared request record links the opener,
 * that lambda and the transport's answer, so the later steps can still run once the opener is
 * gone, and the callback runs at most once.
 */
#include <controller/CommissioningWindowOpener.h>

#include <controller/CHIPDeviceController.h>
#include <crypto/CHIPCryptoPAL.h>
#include <platform/CHIPDeviceLayer.h>
#include <transport/CommissioningTransport.h>

namespace chip {
namespace Controller {

namespace {
// Both ends are allowed: 1000 and 100000 pass, 999 and 100001 are refused.
constexpr uint32_t kMinIterations = 1000;
constexpr uint32_t kMaxIterations = 100000;
} // namespace

struct CommissioningWindowOpener::Request
{
    bool alive    = true;  // not yet sent
    bool answered = false;
    bool ownerGone = false; // the opener was destroyed: nobody to call back
    CommissioningWindowPasscodeParams params;
    SetupPayload payload;
    CompressedFabricId compressedFabricId = 0;
};

CommissioningWindowOpener::CommissioningWindowOpener(DeviceController * controller) : mController(controller) {}

CommissioningWindowOpener::~CommissioningWindowOpener()
{
    // Before the lambda has run, clearing alive stops the sending altogether. After it, the
    // command is already out and ownerGone only silences the answer.
    if (mRequest != nullptr)
    {
        mRequest->alive     = false;
        mRequest->ownerGone = true;
    }
}

CHIP_ERROR CommissioningWindowOpener::OpenCommissioningWindow(const CommissioningWindowPasscodeParams & params,
                                                             SetupPayload & setupPayload)
{
    VerifyOrReturnError(mController != nullptr && mController->IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    // One request at a time: a second call is refused until the first is answered. Since answered
    // is set before the callback runs, the callback itself may open the next window.
    VerifyOrReturnError(mRequest == nullptr || mRequest->answered, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(params.GetCallback() != nullptr && params.GetDiscriminator().HasValue(), CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(params.GetIteration() >= kMinIterations && params.GetIteration() <= kMaxIterations, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(IsOperationalNodeId(params.GetNodeId()), CHIP_ERROR_INVALID_ARGUMENT);

    uint32_t pin = params.GetSetupPIN().HasValue() ? params.GetSetupPIN().Value() : 0;
    // A missing PIN starts as 0, which is not valid, so the loop draws at least once. A caller's
    // PIN that fails the check is replaced by a random one, not refused. 27 bits reach 134217727,
    // above the eight-digit range, so some draws are thrown away and repeated.
    while (!SetupPayload::IsValidSetupPIN(pin))
    {
        ReturnErrorOnFailure(Crypto::DRBG_get_bytes(reinterpret_cast<uint8_t *>(&pin), sizeof(pin)));
        pin &= 0x7FFFFFF; // 27 bits
    }
    setupPayload                 = SetupPayload();
    setupPayload.version         = 0;
    setupPayload.setUpPINCode    = pin;
    setupPayload.commissioningFlow = CommissioningFlow::kStandard;
    setupPayload.rendezvousInformation.SetValue(RendezvousInformationFlags(RendezvousInformationFlag::kOnNetwork));
    setupPayload.discriminator.SetLongValue(params.GetDiscriminator().Value());

    auto request                = std::make_shared<Request>();
    request->params             = params;
    request->payload            = setupPayload;
    request->compressedFabricId = mController->GetCompressedFabricId();
    mRequest                    = request;
    return DeviceLayer::SystemLayer().ScheduleLambda([request] {
        if (!request->alive)
            return;
        request->alive                                = false;
        Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
        auto answer = [request](CHIP_ERROR err, uint16_t vendorId, uint16_t productId) {
            if (request->answered || request->ownerGone)
                return;
            request->answered = true;
            if (err == CHIP_NO_ERROR && request->params.GetReadVIDPIDAttributes())
            {
                // The caller's setupPayload was filled earlier and does not get these ids; only
                // the payload given to the callback has them.
                request->payload.vendorID  = vendorId;
                request->payload.productID = productId;
            }
            Callback::Callback<OnOpenCommissioningWindow> * callback = request->params.GetCallback();
            // The callback may destroy the opener; `request` stays alive in this step.
            callback->mCall(callback->mContext, request->params.GetNodeId(), err, request->payload);
        };
        if (transport == nullptr)
            return answer(CHIP_ERROR_TIMEOUT, 0, 0);
        transport->OpenCommissioningWindow(request->compressedFabricId, request->params.GetNodeId(), request->payload.setUpPINCode,
                                           request->params.GetDiscriminator().Value(), request->params.GetTimeout(),
                                           request->params.GetIteration(), answer);
    });
}

} // namespace Controller
} // namespace chip
