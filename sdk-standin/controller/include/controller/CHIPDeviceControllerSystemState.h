// DeviceControllerSystemState: the parts of the controller stack that every
// controller on it shares: the session manager, the exchange manager bound to
// the device transport, the CASE session manager and the interaction-model
// engine. It also answers session set-up's questions about the controllers'
// own fabrics (each controller registers its fabric). Matter thread only,
// except Init and Shutdown while the event loop does not run.
#pragma once

#include <app/CASESessionManager.h>
#include <lib/core/CHIPError.h>
#include <messaging/ExchangeMgr.h>
#include <system/SystemLayer.h>
#include <transport/InteractionTransport.h>
#include <transport/SessionManager.h>

#include <map>

namespace chip {
namespace Controller {

struct DeviceControllerSystemStateParams
{
    // The transport to the devices; null takes the registered one.
    Transport::InteractionTransport * transport = nullptr;
};

class DeviceControllerSystemState : public OperationalFabricLookup
{
public:
    DeviceControllerSystemState() = default;
    DeviceControllerSystemState(const DeviceControllerSystemState &)             = delete;
    DeviceControllerSystemState & operator=(const DeviceControllerSystemState &) = delete;
    ~DeviceControllerSystemState() override;

    // CHIP_ERROR_INCORRECT_STATE when no transport is given or registered.
    CHIP_ERROR Init(const DeviceControllerSystemStateParams & params = {});
    // Ends every interaction and session set-up still running (their callbacks
    // report CHIP_ERROR_CANCELLED) and releases every session.
    void Shutdown();
    bool IsInitialized() const { return mInitialized; }

    SessionManager * SessionMgr() { return mInitialized ? &mSessionManager : nullptr; }
    Messaging::ExchangeManager * ExchangeMgr() { return mInitialized ? &mExchangeManager : nullptr; }
    CASESessionManager * CASESessionMgr() { return mInitialized ? &mCASESessionManager : nullptr; }
    System::Layer * SystemLayer() { return &DeviceLayer::SystemLayer(); }

    void RegisterLocalFabric(const LocalFabricIdentity & identity) { mFabrics[identity.fabricIndex] = identity; }
    void UnregisterLocalFabric(FabricIndex fabricIndex) { mFabrics.erase(fabricIndex); }

    // OperationalFabricLookup
    bool LookupLocalFabric(FabricIndex fabricIndex, LocalFabricIdentity & identity) const override;

private:
    bool mInitialized = false;
    SessionManager mSessionManager;
    Messaging::ExchangeManager mExchangeManager;
    CASESessionManager mCASESessionManager;
    std::map<FabricIndex, LocalFabricIdentity> mFabrics;
};

} // namespace Controller
} // namespace chip
