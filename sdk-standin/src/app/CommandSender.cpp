/*
 * Sends one invoke request and reports its outcome through a callback object. SendCommandRequest()
 * starts an exchange with this object as its delegate; a reply, a time-out or a shutdown then ends
 * in Finish(), which reports OnDone once. mExchangeId is non-zero while an exchange is open, and
 * mSent and mDone make the object single-use. Before each callback, the token taken at
 * construction is used to check that the callback object is still alive.
 */
#include <app/CommandSender.h>

#include <variant>

namespace chip {
namespace app {

CommandSender::CommandSender(Callback * apCallback, Messaging::ExchangeManager * apExchangeMgr, bool aIsTimedRequest,
                             bool aSuppressResponse) :
    mpCallback(apCallback),
    mCallbackToken(apCallback != nullptr ? apCallback->LiveToken() : 0), mpExchangeMgr(apExchangeMgr), mTimedRequest(aIsTimedRequest)
{
    mRequest.suppressResponse = aSuppressResponse;
}

// Closes an open exchange so that no reply reaches a destroyed object. No callback is made from
// here, so destroying the sender early means no OnDone.
CommandSender::~CommandSender()
{
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    InteractionModelEngine::GetInstance()->RemoveClient(this);
}

CHIP_ERROR CommandSender::SendCommandRequest(const SessionHandle & session, Optional<System::Clock::Timeout> timeout)
{
    VerifyOrReturnError(!mSent, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mpCallback != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(mpExchangeMgr != nullptr && mpExchangeMgr->IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!mRequest.invokeRequests.empty(), CHIP_ERROR_INCORRECT_STATE);
    // A timed invoke needs its time-out, and only a timed invoke may have one.
    VerifyOrReturnError(mTimedRequest == mRequest.timedRequestTimeoutMs.HasValue(), CHIP_ERROR_INCORRECT_STATE);
    // A failed start returns before mSent is set, so the caller may try again. A missing timeout
    // is passed on as zero.
    ReturnErrorOnFailure(mpExchangeMgr->StartExchange(session, Transport::Payload(mRequest), this,
                                                      timeout.ValueOr(System::Clock::kZero), mExchangeId));
    mSent = true;
    InteractionModelEngine::GetInstance()->AddClient(this);
    return CHIP_NO_ERROR;
}

void CommandSender::VerifyCallback(const char * what) const
{
    if (!Testing::IsCallbackObjectLive(mpCallback, mCallbackToken))
        Testing::AbortOnDeadCallback("CommandSender", what);
}

void CommandSender::OnExchangeMessage(Transport::Message && message)
{
    mpExchangeMgr->CloseExchange(mExchangeId);
    // Cleared so that neither the destructor nor AbortForShutdown() closes the exchange again.
    mExchangeId = 0;
    if (auto * response = std::get_if<Transport::InvokeResponseMessage>(&message.payload))
    {
        for (auto & entry : response->invokeResponses)
        {
            if (entry.hasData)
            {
                TLV::TLVReader reader;
                reader.Init(entry.data.data(), entry.data.size());
                // Places the reader on the first element for the callback. Empty or malformed data
                // fails only this entry; the remaining entries are still delivered.
                if (reader.Next() != CHIP_NO_ERROR)
                {
                    VerifyCallback("OnError");
                    mpCallback->OnError(this, CHIP_ERROR_IM_MALFORMED_RESPONSE);
                    continue;
                }
                VerifyCallback("OnResponse");
                // The reader is a local variable, so the callback must not keep the pointer.
                mpCallback->OnResponse(this, entry.path, StatusIB(), &reader);
            }
            else if (entry.status.IsSuccess())
            {
                VerifyCallback("OnResponse");
                mpCallback->OnResponse(this, entry.path, entry.status, nullptr);
            }
            else
            {
                VerifyCallback("OnError");
                // A failed path is reported on its own, so OnError may come several times before
                // the single OnDone.
                mpCallback->OnError(this, entry.status.ToChipError());
            }
        }
        Finish(CHIP_NO_ERROR);
        return;
    }
    Finish(Transport::ErrorForUnexpectedReply(message.payload));
}

void CommandSender::OnExchangeTimeout()
{
    mExchangeId = 0;
    Finish(CHIP_ERROR_TIMEOUT);
}

void CommandSender::AbortForShutdown(CHIP_ERROR error)
{
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;
    Finish(error);
}

void CommandSender::Finish(CHIP_ERROR error)
{
    if (mDone)
        return;
    // Set before the callbacks, so a nested call to Finish() returns at once and OnDone is not
    // repeated.
    mDone = true;
    InteractionModelEngine::GetInstance()->RemoveClient(this);
    if (error != CHIP_NO_ERROR)
    {
        VerifyCallback("OnError");
        mpCallback->OnError(this, error);
    }
    VerifyCallback("OnDone");
    // Nothing touches the object after this call, here or in the callers above, so the callback
    // may delete it.
    mpCallback->OnDone(this);
}

} // namespace app
} // namespace chip
