/*
 * Shared base for clients that send one request: it opens the exchange, registers with the
 * InteractionModelEngine so that a shutdown can end it, and reports the end. Answers, time-outs
 * and shutdown all lead to Finish().
 */
#include <app/ExchangeClient.h>

namespace chip {
namespace app {

ExchangeClient::ExchangeClient(Messaging::ExchangeManager * exchangeMgr, const char * who, const void * callback,
                               Testing::CallbackToken token) :
    mpExchangeMgr(exchangeMgr),
    mWho(who), mpCallbackObject(callback), mCallbackToken(token)
{}

// Deleting a client in mid-request closes its exchange and takes it off the engine's list, without
// any notification.
ExchangeClient::~ExchangeClient()
{
    CloseExchange();
    InteractionModelEngine::GetInstance()->RemoveClient(this);
}

CHIP_ERROR ExchangeClient::StartRequest(const SessionHandle & session, Transport::Payload && payload, System::Clock::Timeout timeout)
{
    ReturnErrorOnFailure(mpExchangeMgr->StartExchange(session, std::move(payload), this, timeout, mExchangeId));
    // Marked as sent and registered only once the exchange has started, so after a failed start
    // the request may be tried again.
    mSent = true;
    InteractionModelEngine::GetInstance()->AddClient(this);
    return CHIP_NO_ERROR;
}

void ExchangeClient::CloseExchange()
{
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;
}

void ExchangeClient::CloseExchangeForAnswer()
{
    mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;
}

void ExchangeClient::VerifyCallback(const char * what) const
{
    if (!Testing::IsCallbackObjectLive(mpCallbackObject, mCallbackToken))
        Testing::AbortOnDeadCallback(mWho, what);
}

void ExchangeClient::OnExchangeTimeout()
{
    mExchangeId = 0;
    Finish(CHIP_ERROR_TIMEOUT);
}

void ExchangeClient::AbortForShutdown(CHIP_ERROR error)
{
    CloseExchange();
    Finish(error);
}

void ExchangeClient::Finish(CHIP_ERROR error)
{
    // A second end is ignored, so NotifyDone() runs once at most.
    if (mDone)
        return;
    mDone = true;
    InteractionModelEngine::GetInstance()->RemoveClient(this);
    if (error != CHIP_NO_ERROR)
    {
        VerifyCallback("OnError");
        NotifyError(error);
    }
    // Checked again because NotifyError() may have destroyed the callback object. Nothing here
    // uses the client after NotifyDone(), which may delete it.
    VerifyCallback("OnDone");
    NotifyDone();
}

} // namespace app
} // namespace chip
