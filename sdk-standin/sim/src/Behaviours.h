// The behaviours of the simulated clusters, one factory per cluster.
#pragma once

#include <sim/Behaviour.h>

#include <memory>

namespace chip {
namespace sim {

// MakeBehaviour calls these factories by cluster id and passes ownership to its caller. The result
// is not yet attached to a node, so Bind has to follow before its attributes are used. A new
// factory also needs a case in that switch, or its cluster falls through to null.
std::unique_ptr<ClusterBehaviour> MakeIdentifyBehaviour();
std::unique_ptr<ClusterBehaviour> MakeOnOffBehaviour();
std::unique_ptr<ClusterBehaviour> MakeLevelControlBehaviour();
std::unique_ptr<ClusterBehaviour> MakeColorControlBehaviour();
std::unique_ptr<ClusterBehaviour> MakeDoorLockBehaviour();
std::unique_ptr<ClusterBehaviour> MakeWindowCoveringBehaviour();
std::unique_ptr<ClusterBehaviour> MakeThermostatBehaviour();
std::unique_ptr<ClusterBehaviour> MakeSmokeCoAlarmBehaviour();
std::unique_ptr<ClusterBehaviour> MakeSwitchBehaviour();
std::unique_ptr<ClusterBehaviour> MakeBooleanStateBehaviour();
std::unique_ptr<ClusterBehaviour> MakeAdministratorCommissioningBehaviour();
std::unique_ptr<ClusterBehaviour> MakeOperationalCredentialsBehaviour();
std::unique_ptr<ClusterBehaviour> MakeGeneralCommissioningBehaviour();
std::unique_ptr<ClusterBehaviour> MakeGeneralDiagnosticsBehaviour();

} // namespace sim
} // namespace chip
