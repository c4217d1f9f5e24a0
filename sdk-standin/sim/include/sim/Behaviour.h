// ClusterBehaviour: what a simulated cluster does beyond holding its
// attributes: the commands it accepts, the checks on writes, the values it
// computes, and what it does over time (on the stand-in's timers, so a test
// that drives a MockClock decides when). One instance per cluster on an
// endpoint; everything runs on the Matter thread.
#pragma once

#include <app/MessageDef/StatusIB.h>
#include <app/data-model/Decode.h>
#include <app/data-model/EncodeToBytes.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/TLV.h>
#include <sim/ClusterSchema.h>
#include <sim/Values.h>
#include <system/SystemLayer.h>

#include <nlohmann/json.hpp>

#include <map>
#include <memory>
#include <vector>

namespace chip {
namespace sim {

class Node;

// A list attribute's value: the items as one anonymous TLV array.
template <class T>
Bytes EncodeList(const std::vector<T> & items)
{
    Bytes out;
    app::DataModel::EncodeWith(
        [&](TLV::TLVWriter & writer, TLV::Tag tag) {
            TLV::TLVType outer;
            ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
            for (const T & item : items)
                ReturnErrorOnFailure(app::DataModel::Encode(writer, TLV::AnonymousTag(), item));
            return writer.EndContainer(outer);
        },
        out);
    return out;
}

struct AccessContext
{
    FabricIndex accessingFabric = kUndefinedFabricIndex; // the device's own index of the requester's fabric
    NodeId peer                 = kUndefinedNodeId;       // the requester's node id
    bool fabricFiltered         = true;
    bool timed                  = false;
};

// The outcome of one command: a status (with a cluster-specific code), or a
// response command with its fields.
struct CommandResult
{
    app::StatusIB status;
    bool hasResponse     = false;
    CommandId responseId = 0;
    Bytes responseFields;

    static CommandResult Success() { return CommandResult{}; }
    static CommandResult Error(Protocols::InteractionModel::Status status)
    {
        CommandResult result;
        result.status = app::StatusIB(status);
        return result;
    }
    // FAILURE with the cluster's own status code.
    static CommandResult ClusterError(app::ClusterStatus code)
    {
        CommandResult result;
        result.status = app::StatusIB(Protocols::InteractionModel::Status::Failure, code);
        return result;
    }
    template <class ResponseT>
    static CommandResult Respond(const ResponseT & response)
    {
        CommandResult result;
        result.hasResponse = true;
        result.responseId  = ResponseT::GetCommandId();
        if (app::DataModel::EncodeToBytes(response, result.responseFields) != CHIP_NO_ERROR)
            return Error(Protocols::InteractionModel::Status::Failure);
        return result;
    }
};

class ClusterBehaviour
{
public:
    virtual ~ClusterBehaviour();

    void Bind(Node & node, EndpointId endpoint, ClusterId cluster);

    // The cluster's "settings" from the device description.
    virtual void Configure(const nlohmann::json & settings) {}
    // Once the node is built: fills in attributes the description left out.
    virtual void OnStart() {}
    // The device restarted: motions stop, countdowns end.
    virtual void OnReboot() {}

    // The commands the cluster accepts, given its features.
    virtual std::vector<CommandId> AcceptedCommands() const { return {}; }
    // Runs a command whose fields the reader stands on (a structure).
    virtual CommandResult Invoke(const AccessContext & context, CommandId command, TLV::TLVReader & fields);
    // A write whose value already has the attribute's type: store it (the
    // default) or refuse it with a status.
    virtual Protocols::InteractionModel::Status Write(const AccessContext & context, AttributeId attribute, TLV::TLVReader & value);
    // Attributes whose value the behaviour computes at each read.
    virtual std::vector<AttributeId> ComputedAttributes() const { return {}; }
    virtual Protocols::InteractionModel::Status Read(const AccessContext & context, AttributeId attribute, Bytes & out)
    {
        return Protocols::InteractionModel::Status::UnsupportedAttribute;
    }
    // A stored attribute changed (by a command, a write or a test).
    virtual void OnAttributeChanged(AttributeId attribute) {}

protected:
    Node & GetNode() const { return *mNode; }
    EndpointId GetEndpoint() const { return mEndpoint; }
    ClusterId GetCluster() const { return mCluster; }
    bool HasFeature(uint32_t bit) const;
    bool Has(AttributeId attribute) const;

    template <class T>
    T Get(AttributeId attribute, T fallback) const;
    template <class T>
    void Set(AttributeId attribute, const T & value);
    // Sets the attribute only when the device description left it out.
    template <class T>
    void SetDefault(AttributeId attribute, const T & value);
    // Stores the value of a write as it came.
    Protocols::InteractionModel::Status Store(AttributeId attribute, TLV::TLVReader & value);

    // A timer of this behaviour, by its id; starting it again re-arms it.
    void StartTimer(int timerId, System::Clock::Milliseconds32 delay);
    void CancelTimer(int timerId);
    bool IsTimerActive(int timerId) const;
    virtual void OnTimer(int timerId) {}

private:
    struct TimerSlot
    {
        ClusterBehaviour * owner;
        int id;
    };
    static void OnTimerFired(System::Layer * layer, void * appState);
    TimerSlot * Slot(int timerId);

    Node * mNode          = nullptr;
    EndpointId mEndpoint  = 0;
    ClusterId mCluster    = 0;
    std::map<int, std::unique_ptr<TimerSlot>> mTimers;
};

// The behaviour of a cluster id, or none for a cluster that only holds its attributes.
std::unique_ptr<ClusterBehaviour> MakeBehaviour(ClusterId clusterId);

} // namespace sim
} // namespace chip
