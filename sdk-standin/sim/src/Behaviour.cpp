/*
 * Gives simulated clusters their default command, write and timer handling, and picks the
 * specialised behaviour for a cluster id. Attribute values live in the Node, addressed by the
 * endpoint and cluster that Bind stores, so Bind must run before anything that reads or writes
 * them. Timers go through one slot per timer id, and the slot's address is what the system layer
 * hands back when the timer fires.
 */
#include <sim/Behaviour.h>

#include <sim/Node.h>

#include "Behaviours.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <platform/CHIPDeviceLayer.h>

namespace chip {
namespace sim {

using Protocols::InteractionModel::Status;

// The system layer holds raw pointers to the slots, so timers are cancelled before mTimers frees
// them; otherwise a late timer would reach a destroyed behaviour.
ClusterBehaviour::~ClusterBehaviour()
{
    for (auto & entry : mTimers)
        DeviceLayer::SystemLayer().CancelTimer(&ClusterBehaviour::OnTimerFired, entry.second.get());
}

void ClusterBehaviour::Bind(Node & node, EndpointId endpoint, ClusterId cluster)
{
    // Only the pointer is kept, so the node must outlive its use here.
    mNode     = &node;
    mEndpoint = endpoint;
    mCluster  = cluster;
}

CommandResult ClusterBehaviour::Invoke(const AccessContext &, CommandId, TLV::TLVReader &)
{
    return CommandResult::Error(Status::UnsupportedCommand);
}

Status ClusterBehaviour::Write(const AccessContext &, AttributeId attribute, TLV::TLVReader & value)
{
    // No access, type or range check happens at this level; the element goes to the node as it was
    // encoded.
    return Store(attribute, value);
}

Status ClusterBehaviour::Store(AttributeId attribute, TLV::TLVReader & value)
{
    Bytes bytes;
    // The reader must already stand on the element. A failed copy leaves the stored value
    // untouched.
    if (app::DataModel::CopyElementToBytes(value, bytes) != CHIP_NO_ERROR)
        return Status::Failure;
    return mNode->SetAttributeBytes(mEndpoint, mCluster, attribute, std::move(bytes)) == CHIP_NO_ERROR ? Status::Success
                                                                                                        : Status::Failure;
}

bool ClusterBehaviour::HasFeature(uint32_t bit) const
{
    // `bit` is a mask, not a position: with a feature map of 5, masks 1 and 4 are present and 2 is
    // not. A mask of several bits matches if one of them is set.
    return (mNode->FeatureMap(mEndpoint, mCluster) & bit) != 0;
}

bool ClusterBehaviour::Has(AttributeId attribute) const
{
    Bytes unused;
    return mNode->GetAttributeBytes(mEndpoint, mCluster, attribute, unused);
}

ClusterBehaviour::TimerSlot * ClusterBehaviour::Slot(int timerId)
{
    // Each slot is allocated once and then reused, so its address stays the same while the map
    // grows. Cancelling and querying depend on that, as they find a timer by callback and slot
    // address.
    auto & slot = mTimers[timerId];
    if (!slot)
        slot = std::make_unique<TimerSlot>(TimerSlot{ this, timerId });
    return slot.get();
}

void ClusterBehaviour::StartTimer(int timerId, System::Clock::Milliseconds32 delay)
{
    DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(delay.count()), &ClusterBehaviour::OnTimerFired, Slot(timerId));
}

void ClusterBehaviour::CancelTimer(int timerId)
{
    // Uses find rather than Slot, so cancelling an id that was never started creates no entry. The
    // slot stays for the next start.
    auto it = mTimers.find(timerId);
    if (it != mTimers.end())
        DeviceLayer::SystemLayer().CancelTimer(&ClusterBehaviour::OnTimerFired, it->second.get());
}

bool ClusterBehaviour::IsTimerActive(int timerId) const
{
    auto it = mTimers.find(timerId);
    return it != mTimers.end() && DeviceLayer::SystemLayer().IsTimerActive(&ClusterBehaviour::OnTimerFired, it->second.get());
}

void ClusterBehaviour::OnTimerFired(System::Layer *, void * appState)
{
    auto * slot = static_cast<TimerSlot *>(appState);
    slot->owner->OnTimer(slot->id);
}

std::unique_ptr<ClusterBehaviour> MakeBehaviour(ClusterId clusterId)
{
    namespace Clusters = app::Clusters;
    switch (clusterId)
    {
    case Clusters::Identify::Id: return MakeIdentifyBehaviour();
    case Clusters::OnOff::Id: return MakeOnOffBehaviour();
    case Clusters::LevelControl::Id: return MakeLevelControlBehaviour();
    case Clusters::ColorControl::Id: return MakeColorControlBehaviour();
    case Clusters::DoorLock::Id: return MakeDoorLockBehaviour();
    case Clusters::WindowCovering::Id: return MakeWindowCoveringBehaviour();
    case Clusters::Thermostat::Id: return MakeThermostatBehaviour();
    case Clusters::SmokeCoAlarm::Id: return MakeSmokeCoAlarmBehaviour();
    case Clusters::Switch::Id: return MakeSwitchBehaviour();
    case Clusters::BooleanState::Id: return MakeBooleanStateBehaviour();
    case Clusters::AdministratorCommissioning::Id: return MakeAdministratorCommissioningBehaviour();
    case Clusters::OperationalCredentials::Id: return MakeOperationalCredentialsBehaviour();
    case Clusters::GeneralCommissioning::Id: return MakeGeneralCommissioningBehaviour();
    case Clusters::GeneralDiagnostics::Id: return MakeGeneralDiagnosticsBehaviour();
    // A cluster without a case gets null, so callers must test the pointer, as Catalogue::Build
    // does before Configure.
    default: return nullptr;
    }
}

} // namespace sim
} // namespace chip
