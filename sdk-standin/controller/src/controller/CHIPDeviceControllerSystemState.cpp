/*
 * Starts and stops the messaging layers that controllers share: exchanges first, then CASE
 * sessions on top of them, then the process-wide interaction model engine on both. Shutdown goes
 * through them in reverse, since each uses the one before. Init can be called again after Shutdown
 * or after a failure.
 */
#include <controller/CHIPDeviceControllerSystemState.h>

#include <app/InteractionModelEngine.h>

namespace chip {
namespace Controller {

DeviceControllerSystemState::~DeviceControllerSystemState()
{
    Shutdown();
}

CHIP_ERROR DeviceControllerSystemState::Init(const DeviceControllerSystemStateParams & params)
{
    VerifyOrReturnError(!mInitialized, CHIP_ERROR_INCORRECT_STATE);
    ReturnErrorOnFailure(mExchangeManager.Init(&mSessionManager, params.transport));
    CHIP_ERROR err = mCASESessionManager.Init(&mSessionManager, &mExchangeManager, this);
    if (err == CHIP_NO_ERROR)
        err = app::InteractionModelEngine::GetInstance()->Init(&mExchangeManager, &mCASESessionManager);
    // Undoes the partial start, so the state stays uninitialized and a later Init begins afresh.
    if (err != CHIP_NO_ERROR)
    {
        mCASESessionManager.Shutdown();
        mExchangeManager.Shutdown();
        return err;
    }
    mInitialized = true;
    return CHIP_NO_ERROR;
}

void DeviceControllerSystemState::Shutdown()
{
    if (!mInitialized)
        return;
    mInitialized = false;
    auto * engine = app::InteractionModelEngine::GetInstance();
    // The engine is a singleton, so it is stopped only if it still runs on this object's exchange
    // manager; another stack may have taken it over.
    if (engine->GetExchangeManager() == &mExchangeManager)
        engine->Shutdown();
    mCASESessionManager.Shutdown();
    mExchangeManager.Shutdown();
    mSessionManager.ExpireAllSecureSessions();
    mFabrics.clear();
}

bool DeviceControllerSystemState::LookupLocalFabric(FabricIndex fabricIndex, LocalFabricIdentity & identity) const
{
    // When the index is unknown, identity is left untouched, so callers have to check the result.
    auto it = mFabrics.find(fabricIndex);
    if (it == mFabrics.end())
        return false;
    identity = it->second;
    return true;
}

} // namespace Controller
} // namespace chip
