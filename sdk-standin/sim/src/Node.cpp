/*
 * Simulates a Matter device at the level of whole messages: requests come in as structured
 * payloads, are answered from an in-memory tree of endpoints, clusters and encoded attribute
 * values, and leave through an attached outbox. A message enters at Receive, where an injected
 * fault may replace or delay normal handling; Handle then finds the session that HandleCase
 * created earlier and passes the request to the read, subscribe, invoke or write path. Value
 * changes meet in AttributeChanged, which raises the cluster's data version and marks the
 * subscriptions that cover the path. Timers later turn those marks into reports by reading the
 * values again, so a report carries the state at sending time. Timers hold raw pointers to the
 * node, its subscriptions and its delayed messages, so a timer has to be cancelled before its
 * object is freed.
 */
#include <sim/Node.h>

#include <app-common/zap-generated/cluster-objects.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>
#include <cinttypes>
#include <variant>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
using json = nlohmann::json;
namespace Clusters = app::Clusters;

// What one report entry costs in a message besides its value.
constexpr size_t kEntryOverhead = 24;

// A wildcard part of the path matches anything, and the other parts must be equal.
// AttributeChanged uses this to decide which subscriptions a concrete change concerns.
bool Covers(const app::AttributePathParams & path, EndpointId endpoint, ClusterId cluster, AttributeId attribute)
{
    return (path.HasWildcardEndpointId() || path.mEndpointId == endpoint) &&
        (path.HasWildcardClusterId() || path.mClusterId == cluster) && (path.HasWildcardAttributeId() || path.mAttributeId == attribute);
}

// The event counterpart of the test above. It serves both the urgent check in EmitEvent and the
// selection from the log in ReadEvents.
bool Covers(const app::EventPathParams & path, const app::ConcreteEventPath & event)
{
    return (path.HasWildcardEndpointId() || path.mEndpointId == event.mEndpointId) &&
        (path.HasWildcardClusterId() || path.mClusterId == event.mClusterId) &&
        (path.HasWildcardEventId() || path.mEventId == event.mEventId);
}

// The global attributes form one contiguous id range, so two bounds are enough. EventList lies
// inside that range but is excluded because ComputeGlobal has no case for it; a read of it goes on
// to the ordinary lookup in ReadValue instead.
bool IsGlobalAttribute(AttributeId attribute)
{
    return attribute >= Clusters::Globals::Attributes::GeneratedCommandList &&
        attribute <= Clusters::Globals::Attributes::ClusterRevision && attribute != Clusters::Globals::Attributes::EventList;
}

// `fn` receives a TLV writer and the tag to write under, and writes exactly one element. This lets
// the list builders below work with plain byte vectors and leave the buffer handling to
// EncodeWith.
template <class Fn>
Bytes Encode(Fn && fn)
{
    Bytes out;
    app::DataModel::EncodeWith(std::forward<Fn>(fn), out);
    return out;
}

// The elements of an encoded list, each as its own anonymous element.
std::vector<Bytes> SplitList(const Bytes & list)
{
    std::vector<Bytes> items;
    TLV::TLVReader reader;
    reader.Init(list.data(), list.size());
    // Empty or unreadable input ends here with no items, so a caller cannot tell it from a list
    // that has no elements.
    if (reader.Next() != CHIP_NO_ERROR)
        return items;
    TLV::TLVType outer;
    if (reader.EnterContainer(outer) != CHIP_NO_ERROR)
        return items;
    while (reader.Next() == CHIP_NO_ERROR)
    {
        // The reader stays inside the container and CopyElementToBytes makes a standalone copy, so
        // each item can later be decoded or sent without the list it came from. An item that
        // cannot be copied is left out.
        Bytes item;
        if (app::DataModel::CopyElementToBytes(reader, item) == CHIP_NO_ERROR)
            items.push_back(std::move(item));
    }
    return items;
}

// Keeps the entries of a list of fabric-scoped structures that belong to `fabric`.
Bytes FilterByFabric(const Bytes & list, FabricIndex fabric)
{
    std::vector<Bytes> kept;
    for (Bytes & item : SplitList(list))
    {
        TLV::TLVReader reader;
        reader.Init(item.data(), item.size());
        if (reader.Next() != CHIP_NO_ERROR)
            continue;
        TLV::TLVType outer;
        if (reader.EnterContainer(outer) != CHIP_NO_ERROR)
            continue;
        // An entry that carries no fabric index keeps this value and is therefore dropped, as is
        // one whose index cannot be read as a uint8_t.
        bool mine = false;
        while (reader.Next() == CHIP_NO_ERROR)
        {
            // Fabric-scoped structures carry their fabric index in the field with context tag 254.
            // The scan doesn't rely on where in the structure that field stands.
            if (reader.GetTag() == TLV::ContextTag(254))
            {
                uint8_t index = 0;
                mine          = reader.Get(index) == CHIP_NO_ERROR && index == fabric;
            }
        }
        if (mine)
            kept.push_back(std::move(item));
    }
    // The kept items are standalone elements by now, so the array has to be built anew around
    // them. If none were kept, the result is a valid empty array and not empty bytes.
    return Encode([&](TLV::TLVWriter & writer, TLV::Tag tag) {
        TLV::TLVType outer;
        ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
        for (auto & item : kept)
        {
            TLV::TLVReader reader;
            reader.Init(item.data(), item.size());
            ReturnErrorOnFailure(reader.Next());
            ReturnErrorOnFailure(writer.CopyElement(TLV::AnonymousTag(), reader));
        }
        return writer.EndContainer(outer);
    });
}

// An encoded array with nothing in it. Chunk sends it as the replacing head of a list whose items
// follow one at a time.
Bytes EmptyList()
{
    return Encode([](TLV::TLVWriter & writer, TLV::Tag tag) {
        TLV::TLVType outer;
        ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
        return writer.EndContainer(outer);
    });
}

// Maps a payload to the kind that fault rules are matched on. kAny stands here for "not a
// request", for example a status response, and makes TakeFault leave the message alone.
RequestKind KindOf(const Transport::Payload & payload)
{
    if (std::holds_alternative<Transport::CaseSigma1>(payload))
        return RequestKind::kSession;
    if (std::holds_alternative<Transport::ReadRequestMessage>(payload))
        return RequestKind::kRead;
    if (std::holds_alternative<Transport::SubscribeRequestMessage>(payload))
        return RequestKind::kSubscribe;
    if (std::holds_alternative<Transport::InvokeRequestMessage>(payload))
        return RequestKind::kInvoke;
    if (std::holds_alternative<Transport::WriteRequestMessage>(payload))
        return RequestKind::kWrite;
    return RequestKind::kAny;
}

} // namespace

// mAlive holds a pointer back to this node. Work posted by AfterResponse keeps only a weak
// reference to it, so that work can find out whether the node still exists when it runs.
Node::Node(std::string name) :
    mName(std::move(name)), mBootTime(System::SystemClock().GetMonotonicTimestamp()), mAlive(std::make_shared<Node *>(this))
{}

Node::~Node()
{
    // The timers were started with raw pointers to the subscriptions, the delayed messages and
    // this node. They must be cancelled while those objects still exist, or a late callback would
    // use freed memory.
    auto & layer = DeviceLayer::SystemLayer();
    for (auto & entry : mSubscriptions)
        layer.CancelTimer(&Node::OnSubscriptionTimer, entry.second.get());
    for (auto & pending : mPending)
        layer.CancelTimer(&Node::OnPendingMessage, pending.get());
    layer.CancelTimer(&Node::OnComeBack, this);
    *mAlive = nullptr;
    // Behaviours go with their clusters; their destructors cancel their timers.
    mEndpoints.clear();
}

// Adds a fabric, or replaces the one with the same index, and returns the index it ended up with.
FabricIndex Node::AddFabric(FabricEntry fabric)
{
    if (fabric.index == kUndefinedFabricIndex)
    {
        // Takes one more than the highest index in use and never fills a gap: with fabrics 1 and 3
        // present the new one gets 4, and with none it gets 1.
        FabricIndex next = 1;
        for (const auto & existing : mFabrics)
            next = std::max<FabricIndex>(next, static_cast<FabricIndex>(existing.index + 1));
        fabric.index = next;
    }
    // Erasing first keeps indexes unique, which FindFabric relies on since it returns the first
    // match.
    mFabrics.erase(std::remove_if(mFabrics.begin(), mFabrics.end(), [&](const FabricEntry & f) { return f.index == fabric.index; }),
                   mFabrics.end());
    mFabrics.push_back(fabric);
    MarkFabricAttributesChanged();
    return fabric.index;
}

// Removes the fabric along with the sessions and subscriptions that depend on it. An unknown index
// changes nothing and returns false.
bool Node::RemoveFabric(FabricIndex index)
{
    auto it = std::find_if(mFabrics.begin(), mFabrics.end(), [&](const FabricEntry & f) { return f.index == index; });
    if (it == mFabrics.end())
        return false;
    mFabrics.erase(it);
    // erase returns the iterator after the removed element, so the loop can remove while it walks.
    // Messages that still arrive on these sessions are dropped in Handle.
    for (auto sessionIt = mSessions.begin(); sessionIt != mSessions.end();)
        sessionIt = sessionIt->second.fabric == index ? mSessions.erase(sessionIt) : std::next(sessionIt);
    // The ids are collected first because RemoveSubscription erases from mSubscriptions, which
    // would invalidate the iterator of a loop running over the same map.
    std::vector<SubscriptionId> gone;
    for (auto & entry : mSubscriptions)
        if (entry.second->fabric == index)
            gone.push_back(entry.first);
    for (SubscriptionId id : gone)
        RemoveSubscription(id);
    // Runs after the subscriptions of the removed fabric are gone, so only the remaining fabrics'
    // subscriptions are marked for a report.
    MarkFabricAttributesChanged();
    return true;
}

void Node::MarkFabricAttributesChanged()
{
    // These lists change as a consequence of the fabric table and not through SetAttributeBytes,
    // so they are marked by hand. Without this their subscribers would hear nothing about a new or
    // removed fabric. If the root endpoint lacks the cluster, MarkChanged does nothing.
    for (AttributeId attribute : { Clusters::OperationalCredentials::Attributes::NOCs::Id, Clusters::OperationalCredentials::Attributes::Fabrics::Id,
                                   Clusters::OperationalCredentials::Attributes::CommissionedFabrics::Id,
                                   Clusters::OperationalCredentials::Attributes::TrustedRootCertificates::Id })
        MarkChanged(kRootEndpointId, Clusters::OperationalCredentials::Id, attribute);
}

// The result points into mFabrics. Do not keep it across AddFabric or RemoveFabric, which erase
// from that container.
FabricEntry * Node::FindFabric(FabricIndex index)
{
    for (auto & fabric : mFabrics)
        if (fabric.index == index)
            return &fabric;
    return nullptr;
}

const FabricEntry * Node::FindFabric(FabricIndex index) const
{
    return const_cast<Node *>(this)->FindFabric(index);
}

const FabricEntry * Node::FindFabricByCompressedId(CompressedFabricId compressedFabricId) const
{
    for (const auto & fabric : mFabrics)
        if (fabric.compressedFabricId == compressedFabricId)
            return &fabric;
    return nullptr;
}

// True when this node has the fabric and goes by exactly that node id on it. One node can have a
// different id on each of its fabrics, so the two values have to be checked together.
bool Node::AnswersTo(CompressedFabricId compressedFabricId, NodeId nodeId) const
{
    const FabricEntry * fabric = FindFabricByCompressedId(compressedFabricId);
    return fabric != nullptr && fabric->nodeId == nodeId;
}

// Calling this again for an existing id replaces its device types and parent but leaves its
// clusters in place.
EndpointInstance & Node::AddEndpoint(EndpointId id, std::vector<DeviceTypeEntry> deviceTypes, Optional<EndpointId> parent)
{
    EndpointInstance & endpoint = mEndpoints[id];
    endpoint.id                 = id;
    endpoint.deviceTypes        = std::move(deviceTypes);
    endpoint.parent             = parent;
    // Gives the endpoint a Descriptor cluster, through which a controller discovers the endpoint's
    // device types, clusters and parts.
    AddCluster(id, Clusters::Descriptor::Id);
    return endpoint;
}

// Returns the cluster, creating it and, if needed, a bare endpoint without device types or parent.
// Add clusters before Start if their behaviour depends on OnStart, since Start does its work only
// once.
ClusterInstance & Node::AddCluster(EndpointId endpointId, ClusterId clusterId, uint32_t featureMap)
{
    EndpointInstance & endpoint = mEndpoints[endpointId];
    endpoint.id                 = endpointId;
    auto it                     = endpoint.clusters.find(clusterId);
    // A cluster that is already present gets the new feature map only. Its values, data version
    // and behaviour are kept, so a second call does not reset its state.
    if (it != endpoint.clusters.end())
    {
        it->second.featureMap = featureMap;
        return it->second;
    }
    ClusterInstance & cluster = endpoint.clusters[clusterId];
    cluster.id                = clusterId;
    // FindClusterDef may find nothing. Such a cluster still works with raw bytes and gets revision
    // 1, but SetAttributeJson and remote writes refuse it because they need the attribute's type.
    cluster.def               = FindClusterDef(clusterId);
    cluster.revision          = cluster.def != nullptr ? cluster.def->revision : 1;
    cluster.featureMap        = featureMap;
    // The starting version depends only on the ids, so it is the same in each run. Cluster 6 on
    // endpoint 1 starts at 4096 + 6 * 7 + 1 = 4139.
    cluster.dataVersion       = static_cast<DataVersion>(0x1000 + clusterId * 7 + endpointId);
    cluster.behaviour         = MakeBehaviour(clusterId);
    // Bind tells the behaviour which node and path it serves. A cluster without a behaviour only
    // stores values and accepts no commands.
    if (cluster.behaviour)
        cluster.behaviour->Bind(*this, endpointId, clusterId);
    return cluster;
}

void Node::Start()
{
    if (mStarted)
        return;
    // Set before the loop so that values changed from within OnStart already reach
    // OnAttributeChanged. Values set before Start are stored without telling the behaviour, which
    // lets a device be filled with its initial state quietly.
    mStarted = true;
    for (auto & endpoint : mEndpoints)
        for (auto & cluster : endpoint.second.clusters)
            if (cluster.second.behaviour)
                cluster.second.behaviour->OnStart();
}

bool Node::HasCluster(EndpointId endpoint, ClusterId cluster) const
{
    return FindCluster(endpoint, cluster) != nullptr;
}

// Asks AttributeIds and not just the stored values, so computed and global attributes count as
// present too.
bool Node::HasAttribute(EndpointId endpoint, ClusterId clusterId, AttributeId attribute) const
{
    auto it = mEndpoints.find(endpoint);
    if (it == mEndpoints.end())
        return false;
    auto clusterIt = it->second.clusters.find(clusterId);
    if (clusterIt == it->second.clusters.end())
        return false;
    auto ids = AttributeIds(it->second, clusterIt->second);
    return std::find(ids.begin(), ids.end(), attribute) != ids.end();
}

std::vector<EndpointId> Node::EndpointIds() const
{
    std::vector<EndpointId> ids;
    for (const auto & entry : mEndpoints)
        ids.push_back(entry.first);
    return ids;
}

EndpointInstance * Node::FindEndpoint(EndpointId endpoint)
{
    auto it = mEndpoints.find(endpoint);
    return it == mEndpoints.end() ? nullptr : &it->second;
}

// Null covers both a missing endpoint and a missing cluster. Callers that must answer with
// different statuses check HasEndpoint first.
ClusterInstance * Node::FindCluster(EndpointId endpoint, ClusterId cluster)
{
    auto it = mEndpoints.find(endpoint);
    if (it == mEndpoints.end())
        return nullptr;
    auto clusterIt = it->second.clusters.find(cluster);
    return clusterIt == it->second.clusters.end() ? nullptr : &clusterIt->second;
}

const ClusterInstance * Node::FindCluster(EndpointId endpoint, ClusterId cluster) const
{
    return const_cast<Node *>(this)->FindCluster(endpoint, cluster);
}

uint32_t Node::FeatureMap(EndpointId endpoint, ClusterId clusterId) const
{
    const ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    return cluster != nullptr ? cluster->featureMap : 0;
}

// The one place where a stored value changes. It stores first, then marks subscriptions, then
// tells the behaviour, so the behaviour already finds the new value when it is called.
CHIP_ERROR Node::SetAttributeBytes(EndpointId endpoint, ClusterId clusterId, AttributeId attribute, Bytes value)
{
    ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    VerifyOrReturnError(cluster != nullptr, CHIP_ERROR_KEY_NOT_FOUND);
    auto it = cluster->values.find(attribute);
    // Writing the same bytes again succeeds but raises no data version, marks no subscription and
    // calls no behaviour. This also stops a behaviour that sets the same value again from
    // OnAttributeChanged from calling itself without end.
    if (it != cluster->values.end() && it->second == value)
        return CHIP_NO_ERROR;
    cluster->values[attribute] = std::move(value);
    AttributeChanged(endpoint, clusterId, attribute);
    if (mStarted && cluster->behaviour)
        cluster->behaviour->OnAttributeChanged(attribute);
    return CHIP_NO_ERROR;
}

// Looks at stored values only. An attribute that is computed on reading gives false here even
// though HasAttribute reports it; GetAttributeJson goes through ReadValue and covers both.
bool Node::GetAttributeBytes(EndpointId endpoint, ClusterId clusterId, AttributeId attribute, Bytes & out) const
{
    const ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    if (cluster == nullptr)
        return false;
    auto it = cluster->values.find(attribute);
    if (it == cluster->values.end())
        return false;
    out = it->second;
    return true;
}

CHIP_ERROR Node::SetAttributeJson(EndpointId endpoint, ClusterId clusterId, AttributeId attribute, const json & value)
{
    const ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    // The definition is required because the JSON value alone does not say which TLV type to
    // encode, for instance how wide or whether signed an integer is.
    VerifyOrReturnError(cluster != nullptr && cluster->def != nullptr, CHIP_ERROR_KEY_NOT_FOUND);
    const AttributeDef * def = cluster->def->FindAttribute(attribute);
    VerifyOrReturnError(def != nullptr, CHIP_ERROR_KEY_NOT_FOUND);
    Bytes bytes;
    std::string error;
    CHIP_ERROR err = JsonToTlv(def->type, def->nullable, value, bytes, error);
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(Test, "sim %s: %s.%s: %s", mName.c_str(), cluster->def->name, def->name, error.c_str());
        return err;
    }
    return SetAttributeBytes(endpoint, clusterId, attribute, std::move(bytes));
}

json Node::GetAttributeJson(EndpointId endpoint, ClusterId clusterId, AttributeId attribute)
{
    Bytes bytes;
    AccessContext context;
    // Turns fabric filtering off for stored lists, so the caller sees the entries of all fabrics.
    context.fabricFiltered = false;
    // A failed read gives JSON null, which looks the same as an attribute whose value is null. Use
    // HasAttribute where the difference matters.
    if (ReadValue(endpoint, clusterId, attribute, context, bytes) != Status::Success)
        return nullptr;
    const ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    const AttributeDef * def        = cluster != nullptr && cluster->def != nullptr ? cluster->def->FindAttribute(attribute) : nullptr;
    return TlvBytesToJson(bytes, def != nullptr ? &def->type : nullptr);
}

DataVersion Node::GetDataVersion(EndpointId endpoint, ClusterId clusterId) const
{
    const ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    return cluster != nullptr ? cluster->dataVersion : 0;
}

// For attributes whose value is computed and so never passes through SetAttributeBytes. It raises
// the data version and marks subscribers without comparing values, so call it only after a real
// change.
void Node::MarkChanged(EndpointId endpoint, ClusterId cluster, AttributeId attribute)
{
    if (FindCluster(endpoint, cluster) != nullptr)
        AttributeChanged(endpoint, cluster, attribute);
}

void Node::AttributeChanged(EndpointId endpoint, ClusterId clusterId, AttributeId attribute)
{
    ClusterInstance * cluster = FindCluster(endpoint, clusterId);
    if (cluster != nullptr)
        cluster->dataVersion++;
    // The data version is raised before this loop, and it rises even when nobody is subscribed,
    // because data version filters and conditional writes compare against it.
    for (auto & entry : mSubscriptions)
    {
        Subscription & subscription = *entry.second;
        bool covered                = false;
        for (const auto & path : subscription.request.attributePaths)
            covered = covered || Covers(path, endpoint, clusterId, attribute);
        if (!covered)
            continue;
        // Only the path is noted, in a set, and the value is read when the report is built. Ten
        // changes within the minimum interval therefore give one report entry with the latest
        // value.
        subscription.dirty.insert({ endpoint, clusterId, attribute });
        if (subscription.active)
            ScheduleSubscription(subscription);
    }
}

// Appends an event to the log and returns its number. Numbers keep rising for the life of the
// node, including over a Reboot, and subscriptions use them to remember how far they have
// reported.
EventNumber Node::EmitEvent(EndpointId endpoint, ClusterId cluster, EventId event, Bytes fields, app::PriorityLevel priority)
{
    EventRecord record;
    record.header.mPath          = app::ConcreteEventPath(endpoint, cluster, event);
    record.header.mEventNumber   = mNextEventNumber++;
    record.header.mPriorityLevel = priority;
    // The timestamp counts milliseconds since the last boot, so it starts again from zero after a
    // reboot while the event number does not.
    record.header.mTimestamp     = app::Timestamp::System((Now() - mBootTime).count());
    record.fields                = std::move(fields);
    mEvents.push_back(record);
    // The oldest events go first. An event pushed out before a subscription's next report is no
    // longer there for ReadEvents to find.
    while (mEvents.size() > mSettings.eventLogSize)
        mEvents.pop_front();
    for (auto & entry : mSubscriptions)
    {
        Subscription & subscription = *entry.second;
        for (const auto & path : subscription.request.eventPaths)
        {
            // Only a path marked urgent brings the next report forward. Other events wait in the
            // log and travel with the next report, whether a changed attribute or the maximum
            // interval causes it.
            if (Covers(path, record.header.mPath) && path.mIsUrgentEvent)
            {
                subscription.urgentEventPending = true;
                if (subscription.active)
                    ScheduleSubscription(subscription);
                // One urgent match is enough to schedule the subscription; further paths would
                // only set the same flag again.
                break;
            }
        }
    }
    return record.header.mEventNumber;
}

// Subscriptions end without a message to the controller, while sessions stay. After a return
// without reboot a controller can therefore go on using its session but has to subscribe again.
void Node::GoOffline()
{
    mOnline = false;
    DropSubscriptions();
}

void Node::ComeBackOnline(bool reboot)
{
    // An explicit return may come before the timer of GoOfflineFor fires. Without the cancel that
    // timer would later run a second return, possibly with an unwanted reboot.
    DeviceLayer::SystemLayer().CancelTimer(&Node::OnComeBack, this);
    if (reboot)
        Reboot();
    // Set last, so the node is still offline while the behaviours react to the reboot.
    mOnline = true;
}

void Node::GoOfflineFor(System::Clock::Milliseconds32 duration, bool rebootOnReturn)
{
    GoOffline();
    // The timer callback gets a single pointer, so the choice is kept in the node until OnComeBack
    // reads it.
    mRebootOnReturn = rebootOnReturn;
    DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(duration.count()), &Node::OnComeBack, this);
}

void Node::OnComeBack(System::Layer *, void * appState)
{
    auto * self = static_cast<Node *>(appState);
    self->ComeBackOnline(self->mRebootOnReturn);
}

// Timers are cancelled before clear() frees the subscriptions they point to. The exchange table is
// emptied as well, since its entries name subscriptions that no longer exist.
void Node::DropSubscriptions()
{
    for (auto & entry : mSubscriptions)
        DeviceLayer::SystemLayer().CancelTimer(&Node::OnSubscriptionTimer, entry.second.get());
    mSubscriptions.clear();
    mReportExchanges.clear();
}

// Forgets what a device keeps in volatile memory: sessions and subscriptions. Fabrics, stored
// values, data versions and the event log stay as they are.
void Node::Reboot()
{
    mSessions.clear();
    DropSubscriptions();
    mRebootCount++;
    // Reset before the behaviours are called, so one that asks for UpTimeSeconds in OnReboot sees
    // the new boot.
    mBootTime = Now();
    for (auto & endpoint : mEndpoints)
        for (auto & cluster : endpoint.second.clusters)
            if (cluster.second.behaviour)
                cluster.second.behaviour->OnReboot();
}

uint64_t Node::UpTimeSeconds() const
{
    // The count is in milliseconds and the division drops the fraction: 1999 ms is one second.
    return (Now() - mBootTime).count() / 1000;
}

System::Clock::Timestamp Node::Now() const
{
    return System::SystemClock().GetMonotonicTimestamp();
}

// Runs `fn` later on the event loop, for work that must not overtake the answer to the current
// request, such as an effect that closes the session.
void Node::AfterResponse(std::function<void()> fn)
{
    // Posted work runs in order, so this runs after the answer already posted to the controller.
    std::weak_ptr<Node *> alive = mAlive;
    DeviceLayer::SystemLayer().ScheduleLambda([alive, fn = std::move(fn)] {
        // The lock fails once the node is destroyed, and the inner pointer is null from the moment
        // its destructor clears it. In both cases `fn` is skipped, so it may refer to the node
        // freely.
        auto self = alive.lock();
        if (self && *self != nullptr)
            fn();
    });
}

// Both are held as plain pointers and not owned, so they must stay valid while attached. Either
// may be null: without an outbox nothing is sent, without a log nothing is recorded.
void Node::Attach(NodeOutbox * outbox, InteractionLog * log)
{
    mOutbox = outbox;
    mLog    = log;
}

// Looks for a fault rule that matches this request and takes it from the rule set. The caller
// hands the result to Receive together with the message. Answers to the device's own reports are
// never matched.
Optional<FaultRule> Node::TakeFault(const Transport::Message & message)
{
    if (!message.openedByController || mFaults.Empty())
        return NullOptional;
    // Rules are matched on pairs of cluster and attribute or command. Wildcard ids are passed on
    // unchanged, event paths add no target, and a session request has none.
    RequestSummary summary;
    summary.kind = KindOf(message.payload);
    if (summary.kind == RequestKind::kAny)
        return NullOptional;
    if (auto * read = std::get_if<Transport::ReadRequestMessage>(&message.payload))
        for (auto & path : read->attributePaths)
            summary.targets.emplace_back(path.mClusterId, path.mAttributeId);
    if (auto * subscribe = std::get_if<Transport::SubscribeRequestMessage>(&message.payload))
        for (auto & path : subscribe->attributePaths)
            summary.targets.emplace_back(path.mClusterId, path.mAttributeId);
    if (auto * invoke = std::get_if<Transport::InvokeRequestMessage>(&message.payload))
        for (auto & command : invoke->invokeRequests)
            summary.targets.emplace_back(command.path.mClusterId, command.path.mCommandId);
    if (auto * write = std::get_if<Transport::WriteRequestMessage>(&message.payload))
        for (auto & entry : write->writeRequests)
            summary.targets.emplace_back(entry.path.mClusterId, entry.path.mAttributeId);
    Optional<FaultRule> fault = mFaults.Take(summary);
    // A refusal is logged at this point, before the message reaches Receive.
    if (fault.HasValue() && fault.Value().action == FaultAction::kRefuse)
        Record(message, FaultActionName(FaultAction::kRefuse));
    return fault;
}

// Entry point for a delivered message. Offline nodes drop it without a trace in the log, and a
// message without a fault goes straight to Handle.
void Node::Receive(Transport::Message && message, const Optional<FaultRule> & fault)
{
    if (!mOnline)
        return;
    if (!message.openedByController || !fault.HasValue())
    {
        // Only requests from the controller are logged; its acknowledgements of subscription
        // reports are not.
        if (message.openedByController)
            Record(message, "");
        Handle(std::move(message));
        return;
    }
    const FaultRule & rule = fault.Value();
    // Logged before the switch because the delay case moves the message away.
    Record(message, FaultActionName(rule.action));
    switch (rule.action)
    {
    case FaultAction::kRefuse:
    case FaultAction::kNeverAnswer:
        return;
    case FaultAction::kDelay: {
        auto pending     = std::make_unique<PendingMessage>();
        // The message waits in a heap object whose address doubles as the timer argument. Moving
        // the unique_ptr into mPending leaves that address unchanged, and the destructor finds it
        // there to cancel the timer.
        pending->node    = this;
        pending->message = std::move(message);
        DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(rule.delay.count()), &Node::OnPendingMessage, pending.get());
        mPending.insert(std::move(pending));
        return;
    }
    case FaultAction::kFail:
        // The request is not carried out. The controller gets the error for its exchange after the
        // rule's delay.
        Reply(message, Transport::ExchangeErrorMessage{ rule.error }, rule.delay);
        return;
    case FaultAction::kAnswerStatus:
        ApplyStatusFault(message, rule);
        return;
    }
}

void Node::OnPendingMessage(System::Layer *, void * appState)
{
    auto * pending = static_cast<PendingMessage *>(appState);
    // Read before the loop, because erasing the entry frees the object `pending` points to.
    Node * self    = pending->node;
    Transport::Message message;
    for (auto it = self->mPending.begin(); it != self->mPending.end(); ++it)
    {
        if (it->get() == pending)
        {
            // The message is moved out and the entry erased before handling, so the entry is gone
            // whatever Handle does. The search compares addresses since only the raw pointer is at
            // hand.
            message = std::move((*it)->message);
            self->mPending.erase(it);
            break;
        }
    }
    // Calls Handle and not Receive, so the request is neither logged twice nor subjected to a
    // fault again. If the node went offline in the meantime the message is lost, and after a
    // reboot its session is unknown and Handle drops it.
    if (self->mOnline)
        self->Handle(std::move(message));
}

// Answers with the rule's status in the shape the request kind expects, without touching any
// cluster. The controller must receive one status per command or written attribute, so the answers
// for these are built from the request.
void Node::ApplyStatusFault(const Transport::Message & message, const FaultRule & fault)
{
    app::StatusIB status(fault.status);
    status.mClusterStatus = fault.clusterStatus;
    if (std::holds_alternative<Transport::CaseSigma1>(message.payload))
    {
        Transport::CaseSigmaResult result;
        // Session setup has its own status set: Busy maps to kBusy and other statuses become
        // kInvalidParameter. A delay of 250 gives a busy time of 250 ms, and an unset delay gives
        // 1000 ms.
        result.status      = fault.status == Status::Busy ? Transport::CaseStatus::kBusy : Transport::CaseStatus::kInvalidParameter;
        result.busyDelayMs = fault.delay.count() != 0 ? fault.delay.count() : 1000;
        Reply(message, result);
        return;
    }
    if (auto * invoke = std::get_if<Transport::InvokeRequestMessage>(&message.payload))
    {
        Transport::InvokeResponseMessage response;
        for (auto & command : invoke->invokeRequests)
        {
            Transport::InvokeResponseIB entry;
            entry.path   = command.path;
            entry.status = status;
            response.invokeResponses.push_back(entry);
        }
        Reply(message, response);
        return;
    }
    if (auto * write = std::get_if<Transport::WriteRequestMessage>(&message.payload))
    {
        Transport::WriteResponseMessage response;
        for (auto & entry : write->writeRequests)
            response.writeResponses.push_back(Transport::AttributeStatusIB{ entry.path, status });
        Reply(message, response);
        return;
    }
    // What remains is a read or subscribe request, which fails as a whole through a single status.
    Reply(message, Transport::StatusResponseMessage{ fault.status });
}

// Routes a message by who opened the exchange and by payload. On an exchange the device opened,
// the only expected message is the status that acknowledges a report.
void Node::Handle(Transport::Message && message)
{
    if (!message.openedByController)
    {
        if (auto * status = std::get_if<Transport::StatusResponseMessage>(&message.payload))
            HandleReportAck(message, *status);
        return;
    }
    // Comes before the session lookup because this request is what creates the session.
    if (auto * sigma1 = std::get_if<Transport::CaseSigma1>(&message.payload))
    {
        HandleCase(message, *sigma1);
        return;
    }
    auto sessionIt = mSessions.find(message.sessionId);
    if (sessionIt == mSessions.end())
    {
        // A session the device does not know (it restarted): the message cannot be read.
        ChipLogDetail(Test, "sim %s: dropping %s on unknown session %u", mName.c_str(), Transport::PayloadKindName(message.payload),
                      message.sessionId);
        return;
    }
    // A copy and not a reference: a command may lead to RemoveFabric or Reboot, which erase from
    // mSessions while the handler still uses the session.
    const DeviceSession session = sessionIt->second;
    if (auto * read = std::get_if<Transport::ReadRequestMessage>(&message.payload))
        HandleRead(message, *read, session);
    else if (auto * subscribe = std::get_if<Transport::SubscribeRequestMessage>(&message.payload))
        HandleSubscribe(message, *subscribe, session);
    else if (auto * invoke = std::get_if<Transport::InvokeRequestMessage>(&message.payload))
        HandleInvoke(message, *invoke, session);
    else if (auto * write = std::get_if<Transport::WriteRequestMessage>(&message.payload))
        HandleWrite(message, *write, session);
}

void Node::HandleCase(const Transport::Message & message, const Transport::CaseSigma1 & sigma1)
{
    Transport::CaseSigmaResult result;
    const FabricEntry * fabric = FindFabricByCompressedId(message.compressedFabricId);
    // The compressed fabric id, the node id and the full fabric id must all fit. Otherwise the
    // controller is told that there is no common trust root and no session is created.
    if (fabric == nullptr || fabric->nodeId != message.deviceNodeId || fabric->fabricId != sigma1.fabricId)
    {
        result.status = Transport::CaseStatus::kNoSharedTrustRoots;
        Reply(message, result);
        return;
    }
    // The session is filed under the id the initiator chose, which later messages carry. Using the
    // same id again replaces the earlier session.
    mSessions[sigma1.initiatorSessionId] = DeviceSession{ fabric->index, sigma1.initiatorNodeId };
    Reply(message, result);
}

void Node::HandleRead(const Transport::Message & message, const Transport::ReadRequestMessage & request, const DeviceSession & session)
{
    AccessContext context;
    context.accessingFabric = session.fabric;
    context.peer            = session.peer;
    context.fabricFiltered  = request.fabricFiltered;
    // A null filter means the full content of the requested paths, and `true` asks for error
    // entries on concrete paths that cannot be read.
    auto attributes         = ReadAttributes(request, context, true, nullptr);
    auto events             = ReadEvents(request, request.eventNumberMin.ValueOr(0), true);
    // Chunk gives at least one message, so a read that matches nothing still gets an answer.
    SendReports(message, Chunk(std::move(attributes), std::move(events)), NullOptional);
}

void Node::HandleSubscribe(const Transport::Message & message, const Transport::SubscribeRequestMessage & request,
                           const DeviceSession & session)
{
    // The minimum interval may not exceed the maximum, and a subscription must name at least one
    // path. This is checked before existing subscriptions are touched, so an invalid request does
    // not end them.
    if (request.minIntervalFloorSeconds > request.maxIntervalCeilingSeconds ||
        (request.attributePaths.empty() && request.eventPaths.empty()))
    {
        Reply(message, Transport::StatusResponseMessage{ Status::InvalidAction });
        return;
    }
    // Ends only the subscriptions of this same peer on this fabric; other controllers keep theirs.
    if (!request.keepSubscriptions)
        RemoveSubscriptionsOf(session.fabric, session.peer);

    auto subscription                = std::make_unique<Subscription>();
    subscription->node               = this;
    subscription->id                 = mNextSubscriptionId++;
    subscription->sessionId          = message.sessionId;
    subscription->fabric             = session.fabric;
    subscription->peer               = session.peer;
    subscription->compressedFabricId = message.compressedFabricId;
    subscription->deviceNodeId       = message.deviceNodeId;
    subscription->request            = request;
    subscription->minInterval        = request.minIntervalFloorSeconds;
    // A configured interval takes the place of the requested ceiling but is never allowed below
    // the floor. For a request of 5 to 60 seconds, no setting gives 60, a setting of 30 gives 30
    // and a setting of 3 gives 5.
    subscription->maxInterval        = mSettings.maxIntervalSeconds.HasValue()
               ? std::max(mSettings.maxIntervalSeconds.Value(), request.minIntervalFloorSeconds)
               : std::max(request.maxIntervalCeilingSeconds, request.minIntervalFloorSeconds);

    AccessContext context;
    context.accessingFabric = session.fabric;
    context.peer            = session.peer;
    context.fabricFiltered  = request.fabricFiltered;
    auto attributes         = ReadAttributes(request, context, true, nullptr);
    auto events             = ReadEvents(request, request.eventNumberMin.ValueOr(0), true);
    // The first report has covered the log up to here, so later reports start with the next number
    // to be assigned and repeat nothing.
    subscription->nextEvent = mNextEventNumber;
    // The order matters to the controller: the initial data comes first, already carrying the
    // subscription id, and the response that completes the subscription follows.
    SendReports(message, Chunk(std::move(attributes), std::move(events)), MakeOptional(subscription->id));
    Reply(message, Transport::SubscribeResponseMessage{ subscription->id, subscription->maxInterval });

    subscription->active     = true;
    subscription->lastReport = Now();
    // Taken before the move, which empties the unique_ptr but leaves the object where it is. Its
    // address also serves as the timer argument.
    Subscription & ref       = *subscription;
    mSubscriptions[ref.id]   = std::move(subscription);
    ScheduleSubscription(ref);
}

void Node::HandleInvoke(const Transport::Message & message, const Transport::InvokeRequestMessage & request,
                        const DeviceSession & session)
{
    // A separate pass ahead of any execution: one command that needs a timed request makes the
    // whole message fail, and by then no other command may have taken effect.
    for (const auto & command : request.invokeRequests)
    {
        const ClusterInstance * cluster = FindCluster(command.path.mEndpointId, command.path.mClusterId);
        const CommandDef * def = cluster != nullptr && cluster->def != nullptr ? cluster->def->FindCommand(command.path.mCommandId) : nullptr;
        if (def != nullptr && def->timed && !request.timedRequestTimeoutMs.HasValue())
        {
            Reply(message, Transport::StatusResponseMessage{ Status::NeedsTimedInteraction });
            return;
        }
    }

    AccessContext context;
    context.accessingFabric = session.fabric;
    context.peer            = session.peer;
    context.timed           = request.timedRequestTimeoutMs.HasValue();

    Transport::InvokeResponseMessage response;
    // Commands run in request order, and each gets its own entry, so a failing one does not stop
    // those after it.
    for (const auto & command : request.invokeRequests)
    {
        Transport::InvokeResponseIB entry;
        entry.path                = command.path;
        ClusterInstance * cluster = FindCluster(command.path.mEndpointId, command.path.mClusterId);
        if (!HasEndpoint(command.path.mEndpointId))
            entry.status = app::StatusIB(Status::UnsupportedEndpoint);
        else if (cluster == nullptr)
            entry.status = app::StatusIB(Status::UnsupportedCluster);
        else
        {
            // A cluster without a behaviour leaves this list empty and ends in UnsupportedCommand.
            // This is also why `behaviour` can be used without a null check further down.
            std::vector<CommandId> accepted;
            if (cluster->behaviour)
                accepted = cluster->behaviour->AcceptedCommands();
            if (std::find(accepted.begin(), accepted.end(), command.path.mCommandId) == accepted.end())
                entry.status = app::StatusIB(Status::UnsupportedCommand);
            else
            {
                TLV::TLVReader reader;
                reader.Init(command.fields.data(), command.fields.size());
                // Command fields must form a TLV structure, even for a command without arguments.
                // Empty bytes fail in Next() and give InvalidCommand. On success the reader stands
                // on the structure, not yet inside it.
                if (reader.Next() != CHIP_NO_ERROR || reader.GetType() != TLV::kTLVType_Structure)
                    entry.status = app::StatusIB(Status::InvalidCommand);
                else
                {
                    CommandResult result = cluster->behaviour->Invoke(context, command.path.mCommandId, reader);
                    if (result.hasResponse)
                    {
                        entry.hasData = true;
                        // A data response is addressed with the id of the response command, not of
                        // the one invoked. Without data, the request's path stays and a status is
                        // returned.
                        entry.path    = app::ConcreteCommandPath(command.path.mEndpointId, command.path.mClusterId, result.responseId);
                        entry.data    = std::move(result.responseFields);
                    }
                    else
                        entry.status = result.status;
                }
            }
        }
        response.invokeResponses.push_back(std::move(entry));
    }
    // Suppressing the response changes only what is sent; the commands have run.
    if (!request.suppressResponse)
        Reply(message, response);
}

void Node::HandleWrite(const Transport::Message & message, const Transport::WriteRequestMessage & request,
                       const DeviceSession & session)
{
    AccessContext context;
    context.accessingFabric = session.fabric;
    context.peer            = session.peer;
    context.timed           = request.timedRequestTimeoutMs.HasValue();

    Transport::WriteResponseMessage response;
    for (const auto & write : request.writeRequests)
    {
        const auto & path         = write.path;
        ClusterInstance * cluster = FindCluster(path.mEndpointId, path.mClusterId);
        Status status             = Status::Success;
        // Assigned inside the condition chain below. The last branch is reached only if it is set
        // and the attribute is writable, so it can be used there without another check.
        const AttributeDef * def  = nullptr;
        // The checks go from the outside in, so the status names the first thing missing:
        // endpoint, cluster, then attribute. After that come writability, where operations on
        // single list items are refused too, and the expected data version.
        if (!HasEndpoint(path.mEndpointId))
            status = Status::UnsupportedEndpoint;
        else if (cluster == nullptr)
            status = Status::UnsupportedCluster;
        else if (!HasAttribute(path.mEndpointId, path.mClusterId, path.mAttributeId))
            status = Status::UnsupportedAttribute;
        else if (cluster->def == nullptr || (def = cluster->def->FindAttribute(path.mAttributeId)) == nullptr || !def->writable ||
                 path.IsListItemOperation())
            status = Status::UnsupportedWrite;
        else if (path.mDataVersion.HasValue() && path.mDataVersion.Value() != cluster->dataVersion)
            status = Status::DataVersionMismatch;
        else
        {
            // The value is checked against the declared type and nullability before any behaviour
            // sees it, so a behaviour need not repeat that check.
            TLV::TLVReader reader;
            reader.Init(write.data.data(), write.data.size());
            if (reader.Next() != CHIP_NO_ERROR)
                status = Status::InvalidDataType;
            else if ((status = CheckValue(reader, def->type, def->nullable)) == Status::Success)
            {
                // A behaviour decides for itself whether and how the value is stored. Only without
                // one are the bytes put into the value table directly.
                if (cluster->behaviour)
                    status = cluster->behaviour->Write(context, path.mAttributeId, reader);
                else
                {
                    Bytes value;
                    status = app::DataModel::CopyElementToBytes(reader, value) == CHIP_NO_ERROR &&
                            SetAttributeBytes(path.mEndpointId, path.mClusterId, path.mAttributeId, std::move(value)) == CHIP_NO_ERROR
                        ? Status::Success
                        : Status::Failure;
                }
            }
        }
        // The path is rebuilt from its three ids, which leaves out the expected data version and
        // list details that the request path may carry.
        response.writeResponses.push_back(
            Transport::AttributeStatusIB{ app::ConcreteAttributePath(path.mEndpointId, path.mClusterId, path.mAttributeId), app::StatusIB(status) });
    }
    Reply(message, response);
}

void Node::HandleReportAck(const Transport::Message & message, const Transport::StatusResponseMessage & status)
{
    // Only the latest report exchange of a subscription is listed, and the entry is removed on the
    // first status. Late or repeated acknowledgements therefore end here without effect.
    auto it = mReportExchanges.find(message.exchangeId);
    if (it == mReportExchanges.end())
        return;
    SubscriptionId id = it->second;
    mReportExchanges.erase(it);
    // The controller no longer wants the reports, or no longer knows the subscription, so it ends
    // on this side as well.
    if (status.status != Status::Success)
        RemoveSubscription(id);
}

void Node::Record(const Transport::Message & message, const std::string & fault)
{
    if (mLog == nullptr)
        return;
    // Holds what the entries have in common. Invoke and write requests copy it once per command or
    // attribute, so a request with three commands gives three log entries.
    InteractionRecord base;
    base.node  = message.deviceNodeId;
    base.at    = Now();
    base.fault = fault;
    if (std::holds_alternative<Transport::CaseSigma1>(message.payload))
    {
        base.kind = "case";
        mLog->Add(base);
    }
    else if (auto * read = std::get_if<Transport::ReadRequestMessage>(&message.payload))
    {
        base.kind           = "read";
        base.attributePaths = read->attributePaths;
        base.eventPaths     = read->eventPaths;
        base.fabricFiltered = read->fabricFiltered;
        mLog->Add(base);
    }
    else if (auto * subscribe = std::get_if<Transport::SubscribeRequestMessage>(&message.payload))
    {
        base.kind                      = "subscribe";
        base.attributePaths            = subscribe->attributePaths;
        base.eventPaths                = subscribe->eventPaths;
        base.fabricFiltered            = subscribe->fabricFiltered;
        base.minIntervalFloorSeconds   = subscribe->minIntervalFloorSeconds;
        base.maxIntervalCeilingSeconds = subscribe->maxIntervalCeilingSeconds;
        base.keepSubscriptions         = subscribe->keepSubscriptions;
        mLog->Add(base);
    }
    else if (auto * invoke = std::get_if<Transport::InvokeRequestMessage>(&message.payload))
    {
        for (const auto & command : invoke->invokeRequests)
        {
            InteractionRecord record      = base;
            record.kind                   = "invoke";
            record.timedRequestTimeoutMs  = invoke->timedRequestTimeoutMs;
            record.command                = command.path;
            // Looked up in the general definitions and not in this node's clusters, so a command
            // for a cluster the node lacks is still logged with named fields. Without a definition
            // the fields are converted by their TLV form alone.
            const ClusterDef * cluster    = FindClusterDef(command.path.mClusterId);
            const CommandDef * def        = cluster != nullptr ? cluster->FindCommand(command.path.mCommandId) : nullptr;
            record.fields = def != nullptr ? FieldsToJson(command.fields, def->fields, def->fieldCount) : TlvBytesToJson(command.fields);
            mLog->Add(record);
        }
    }
    else if (auto * write = std::get_if<Transport::WriteRequestMessage>(&message.payload))
    {
        for (const auto & entry : write->writeRequests)
        {
            InteractionRecord record     = base;
            record.kind                  = "write";
            record.timedRequestTimeoutMs = write->timedRequestTimeoutMs;
            record.writePath  = app::ConcreteAttributePath(entry.path.mEndpointId, entry.path.mClusterId, entry.path.mAttributeId);
            const ClusterDef * cluster = FindClusterDef(entry.path.mClusterId);
            const AttributeDef * def   = cluster != nullptr ? cluster->FindAttribute(entry.path.mAttributeId) : nullptr;
            record.writtenValue        = TlvBytesToJson(entry.data, def != nullptr ? &def->type : nullptr);
            // Kept next to the JSON value because JSON loses the encoded type.
            record.writtenTlvType      = TlvElementTypeName(entry.data);
            mLog->Add(record);
        }
    }
}

std::vector<AttributeId> Node::AttributeIds(const EndpointInstance & endpoint, const ClusterInstance & cluster) const
{
    // A set merges ids that come from more than one source, for example a stored value that a
    // behaviour also computes, and puts them in ascending order.
    std::set<AttributeId> ids;
    for (const auto & value : cluster.values)
        ids.insert(value.first);
    if (cluster.behaviour)
        for (AttributeId id : cluster.behaviour->ComputedAttributes())
            ids.insert(id);
    if (cluster.id == Clusters::Descriptor::Id)
        for (AttributeId id : { Clusters::Descriptor::Attributes::DeviceTypeList::Id, Clusters::Descriptor::Attributes::ServerList::Id,
                                Clusters::Descriptor::Attributes::ClientList::Id, Clusters::Descriptor::Attributes::PartsList::Id })
            ids.insert(id);
    // Present on each cluster whether or not anything is stored. These are the same ids
    // ComputeGlobal can answer, so what is listed here can also be read.
    for (AttributeId id : { Clusters::Globals::Attributes::GeneratedCommandList, Clusters::Globals::Attributes::AcceptedCommandList,
                            Clusters::Globals::Attributes::AttributeList, Clusters::Globals::Attributes::FeatureMap,
                            Clusters::Globals::Attributes::ClusterRevision })
        ids.insert(id);
    return std::vector<AttributeId>(ids.begin(), ids.end());
}

bool Node::IsListAttribute(const ClusterInstance & cluster, AttributeId attribute) const
{
    // Tested before the definition because these lists exist on clusters without one too. The
    // answer sets the ReplaceAll mark in ReadAttributes, which is what allows Chunk to split the
    // value.
    if (attribute == Clusters::Globals::Attributes::GeneratedCommandList ||
        attribute == Clusters::Globals::Attributes::AcceptedCommandList || attribute == Clusters::Globals::Attributes::AttributeList)
        return true;
    if (cluster.def == nullptr)
        return false;
    const AttributeDef * def = cluster.def->FindAttribute(attribute);
    return def != nullptr && def->type.kind == ValueKind::kList;
}

bool Node::ComputeGlobal(const EndpointInstance & endpoint, const ClusterInstance & cluster, AttributeId attribute, Bytes & out) const
{
    namespace G = Clusters::Globals::Attributes;
    switch (attribute)
    {
    case G::FeatureMap:
        app::DataModel::EncodeToBytes(cluster.featureMap, out);
        return true;
    case G::ClusterRevision:
        app::DataModel::EncodeToBytes(cluster.revision, out);
        return true;
    case G::AttributeList:
        out = EncodeList(AttributeIds(endpoint, cluster));
        return true;
    case G::AcceptedCommandList:
        out = EncodeList(cluster.behaviour ? cluster.behaviour->AcceptedCommands() : std::vector<CommandId>{});
        return true;
    case G::GeneratedCommandList: {
        // Several commands can share one response, as NOCResponse does for AddNOC and UpdateNOC,
        // so a set keeps each id once. Commands that answer with a plain status add nothing.
        std::set<CommandId> generated;
        if (cluster.behaviour && cluster.def != nullptr)
            for (CommandId id : cluster.behaviour->AcceptedCommands())
                if (const CommandDef * def = cluster.def->FindCommand(id); def != nullptr && def->hasResponse)
                    generated.insert(def->responseId);
        out = EncodeList(std::vector<CommandId>(generated.begin(), generated.end()));
        return true;
    }
    default:
        return false;
    }
}

bool Node::ComputeDescriptor(const EndpointInstance & endpoint, AttributeId attribute, Bytes & out) const
{
    namespace Descriptor = Clusters::Descriptor;
    switch (attribute)
    {
    case Descriptor::Attributes::DeviceTypeList::Id: {
        std::vector<Descriptor::Structs::DeviceTypeStruct::Type> types;
        for (const auto & entry : endpoint.deviceTypes)
        {
            Descriptor::Structs::DeviceTypeStruct::Type type;
            type.deviceType = entry.type;
            type.revision   = entry.revision;
            types.push_back(type);
        }
        out = EncodeList(types);
        return true;
    }
    case Descriptor::Attributes::ServerList::Id: {
        std::vector<ClusterId> ids;
        // Taken from the clusters actually present, so a cluster added later shows up on the next
        // read. Descriptor lists itself as well.
        for (const auto & cluster : endpoint.clusters)
            ids.push_back(cluster.first);
        out = EncodeList(ids);
        return true;
    }
    case Descriptor::Attributes::ClientList::Id:
        out = EncodeList(endpoint.clientClusters);
        return true;
    case Descriptor::Attributes::PartsList::Id: {
        // Every endpoint below this one (the root has all the others).
        std::vector<EndpointId> parts;
        for (const auto & entry : mEndpoints)
        {
            if (entry.first == endpoint.id)
                continue;
            // Endpoints without a parent also belong to the root, so it takes all of them without
            // following parent links.
            if (endpoint.id == kRootEndpointId)
            {
                parts.push_back(entry.first);
                continue;
            }
            Optional<EndpointId> ancestor = entry.second.parent;
            // Climbs from the candidate towards the root. With endpoint 3 under 2 and 2 under 1,
            // reading endpoint 1 tries ancestor 2, then 1, and so lists 3. The limit of 16 steps
            // ends the climb if parents form a loop.
            for (int depth = 0; ancestor.HasValue() && depth < 16; depth++)
            {
                if (ancestor.Value() == endpoint.id)
                {
                    parts.push_back(entry.first);
                    break;
                }
                auto parentIt = mEndpoints.find(ancestor.Value());
                ancestor      = parentIt != mEndpoints.end() ? parentIt->second.parent : NullOptional;
            }
        }
        out = EncodeList(parts);
        return true;
    }
    default:
        return false;
    }
}

// Tries the sources in a fixed order: global, Descriptor, computed by the behaviour, stored. An
// earlier source hides a later one, so a stored value is not used for an attribute that the
// behaviour computes.
Status Node::ReadValue(EndpointId endpointId, ClusterId clusterId, AttributeId attribute, const AccessContext & context, Bytes & out)
{
    auto endpointIt = mEndpoints.find(endpointId);
    if (endpointIt == mEndpoints.end())
        return Status::UnsupportedEndpoint;
    auto clusterIt = endpointIt->second.clusters.find(clusterId);
    if (clusterIt == endpointIt->second.clusters.end())
        return Status::UnsupportedCluster;
    const EndpointInstance & endpoint = endpointIt->second;
    ClusterInstance & cluster         = clusterIt->second;

    if (IsGlobalAttribute(attribute))
        return ComputeGlobal(endpoint, cluster, attribute, out) ? Status::Success : Status::UnsupportedAttribute;
    if (clusterId == Clusters::Descriptor::Id && ComputeDescriptor(endpoint, attribute, out))
        return Status::Success;
    if (cluster.behaviour)
    {
        auto computed = cluster.behaviour->ComputedAttributes();
        // The behaviour gets the access context and is itself responsible for fabric filtering;
        // the filter below applies to stored values only.
        if (std::find(computed.begin(), computed.end(), attribute) != computed.end())
            return cluster.behaviour->Read(context, attribute, out);
    }
    auto valueIt = cluster.values.find(attribute);
    if (valueIt == cluster.values.end())
        return Status::UnsupportedAttribute;
    out                      = valueIt->second;
    const AttributeDef * def = cluster.def != nullptr ? cluster.def->FindAttribute(attribute) : nullptr;
    // Done on the copy in `out`, so the stored list keeps the entries of all fabrics.
    if (def != nullptr && def->fabricScoped && context.fabricFiltered)
        out = FilterByFabric(out, context.accessingFabric);
    return Status::Success;
}

std::vector<Transport::AttributeReportIB> Node::ReadAttributes(const Transport::ReadRequestMessage & request,
                                                               const AccessContext & context, bool withStatuses,
                                                               const std::set<AttributeKey> * only)
{
    std::vector<Transport::AttributeReportIB> reports;
    // Errors are reported for reads and initial subscription data. Later subscription reports pass
    // false, since they describe changes only.
    auto statusReport = [&](EndpointId endpoint, ClusterId cluster, AttributeId attribute, Status status) {
        if (!withStatuses)
            return;
        Transport::AttributeReportIB report;
        report.path      = app::ConcreteDataAttributePath(endpoint, cluster, attribute);
        report.hasStatus = true;
        report.status    = app::StatusIB(status);
        reports.push_back(std::move(report));
    };
    // The controller already holds this exact version of the cluster, so the whole cluster is
    // skipped, including its concrete paths.
    auto filteredOut = [&](EndpointId endpoint, ClusterId cluster) {
        for (const auto & filter : request.dataVersionFilters)
            if (filter.IsValidDataVersionFilter() && filter.mEndpointId == endpoint && filter.mClusterId == cluster &&
                filter.mDataVersion.Value() == GetDataVersion(endpoint, cluster))
                return true;
        return false;
    };

    for (const auto & path : request.attributePaths)
    {
        // A wildcard asks for whatever exists. Missing parts are therefore passed over in silence,
        // while a fully concrete path gets an error entry.
        const bool wildcard = path.IsWildcardPath();
        std::vector<EndpointId> endpoints;
        if (path.HasWildcardEndpointId())
            endpoints = EndpointIds();
        else if (HasEndpoint(path.mEndpointId))
            endpoints.push_back(path.mEndpointId);
        else
        {
            if (!wildcard)
                statusReport(path.mEndpointId, path.mClusterId, path.mAttributeId, Status::UnsupportedEndpoint);
            continue;
        }
        for (EndpointId endpointId : endpoints)
        {
            EndpointInstance & endpoint = mEndpoints[endpointId];
            std::vector<ClusterId> clusters;
            if (path.HasWildcardClusterId())
                for (const auto & cluster : endpoint.clusters)
                    clusters.push_back(cluster.first);
            else if (endpoint.clusters.count(path.mClusterId) != 0)
                clusters.push_back(path.mClusterId);
            else
            {
                if (!wildcard)
                    statusReport(endpointId, path.mClusterId, path.mAttributeId, Status::UnsupportedCluster);
                continue;
            }
            for (ClusterId clusterId : clusters)
            {
                if (filteredOut(endpointId, clusterId))
                    continue;
                ClusterInstance & cluster = endpoint.clusters[clusterId];
                std::vector<AttributeId> attributes =
                    path.HasWildcardAttributeId() ? AttributeIds(endpoint, cluster) : std::vector<AttributeId>{ path.mAttributeId };
                for (AttributeId attributeId : attributes)
                {
                    // Checked before ReadValue so that a subscription report does not compute and
                    // encode values that have not changed.
                    if (only != nullptr && only->count({ endpointId, clusterId, attributeId }) == 0)
                        continue;
                    Transport::AttributeReportIB report;
                    Status status = ReadValue(endpointId, clusterId, attributeId, context, report.data);
                    if (status != Status::Success)
                    {
                        if (!wildcard)
                            statusReport(endpointId, clusterId, attributeId, status);
                        continue;
                    }
                    report.path = app::ConcreteDataAttributePath(endpointId, clusterId, attributeId, cluster.dataVersion);
                    // A list starts out as one replacement of the complete value. Chunk may turn
                    // it into an empty replacement followed by single appended items.
                    if (IsListAttribute(cluster, attributeId))
                        report.path.mListOp = app::ConcreteDataAttributePath::ListOperation::ReplaceAll;
                    reports.push_back(std::move(report));
                }
            }
        }
    }
    return reports;
}

std::vector<Transport::EventReportIB> Node::ReadEvents(const Transport::ReadRequestMessage & request, EventNumber from,
                                                       bool withStatuses)
{
    std::vector<Transport::EventReportIB> reports;
    if (withStatuses)
    {
        for (const auto & path : request.eventPaths)
        {
            if (path.IsWildcardPath())
                continue;
            // Event paths are checked only down to the cluster. A concrete path whose event has
            // not occurred gives no entry, not an error.
            Status status = Status::Success;
            if (!HasEndpoint(path.mEndpointId))
                status = Status::UnsupportedEndpoint;
            else if (!HasCluster(path.mEndpointId, path.mClusterId))
                status = Status::UnsupportedCluster;
            if (status == Status::Success)
                continue;
            Transport::EventReportIB report;
            report.header.mPath = app::ConcreteEventPath(path.mEndpointId, path.mClusterId, path.mEventId);
            report.hasStatus    = true;
            report.status       = app::StatusIB(status);
            reports.push_back(std::move(report));
        }
    }
    for (const auto & event : mEvents)
    {
        // `from` is inclusive: a subscription that has reported up to event 6 passes 7.
        if (event.header.mEventNumber < from)
            continue;
        bool covered = false;
        for (const auto & path : request.eventPaths)
            covered = covered || Covers(path, event.header.mPath);
        if (!covered)
            continue;
        Transport::EventReportIB report;
        report.header = event.header;
        report.data   = event.fields;
        reports.push_back(std::move(report));
    }
    return reports;
}

// Packs entries into messages in order, attributes before events, and starts a new message when
// the next entry would exceed the budget. Sizes are estimates: encoded value plus a fixed cost per
// entry.
std::vector<Transport::ReportDataMessage> Node::Chunk(std::vector<Transport::AttributeReportIB> attributes,
                                                      std::vector<Transport::EventReportIB> events) const
{
    const size_t budget = std::max<size_t>(mSettings.maxReportPayloadBytes, kEntryOverhead * 2);
    std::vector<Transport::ReportDataMessage> chunks;
    Transport::ReportDataMessage current;
    size_t used = 0;
    auto flush  = [&] {
        // Set on messages that are closed because something follows. The last one is added without
        // it, which tells the controller that the report is complete.
        current.moreChunkedMessages = true;
        chunks.push_back(std::move(current));
        current = Transport::ReportDataMessage{};
        used    = 0;
    };
    auto place = [&](size_t size) {
        // With a budget of 100, values of 40 and 20 bytes cost 64 and 44; together they make 108,
        // so the second opens a new message. The test for `used > 0` prevents empty messages and
        // lets an entry larger than the budget travel alone.
        if (used > 0 && used + size > budget)
            flush();
        used += size;
    };

    for (auto & report : attributes)
    {
        const bool isList = !report.hasStatus && report.path.mListOp == app::ConcreteDataAttributePath::ListOperation::ReplaceAll;
        // A list of 90 bytes under a budget of 100 costs 114, so it is split; one of 70 costs 94
        // and stays whole unless chunkEveryList is set.
        const bool oversized = report.data.size() + kEntryOverhead > budget;
        // Taking a list apart decodes all of it, so only a list that may go item by item is.
        if (isList && (oversized || mSettings.chunkEveryList))
        {
            std::vector<Bytes> items = SplitList(report.data);
            // When every list goes item by item, an empty one still goes whole.
            if (oversized || !items.empty())
            {
                // The controller first replaces its copy with an empty list and then appends.
                // Without this head the items would be added to whatever it held before.
                Transport::AttributeReportIB head = report;
                head.data                         = EmptyList();
                place(head.data.size() + kEntryOverhead);
                current.attributeReports.push_back(std::move(head));
                for (auto & item : items)
                {
                    // The path keeps its data version, so all parts are recognisable as one state
                    // of the cluster; only the list operation differs.
                    Transport::AttributeReportIB append;
                    append.path           = report.path;
                    append.path.mListOp   = app::ConcreteDataAttributePath::ListOperation::AppendItem;
                    append.path.mListIndex = kInvalidListIndex;
                    append.data           = std::move(item);
                    // Each appended item opens a new message when the list is sent item by item.
                    if (mSettings.chunkEveryList && used > 0)
                        flush();
                    // With chunkEveryList the head and each item end up in separate messages:
                    // three items take four. Otherwise items share a message as long as they fit.
                    place(append.data.size() + kEntryOverhead);
                    current.attributeReports.push_back(std::move(append));
                }
                continue;
            }
        }
        place(report.data.size() + kEntryOverhead);
        current.attributeReports.push_back(std::move(report));
    }
    for (auto & report : events)
    {
        place(report.data.size() + kEntryOverhead);
        current.eventReports.push_back(std::move(report));
    }
    // Added even if empty, so the result is never without a message. An empty one is the answer to
    // a read without matches and the sign of life of an idle subscription.
    chunks.push_back(std::move(current));
    return chunks;
}

void Node::SendReports(const Transport::Message & request, std::vector<Transport::ReportDataMessage> reports,
                       Optional<SubscriptionId> subscriptionId)
{
    for (auto & report : reports)
    {
        report.subscriptionId = subscriptionId;
        // The messages go out on the request's exchange one after another, without waiting for the
        // controller to acknowledge each.
        Reply(request, std::move(report));
    }
}

void Node::Reply(const Transport::Message & request, Transport::Payload && payload, System::Clock::Milliseconds32 delay)
{
    if (mOutbox == nullptr)
        return;
    Transport::Message reply;
    reply.compressedFabricId = request.compressedFabricId;
    reply.deviceNodeId       = request.deviceNodeId;
    reply.controllerNodeId   = request.controllerNodeId;
    reply.sessionId          = request.sessionId;
    reply.exchangeId         = request.exchangeId;
    // Describes the exchange, not the direction of this message: the controller opened it, and the
    // reply must be matched to it by the same ids.
    reply.openedByController = true;
    reply.payload            = std::move(payload);
    mOutbox->SendToController(std::move(reply), delay);
}

// Sets when the next report is due. Starting a timer with the same callback and argument replaces
// the earlier one, so each subscription has a single timer and this may be called after each
// change.
void Node::ScheduleSubscription(Subscription & subscription)
{
    const auto now = Now();
    System::Clock::Timestamp deadline;
    // With a last report at 100 s and intervals of 5 and 60 s, a change at 102 s is due at 105 s
    // and a change at 110 s at once. With nothing to tell, the next report is due at 160 s.
    if (!subscription.dirty.empty() || subscription.urgentEventPending)
        deadline = std::max(subscription.lastReport + System::Clock::Milliseconds64(subscription.minInterval * 1000ULL), now);
    else
        deadline = subscription.lastReport + System::Clock::Milliseconds64(subscription.maxInterval * 1000ULL);
    // The comparison guards the subtraction: a deadline in the past gives zero and not a negative
    // or wrapped delay.
    const uint64_t delay = deadline > now ? (deadline - now).count() : 0;
    // The delay is clamped because the timer takes 32-bit milliseconds while the calculation uses
    // 64 bits.
    DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(static_cast<uint32_t>(std::min<uint64_t>(delay, UINT32_MAX))),
                                          &Node::OnSubscriptionTimer, &subscription);
}

// The pointer is valid here because subscriptions are freed only after their timer has been
// cancelled.
void Node::OnSubscriptionTimer(System::Layer *, void * appState)
{
    auto * subscription = static_cast<Subscription *>(appState);
    subscription->node->SendSubscriptionReport(*subscription);
}

void Node::SendSubscriptionReport(Subscription & subscription)
{
    AccessContext context;
    context.accessingFabric = subscription.fabric;
    context.peer            = subscription.peer;
    context.fabricFiltered  = subscription.request.fabricFiltered;
    std::vector<Transport::AttributeReportIB> attributes;
    // With nothing changed, the report holds at most new events, and often nothing; it then only
    // shows the controller that the subscription is alive.
    if (!subscription.dirty.empty())
        attributes = ReadAttributes(subscription.request, context, false, &subscription.dirty);
    auto events                     = ReadEvents(subscription.request, subscription.nextEvent, false);
    subscription.nextEvent          = mNextEventNumber;
    // Cleared only now, since ReadAttributes used this very set as its filter. From here on new
    // changes count towards the next report.
    subscription.dirty.clear();
    subscription.urgentEventPending = false;
    subscription.lastReport         = Now();

    if (mOnline && mOutbox != nullptr)
    {
        const uint32_t exchangeId = mNextExchangeId++;
        // Drops the exchange of the previous report if it was never acknowledged, so the table
        // holds at most one entry per subscription.
        for (auto it = mReportExchanges.begin(); it != mReportExchanges.end();)
            it = it->second == subscription.id ? mReportExchanges.erase(it) : std::next(it);
        mReportExchanges[exchangeId] = subscription.id;
        for (auto & chunk : Chunk(std::move(attributes), std::move(events)))
        {
            chunk.subscriptionId = MakeOptional(subscription.id);
            Transport::Message message;
            message.compressedFabricId = subscription.compressedFabricId;
            message.deviceNodeId       = subscription.deviceNodeId;
            message.controllerNodeId   = subscription.peer;
            message.sessionId          = subscription.sessionId;
            message.exchangeId         = exchangeId;
            // Marks the exchange as opened by the device, which makes Handle pass the controller's
            // status to HandleReportAck.
            message.openedByController = false;
            message.payload            = std::move(chunk);
            mOutbox->SendToController(std::move(message), System::Clock::Milliseconds32(0));
        }
    }
    // The marks have been cleared, so this normally plans the report for the maximum interval; the
    // next change brings it forward.
    ScheduleSubscription(subscription);
}

void Node::RemoveSubscription(SubscriptionId id)
{
    auto it = mSubscriptions.find(id);
    if (it == mSubscriptions.end())
        return;
    // The timer holds the address of the subscription, so it is cancelled before erase frees it.
    // An unknown id has already returned, which makes repeated removal harmless.
    DeviceLayer::SystemLayer().CancelTimer(&Node::OnSubscriptionTimer, it->second.get());
    mSubscriptions.erase(it);
    // Exchanges still waiting for an acknowledgement are forgotten too, so a late status finds no
    // entry.
    for (auto exchangeIt = mReportExchanges.begin(); exchangeIt != mReportExchanges.end();)
        exchangeIt = exchangeIt->second == id ? mReportExchanges.erase(exchangeIt) : std::next(exchangeIt);
}

void Node::RemoveSubscriptionsOf(FabricIndex fabric, NodeId peer)
{
    // Collected first for the same reason as in RemoveFabric: the removal changes the map being
    // walked.
    std::vector<SubscriptionId> gone;
    for (auto & entry : mSubscriptions)
        if (entry.second->fabric == fabric && entry.second->peer == peer)
            gone.push_back(entry.first);
    for (SubscriptionId id : gone)
        RemoveSubscription(id);
}

} // namespace sim
} // namespace chip
