// The boundary between the stand-in and the devices it talks to.
//
// The stand-in reaches devices only through an InteractionTransport: it hands
// the transport requests (session set-up, reads, subscriptions, invokes,
// writes) as Messages and receives the devices' responses and reports back
// through its MessageReceiver. Messages are plain data (ids, flags, TLV bytes),
// so a transport may carry them in-process or over the network.
//
// Threading: SendToDevice is called on the Matter thread. A transport delivers
// every message for the controller on the Matter thread, never from inside
// SendToDevice. SetControllerReceiver is called on the Matter thread, or while
// the event loop does not run.
#pragma once

#include <app/AttributePathParams.h>
#include <app/ConcreteAttributePath.h>
#include <app/ConcreteCommandPath.h>
#include <app/DataVersionFilter.h>
#include <app/EventHeader.h>
#include <app/EventPathParams.h>
#include <app/MessageDef/StatusIB.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>

#include <cstdint>
#include <variant>
#include <vector>

namespace chip {
namespace Transport {

using Bytes = std::vector<uint8_t>;

// Session set-up (CASE). The controller names its fabric and itself; the device
// answers with the outcome and, on success, its end of the new session.
struct CaseSigma1
{
    NodeId initiatorNodeId      = kUndefinedNodeId;
    FabricId fabricId           = kUndefinedFabricId;
    uint32_t initiatorSessionId = 0; // the id later messages on the new session carry
};

enum class CaseStatus : uint8_t
{
    kSuccess,
    kBusy,               // the device is busy; it asks to be tried again after busyDelayMs
    kNoSharedTrustRoots, // the device has no fabric with this root and node id
    kInvalidParameter,
};

struct CaseSigmaResult
{
    CaseStatus status     = CaseStatus::kSuccess;
    uint32_t busyDelayMs  = 0;
};

struct ReadRequestMessage
{
    std::vector<app::AttributePathParams> attributePaths;
    std::vector<app::EventPathParams> eventPaths;
    std::vector<app::DataVersionFilter> dataVersionFilters;
    Optional<EventNumber> eventNumberMin;
    bool fabricFiltered = true;
};

struct SubscribeRequestMessage : ReadRequestMessage
{
    uint16_t minIntervalFloorSeconds   = 0;
    uint16_t maxIntervalCeilingSeconds = 0;
    bool keepSubscriptions             = false;
};

struct SubscribeResponseMessage
{
    SubscriptionId subscriptionId = 0;
    uint16_t maxIntervalSeconds   = 0;
};

// One attribute report: a status (for a path the device could not serve) or
// data, the value as one anonymous TLV element.
struct AttributeReportIB
{
    app::ConcreteDataAttributePath path;
    bool hasStatus = false;
    app::StatusIB status;
    Bytes data;
};

struct EventReportIB
{
    app::EventHeader header;
    bool hasStatus = false;
    app::StatusIB status;
    Bytes data; // the event's fields, one anonymous TLV structure
};

struct ReportDataMessage
{
    Optional<SubscriptionId> subscriptionId;
    std::vector<AttributeReportIB> attributeReports;
    std::vector<EventReportIB> eventReports;
    bool moreChunkedMessages = false;
    bool suppressResponse    = false;
};

// A status for the interaction as a whole (and the acknowledgement of a report).
struct StatusResponseMessage
{
    Protocols::InteractionModel::Status status = Protocols::InteractionModel::Status::Success;
};

struct CommandDataIB
{
    app::ConcreteCommandPath path;
    Bytes fields; // one anonymous TLV structure
};

// A timed invoke carries its timed-request time-out; the device treats it as
// the Timed Request and the Invoke Request that follows it.
struct InvokeRequestMessage
{
    Optional<uint16_t> timedRequestTimeoutMs;
    bool suppressResponse = false;
    std::vector<CommandDataIB> invokeRequests;
};

struct InvokeResponseIB
{
    app::ConcreteCommandPath path; // the response command's path when hasData
    bool hasData = false;
    Bytes data; // the response command's fields, one anonymous TLV structure
    app::StatusIB status;
};

struct InvokeResponseMessage
{
    std::vector<InvokeResponseIB> invokeResponses;
};

struct AttributeDataIB
{
    app::ConcreteDataAttributePath path;
    Bytes data; // the value, one anonymous TLV element
};

struct WriteRequestMessage
{
    Optional<uint16_t> timedRequestTimeoutMs;
    std::vector<AttributeDataIB> writeRequests;
};

struct AttributeStatusIB
{
    app::ConcreteAttributePath path;
    app::StatusIB status;
};

struct WriteResponseMessage
{
    std::vector<AttributeStatusIB> writeResponses;
};

// The exchange failed below the interaction model (for example the link broke).
struct ExchangeErrorMessage
{
    CHIP_ERROR error = CHIP_NO_ERROR;
};

using Payload = std::variant<CaseSigma1, CaseSigmaResult, ReadRequestMessage, SubscribeRequestMessage, SubscribeResponseMessage,
                             ReportDataMessage, StatusResponseMessage, InvokeRequestMessage, InvokeResponseMessage,
                             WriteRequestMessage, WriteResponseMessage, ExchangeErrorMessage>;

// Short name of a payload's kind ("read", "subscribe", ...), for logs.
const char * PayloadKindName(const Payload & payload);

// What an interaction ends with when a reply is not the response it waits
// for: a StatusResponse's status, the exchange's failure, or
// CHIP_ERROR_INVALID_MESSAGE_TYPE (also for a StatusResponse of Success).
CHIP_ERROR ErrorForUnexpectedReply(const Payload & payload);

struct Message
{
    // The device end: the destination of a request, the source of a reply.
    CompressedFabricId compressedFabricId = 0;
    NodeId deviceNodeId                   = kUndefinedNodeId;
    // The controller end.
    NodeId controllerNodeId = kUndefinedNodeId;
    // The CASE session the message travels on; 0 during session set-up.
    uint32_t sessionId = 0;
    // Pairs a request with its replies. An exchange is named by its id and by
    // which end opened it: reports of a subscription travel on exchanges that
    // the device opens.
    uint32_t exchangeId        = 0;
    bool openedByController    = true;
    Payload payload;
};

class MessageReceiver
{
public:
    virtual ~MessageReceiver() = default;
    virtual void OnMessageReceived(Message && message) = 0;
};

class InteractionTransport
{
public:
    virtual ~InteractionTransport() = default;

    // Sends a message to the device it names. An error means it could not be
    // sent at all; no reply will come for it.
    virtual CHIP_ERROR SendToDevice(Message && message) = 0;

    void SetControllerReceiver(MessageReceiver * receiver) { mReceiver = receiver; }
    MessageReceiver * GetControllerReceiver() const { return mReceiver; }

private:
    MessageReceiver * mReceiver = nullptr;
};

// The transport the controller stack uses; a device network registers itself.
void SetInteractionTransport(InteractionTransport * transport);
InteractionTransport * GetInteractionTransport();

} // namespace Transport
} // namespace chip
