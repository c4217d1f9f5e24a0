// SessionHolder: follows one session. It empties itself when the session is
// released (evicted, or its fabric removed), so holding one never keeps a
// dead session in use. Matter thread only.
#pragma once

#include <lib/core/Optional.h>
#include <transport/SessionHandle.h>

#include <memory>

namespace chip {

class SessionHolder
{
public:
    SessionHolder() = default;
    explicit SessionHolder(const SessionHandle & handle) { Grab(handle); }
    SessionHolder(const SessionHolder & other);
    SessionHolder & operator=(const SessionHolder & other);
    SessionHolder(SessionHolder && other);
    SessionHolder & operator=(SessionHolder && other);
    virtual ~SessionHolder();

    // Holds `handle`'s session, letting go of any other; false (and empty) for
    // a session that was already released.
    bool Grab(const SessionHandle & handle);
    void Release();

    bool Contains(const SessionHandle & handle) const { return mSession != nullptr && mSession == handle.mSession; }
    explicit operator bool() const { return mSession != nullptr; }
    Optional<SessionHandle> Get() const;
    Transport::Session * operator->() const { return mSession.get(); }

protected:
    // The held session was released; the holder is already empty when this runs.
    virtual void OnSessionReleased() {}

private:
    friend class Transport::Session;
    void Released();

    std::shared_ptr<Transport::Session> mSession;
};

} // namespace chip
