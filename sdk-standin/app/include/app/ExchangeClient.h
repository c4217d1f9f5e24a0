// chip::app::ExchangeClient: the exchange side that CommandSender and
// WriteClient share: one request on one exchange, registered with the
// interaction-model engine while it is out, and ended exactly once by the
// answer, the exchange's time-out or an abort for shutdown. Ending it calls
// the owner's error notice (for a failure) and then its done notice; the done
// notice may delete the client. Matter thread only.
#pragma once

#include <app/InteractionModelEngine.h>
#include <lib/core/CHIPError.h>
#include <messaging/ExchangeMgr.h>
#include <testing/LiveObjects.h>
#include <transport/InteractionTransport.h>
#include <transport/SessionHandle.h>

#include <cstdint>

namespace chip {
namespace app {

class ExchangeClient : public Messaging::ExchangeDelegate, public EngineClient
{
public:
    ExchangeClient(const ExchangeClient &)             = delete;
    ExchangeClient & operator=(const ExchangeClient &) = delete;

    // Messaging::ExchangeDelegate
    void OnExchangeTimeout() override;
    // EngineClient
    void AbortForShutdown(CHIP_ERROR error) override;

protected:
    // `who` names the client in the abort for a destroyed callback object;
    // `callback` with its `token` is the owner's callback object.
    ExchangeClient(Messaging::ExchangeManager * exchangeMgr, const char * who, const void * callback,
                   Testing::CallbackToken token);
    ~ExchangeClient() override;

    bool Sent() const { return mSent; }
    bool HasExchangeManager() const { return mpExchangeMgr != nullptr && mpExchangeMgr->IsInitialized(); }
    // Sends `payload` on a new exchange; an error means nothing was sent.
    CHIP_ERROR StartRequest(const SessionHandle & session, Transport::Payload && payload, System::Clock::Timeout timeout);
    // The answer arrived: the exchange is closed before the owner reads it.
    void CloseExchangeForAnswer();
    // Aborts the process when the owner's callback object was destroyed.
    void VerifyCallback(const char * what) const;
    // Ends the interaction once; later calls do nothing.
    void Finish(CHIP_ERROR error);

    virtual void NotifyError(CHIP_ERROR error) = 0;
    virtual void NotifyDone()                  = 0;

private:
    void CloseExchange();

    Messaging::ExchangeManager * mpExchangeMgr;
    const char * mWho;
    const void * mpCallbackObject;
    Testing::CallbackToken mCallbackToken;
    bool mSent           = false;
    bool mDone           = false;
    uint32_t mExchangeId = 0;
};

} // namespace app
} // namespace chip
