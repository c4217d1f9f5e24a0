/*
 * Keeps one process-wide pointer to the transport in use and gives each kind of payload a short
 * text name. The pointer is atomic, so it may be set and read from different threads, but it is
 * not owned here: whoever sets it must keep the object alive while others may use it. Readers get
 * null until one has been set.
 */
#include <transport/InteractionTransport.h>

#include <atomic>

namespace chip {
namespace Transport {
namespace {

std::atomic<InteractionTransport *> gTransport{ nullptr };

// Joins several lambdas into one visitor by inheriting the call operator of each.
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

// Returns string literals, so the result needs no freeing. A new Payload alternative needs its own
// lambda here, or std::visit will not compile.
const char * PayloadKindName(const Payload & payload)
{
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

} // namespace Transport
} // namespace chip
