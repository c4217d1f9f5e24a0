/*
 * Collects attribute values, sends them as one write request and reports a status for each path.
 * Values must be added before SendWriteRequest(), because afterwards mSent blocks both additions
 * and a second send. A reply, a time-out or a shutdown leads to Finish(), which takes the client
 * off the engine's list and calls OnDone once. mCallbackToken lets each callback be preceded by a
 * check that its receiver still exists.
 */
#include <app/WriteClient.h>

#include <variant>

namespace chip {
namespace app {

WriteClient::WriteClient(Messaging::ExchangeManager * apExchangeMgr, Callback * apCallback,
                         const Optional<uint16_t> & aTimedWriteTimeoutMs, bool aSuppressResponse) :
    mpExchangeMgr(apExchangeMgr),
    mpCallback(apCallback), mCallbackToken(apCallback != nullptr ? apCallback->LiveToken() : 0), mSuppressResponse(aSuppressResponse)
{
    mRequest.timedRequestTimeoutMs = aTimedWriteTimeoutMs;
}

// Ends a pending exchange without any callback, so an early destruction goes unreported.
WriteClient::~WriteClient()
{
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    InteractionModelEngine::GetInstance()->RemoveClient(this);
}

// Rejects wildcard paths, as each value must name one concrete attribute, and refuses changes once
// the request has been sent.
CHIP_ERROR WriteClient::CheckPath(const AttributePathParams & path) const
{
    VerifyOrReturnError(!mSent, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!path.IsWildcardPath(), CHIP_ERROR_INVALID_ARGUMENT);
    return CHIP_NO_ERROR;
}

CHIP_ERROR WriteClient::PutPreencodedAttribute(const ConcreteDataAttributePath & attributePath, const TLV::TLVReader & data)
{
    VerifyOrReturnError(!mSent, CHIP_ERROR_INCORRECT_STATE);
    Transport::AttributeDataIB entry;
    entry.path = attributePath;
    // The element is copied into the entry, which joins the request only if that succeeds, so a
    // failure leaves the request as it was.
    ReturnErrorOnFailure(DataModel::CopyElementToBytes(data, entry.data));
    mRequest.writeRequests.push_back(std::move(entry));
    return CHIP_NO_ERROR;
}

CHIP_ERROR WriteClient::SendWriteRequest(const SessionHandle & session, System::Clock::Timeout timeout)
{
    VerifyOrReturnError(!mSent, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mpCallback != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(mpExchangeMgr != nullptr && mpExchangeMgr->IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!mRequest.writeRequests.empty(), CHIP_ERROR_INVALID_ARGUMENT);
    // If this fails, mSent stays false and the collected values remain for another attempt.
    ReturnErrorOnFailure(mpExchangeMgr->StartExchange(session, Transport::Payload(mRequest), this, timeout, mExchangeId));
    mSent = true;
    InteractionModelEngine::GetInstance()->AddClient(this);
    return CHIP_NO_ERROR;
}

void WriteClient::VerifyCallback(const char * what) const
{
    if (!Testing::IsCallbackObjectLive(mpCallback, mCallbackToken))
        Testing::AbortOnDeadCallback("WriteClient", what);
}

void WriteClient::OnExchangeMessage(Transport::Message && message)
{
    mpExchangeMgr->CloseExchange(mExchangeId);
    // Zero marks the exchange as closed, which keeps later cleanup from closing it twice.
    mExchangeId = 0;
    if (auto * response = std::get_if<Transport::WriteResponseMessage>(&message.payload))
    {
        for (auto & entry : response->writeResponses)
        {
            VerifyCallback("OnResponse");
            ConcreteDataAttributePath path(entry.path.mEndpointId, entry.path.mClusterId, entry.path.mAttributeId);
            // Success and failure of a single attribute both arrive here as a status. OnError is
            // kept for failures of the whole request, unlike in CommandSender, where a failed
            // entry also raises it.
            mpCallback->OnResponse(this, path, entry.status);
        }
        Finish(CHIP_NO_ERROR);
        return;
    }
    // Any other payload is turned into an error, so OnError precedes OnDone.
    Finish(Transport::ErrorForUnexpectedReply(message.payload));
}

void WriteClient::OnExchangeTimeout()
{
    mExchangeId = 0;
    Finish(CHIP_ERROR_TIMEOUT);
}

// Ends a client that is still waiting: the exchange is closed first, then the callback receives
// the given error. A client that has already finished gets no further callback.
void WriteClient::AbortForShutdown(CHIP_ERROR error)
{
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;
    Finish(error);
}

void WriteClient::Finish(CHIP_ERROR error)
{
    if (mDone)
        return;
    // Set first, so that a callback leading back here cannot cause a second OnDone.
    mDone = true;
    InteractionModelEngine::GetInstance()->RemoveClient(this);
    if (error != CHIP_NO_ERROR)
    {
        VerifyCallback("OnError");
        mpCallback->OnError(this, error);
    }
    VerifyCallback("OnDone");
    // Must stay the last statement, since the callback may destroy this client.
    mpCallback->OnDone(this);
}

} // namespace app
} // namespace chip
