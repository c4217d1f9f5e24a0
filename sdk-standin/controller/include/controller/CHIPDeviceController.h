// DeviceController: the controller on one fabric: its identity there and the
// operational sessions to that fabric's devices. DeviceCommissioner extends it
// with commissioning.
//
// This stand-in carries what sessions and the interaction model need; the
// controller stack's bring-up (the factory, the fabric table, credentials)
// builds the system state and calls Init with the fabric it set up. Tests can
// do the same without a commissioner: a system state bound to a simulated
// device network and a controller on a fabric of their choosing.
#pragma once

#include <app/CASESessionManager.h>
#include <app/ClusterStateCache.h>
#include <app/OperationalSessionSetup.h>
#include <controller/CHIPDeviceControllerSystemState.h>
#include <controller/CommissioningDelegate.h>
#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/ScopedNodeId.h>
#include <lib/support/CHIPMem.h>
#include <lib/support/Span.h>
#include <transport/TransportPayloadCapability.h>

namespace chip {
namespace Controller {

struct ControllerInitParams
{
    DeviceControllerSystemState * systemState = nullptr;
    FabricIndex fabricIndex                   = 1;
    FabricId fabricId                         = 1;
    NodeId controllerNodeId                   = 112233;
    CompressedFabricId compressedFabricId     = 0;
    VendorId controllerVendorId               = 0xFFF1;
};

class DeviceController
{
public:
    DeviceController() = default;
    DeviceController(const DeviceController &)             = delete;
    DeviceController & operator=(const DeviceController &) = delete;
    virtual ~DeviceController();

    // Joins the system state on the given fabric (registering it for session set-up).
    CHIP_ERROR Init(const ControllerInitParams & params);
    // Releases the fabric's sessions and leaves the system state.
    virtual void Shutdown();
    bool IsInitialized() const { return mState == State::Initialized; }

    // Finds the CASE session with the node on this controller's fabric, or sets
    // one up. With a session already there, onConnection runs before this
    // returns; otherwise exactly one of the two callbacks runs later. An error
    // (the controller is not initialised, the node id is not operational, the
    // first message cannot be sent) means neither will run.
    virtual CHIP_ERROR GetConnectedDevice(NodeId peerNodeId, Callback::Callback<OnDeviceConnected> * onConnection,
                                          Callback::Callback<OnDeviceConnectionFailure> * onFailure,
                                          TransportPayloadCapability transportPayloadCapability =
                                              TransportPayloadCapability::kMRPPayload);

    FabricIndex GetFabricIndex() const { return mFabricIndex; }
    FabricId GetFabricId() const { return mFabricId; }
    NodeId GetNodeId() const { return mLocalNodeId; }
    CompressedFabricId GetCompressedFabricId() const { return mCompressedFabricId; }
    // The compressed fabric id as 8 bytes, most significant first.
    CHIP_ERROR GetCompressedFabricIdBytes(MutableByteSpan & outBytes) const;
    VendorId GetVendorId() const { return mVendorId; }
    ScopedNodeId GetPeerScopedId(NodeId nodeId) const { return ScopedNodeId(nodeId, mFabricIndex); }

    DeviceControllerSystemState * GetSystemState() const { return mSystemState; }
    SessionManager * SessionMgr() const { return mSystemState != nullptr ? mSystemState->SessionMgr() : nullptr; }
    Messaging::ExchangeManager * ExchangeMgr() const { return mSystemState != nullptr ? mSystemState->ExchangeMgr() : nullptr; }
    CASESessionManager * CASESessionMgr() const { return mSystemState != nullptr ? mSystemState->CASESessionMgr() : nullptr; }

protected:
    enum class State : uint8_t
    {
        NotInitialized,
        Initialized,
    };

    State mState                              = State::NotInitialized;
    DeviceControllerSystemState * mSystemState = nullptr;
    FabricIndex mFabricIndex                  = kUndefinedFabricIndex;
    FabricId mFabricId                        = kUndefinedFabricId;
    NodeId mLocalNodeId                       = kUndefinedNodeId;
    CompressedFabricId mCompressedFabricId    = 0;
    VendorId mVendorId                        = 0;
};

} // namespace Controller
} // namespace chip

#include <controller/CHIPDeviceCommissioner.h>
