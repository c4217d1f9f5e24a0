// SessionHandle: a reference to a live session, passed to the callbacks of
// session set-up and to the interaction-model clients. It keeps the session
// object alive, not the session itself: a released session stays readable
// through its handles but can no longer carry messages. Keep a SessionHolder
// to follow a session over time.
#pragma once

#include <transport/Session.h>

#include <memory>

namespace chip {

class SessionHandle
{
public:
    explicit SessionHandle(std::shared_ptr<Transport::Session> session) : mSession(std::move(session)) {}

    Transport::Session * operator->() const { return mSession.get(); }
    Transport::Session & Get() const { return *mSession; }

    bool operator==(const SessionHandle & other) const { return mSession == other.mSession; }
    bool operator!=(const SessionHandle & other) const { return mSession != other.mSession; }

private:
    friend class SessionHolder;
    std::shared_ptr<Transport::Session> mSession;
};

} // namespace chip
