/*
 * Holds one controller's identity on a fabric and its link to the shared system state. Init
 * registers that identity with the state, GetConnectedDevice asks the state's CASE session manager
 * for a peer on the same fabric, and Shutdown releases the fabric's sessions and registration. The
 * state is borrowed, so it has to outlive the time between Init and Shutdown.
 */
#include <controller/CHIPDeviceController.h>

namespace chip {
namespace Controller {

DeviceController::~DeviceController()
{
    // A derived class that has already shut down leaves the state at NotInitialized, so nothing is
    // released twice.
    if (mState == State::Initialized)
        DeviceController::Shutdown();
}

CHIP_ERROR DeviceController::Init(const ControllerInitParams & params)
{
    VerifyOrReturnError(mState == State::NotInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(params.systemState != nullptr && params.systemState->IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(params.fabricIndex != kUndefinedFabricIndex && IsOperationalNodeId(params.controllerNodeId),
                        CHIP_ERROR_INVALID_ARGUMENT);
    mSystemState        = params.systemState;
    mFabricIndex        = params.fabricIndex;
    mFabricId           = params.fabricId;
    mLocalNodeId        = params.controllerNodeId;
    mCompressedFabricId = params.compressedFabricId;
    mVendorId           = params.controllerVendorId;

    LocalFabricIdentity identity;
    identity.fabricIndex        = mFabricIndex;
    identity.fabricId           = mFabricId;
    identity.compressedFabricId = mCompressedFabricId;
    identity.localNodeId        = mLocalNodeId;
    mSystemState->RegisterLocalFabric(identity);
    mState = State::Initialized;
    return CHIP_NO_ERROR;
}

void DeviceController::Shutdown()
{
    if (mState != State::Initialized)
        return;
    // Cleared before the sessions are released, so a call that comes back in during the release
    // sees a controller that is no longer usable.
    mState = State::NotInitialized;
    if (mSystemState != nullptr && mSystemState->IsInitialized())
    {
        mSystemState->CASESessionMgr()->ReleaseSessionsForFabric(mFabricIndex);
        mSystemState->UnregisterLocalFabric(mFabricIndex);
    }
    mSystemState = nullptr;
}

CHIP_ERROR DeviceController::GetConnectedDevice(NodeId peerNodeId, Callback::Callback<OnDeviceConnected> * onConnection,
                                                Callback::Callback<OnDeviceConnectionFailure> * onFailure,
                                                TransportPayloadCapability transportPayloadCapability)
{
    VerifyOrReturnError(mState == State::Initialized && mSystemState != nullptr && mSystemState->IsInitialized(),
                        CHIP_ERROR_INCORRECT_STATE);
    return mSystemState->CASESessionMgr()->Connect(GetPeerScopedId(peerNodeId), onConnection, onFailure, 1, nullptr,
                                                   transportPayloadCapability);
}

CHIP_ERROR DeviceController::GetCompressedFabricIdBytes(MutableByteSpan & outBytes) const
{
    VerifyOrReturnError(outBytes.size() >= sizeof(uint64_t), CHIP_ERROR_BUFFER_TOO_SMALL);
    // Writes the id big-endian whatever the host's byte order. For 0x0102030405060708, i = 0
    // shifts by 56 and gives 0x01, and i = 7 shifts by 0 and gives 0x08. A larger buffer is cut to
    // eight bytes afterwards.
    for (size_t i = 0; i < sizeof(uint64_t); i++)
        outBytes[i] = static_cast<uint8_t>(mCompressedFabricId >> (8 * (7 - i)));
    outBytes.reduce_size(sizeof(uint64_t));
    return CHIP_NO_ERROR;
}

} // namespace Controller
} // namespace chip
