/*
 * Keeps the secure sessions in the order they were added, finds them by peer or by id, and retires
 * them. The expiry methods and AddSecureSession all end a session through Release, which takes it
 * off the list before telling its holders. Loops that may release sessions walk a copy, because
 * Release erases from the list itself.
 */
#include <transport/SessionManager.h>

#include <algorithm>

namespace chip {

using Transport::SecureSession;

SessionManager::~SessionManager()
{
    ExpireAllSecureSessions();
}

Optional<SessionHandle> SessionManager::FindSecureSessionForNode(ScopedNodeId peer, const Optional<SecureSession::Type> & type,
                                                                 TransportPayloadCapability)
{
    // Newest first: when a peer has active sessions of two types and the caller names no type, the
    // one added last wins.
    for (auto it = mSessions.rbegin(); it != mSessions.rend(); ++it)
    {
        const auto & session = *it;
        if (session->GetPeer() != peer || !session->IsActiveSession())
            continue;
        if (type.HasValue() && session->GetSecureSessionType() != type.Value())
            continue;
        return MakeOptional<SessionHandle>(session);
    }
    return NullOptional;
}

CHIP_ERROR SessionManager::ForEachSessionHandle(void * context, bool (*callback)(void * context, SessionHandle & sessionHandle))
{
    VerifyOrReturnError(callback != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // A snapshot: the callback may release sessions.
    auto snapshot = mSessions;
    for (auto & session : snapshot)
    {
        // An earlier callback may have released a session that the copy still holds.
        if (session->IsReleased())
            continue;
        SessionHandle handle(session);
        // A false answer ends the walk early, and the method still reports success.
        if (!callback(context, handle))
            break;
    }
    return CHIP_NO_ERROR;
}

void SessionManager::ExpireAllSessions(const ScopedNodeId & peer)
{
    auto snapshot = mSessions;
    for (auto & session : snapshot)
        if (session->GetPeer() == peer)
            Release(session);
}

void SessionManager::ExpireAllSessionsForFabric(FabricIndex fabricIndex)
{
    auto snapshot = mSessions;
    for (auto & session : snapshot)
        if (session->GetFabricIndex() == fabricIndex)
            Release(session);
}

void SessionManager::ExpireAllSecureSessions()
{
    auto snapshot = mSessions;
    for (auto & session : snapshot)
        Release(session);
}

SessionHandle SessionManager::AddSecureSession(SecureSession::Type type, const ScopedNodeId & peer,
                                               CompressedFabricId compressedFabricId, NodeId localNodeId, uint32_t sessionId)
{
    // The new session replaces those with the same peer and type; one of another type to that peer
    // stays.
    auto snapshot = mSessions;
    for (auto & session : snapshot)
        if (session->GetPeer() == peer && session->GetSecureSessionType() == type)
            Release(session);
    auto session = std::make_shared<SecureSession>(type, peer, compressedFabricId, localNodeId, sessionId);
    mSessions.push_back(session);
    return SessionHandle(session);
}

Optional<SessionHandle> SessionManager::FindSessionById(uint32_t sessionId) const
{
    for (auto & session : mSessions)
        if (session->GetSessionId() == sessionId)
            return MakeOptional<SessionHandle>(session);
    return NullOptional;
}

void SessionManager::Release(const std::shared_ptr<SecureSession> & session)
{
    auto it = std::find(mSessions.begin(), mSessions.end(), session);
    // A session already off the list is left alone, so its holders are not notified again.
    if (it == mSessions.end())
        return;
    // This reference keeps the session alive past the erase, even if `session` refers to the
    // list's own element.
    std::shared_ptr<SecureSession> keep = *it;
    mSessions.erase(it);
    // Marked released before the holders hear of it, so a holder that checks the state or searches
    // the list no longer finds it live.
    keep->mState = SecureSession::State::kReleased;
    keep->NotifyHoldersReleased();
}

} // namespace chip
