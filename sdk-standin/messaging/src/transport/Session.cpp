/*
 * Links sessions and the holders that refer to them. A holder shares ownership of its session, and
 * the session keeps raw pointers back to its holders so that it can tell them when it is released.
 * Grab and Release keep both directions in step; NotifyHoldersReleased unlinks from the session's
 * side.
 */
#include <transport/Session.h>
#include <transport/SessionHolder.h>

#include <algorithm>

namespace chip {
namespace Transport {

SecureSession * Session::AsSecureSession()
{
    return IsSecureSession() ? static_cast<SecureSession *>(this) : nullptr;
}

const SecureSession * Session::AsSecureSession() const
{
    return IsSecureSession() ? static_cast<const SecureSession *>(this) : nullptr;
}

void Session::AddHolder(SessionHolder & holder)
{
    mHolders.push_back(&holder);
}

void Session::RemoveHolder(SessionHolder & holder)
{
    auto it = std::find(mHolders.begin(), mHolders.end(), &holder);
    if (it != mHolders.end())
        mHolders.erase(it);
}

void Session::NotifyHoldersReleased()
{
    // Keep the session object alive while its holders let go of it.
    auto self = shared_from_this();
    // A holder's reaction may grab or release other holders of this session;
    // take them one at a time from the front.
    while (!mHolders.empty())
    {
        SessionHolder * holder = mHolders.front();
        // The entry is removed before the call, since the holder's reaction may change mHolders.
        mHolders.erase(mHolders.begin());
        holder->Released();
    }
}

} // namespace Transport

SessionHolder::SessionHolder(const SessionHolder & other)
{
    if (other.mSession)
        Grab(SessionHandle(other.mSession));
}

SessionHolder & SessionHolder::operator=(const SessionHolder & other)
{
    if (this != &other)
    {
        if (other.mSession)
            Grab(SessionHandle(other.mSession));
        else
            Release();
    }
    return *this;
}

// The session stores the holder's address, so a move registers the new holder and unregisters the
// old one.
SessionHolder::SessionHolder(SessionHolder && other)
{
    if (other.mSession)
        Grab(SessionHandle(other.mSession));
    other.Release();
}

SessionHolder & SessionHolder::operator=(SessionHolder && other)
{
    if (this != &other)
    {
        if (other.mSession)
            Grab(SessionHandle(other.mSession));
        else
            Release();
        other.Release();
    }
    return *this;
}

SessionHolder::~SessionHolder()
{
    Release();
}

bool SessionHolder::Grab(const SessionHandle & handle)
{
    // This copy keeps the session alive through Release, even when this holder grabs the session
    // it already has.
    std::shared_ptr<Transport::Session> session = handle.mSession;
    Release();
    auto * secure = session->AsSecureSession();
    // A refused grab leaves the holder empty, as the previous session is already gone.
    if (secure != nullptr && secure->IsReleased())
        return false;
    mSession = std::move(session);
    mSession->AddHolder(*this);
    return true;
}

void SessionHolder::Release()
{
    if (!mSession)
        return;
    mSession->RemoveHolder(*this);
    mSession.reset();
}

Optional<SessionHandle> SessionHolder::Get() const
{
    if (!mSession)
        return NullOptional;
    return MakeOptional<SessionHandle>(mSession);
}

void SessionHolder::Released()
{
    // The session has already unlisted this holder, so only the reference is dropped, before the
    // callback, which then sees an empty holder.
    mSession.reset();
    OnSessionReleased();
}

} // namespace chip
