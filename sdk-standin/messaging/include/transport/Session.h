// Sessions as the session manager keeps them. The stand-in has secure
// sessions only: CASE sessions with operational peers (and PASE, for
// commissioning). A session is active until it is marked defunct (its peer
// stopped answering) or released (evicted, or its fabric removed); holders of
// a released session are told and let go of it.
#pragma once

#include <lib/core/DataModelTypes.h>
#include <lib/core/ScopedNodeId.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace chip {

class SessionHolder;
class SessionManager;

namespace Transport {

class SecureSession;

class Session : public std::enable_shared_from_this<Session>
{
public:
    enum class SessionType : uint8_t
    {
        kUndefined,
        kUnauthenticated,
        kSecure,
        kGroupIncoming,
        kGroupOutgoing,
    };

    virtual ~Session() = default;

    virtual SessionType GetSessionType() const = 0;
    virtual ScopedNodeId GetPeer() const          = 0;
    virtual FabricIndex GetFabricIndex() const    = 0;
    virtual bool IsActiveSession() const          = 0;

    bool IsSecureSession() const { return GetSessionType() == SessionType::kSecure; }
    SecureSession * AsSecureSession();
    const SecureSession * AsSecureSession() const;

protected:
    friend class ::chip::SessionHolder;
    friend class ::chip::SessionManager;
    void AddHolder(SessionHolder & holder);
    void RemoveHolder(SessionHolder & holder);
    // Tells every holder that the session is gone; they release it.
    void NotifyHoldersReleased();

    std::vector<SessionHolder *> mHolders;
};

class SecureSession : public Session
{
public:
    enum class Type : uint8_t
    {
        kPASE = 1,
        kCASE = 2,
    };
    enum class State : uint8_t
    {
        kActive,
        kDefunct,  // the peer stopped answering; a new session is set up before the next use
        kReleased, // gone from the session manager
    };

    SecureSession(Type type, const ScopedNodeId & peer, CompressedFabricId compressedFabricId, NodeId localNodeId,
                  uint32_t sessionId) :
        mType(type),
        mPeer(peer), mCompressedFabricId(compressedFabricId), mLocalNodeId(localNodeId), mSessionId(sessionId)
    {}

    SessionType GetSessionType() const override { return SessionType::kSecure; }
    ScopedNodeId GetPeer() const override { return mPeer; }
    FabricIndex GetFabricIndex() const override { return mPeer.GetFabricIndex(); }
    bool IsActiveSession() const override { return mState == State::kActive; }

    Type GetSecureSessionType() const { return mType; }
    bool IsCASESession() const { return mType == Type::kCASE; }
    bool IsPASESession() const { return mType == Type::kPASE; }
    NodeId GetPeerNodeId() const { return mPeer.GetNodeId(); }
    NodeId GetLocalNodeId() const { return mLocalNodeId; }
    CompressedFabricId GetCompressedFabricId() const { return mCompressedFabricId; }
    uint32_t GetSessionId() const { return mSessionId; }
    State GetState() const { return mState; }
    bool IsDefunct() const { return mState == State::kDefunct; }
    bool IsReleased() const { return mState == State::kReleased; }

    // The peer stopped answering on this session.
    void MarkAsDefunct()
    {
        if (mState == State::kActive)
            mState = State::kDefunct;
    }

private:
    friend class ::chip::SessionManager;

    Type mType;
    ScopedNodeId mPeer;
    CompressedFabricId mCompressedFabricId;
    NodeId mLocalNodeId;
    uint32_t mSessionId;
    State mState = State::kActive;
};

} // namespace Transport
} // namespace chip
