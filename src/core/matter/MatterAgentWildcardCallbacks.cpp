/*
 * Brings a node from connection to a live wildcard subscription, then keeps the agent's cached
 * data and device status in step with what that subscription reports. Control passes along a
 * chain: a setup record asks for a connection, hands its subscription callback to an interview
 * read, and the read's end sends the subscription; if the read cannot be sent, the subscription
 * goes out directly. Exactly one link owns the subscription callback at a time, so each handover
 * nulls the previous holder's pointer. The agent's maps of setups, interviews and subscriptions
 * are the shared state, and the first two are changed here under its wildcard subscriptions mutex.
 * Most of these objects free themselves at their last step, so nothing may touch members after
 * that point.
 */
#include "core/matter/MatterAgentWildcardCallbacks.h"

#include "core/matter/MatterCommissioner.h"
#include "core/matter/NetworkInterfacesJson.h"
#include "core/subscriptions/MatterSubscriptions.h"
#include "utils/LoggerFactory.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <app/InteractionModelEngine.h>
#include <app/ReadPrepareParams.h>
#include <lib/core/DataModelTypes.h>
#include <transport/TransportPayloadCapability.h>
#include <utility>

using matter::core::DeviceStatus;

namespace {

constexpr chip::ClusterId kGeneralDiagnostics     = chip::app::Clusters::GeneralDiagnostics::Id;
constexpr chip::AttributeId kNetworkInterfaces    = chip::app::Clusters::GeneralDiagnostics::Attributes::NetworkInterfaces::Id;
constexpr chip::ClusterId kDescriptor             = chip::app::Clusters::Descriptor::Id;
constexpr chip::AttributeId kPartsList            = chip::app::Clusters::Descriptor::Attributes::PartsList::Id;
constexpr chip::ClusterId kSwitch                 = chip::app::Clusters::Switch::Id;
// Compared with the raw integer of a termination cause, and used only to pick an extra log line;
// the resubscription decision is the same with or without it.
constexpr uint32_t kInvalidActionCode             = 0x580;

using NetworkInterfaceType = chip::app::Clusters::GeneralDiagnostics::Structs::NetworkInterface::DecodableType;

// One element of a NetworkInterfaces list as JSON; nothing when it does not decode.
std::optional<nlohmann::json> DecodeInterface(chip::TLV::TLVReader & reader, bool & decoded)
{
    NetworkInterfaceType value;
    // The flag separates two kinds of empty result: false means the TLV was malformed, true with
    // no value means the struct decoded but gave no JSON. The whole-list path warns only about the
    // first kind.
    decoded = value.Decode(reader) == CHIP_NO_ERROR;
    if (!decoded)
        return std::nullopt;
    return matter::core::NetworkInterfaceToJson(value);
}

} // namespace

// ---- WildcardSubscriptionCallback ----

WildcardSubscriptionCallback::WildcardSubscriptionCallback(MatterAgent * agent, uint64_t nodeId,
                                                           std::shared_ptr<matter::core::ReadAnswer<WildcardSetupOutcome>> outcome) :
    agent_(agent),
    nodeId_(nodeId), attrConfigs_(MatterSubscriptions::GetAllAttributeConfigs()), outcome_(std::move(outcome)),
    logger_(LoggerFactory::GetLogger("subscription"))
{}

WildcardSubscriptionCallback::~WildcardSubscriptionCallback()
{
    // An unregistration, a shutdown or a replacement ends a setup without an
    // answer of its own; silence would reach the waiter as a broken promise.
    outcome_->Set(WildcardSetupOutcome::kAbandoned);
}

// Lists can be spread over several chunks of one report, so they are gathered by the Collect
// methods and handed to the agent only here, once complete. An empty but valid interface list is
// handed over too.
void WildcardSubscriptionCallback::OnReportEnd()
{
    if (networkInterfacesCollecting_ && networkInterfacesValid_)
        agent_->UpdateNetworkInterfaces(nodeId_, pendingNetworkInterfaces_, true);
    // Clearing both flags makes a list item in a later report count only if that report first
    // carries a whole list; otherwise it would be appended to leftovers.
    networkInterfacesCollecting_ = false;
    networkInterfacesValid_      = false;
    pendingNetworkInterfaces_    = nullptr;
    // The map is moved out first, so the member is already empty while the agent reviews the
    // lists. A moved-from map has no guaranteed content, hence the explicit clear.
    auto partsLists = std::move(pendingPartsLists_);
    pendingPartsLists_.clear();
    // Endpoints whose list failed to decode are passed on as well, with an empty optional, which
    // the agent can tell apart from a list that decoded to no parts.
    for (const auto & [endpointId, parts] : partsLists)
        agent_->ReviewPartsList(nodeId_, endpointId, parts);
}

void WildcardSubscriptionCallback::OnEventData(const chip::app::EventHeader & header, chip::TLV::TLVReader * data,
                                               const chip::app::StatusIB * status)
{
    namespace Events = chip::app::Clusters::Switch::Events;
    // The status pointer may be null for an ordinary event, so only a present and failing status
    // counts as an error.
    if (status != nullptr && !status->IsSuccess())
    {
        logger_->error("Error reading event for node {}: {}", nodeId_, chip::ErrorStr(status->ToChipError()));
        return;
    }
    const auto & path = header.mPath;
    logger_->debug("Event received for node {}: endpoint={}, cluster=0x{:x}, event=0x{:x}", nodeId_, path.mEndpointId, path.mClusterId,
                   path.mEventId);
    // The subscription asks for events of every cluster, so events from other clusters do arrive;
    // they are logged above and go no further.
    if (path.mClusterId != kSwitch)
        return;
    if (data == nullptr)
    {
        logger_->error("Switch event with null TLV reader for node {} endpoint {} event 0x{:x}", nodeId_, path.mEndpointId, path.mEventId);
        return;
    }
    // Each event fills only the values it carries. A MultiPressComplete with previous position 1
    // and a total of 2 presses leaves previous = 1, presses = 2 and current empty; an InitialPress
    // fills current alone.
    std::optional<uint8_t> previous;
    std::optional<uint8_t> current;
    std::optional<uint8_t> presses;
    const char * kind = nullptr;
    CHIP_ERROR err    = CHIP_NO_ERROR;
    switch (path.mEventId)
    {
    case Events::InitialPress::Id: {
        Events::InitialPress::DecodableType e;
        kind = "InitialPress";
        if ((err = e.Decode(*data)) == CHIP_NO_ERROR)
            current = e.newPosition;
        break;
    }
    case Events::LongPress::Id: {
        Events::LongPress::DecodableType e;
        kind = "LongPress";
        if ((err = e.Decode(*data)) == CHIP_NO_ERROR)
            current = e.newPosition;
        break;
    }
    case Events::ShortRelease::Id: {
        Events::ShortRelease::DecodableType e;
        kind = "ShortRelease";
        if ((err = e.Decode(*data)) == CHIP_NO_ERROR)
            previous = e.previousPosition;
        break;
    }
    case Events::LongRelease::Id: {
        Events::LongRelease::DecodableType e;
        kind = "LongRelease";
        if ((err = e.Decode(*data)) == CHIP_NO_ERROR)
            previous = e.previousPosition;
        break;
    }
    case Events::MultiPressOngoing::Id: {
        Events::MultiPressOngoing::DecodableType e;
        kind = "MultiPressOngoing";
        if ((err = e.Decode(*data)) == CHIP_NO_ERROR)
        {
            current = e.newPosition;
            presses = e.currentNumberOfPressesCounted;
        }
        break;
    }
    case Events::MultiPressComplete::Id: {
        Events::MultiPressComplete::DecodableType e;
        kind = "MultiPressComplete";
        if ((err = e.Decode(*data)) == CHIP_NO_ERROR)
        {
            previous = e.previousPosition;
            presses  = e.totalNumberOfPressesCounted;
        }
        break;
    }
    default:
        logger_->debug("Unhandled Switch event id 0x{:x} for node {} endpoint {}", path.mEventId, nodeId_, path.mEndpointId);
        return;
    }
    // One check serves all cases above. The optionals are set only after a successful decode, and
    // kind is non-null here because the default case has already returned.
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("Failed to decode {} for node {}: {}", kind, nodeId_, chip::ErrorStr(err));
        return;
    }
    // Events that come before endpoint discovery are dropped, not held back, so they are not
    // replayed when discovery finishes.
    if (!agent_->IsNodeEndpointDiscovered(nodeId_))
    {
        logger_->debug("Switch event for node {} dropped: endpoints not yet discovered", nodeId_);
        return;
    }
    agent_->QueueSwitchEvent(nodeId_, path.mEndpointId, kind, previous, current, presses);
}

void WildcardSubscriptionCallback::OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                                                   const chip::app::StatusIB & status)
{
    if (!status.IsSuccess())
    {
        logger_->error("Error reading attribute for node {}: {}", nodeId_, chip::ErrorStr(status.ToChipError()));
        return;
    }
    logger_->debug("Attribute update for node {}: endpoint={}, cluster=0x{:x}, attribute=0x{:x}", nodeId_, path.mEndpointId,
                   path.mClusterId, path.mAttributeId);
    // Taken out before the table lookup because this list may arrive as a whole followed by single
    // items, and must be assembled before the cache sees it.
    if (path.mClusterId == kGeneralDiagnostics && path.mAttributeId == kNetworkInterfaces)
    {
        CollectNetworkInterfaces(path, data);
        return;
    }
    const AttributeConfig * row = MatterSubscriptions::FindAttributeConfig(attrConfigs_, path.mClusterId, path.mAttributeId);
    if (row == nullptr)
    {
        // PartsList is collected only while the configuration table has no row for it; with a row
        // it would take the ordinary decode path below instead.
        if (path.mClusterId == kDescriptor && path.mAttributeId == kPartsList)
            CollectPartsList(path, data);
        else
            logger_->debug("No matching config for cluster=0x{:x}, attribute=0x{:x} - skipping", path.mClusterId, path.mAttributeId);
        return;
    }
    if (data == nullptr)
        return;
    const DecodedAttribute decoded = MatterSubscriptions::DecodeAttributeValue(*row, *data);
    // A false result ends the handling here, so neither the identify report nor the status event
    // follows an update the agent did not take up.
    if (!agent_->UpdateRegistrationData(nodeId_, path.mEndpointId, *row, decoded))
        return;
    if (const auto identifySeconds = MatterSubscriptions::IdentifyTimeSeconds(*row, decoded))
        agent_->RecordIdentifyReport(nodeId_, *identifySeconds);
    // The cache is updated whatever the discovery state, but a status event is queued only for
    // attributes flagged for it and only once the endpoints are known.
    if (row->triggersStatusEvent && agent_->IsNodeEndpointDiscovered(nodeId_))
        agent_->QueueStatusEvent(nodeId_, false);
}

void WildcardSubscriptionCallback::CollectPartsList(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data)
{
    // Indexing creates an empty optional for an endpoint not yet seen in this report. A list item
    // with no whole list before it therefore finds no vector and is ignored, and the endpoint
    // stays undecided.
    auto & parts = pendingPartsLists_[path.mEndpointId];
    // Anything but an item operation starts the list afresh, even after an earlier failure. A
    // whole list of [1, 2] followed by an item 3 ends as [1, 2, 3].
    if (!path.IsListItemOperation())
        parts = std::vector<uint16_t>();
    else if (!parts)
        return; // an earlier chunk failed: the list stays undecided
    if (data == nullptr)
    {
        parts.reset();
        return;
    }
    // Works on a copy of the reader, so entering the array does not move the caller's position.
    chip::TLV::TLVReader reader(*data);
    uint16_t endpoint = 0;
    // For an item operation the reader stands on the single element itself, so there is no
    // container to enter.
    if (path.IsListItemOperation())
    {
        if (reader.Get(endpoint) == CHIP_NO_ERROR)
            parts->push_back(endpoint);
        else
            parts.reset();
        return;
    }
    chip::TLV::TLVType outer;
    if (reader.GetType() != chip::TLV::kTLVType_Array || reader.EnterContainer(outer) != CHIP_NO_ERROR)
    {
        parts.reset();
        return;
    }
    CHIP_ERROR err = CHIP_NO_ERROR;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (reader.Get(endpoint) != CHIP_NO_ERROR)
        {
            parts.reset();
            return;
        }
        parts->push_back(endpoint);
    }
    // Reaching the end of the container is the normal way out of the loop. Any other error means
    // the array was cut short, and a partial list is discarded so that missing endpoints are not
    // mistaken for removed ones.
    if (err != CHIP_ERROR_END_OF_TLV || reader.ExitContainer(outer) != CHIP_NO_ERROR)
        parts.reset();
}

void WildcardSubscriptionCallback::CollectNetworkInterfaces(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data)
{
    if (data == nullptr)
        return;
    if (!path.IsListItemOperation())
    {
        // The list counts as invalid until the whole array has been read. Each early return below
        // thus leaves it invalid, which makes later items in the report ignored and keeps
        // OnReportEnd from publishing a partial list.
        networkInterfacesCollecting_ = true;
        networkInterfacesValid_      = false;
        pendingNetworkInterfaces_    = nlohmann::json::array();
        chip::TLV::TLVReader reader(*data);
        chip::TLV::TLVType outer;
        if (reader.GetType() != chip::TLV::kTLVType_Array || reader.EnterContainer(outer) != CHIP_NO_ERROR)
        {
            logger_->warn("NetworkInterfaces report for node {} could not be decoded", nodeId_);
            return;
        }
        CHIP_ERROR err = CHIP_NO_ERROR;
        while ((err = reader.Next()) == CHIP_NO_ERROR)
        {
            bool decoded = false;
            auto element = DecodeInterface(reader, decoded);
            if (!decoded)
            {
                logger_->warn("NetworkInterfaces report for node {} could not be decoded", nodeId_);
                return;
            }
            // The element decoded but has no JSON form. The list stays invalid and the agent keeps
            // what it had, without a warning.
            if (!element)
                return;
            pendingNetworkInterfaces_.push_back(std::move(*element));
        }
        if (err != CHIP_ERROR_END_OF_TLV || reader.ExitContainer(outer) != CHIP_NO_ERROR)
        {
            logger_->warn("NetworkInterfaces report for node {} could not be decoded", nodeId_);
            return;
        }
        networkInterfacesValid_ = true;
        return;
    }
    // Items extend only a list that was begun in this report and is still intact; one bad piece
    // rules out the rest.
    if (!networkInterfacesCollecting_ || !networkInterfacesValid_)
        return;
    chip::TLV::TLVReader reader(*data);
    bool decoded = false;
    auto element = DecodeInterface(reader, decoded);
    if (!decoded || !element)
    {
        logger_->warn("NetworkInterfaces list item for node {} could not be decoded", nodeId_);
        // A single bad item voids the whole list, including the elements already gathered, because
        // OnReportEnd publishes all or nothing.
        networkInterfacesValid_ = false;
        return;
    }
    pendingNetworkInterfaces_.push_back(std::move(*element));
}

void WildcardSubscriptionCallback::OnSubscriptionEstablished(chip::SubscriptionId subscriptionId)
{
    chipSubscriptionId_         = subscriptionId;
    resubscriptionAttemptCount_ = 0;
    // An announcement noted before this success has served its purpose; left set, it would hurry
    // along an attempt after some later, unrelated loss.
    announcedDuringAttempt_     = false;
    logger_->info("Subscription established for node {} with SDK subscription ID: {}", nodeId_, subscriptionId);
    agent_->UpdateDeviceOnlineStatus(nodeId_, DeviceStatus::Online);
    agent_->ResetDeviceResubscriptionState(nodeId_);
    agent_->ResetSetupRetryBackoff(nodeId_);
    logger_->info("Device {} marked as ONLINE", nodeId_);
    // Runs again after every resubscription: only the first answer reaches the waiter.
    Answer(true);
}

CHIP_ERROR WildcardSubscriptionCallback::OnResubscriptionNeeded(chip::app::ReadClient * client, CHIP_ERROR terminationCause)
{
    // This counter serves the log and is passed to the agent, which keeps its own attempt state;
    // the checks below ask the agent, not this counter.
    const uint32_t attempt = ++resubscriptionAttemptCount_;
    agent_->UpdateDeviceResubscriptionAttempt(nodeId_, attempt, terminationCause);
    logger_->warn("Resubscription needed for node {} (attempt #{}): termination=0x{:x} ({})", nodeId_, attempt,
                  terminationCause.AsInteger(), chip::ErrorStr(terminationCause));
    const DeviceStatus status = agent_->GetDeviceStatus(nodeId_);
    // Makes the change to Unavailable happen once per outage. A device that was Online is marked
    // and its unreachable event emitted on the first attempt; on the second the status is already
    // Unavailable and the block is skipped.
    if (agent_->GetDeviceResubscriptionAttemptCount(nodeId_) != 0 && status != DeviceStatus::Unavailable &&
        status != DeviceStatus::Offline)
    {
        agent_->UpdateDeviceOnlineStatus(nodeId_, DeviceStatus::Unavailable);
        logger_->warn("Device {} marked as UNAVAILABLE (attempts: {})", nodeId_, agent_->GetDeviceResubscriptionAttemptCount(nodeId_));
        agent_->EmitNodeUnreachableEvent(nodeId_);
    }
    if (terminationCause.AsInteger() == kInvalidActionCode)
        logger_->warn("Device {} returned INVALID_ACTION (0x580) - delegating to SDK resubscription policy", nodeId_);
    const int64_t elapsed = agent_->GetTimeSinceFirstResubscriptionAttempt(nodeId_);
    // The limit itself still counts as in time: with a limit of 3600, an elapsed time of 3600
    // schedules another attempt and 3601 gives up. The division by 60 in the log below rounds down
    // to whole minutes.
    if (elapsed <= agent_->timings_.resubscriptionGiveUp.count())
    {
        // The SDK's policy chooses the delay and arms the timer. Returning its result tells the
        // client whether the subscription lives on or ends.
        const CHIP_ERROR scheduled = client->DefaultResubscribePolicy(terminationCause);
        // The announcement that came during the failed attempt found nothing
        // scheduled to bring forward; it is acted on now that there is.
        if (scheduled == CHIP_NO_ERROR && std::exchange(announcedDuringAttempt_, false))
            agent_->TriggerResubscribeForNode(nodeId_, "mDNS discovery during the failed attempt");
        return scheduled;
    }
    // Offline must be set before the error is returned: the client then ends the subscription,
    // OnError takes the error as expected and OnDone leaves reconnection to discovery instead of
    // scheduling a retry.
    agent_->UpdateDeviceOnlineStatus(nodeId_, DeviceStatus::Offline);
    logger_->error("Device {} marked as OFFLINE (timeout: {} min)", nodeId_, elapsed / 60);
    return CHIP_ERROR_TIMEOUT;
}

void WildcardSubscriptionCallback::OnError(CHIP_ERROR error)
{
    // Giving up has already set the final status. Going on would put the device back to
    // Unavailable, and OnDone would then schedule a retry.
    if (agent_->GetDeviceStatus(nodeId_) == DeviceStatus::Offline)
    {
        logger_->info("Subscription error for Offline device {} (expected): {}", nodeId_, chip::ErrorStr(error));
        return;
    }
    logger_->error("Subscription error for node {}: {}", nodeId_, chip::ErrorStr(error));
    agent_->UpdateDeviceOnlineStatus(nodeId_, DeviceStatus::Unavailable);
    logger_->warn("Device {} marked as UNAVAILABLE due to subscription error", nodeId_);
    agent_->EmitNodeUnreachableEvent(nodeId_);
}

// The last callback of a subscription: it removes the tracking entry, settles the waiter, decides
// on a retry and frees both client and callback. The retry choice rests on the status left by
// OnResubscriptionNeeded or OnError.
void WildcardSubscriptionCallback::OnDone(chip::app::ReadClient * client)
{
    logger_->info("Subscription ended for node {}", nodeId_);
    const DeviceStatus status = agent_->GetDeviceStatus(nodeId_);
    // Passing this callback along with the node id lets the agent tell its entry from one that a
    // newer setup may have stored for the same node.
    if (agent_->TakeWildcardSubscription(nodeId_, this))
        logger_->info("Removed subscription tracking for node {}", nodeId_);
    // Has an effect only when the subscription ended before it was ever established; otherwise the
    // waiter already has its answer.
    Answer(false);
    // Tested ahead of the status, so a deliberate end schedules no retry even when the device is
    // Unavailable.
    if (shutdownRequested_)
        logger_->info("Shutdown requested for node {} - skipping retry", nodeId_);
    else if (status == DeviceStatus::Unavailable)
    {
        logger_->info("Device {} is UNAVAILABLE - scheduling subscription retry via agent queue", nodeId_);
        agent_->ScheduleSubscriptionRetry(nodeId_);
    }
    else if (status == DeviceStatus::Offline)
        logger_->info("Device {} is OFFLINE - waiting for mDNS discovery to trigger reconnection", nodeId_);
    else
    {
        logger_->warn("Device {} has status {} when subscription ended - scheduling retry as precaution", nodeId_,
                      static_cast<int>(status));
        agent_->ScheduleSubscriptionRetry(nodeId_);
    }
    // The subscription ends here, so its end owns it: nobody else holds it now.
    delete client;
    delete this;
}

// Counterpart of the arrays allocated in Send. The client keeps them for later resubscriptions and
// gives them back here when it no longer needs them; lists that were not set are null, which
// delete[] accepts.
void WildcardSubscriptionCallback::OnDeallocatePaths(chip::app::ReadPrepareParams && params)
{
    delete[] params.mpAttributePathParamsList;
    delete[] params.mpEventPathParamsList;
    delete[] params.mpDataVersionFilterList;
}

CHIP_ERROR WildcardSubscriptionCallback::Send(MatterAgent & agent, uint64_t nodeId, chip::Messaging::ExchangeManager & exchangeMgr,
                                    const chip::SessionHandle & session, WildcardSubscriptionCallback * callback, uint16_t minInterval,
                                    uint16_t maxInterval)
{
    auto * client = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *callback,
                                              chip::app::ReadClient::InteractionType::Subscribe);
    callback->SetReadClient(client);
    // Stored before anything is sent, because callbacks can run from within the send and look the
    // subscription up in the agent.
    if (!agent.StoreWildcardSubscription(nodeId, client, callback))
    {
        // No Answer call on this path: the destructor then reports kAbandoned, whereas
        // Answer(false) would report kFailed.
        callback->SetShutdownRequested();
        delete client;
        delete callback; // answers its caller: abandoned
        return CHIP_ERROR_CANCELLED;
    }
    chip::app::ReadPrepareParams params(session);
    // A default path is a wildcard for endpoint, cluster and attribute, so one entry covers the
    // whole node. It lives on the heap because the auto-resubscribing client holds on to it after
    // this method returns.
    params.mpAttributePathParamsList    = new chip::app::AttributePathParams[1];
    params.mAttributePathParamsListSize = 1;
    // The final true marks the events as urgent, so the device reports them without waiting for
    // the maximum interval.
    params.mpEventPathParamsList        = new chip::app::EventPathParams[1]{ chip::app::EventPathParams(
        chip::kInvalidEndpointId, chip::kInvalidClusterId, chip::kInvalidEventId, true) };
    params.mEventPathParamsListSize     = 1;
    params.mMinIntervalFloorSeconds     = minInterval;
    params.mMaxIntervalCeilingSeconds   = maxInterval;
    // Keeps the device from dropping other subscriptions it holds for this controller when it
    // accepts this one.
    params.mKeepSubscriptions           = true;
    params.mIsFabricFiltered            = true;
    const CHIP_ERROR err = client->SendAutoResubscribeRequest(std::move(params));
    if (err == CHIP_NO_ERROR)
        return err; // the entry owns it now; its callbacks may already have run
    // Nothing was sent and no callback ran but OnDeallocatePaths: the entry is still ours.
    agent.TakeWildcardSubscription(nodeId, callback);
    // The entry is taken back before the objects are freed, so the agent is not left with dangling
    // pointers. Answer(false) comes before the delete, since the destructor would otherwise report
    // the failed send as abandoned.
    callback->SetShutdownRequested();
    callback->Answer(false);
    delete client;
    delete callback;
    return err;
}

// ---- WildcardReadCallback ----

WildcardReadCallback::WildcardReadCallback(MatterAgent * agent, uint64_t nodeId, WildcardSubscriptionCallback * subCallback,
                                           chip::Messaging::ExchangeManager * exchangeMgr, const chip::SessionHandle & session,
                                           uint16_t minInterval, uint16_t maxInterval) :
    agent_(agent),
    nodeId_(nodeId), attrConfigs_(MatterSubscriptions::GetAllAttributeConfigs()), subCallback_(subCallback), exchangeMgr_(exchangeMgr),
    minInterval_(minInterval), maxInterval_(maxInterval), logger_(LoggerFactory::GetLogger("subscription"))
{
    // The holder follows the session's life and becomes empty if the session goes away during the
    // read, which OnDone tests before chaining the subscription.
    sessionHolder_.Grab(session);
}

WildcardReadCallback::~WildcardReadCallback()
{
    sessionHolder_.Release();
}

void WildcardReadCallback::OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                                           const chip::app::StatusIB & status)
{
    // An error on one path skips that attribute only. It does not set errorOccurred_, which is
    // kept for failures of the read as a whole.
    if (!status.IsSuccess())
    {
        logger_->debug("Interview read: attribute error for node {} endpoint={} cluster=0x{:x}: {}", nodeId_, path.mEndpointId,
                       path.mClusterId, chip::ErrorStr(status.ToChipError()));
        return;
    }
    if (data == nullptr)
        return;
    const AttributeConfig * row = MatterSubscriptions::FindAttributeConfig(attrConfigs_, path.mClusterId, path.mAttributeId);
    if (row == nullptr)
        return;
    // Data counts as received only when the agent took up at least one configured attribute; a
    // reply full of unconfigured attributes leaves the flag false.
    if (agent_->UpdateRegistrationData(nodeId_, path.mEndpointId, *row, MatterSubscriptions::DecodeAttributeValue(*row, *data)))
        receivedData_ = true;
}

void WildcardReadCallback::OnError(CHIP_ERROR error)
{
    logger_->warn("Interview read error for node {}: {} — subscription will follow", nodeId_, chip::ErrorStr(error));
    // Only recorded here, because OnDone still follows and weighs the error against the data that
    // did arrive.
    errorOccurred_ = true;
}

void WildcardReadCallback::AbandonSubscription()
{
    // Answering before the delete gives the waiter kFailed; the destructor alone would report
    // kAbandoned.
    subCallback_->Answer(false);
    delete subCallback_;
    subCallback_ = nullptr;
    agent_->EndWildcardSetup(nodeId_);
}

void WildcardReadCallback::OnDone(chip::app::ReadClient * client)
{
    {
        // The interview is unlisted before its client is freed, so a shutdown walking the list
        // cannot meet a dead pointer. The inner scope releases the mutex before the agent is
        // called further down.
        std::lock_guard<std::mutex> lock(agent_->wildcardSubscriptionsMutex_);
        agent_->interviewsInFlight_.erase(this);
    }
    delete client;
    // Gives up only when there was an error and no data at all. Partial data followed by an error
    // still leads to the subscription, and so does a read that ended without an error but matched
    // nothing.
    if (!receivedData_ && errorOccurred_)
    {
        logger_->warn("Interview read for node {} failed — skipping subscription chaining, normal retry will handle it", nodeId_);
        AbandonSubscription();
        delete this;
        return;
    }
    if (!receivedData_)
        logger_->warn("Interview read for node {} completed with no matching data", nodeId_);
    if (!sessionHolder_)
    {
        logger_->error("Session expired for node {} during interview read — cannot chain subscription", nodeId_);
        AbandonSubscription();
        delete this;
        return;
    }
    logger_->info("Starting background subscription for node {} after interview", nodeId_);
    WildcardSubscriptionCallback * subCallback = subCallback_;
    // Send takes over the callback and deletes it on failure, so this object must let go of its
    // pointer first.
    subCallback_                               = nullptr;
    const CHIP_ERROR err = WildcardSubscriptionCallback::Send(*agent_, nodeId_, *exchangeMgr_, sessionHolder_.Get().Value(), subCallback,
                                                    minInterval_, maxInterval_);
    if (err == CHIP_ERROR_CANCELLED)
        logger_->debug("Subscription for node {} not sent after interview: setup abandoned", nodeId_);
    else if (err != CHIP_NO_ERROR)
        logger_->error("Failed to send subscription after interview for node {}: {}", nodeId_, chip::ErrorStr(err));
    else
        logger_->info("Background subscription sent for node {} (interval: {}s-{}s)", nodeId_, minInterval_, maxInterval_);
    // A cancelled setup leaves the device status alone. With no interview data the status is not
    // set here either; it then follows from the subscription's own callbacks.
    if (receivedData_ && err != CHIP_ERROR_CANCELLED)
    {
        // Online only with a subscription behind it; without one recovery must run.
        if (err == CHIP_NO_ERROR && agent_->HasWildcardSubscription(nodeId_))
        {
            agent_->UpdateDeviceOnlineStatus(nodeId_, DeviceStatus::Online);
            agent_->ResetDeviceResubscriptionState(nodeId_);
            agent_->ResetSetupRetryBackoff(nodeId_);
            logger_->info("Device {} marked as ONLINE (interview read: data received)", nodeId_);
        }
        else
            agent_->UpdateDeviceOnlineStatus(nodeId_, DeviceStatus::Unavailable);
        agent_->QueueStatusEvent(nodeId_, true);
    }
    // Ends the setup on the agent's side and tells it whether the setup was cancelled, as opposed
    // to sent or failed.
    agent_->EndWildcardSetup(nodeId_, err == CHIP_ERROR_CANCELLED);
    delete this;
}

// ---- WildcardSubscriptionSetup ----

WildcardSubscriptionSetup::WildcardSubscriptionSetup(MatterAgent * agent, uint64_t nodeId, WildcardSubscriptionCallback * callback,
                                                     uint16_t minInterval, uint16_t maxInterval) :
    agent_(agent),
    nodeId_(nodeId), callback_(callback), minInterval_(minInterval), maxInterval_(maxInterval),
    onConnected_(&WildcardSubscriptionSetup::OnDeviceConnected, this),
    onConnectionFailure_(&WildcardSubscriptionSetup::OnDeviceConnectionFailure, this)
{
    // Listing the setup lets StartIfLive check later that the pointer it was posted with still
    // refers to a live object.
    std::lock_guard<std::mutex> lock(agent_->wildcardSubscriptionsMutex_);
    agent_->setupsInFlight_.insert(this);
}

WildcardSubscriptionSetup::~WildcardSubscriptionSetup()
{
    {
        std::lock_guard<std::mutex> lock(agent_->wildcardSubscriptionsMutex_);
        agent_->setupsInFlight_.erase(this);
    }
    // Cancelling takes both callbacks off any SDK list, so a late connection result cannot call
    // into freed memory.
    onConnected_.Cancel();
    onConnectionFailure_.Cancel();
    // Null once OnDeviceConnected has passed the callback on. Otherwise it is still owned here,
    // and deleting it unanswered tells the waiter the setup was abandoned.
    delete callback_;
}

// Deletes the object, so callers must return at once without touching members.
void WildcardSubscriptionSetup::Fail()
{
    if (callback_ != nullptr)
        callback_->Answer(false);
    agent_->EndWildcardSetup(nodeId_);
    delete this;
}

void WildcardSubscriptionSetup::StartIfLive(MatterAgent * agent, WildcardSubscriptionSetup * setup)
{
    {
        std::lock_guard<std::mutex> lock(agent->wildcardSubscriptionsMutex_);
        // The order of the two tests matters: started_ is read only after the list has confirmed
        // that the pointer is live. A second posted start finds the flag set and returns.
        if (agent->setupsInFlight_.count(setup) == 0 || setup->started_)
            return;
        setup->started_ = true;
    }
    // Called with the mutex released: Start can fail at once and delete the setup, and its
    // destructor locks the same non-recursive mutex.
    setup->Start();
}

void WildcardSubscriptionSetup::Start()
{
    chip::Controller::DeviceCommissioner * controller = agent_->controller_;
    if (controller == nullptr)
    {
        agent_->subscriptionLogger_->error("Commissioner not available for node {}", nodeId_);
        Fail();
        return;
    }
    // With a session already at hand the connection callback can run inside this call and delete
    // the setup. After a successful return only the local err may be used, not a member.
    const CHIP_ERROR err =
        controller->GetConnectedDevice(nodeId_, &onConnected_, &onConnectionFailure_, chip::TransportPayloadCapability::kMRPPayload);
    if (err != CHIP_NO_ERROR)
    {
        agent_->subscriptionLogger_->error("Failed to request connection for node {}: {}", nodeId_, chip::ErrorStr(err));
        Fail();
    }
    // Otherwise a connection callback ends this, perhaps it already did.
}

void WildcardSubscriptionSetup::OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId &, CHIP_ERROR error)
{
    auto * self = static_cast<WildcardSubscriptionSetup *>(context);
    self->agent_->subscriptionLogger_->error("Failed to connect to device {} for subscription: {}", self->nodeId_, chip::ErrorStr(error));
    self->Fail();
}

void WildcardSubscriptionSetup::OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr,
                                                  const chip::SessionHandle & session)
{
    auto * self        = static_cast<WildcardSubscriptionSetup *>(context);
    // Agent, node id and logger are copied to locals because the setup is deleted halfway through,
    // while the rest of the method still needs them.
    MatterAgent * agent = self->agent_;
    const uint64_t nodeId = self->nodeId_;
    auto logger           = agent->subscriptionLogger_;
    logger->info("Device {} connected, starting interview read", nodeId);
    WildcardSubscriptionCallback * subCallback = self->callback_;
    // Cleared so that the setup's destructor does not delete the callback, which the read now
    // carries on to the subscription.
    self->callback_                            = nullptr;

    auto * readCallback = new WildcardReadCallback(agent, nodeId, subCallback, &exchangeMgr, session, self->minInterval_, self->maxInterval_);
    auto * readClient   = new chip::app::ReadClient(chip::app::InteractionModelEngine::GetInstance(), &exchangeMgr, *readCallback,
                                                  chip::app::ReadClient::InteractionType::Read);
    chip::app::AttributePathParams path; // endpoint, cluster and attribute all wildcard
    chip::app::ReadPrepareParams params(session);
    // A stack variable is enough here, unlike in Send: a one-time read encodes its paths during
    // SendRequest and does not keep them for a later attempt.
    params.mpAttributePathParamsList    = &path;
    params.mAttributePathParamsListSize = 1;
    params.mIsFabricFiltered            = true;
    params.mKeepSubscriptions           = false;
    const uint16_t minInterval = self->minInterval_;
    const uint16_t maxInterval = self->maxInterval_;
    // The record is done once the connection was answered; the read carries on.
    self->onConnected_.Cancel();
    self->onConnectionFailure_.Cancel();
    delete self;

    {
        // Listed before the request is sent, so the entry exists by the time OnDone erases it and
        // a shutdown can find the running read.
        std::lock_guard<std::mutex> lock(agent->wildcardSubscriptionsMutex_);
        agent->interviewsInFlight_[readCallback] = readClient;
    }
    const CHIP_ERROR err = readClient->SendRequest(params);
    // From here the read callback's OnDone frees the client and itself and decides about the
    // subscription.
    if (err == CHIP_NO_ERROR)
        return;
    {
        std::lock_guard<std::mutex> lock(agent->wildcardSubscriptionsMutex_);
        agent->interviewsInFlight_.erase(readCallback);
    }
    logger->warn("Interview read failed for node {}: {} — falling back to direct subscribe", nodeId, chip::ErrorStr(err));
    // The client goes first because it refers to the callback.
    delete readClient;
    delete readCallback; // it never owned the subscription callback
    // Without an interview the cache is filled by the subscription's first report instead, and the
    // device becomes Online only in OnSubscriptionEstablished.
    const CHIP_ERROR subErr = WildcardSubscriptionCallback::Send(*agent, nodeId, exchangeMgr, session, subCallback, minInterval, maxInterval);
    if (subErr == CHIP_ERROR_CANCELLED)
        logger->debug("Subscription for node {} not sent: setup abandoned", nodeId);
    else if (subErr != CHIP_NO_ERROR)
        logger->error("Failed to send subscription request for node {}: {}", nodeId, chip::ErrorStr(subErr));
    else
        logger->info("Wildcard subscription sent for node {} (auto-resubscribe enabled, interval: {}s-{}s)", nodeId, minInterval,
                     maxInterval);
    agent->EndWildcardSetup(nodeId, subErr == CHIP_ERROR_CANCELLED);
}
