/*
 * Sends one invoke request and turns the reply into callbacks. SendCommandRequest() checks the
 * request and passes it to ExchangeClient; the reply arrives in OnExchangeMessage(), where each
 * entry becomes an OnResponse or an OnError, and Finish() then ends the exchange of calls with
 * OnDone.
 */
#include <app/CommandSender.h>

#include <variant>

namespace chip {
namespace app {

// The callback's token is recorded now so that later checks can tell whether the object still
// exists. A null callback gets token 0 and is refused when the request is sent.
CommandSender::CommandSender(Callback * apCallback, Messaging::ExchangeManager * apExchangeMgr, bool aIsTimedRequest,
                             bool aSuppressResponse) :
    ExchangeClient(apExchangeMgr, "CommandSender", apCallback, apCallback != nullptr ? apCallback->LiveToken() : 0),
    mpCallback(apCallback), mTimedRequest(aIsTimedRequest)
{
    mRequest.suppressResponse = aSuppressResponse;
}

CommandSender::~CommandSender() = default;

CHIP_ERROR CommandSender::SendCommandRequest(const SessionHandle & session, Optional<System::Clock::Timeout> timeout)
{
    VerifyOrReturnError(!Sent(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mpCallback != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(HasExchangeManager(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!mRequest.invokeRequests.empty(), CHIP_ERROR_INCORRECT_STATE);
    // A timed invoke needs its time-out, and only a timed invoke may have one.
    VerifyOrReturnError(mTimedRequest == mRequest.timedRequestTimeoutMs.HasValue(), CHIP_ERROR_INCORRECT_STATE);
    // A caller that gives no time-out passes kZero on to the exchange manager.
    return StartRequest(session, Transport::Payload(mRequest), timeout.ValueOr(System::Clock::kZero));
}

void CommandSender::OnExchangeMessage(Transport::Message && message)
{
    CloseExchangeForAnswer();
    if (auto * response = std::get_if<Transport::InvokeResponseMessage>(&message.payload))
    {
        for (auto & entry : response->invokeResponses)
        {
            if (entry.hasData)
            {
                TLV::TLVReader reader;
                reader.Init(entry.data.data(), entry.data.size());
                // Moves the reader onto the first element, where the callback expects it. An entry
                // that cannot be read is reported by itself, and the remaining entries are still
                // handled.
                if (reader.Next() != CHIP_NO_ERROR)
                {
                    VerifyCallback("OnError");
                    mpCallback->OnError(this, CHIP_ERROR_IM_MALFORMED_RESPONSE);
                    continue;
                }
                VerifyCallback("OnResponse");
                mpCallback->OnResponse(this, entry.path, StatusIB(), &reader);
            }
            else if (entry.status.IsSuccess())
            {
                // Success without data, so the callback gets a null reader.
                VerifyCallback("OnResponse");
                mpCallback->OnResponse(this, entry.path, entry.status, nullptr);
            }
            else
            {
                VerifyCallback("OnError");
                mpCallback->OnError(this, entry.status.ToChipError());
            }
        }
        // Errors of single entries were reported above, so the request as a whole ends without a
        // further OnError.
        Finish(CHIP_NO_ERROR);
        return;
    }
    Finish(Transport::ErrorForUnexpectedReply(message.payload));
}

} // namespace app
} // namespace chip
