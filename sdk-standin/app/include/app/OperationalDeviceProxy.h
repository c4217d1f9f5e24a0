// OperationalDeviceProxy: a connected device, as the session set-up hands it
// over: its exchange manager and its CASE session.
#pragma once

#include <lib/core/Optional.h>
#include <transport/SessionHolder.h>

namespace chip {

namespace Messaging {
class ExchangeManager;
}

class OperationalDeviceProxy
{
public:
    OperationalDeviceProxy() = default;
    OperationalDeviceProxy(Messaging::ExchangeManager * exchangeMgr, const SessionHandle & session) :
        mExchangeMgr(exchangeMgr), mSecureSession(session)
    {}

    Messaging::ExchangeManager * GetExchangeManager() const { return mExchangeMgr; }
    Optional<SessionHandle> GetSecureSession() const { return mSecureSession.Get(); }
    NodeId GetDeviceId() const { return mSecureSession ? mSecureSession->GetPeer().GetNodeId() : kUndefinedNodeId; }
    bool ConnectionReady() const { return mExchangeMgr != nullptr && static_cast<bool>(mSecureSession); }

private:
    Messaging::ExchangeManager * mExchangeMgr = nullptr;
    SessionHolder mSecureSession;
};

} // namespace chip
