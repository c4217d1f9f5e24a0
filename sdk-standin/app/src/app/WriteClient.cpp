/*
 * Collects attribute writes into one request, sends it once and passes the device's answer to the
 * callback. PutPreencodedAttribute fills mRequest, SendWriteRequest hands it to StartRequest, and
 * OnExchangeMessage reports each entry before finishing. Adding entries or sending again is
 * refused once Sent() is true.
 */
#include <app/WriteClient.h>

#include <variant>

namespace chip {
namespace app {

// A null callback is accepted here with token 0, but SendWriteRequest later refuses to send
// without one.
WriteClient::WriteClient(Messaging::ExchangeManager * apExchangeMgr, Callback * apCallback,
                         const Optional<uint16_t> & aTimedWriteTimeoutMs, bool aSuppressResponse) :
    ExchangeClient(apExchangeMgr, "WriteClient", apCallback, apCallback != nullptr ? apCallback->LiveToken() : 0),
    mpCallback(apCallback), mSuppressResponse(aSuppressResponse)
{
    mRequest.timedRequestTimeoutMs = aTimedWriteTimeoutMs;
}

WriteClient::~WriteClient() = default;

CHIP_ERROR WriteClient::CheckPath(const AttributePathParams & path) const
{
    VerifyOrReturnError(!Sent(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!path.IsWildcardPath(), CHIP_ERROR_INVALID_ARGUMENT);
    return CHIP_NO_ERROR;
}

CHIP_ERROR WriteClient::PutPreencodedAttribute(const ConcreteDataAttributePath & attributePath, const TLV::TLVReader & data)
{
    VerifyOrReturnError(!Sent(), CHIP_ERROR_INCORRECT_STATE);
    Transport::AttributeDataIB entry;
    entry.path = attributePath;
    // The entry joins the request only after its data was copied, so a failed copy leaves the
    // earlier entries unchanged.
    ReturnErrorOnFailure(DataModel::CopyElementToBytes(data, entry.data));
    mRequest.writeRequests.push_back(std::move(entry));
    return CHIP_NO_ERROR;
}

CHIP_ERROR WriteClient::SendWriteRequest(const SessionHandle & session, System::Clock::Timeout timeout)
{
    VerifyOrReturnError(!Sent(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mpCallback != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(HasExchangeManager(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!mRequest.writeRequests.empty(), CHIP_ERROR_INVALID_ARGUMENT);
    return StartRequest(session, Transport::Payload(mRequest), timeout);
}

void WriteClient::OnExchangeMessage(Transport::Message && message)
{
    CloseExchangeForAnswer();
    if (auto * response = std::get_if<Transport::WriteResponseMessage>(&message.payload))
    {
        // Statuses of single attributes reach the caller only through OnResponse. Finish still
        // gets CHIP_NO_ERROR when some of them are failures, because the exchange itself worked.
        for (auto & entry : response->writeResponses)
        {
            VerifyCallback("OnResponse");
            ConcreteDataAttributePath path(entry.path.mEndpointId, entry.path.mClusterId, entry.path.mAttributeId);
            mpCallback->OnResponse(this, path, entry.status);
        }
        Finish(CHIP_NO_ERROR);
        return;
    }
    Finish(Transport::ErrorForUnexpectedReply(message.payload));
}

} // namespace app
} // namespace chip
