// CASESessionManager: finds the controller's CASE session with a peer, or sets
// one up through the transport. Requests for the same peer share one set-up.
//
// When an active session exists the connected callback runs before the call
// returns. Otherwise exactly one of the connected and failure callbacks of each
// request runs later, on the Matter thread (retry callbacks before each further
// attempt); a callback cancelled or destroyed before then is not called.
// Matter thread only.
#pragma once

#include <app/OperationalSessionSetup.h>
#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/Optional.h>
#include <lib/core/ScopedNodeId.h>
#include <transport/SessionHandle.h>
#include <transport/TransportPayloadCapability.h>

#include <map>
#include <memory>

namespace chip {

class SessionManager;
namespace Messaging {
class ExchangeManager;
}

// The controller's own identity on one of its fabrics.
struct LocalFabricIdentity
{
    FabricIndex fabricIndex               = kUndefinedFabricIndex;
    FabricId fabricId                     = kUndefinedFabricId;
    CompressedFabricId compressedFabricId = 0;
    NodeId localNodeId                    = kUndefinedNodeId;
};

// What session set-up needs of the controller's fabric table.
class OperationalFabricLookup
{
public:
    virtual ~OperationalFabricLookup() = default;
    virtual bool LookupLocalFabric(FabricIndex fabricIndex, LocalFabricIdentity & identity) const = 0;
};

class OperationalSessionSetup;

class CASESessionManager
{
public:
    CASESessionManager();
    CASESessionManager(const CASESessionManager &)             = delete;
    CASESessionManager & operator=(const CASESessionManager &) = delete;
    ~CASESessionManager();

    CHIP_ERROR Init(SessionManager * sessionManager, Messaging::ExchangeManager * exchangeMgr,
                    const OperationalFabricLookup * fabricLookup);
    // Ends every pending set-up: their failure callbacks run with CHIP_ERROR_CANCELLED.
    void Shutdown();
    bool IsInitialized() const { return mSessionManager != nullptr; }

    void FindOrEstablishSession(const ScopedNodeId & peerId, Callback::Callback<OnDeviceConnected> * onConnection,
                                Callback::Callback<OnDeviceConnectionFailure> * onFailure,
                                TransportPayloadCapability transportPayloadCapability = TransportPayloadCapability::kMRPPayload);
    // With up to `attemptCount` attempts; `onRetry` hears of each failed attempt
    // that another follows.
    void FindOrEstablishSession(const ScopedNodeId & peerId, Callback::Callback<OnDeviceConnected> * onConnection,
                                Callback::Callback<OnDeviceConnectionFailure> * onFailure, uint8_t attemptCount,
                                Callback::Callback<OnDeviceConnectionRetry> * onRetry,
                                TransportPayloadCapability transportPayloadCapability = TransportPayloadCapability::kMRPPayload);

    // As FindOrEstablishSession, except that a set-up that cannot even start
    // (an invalid peer, an unknown fabric, a transport that refuses the first
    // message) is refused at once: the error is returned and no callback runs.
    CHIP_ERROR Connect(const ScopedNodeId & peerId, Callback::Callback<OnDeviceConnected> * onConnection,
                       Callback::Callback<OnDeviceConnectionFailure> * onFailure, uint8_t attemptCount = 1,
                       Callback::Callback<OnDeviceConnectionRetry> * onRetry = nullptr,
                       TransportPayloadCapability transportPayloadCapability = TransportPayloadCapability::kMRPPayload);

    Optional<SessionHandle> FindExistingSession(const ScopedNodeId & peerId,
                                                TransportPayloadCapability capability = TransportPayloadCapability::kMRPPayload) const;
    void ReleaseSession(const ScopedNodeId & peerId);
    void ReleaseSessionsForFabric(FabricIndex fabricIndex);
    void ReleaseAllSessions();

private:
    friend class OperationalSessionSetup;
    void SetupFinished(OperationalSessionSetup * setup);

    SessionManager * mSessionManager            = nullptr;
    Messaging::ExchangeManager * mExchangeMgr   = nullptr;
    const OperationalFabricLookup * mFabricLookup = nullptr;
    std::map<ScopedNodeId, std::unique_ptr<OperationalSessionSetup>> mSetups;
};

} // namespace chip
