/*
 * Holds the process-wide pointer to the interaction transport and sorts received payloads into
 * names and errors.
 */
#include <transport/InteractionTransport.h>

#include <app/MessageDef/StatusIB.h>

#include <atomic>

namespace chip {
namespace Transport {
namespace {

// Atomic so that one thread can set the pointer while another reads it. It does not own the
// transport, which must outlive its users.
std::atomic<InteractionTransport *> gTransport{ nullptr };

template <class... Ts>
struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace

void SetInteractionTransport(InteractionTransport * transport)
{
    gTransport.store(transport);
}

InteractionTransport * GetInteractionTransport()
{
    return gTransport.load();
}

const char * PayloadKindName(const Payload & payload)
{
    // There is no catch-all, so a new Payload alternative will not compile until it gets a name
    // here.
    return std::visit(Overloaded{
                          [](const CaseSigma1 &) { return "case-sigma1"; },
                          [](const CaseSigmaResult &) { return "case-result"; },
                          [](const ReadRequestMessage &) { return "read"; },
                          [](const SubscribeRequestMessage &) { return "subscribe"; },
                          [](const SubscribeResponseMessage &) { return "subscribe-response"; },
                          [](const ReportDataMessage &) { return "report"; },
                          [](const StatusResponseMessage &) { return "status"; },
                          [](const InvokeRequestMessage &) { return "invoke"; },
                          [](const InvokeResponseMessage &) { return "invoke-response"; },
                          [](const WriteRequestMessage &) { return "write"; },
                          [](const WriteResponseMessage &) { return "write-response"; },
                          [](const ExchangeErrorMessage &) { return "exchange-error"; },
                      },
                      payload);
}

// Gives an error in every case, since the caller expected another kind of payload. A success
// status therefore becomes CHIP_ERROR_INVALID_MESSAGE_TYPE.
CHIP_ERROR ErrorForUnexpectedReply(const Payload & payload)
{
    if (auto * status = std::get_if<StatusResponseMessage>(&payload))
    {
        app::StatusIB statusIB(status->status);
        return statusIB.IsSuccess() ? CHIP_ERROR_INVALID_MESSAGE_TYPE : statusIB.ToChipError();
    }
    // An exchange error that carries CHIP_NO_ERROR is turned into CHIP_ERROR_INTERNAL, so failure
    // never looks like success.
    if (auto * failure = std::get_if<ExchangeErrorMessage>(&payload))
        return failure->error == CHIP_NO_ERROR ? CHIP_ERROR_INTERNAL : failure->error;
    return CHIP_ERROR_INVALID_MESSAGE_TYPE;
}

} // namespace Transport
} // namespace chip
