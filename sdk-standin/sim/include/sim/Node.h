// chip::sim::Node: one simulated Matter device.
//
// A node has endpoints with device types and clusters; each cluster holds its
// attributes as TLV bytes, has a data version and a ClusterBehaviour. The node
// keeps its fabrics (the operational identities it answers to), its event log,
// the CASE sessions it accepted and the subscriptions it serves, and a fault
// script. It speaks in Transport::Message values only: requests come in
// through Receive, and what it says goes out through its NodeOutbox, so the
// same device runs over any transport.
//
// Descriptor attributes and the global attributes (FeatureMap,
// ClusterRevision, AttributeList, AcceptedCommandList, GeneratedCommandList,
// EventList) are computed from the structure. Reads expand wildcards over the
// node (answering a status for a concrete path it does not have), filter
// fabric-scoped lists on a fabric-filtered read, and split reports into
// messages of at most the node's payload budget, sending a list that does not
// fit as ReplaceAll (empty) and one AppendItem per item.
//
// Every method runs on the Matter thread (tests use Network::Run).
#pragma once

#include <app/EventHeader.h>
#include <app/MessageDef/StatusIB.h>
#include <app/data-model/Decode.h>
#include <app/data-model/EncodeToBytes.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <sim/Behaviour.h>
#include <sim/ClusterSchema.h>
#include <sim/FaultScript.h>
#include <sim/InteractionLog.h>
#include <sim/Values.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>
#include <transport/InteractionTransport.h>

#include <nlohmann/json.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace chip {
namespace sim {

struct DeviceTypeEntry
{
    DeviceTypeId type = 0;
    uint16_t revision = 1;
};

struct FabricEntry
{
    FabricIndex index                     = kUndefinedFabricIndex; // 0: the next free one
    FabricId fabricId                     = kUndefinedFabricId;
    CompressedFabricId compressedFabricId = 0;
    NodeId nodeId                         = kUndefinedNodeId; // this device's node id on the fabric
    VendorId vendorId                     = 0xFFF1;
    std::string label;
    Bytes rootPublicKey;
};

struct NodeSettings
{
    // Largest report payload before a report is split into chunks.
    size_t maxReportPayloadBytes = 1024;
    // Sends every non-empty list as ReplaceAll (empty) and one AppendItem per item.
    bool chunkEveryList = false;
    // The device's own choice of a subscription's maximum interval (an ICD's
    // idle duration); without it the controller's ceiling is taken.
    Optional<uint16_t> maxIntervalSeconds;
    // How many events the device keeps.
    size_t eventLogSize = 128;
};

// Where a node's messages go.
class NodeOutbox
{
public:
    virtual ~NodeOutbox() = default;
    virtual void SendToController(Transport::Message && message, System::Clock::Milliseconds32 delay) = 0;
};

struct ClusterInstance
{
    ClusterId id             = 0;
    const ClusterDef * def   = nullptr;
    uint32_t featureMap      = 0;
    uint16_t revision        = 0;
    DataVersion dataVersion  = 0;
    std::map<AttributeId, Bytes> values;
    std::unique_ptr<ClusterBehaviour> behaviour;
};

struct EndpointInstance
{
    EndpointId id = 0;
    std::vector<DeviceTypeEntry> deviceTypes;
    Optional<EndpointId> parent;
    std::vector<ClusterId> clientClusters;
    std::map<ClusterId, ClusterInstance> clusters;
};

struct EventRecord
{
    app::EventHeader header;
    Bytes fields;
};

class Node
{
public:
    explicit Node(std::string name);
    Node(const Node &)             = delete;
    Node & operator=(const Node &) = delete;
    ~Node();

    const std::string & Name() const { return mName; }
    NodeSettings & Settings() { return mSettings; }

    // Fabrics.
    FabricIndex AddFabric(FabricEntry fabric);
    bool RemoveFabric(FabricIndex index);
    const std::vector<FabricEntry> & Fabrics() const { return mFabrics; }
    FabricEntry * FindFabric(FabricIndex index);
    const FabricEntry * FindFabric(FabricIndex index) const;
    const FabricEntry * FindFabricByCompressedId(CompressedFabricId compressedFabricId) const;
    bool AnswersTo(CompressedFabricId compressedFabricId, NodeId nodeId) const;

    // Structure, built before the node goes on the network.
    EndpointInstance & AddEndpoint(EndpointId id, std::vector<DeviceTypeEntry> deviceTypes,
                                   Optional<EndpointId> parent = NullOptional);
    ClusterInstance & AddCluster(EndpointId endpoint, ClusterId cluster, uint32_t featureMap = 0);
    // Starts the behaviours (after every cluster has its attributes).
    void Start();
    bool HasEndpoint(EndpointId endpoint) const { return mEndpoints.count(endpoint) != 0; }
    bool HasCluster(EndpointId endpoint, ClusterId cluster) const;
    bool HasAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute) const;
    std::vector<EndpointId> EndpointIds() const;
    EndpointInstance * FindEndpoint(EndpointId endpoint);
    ClusterInstance * FindCluster(EndpointId endpoint, ClusterId cluster);
    const ClusterInstance * FindCluster(EndpointId endpoint, ClusterId cluster) const;
    uint32_t FeatureMap(EndpointId endpoint, ClusterId cluster) const;

    // Stored attribute values. Setting a different value bumps the cluster's
    // data version and is reported to the subscriptions that cover it.
    CHIP_ERROR SetAttributeBytes(EndpointId endpoint, ClusterId cluster, AttributeId attribute, Bytes value);
    bool GetAttributeBytes(EndpointId endpoint, ClusterId cluster, AttributeId attribute, Bytes & out) const;
    CHIP_ERROR SetAttributeJson(EndpointId endpoint, ClusterId cluster, AttributeId attribute, const nlohmann::json & value);
    // The value as a read sees it (computed ones included); null when absent.
    nlohmann::json GetAttributeJson(EndpointId endpoint, ClusterId cluster, AttributeId attribute);
    template <class T>
    CHIP_ERROR SetAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, const T & value)
    {
        Bytes bytes;
        ReturnErrorOnFailure(app::DataModel::EncodeToBytes(value, bytes));
        return SetAttributeBytes(endpoint, cluster, attribute, std::move(bytes));
    }
    template <class T>
    CHIP_ERROR GetAttribute(EndpointId endpoint, ClusterId cluster, AttributeId attribute, T & value) const
    {
        Bytes bytes;
        VerifyOrReturnError(GetAttributeBytes(endpoint, cluster, attribute, bytes), CHIP_ERROR_KEY_NOT_FOUND);
        TLV::TLVReader reader;
        reader.Init(bytes.data(), bytes.size());
        ReturnErrorOnFailure(reader.Next());
        return app::DataModel::Decode(reader, value);
    }
    DataVersion GetDataVersion(EndpointId endpoint, ClusterId cluster) const;
    // Reports an attribute whose value a behaviour computes as changed.
    void MarkChanged(EndpointId endpoint, ClusterId cluster, AttributeId attribute);

    // Events.
    EventNumber EmitEvent(EndpointId endpoint, ClusterId cluster, EventId event, Bytes fields, app::PriorityLevel priority);
    template <class EventT>
    EventNumber EmitEvent(EndpointId endpoint, const EventT & event)
    {
        Bytes fields;
        app::DataModel::EncodeToBytes(event, fields);
        return EmitEvent(endpoint, EventT::GetClusterId(), EventT::GetEventId(), std::move(fields), EventT::GetPriorityLevel());
    }
    const std::deque<EventRecord> & Events() const { return mEvents; }

    // Faults and life.
    FaultScript & Faults() { return mFaults; }
    bool IsOnline() const { return mOnline; }
    // Unreachable from now on; it forgets its subscriptions.
    void GoOffline();
    // Reachable again; with `reboot` it comes back as after a restart.
    void ComeBackOnline(bool reboot = false);
    // Offline now, back after `duration` (on the stand-in's timers).
    void GoOfflineFor(System::Clock::Milliseconds32 duration, bool rebootOnReturn = false);
    // Forgets every subscription without telling anyone.
    void DropSubscriptions();
    // Restarts: sessions and subscriptions are gone, up-time starts again.
    void Reboot();
    size_t SubscriptionCount() const { return mSubscriptions.size(); }
    size_t SessionCount() const { return mSessions.size(); }
    uint16_t RebootCount() const { return mRebootCount; }
    uint64_t UpTimeSeconds() const;
    System::Clock::Timestamp Now() const;

    // Runs `fn` on the Matter thread after the answer being built has gone out.
    void AfterResponse(std::function<void()> fn);

    // Wiring to a network.
    void Attach(NodeOutbox * outbox, InteractionLog * log);
    // The fault that applies to a request (one use spent), checked when it is sent.
    Optional<FaultRule> TakeFault(const Transport::Message & message);
    // Handles a message for this node, after `fault` (from TakeFault) if any.
    void Receive(Transport::Message && message, const Optional<FaultRule> & fault);

private:
    struct DeviceSession
    {
        FabricIndex fabric = kUndefinedFabricIndex;
        NodeId peer        = kUndefinedNodeId;
    };
    struct Subscription
    {
        Node * node        = nullptr;
        SubscriptionId id  = 0;
        uint32_t sessionId = 0;
        FabricIndex fabric = kUndefinedFabricIndex;
        NodeId peer        = kUndefinedNodeId;
        CompressedFabricId compressedFabricId = 0;
        NodeId deviceNodeId                   = kUndefinedNodeId;
        Transport::SubscribeRequestMessage request;
        uint16_t minInterval = 0;
        uint16_t maxInterval = 0;
        std::set<std::tuple<EndpointId, ClusterId, AttributeId>> dirty;
        bool urgentEventPending = false;
        EventNumber nextEvent   = 0;
        System::Clock::Timestamp lastReport{ 0 };
        bool active = false; // priming done and confirmed
    };
    struct PendingMessage
    {
        Node * node = nullptr;
        Transport::Message message;
    };
    using AttributeKey = std::tuple<EndpointId, ClusterId, AttributeId>;

    void Handle(Transport::Message && message);
    void HandleCase(const Transport::Message & message, const Transport::CaseSigma1 & sigma1);
    void HandleRead(const Transport::Message & message, const Transport::ReadRequestMessage & request, const DeviceSession & session);
    void HandleSubscribe(const Transport::Message & message, const Transport::SubscribeRequestMessage & request,
                         const DeviceSession & session);
    void HandleInvoke(const Transport::Message & message, const Transport::InvokeRequestMessage & request,
                      const DeviceSession & session);
    void HandleWrite(const Transport::Message & message, const Transport::WriteRequestMessage & request,
                     const DeviceSession & session);
    void HandleReportAck(const Transport::Message & message, const Transport::StatusResponseMessage & status);
    void ApplyStatusFault(const Transport::Message & message, const FaultRule & fault);
    void Record(const Transport::Message & message, const std::string & fault);

    // Reads.
    std::vector<Transport::AttributeReportIB> ReadAttributes(const Transport::ReadRequestMessage & request,
                                                             const AccessContext & context, bool withStatuses,
                                                             const std::set<AttributeKey> * only);
    std::vector<Transport::EventReportIB> ReadEvents(const Transport::ReadRequestMessage & request, EventNumber from,
                                                     bool withStatuses);
    Protocols::InteractionModel::Status ReadValue(EndpointId endpoint, ClusterId cluster, AttributeId attribute,
                                                  const AccessContext & context, Bytes & out);
    bool ComputeGlobal(const EndpointInstance & endpoint, const ClusterInstance & cluster, AttributeId attribute, Bytes & out) const;
    bool ComputeDescriptor(const EndpointInstance & endpoint, AttributeId attribute, Bytes & out) const;
    std::vector<AttributeId> AttributeIds(const EndpointInstance & endpoint, const ClusterInstance & cluster) const;
    bool IsListAttribute(const ClusterInstance & cluster, AttributeId attribute) const;
    std::vector<Transport::ReportDataMessage> Chunk(std::vector<Transport::AttributeReportIB> attributes,
                                                    std::vector<Transport::EventReportIB> events) const;
    void SendReports(const Transport::Message & request, std::vector<Transport::ReportDataMessage> reports,
                     Optional<SubscriptionId> subscriptionId);
    void Reply(const Transport::Message & request, Transport::Payload && payload,
               System::Clock::Milliseconds32 delay = System::Clock::Milliseconds32(0));

    // Subscriptions.
    void ScheduleSubscription(Subscription & subscription);
    void SendSubscriptionReport(Subscription & subscription);
    static void OnSubscriptionTimer(System::Layer * layer, void * appState);
    void RemoveSubscription(SubscriptionId id);
    void RemoveSubscriptionsOf(FabricIndex fabric, NodeId peer);
    void AttributeChanged(EndpointId endpoint, ClusterId cluster, AttributeId attribute);
    // The Operational Credentials attributes that follow the fabric table.
    void MarkFabricAttributesChanged();

    static void OnPendingMessage(System::Layer * layer, void * appState);
    static void OnComeBack(System::Layer * layer, void * appState);

    std::string mName;
    NodeSettings mSettings;
    NodeOutbox * mOutbox  = nullptr;
    InteractionLog * mLog = nullptr;
    std::vector<FabricEntry> mFabrics;
    std::map<EndpointId, EndpointInstance> mEndpoints;
    std::deque<EventRecord> mEvents;
    EventNumber mNextEventNumber = 1;
    std::map<uint32_t, DeviceSession> mSessions;
    std::map<SubscriptionId, std::unique_ptr<Subscription>> mSubscriptions;
    std::map<uint32_t, SubscriptionId> mReportExchanges; // device-opened exchange -> subscription
    SubscriptionId mNextSubscriptionId = 1;
    uint32_t mNextExchangeId           = 1;
    FaultScript mFaults;
    bool mOnline       = true;
    bool mRebootOnReturn = false;
    bool mStarted      = false;
    uint16_t mRebootCount = 0;
    System::Clock::Timestamp mBootTime{ 0 };
    std::set<std::unique_ptr<PendingMessage>> mPending;
    // Work posted to the Matter thread checks this before touching the node.
    std::shared_ptr<Node *> mAlive;
};

// The behaviour helpers that need the node.
template <class T>
T ClusterBehaviour::Get(AttributeId attribute, T fallback) const
{
    T value{};
    if (mNode->GetAttribute(mEndpoint, mCluster, attribute, value) != CHIP_NO_ERROR)
        return fallback;
    return value;
}

template <class T>
void ClusterBehaviour::Set(AttributeId attribute, const T & value)
{
    mNode->SetAttribute(mEndpoint, mCluster, attribute, value);
}

template <class T>
void ClusterBehaviour::SetDefault(AttributeId attribute, const T & value)
{
    if (!Has(attribute))
        Set(attribute, value);
}

} // namespace sim
} // namespace chip
