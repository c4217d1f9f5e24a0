// SessionManager: the controller's secure sessions, by peer. Matter thread only.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/Optional.h>
#include <lib/core/ScopedNodeId.h>
#include <transport/Session.h>
#include <transport/SessionHandle.h>
#include <transport/TransportPayloadCapability.h>

#include <memory>
#include <vector>

namespace chip {

class SessionManager
{
public:
    SessionManager() = default;
    SessionManager(const SessionManager &)             = delete;
    SessionManager & operator=(const SessionManager &) = delete;
    ~SessionManager();

    // The newest active secure session with `peer` (of `type` when given).
    Optional<SessionHandle> FindSecureSessionForNode(ScopedNodeId peer,
                                                     const Optional<Transport::SecureSession::Type> & type = NullOptional,
                                                     TransportPayloadCapability capability = TransportPayloadCapability::kMRPPayload);

    // Calls `callback` with every session, active or defunct, until it returns false.
    CHIP_ERROR ForEachSessionHandle(void * context, bool (*callback)(void * context, SessionHandle & sessionHandle));

    // Releases every session with `peer` (holders are told).
    void ExpireAllSessions(const ScopedNodeId & peer);
    void ExpireAllSessionsForFabric(FabricIndex fabricIndex);
    void ExpireAllSecureSessions();

    // Used by session set-up: records a newly established session. Older
    // sessions with the same peer and type are released.
    SessionHandle AddSecureSession(Transport::SecureSession::Type type, const ScopedNodeId & peer,
                                   CompressedFabricId compressedFabricId, NodeId localNodeId, uint32_t sessionId);
    // The session with this id, when it is still kept.
    Optional<SessionHandle> FindSessionById(uint32_t sessionId) const;
    size_t SessionCount() const { return mSessions.size(); }

private:
    void Release(const std::shared_ptr<Transport::SecureSession> & session);

    std::vector<std::shared_ptr<Transport::SecureSession>> mSessions;
};

} // namespace chip
