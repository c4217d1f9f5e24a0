// The committed-fabric check: a device that answers FAILURE to the final
// CommissioningComplete may already have committed our fabric. Over the CASE
// session of the find-operational stage it is asked for its fabric list and
// sent a second CommissioningComplete; a device that holds our fabric is
// treated as commissioned. The failure is held back until the check ends,
// and every step settles only the attempt it was started for.
#include "core/matter/CommittedFabricCheck.h"
#include "core/matter/PairingCallbacks.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/CHIPDeviceController.h>
#include <controller/InvokeInteraction.h>
#include <controller/ReadInteraction.h>
#include <controller/WriteInteraction.h>

#include <spdlog/spdlog.h>

namespace OperationalCredentials = chip::app::Clusters::OperationalCredentials;
namespace GeneralCommissioning   = chip::app::Clusters::GeneralCommissioning;

// Returns true once the fabric-list read is under way; the attempt is then settled later, by the
// read's callbacks or the steps they start. On false nothing was sent and the attempt is still
// unsettled, so the caller must report `failure` itself.
bool MatterCommissioner::PairingCallbacks::StartCommittedFabricCheck(const AttemptRef & ref, uint64_t nodeId, PairingResult failure)
{
    chip::Controller::DeviceCommissioner * commissioner = mCommissioner->commissioner_;
    const chip::Optional<chip::SessionHandle> session  = CaseSessionTo(nodeId);
    if (commissioner == nullptr || !session.HasValue())
    {
        spdlog::warn("No secure session left to node 0x{:x}; cannot check whether it committed our fabric", nodeId);
        return false;
    }
    matter::core::FabricDescriptor ours;
    const chip::FabricInfo * fabric = commissioner->GetFabricInfo();
    // Without fabric info the id stays 0, which Matter does not allow for a real fabric.
    ours.fabricId                   = fabric != nullptr ? fabric->GetFabricId() : 0;
    ours.nodeId                     = nodeId;

    // The callbacks run after this method has returned, so they hold copies: `failure` to report
    // if the check fails, and `ref`, whose id tells the attempt from a later one at the same
    // address. They also hold `this`, so the object must outlive the interaction.
    auto onList = [this, ref, nodeId, failure, ours](const chip::app::ConcreteDataAttributePath &,
                                                     const OperationalCredentials::Attributes::Fabrics::TypeInfo::DecodableType & list) {
        std::vector<matter::core::FabricDescriptor> fabrics;
        auto it = list.begin();
        while (it.Next())
            fabrics.push_back(matter::core::FabricDescriptor{ it.GetValue().fabricID, it.GetValue().nodeID });
        // Next() returns false at the end of the list and on a decoding error alike. Without this
        // test a list cut short would be judged as complete, and our fabric could be missed.
        if (it.GetStatus() != CHIP_NO_ERROR)
        {
            FailCommittedFabricCheck(ref, nodeId, failure,
                                     fmt::format("decoding its fabric list failed: {}", chip::ErrorStr(it.GetStatus())));
            return;
        }
        if (matter::core::ListsOurFabric(fabrics, ours))
            ConfirmCommitWithSecondComplete(ref, nodeId, failure);
        else
            FailCommittedFabricCheck(ref, nodeId, failure, "the device does not list our fabric");
    };
    auto onError = [this, ref, nodeId, failure](const chip::app::ConcreteDataAttributePath *, CHIP_ERROR err) {
        FailCommittedFabricCheck(ref, nodeId, failure, fmt::format("reading its fabric list failed: {}", chip::ErrorStr(err)));
    };
    // The Operational Credentials cluster lives on the root endpoint, 0. With fabric filtering on,
    // the device returns only the entries of the fabric this session belongs to.
    const CHIP_ERROR err = chip::Controller::ReadAttribute<OperationalCredentials::Attributes::Fabrics::TypeInfo>(
        commissioner->ExchangeMgr(), session.Value(), 0, std::move(onList), std::move(onError), /* fabricFiltered */ true);
    if (err != CHIP_NO_ERROR)
    {
        spdlog::warn("Failed to start reading the fabric list of node 0x{:x}: {}", nodeId, chip::ErrorStr(err));
        return false;
    }
    // Set only after the read has started, so neither false return leaves FabricCheckRunning()
    // reporting a check. Moving `failure` is fine here because both callbacks took their copies
    // above.
    mFabricCheckFailure = std::move(failure);
    if (Flow() != nullptr)
        Flow()->warn("!!! COMMISSIONING COMPLETE FAILED !!! Node {} - the device answered FAILURE after accepting our credentials; "
                     "checking whether it committed our fabric",
                     nodeId);
    return true;
}

// Second step, reached only when the device lists our fabric. Being listed is not yet taken as
// proof of a commit; the answer to another CommissioningComplete decides.
void MatterCommissioner::PairingCallbacks::ConfirmCommitWithSecondComplete(const AttemptRef & ref, uint64_t nodeId,
                                                                           PairingResult failure)
{
    // The attempt may have been settled or withdrawn while the read was in flight; then no further
    // command goes to the device.
    if (!IsPending(ref))
        return;
    chip::Controller::DeviceCommissioner * commissioner = mCommissioner->commissioner_;
    // Looked up again instead of kept from the first step, because the session may have gone down
    // during the read.
    const chip::Optional<chip::SessionHandle> session  = CaseSessionTo(nodeId);
    if (commissioner == nullptr || !session.HasValue())
    {
        FailCommittedFabricCheck(ref, nodeId, std::move(failure), "no secure session left to confirm the commit");
        return;
    }
    auto onResponse = [this, ref, nodeId, failure](const chip::app::ConcreteCommandPath &, const chip::app::StatusIB &,
                                                   const GeneralCommissioning::Commands::CommissioningCompleteResponse::DecodableType &
                                                       response) {
        // As a uint8_t the code can be judged and is also printed as a number, such as "error code
        // 1".
        const auto code = static_cast<uint8_t>(response.errorCode);
        // Each case hands over to a method that brings the attempt to its end. There is no
        // default, so a new verdict needs its own case, or the attempt would stay pending after
        // the answer.
        switch (matter::core::JudgeSecondComplete(code))
        {
        case matter::core::SecondCompleteVerdict::CommittedNow:
            if (Flow() != nullptr)
                Flow()->warn("Node {} - the second CommissioningComplete succeeded: the device is commissioned", nodeId);
            FinishCommittedFabricCheck(ref, nodeId);
            return;
        // The first CommissioningComplete had taken effect although it was answered with FAILURE.
        // Unlike the case above, this one clears the Breadcrumb before finishing.
        case matter::core::SecondCompleteVerdict::CommittedBefore:
            ResetBreadcrumbAndFinish(ref, nodeId);
            return;
        case matter::core::SecondCompleteVerdict::NotCommitted:
            FailCommittedFabricCheck(ref, nodeId, failure, fmt::format("the second CommissioningComplete answered error code {}", code));
            return;
        }
    };
    auto onError = [this, ref, nodeId, failure](CHIP_ERROR err) {
        FailCommittedFabricCheck(ref, nodeId, failure, fmt::format("the second CommissioningComplete failed: {}", chip::ErrorStr(err)));
    };
    const CHIP_ERROR err = chip::Controller::InvokeCommandRequest(commissioner->ExchangeMgr(), session.Value(), 0,
                                                                  GeneralCommissioning::Commands::CommissioningComplete::Type(),
                                                                  std::move(onResponse), std::move(onError));
    // Covers a command that could not be sent at all; onError covers one that failed later.
    // `failure` is still intact here because the lambdas captured copies.
    if (err != CHIP_NO_ERROR)
        FailCommittedFabricCheck(ref, nodeId, std::move(failure),
                                 fmt::format("sending a second CommissioningComplete failed: {}", chip::ErrorStr(err)));
}

// From here on the device counts as commissioned. A lost session, a write that cannot start and a
// write that fails are logged, yet still end in FinishCommittedFabricCheck, so Breadcrumb trouble
// never turns the result into a failure.
void MatterCommissioner::PairingCallbacks::ResetBreadcrumbAndFinish(const AttemptRef & ref, uint64_t nodeId)
{
    // Checked before the write: when the attempt is gone, the Breadcrumb is left alone and only
    // the late commit is logged.
    if (!IsPending(ref))
    {
        LogCommitAfterReportedFailure(nodeId);
        return;
    }
    spdlog::warn("Node 0x{:x} answered FAILURE to CommissioningComplete but committed our fabric; treating it as commissioned", nodeId);
    if (Flow() != nullptr)
        Flow()->warn("Node {} - the device committed our fabric before answering FAILURE: it is commissioned; resetting its Breadcrumb",
                     nodeId);
    const chip::Optional<chip::SessionHandle> session = CaseSessionTo(nodeId);
    if (!session.HasValue())
    {
        spdlog::warn("No secure session left to node 0x{:x}; its Breadcrumb stays non-zero", nodeId);
        FinishCommittedFabricCheck(ref, nodeId);
        return;
    }
    // A non-zero Breadcrumb tells the next commissioner to resume past AddNOC.
    auto onWritten = [this, ref, nodeId](const chip::app::ConcreteAttributePath &) { FinishCommittedFabricCheck(ref, nodeId); };
    auto onError   = [this, ref, nodeId](const chip::app::ConcreteAttributePath *, CHIP_ERROR err) {
        spdlog::warn("Resetting the Breadcrumb of node 0x{:x} failed: {}; another commissioner may skip AddNOC on it", nodeId,
                     chip::ErrorStr(err));
        FinishCommittedFabricCheck(ref, nodeId);
    };
    const CHIP_ERROR err = chip::Controller::WriteAttribute<GeneralCommissioning::Attributes::Breadcrumb::TypeInfo>(
        session.Value(), 0, uint64_t(0), std::move(onWritten), std::move(onError));
    if (err != CHIP_NO_ERROR)
    {
        spdlog::warn("Failed to start resetting the Breadcrumb of node 0x{:x}: {}", nodeId, chip::ErrorStr(err));
        FinishCommittedFabricCheck(ref, nodeId);
    }
}

// Success end of the check. The attempt is settled first and the label set afterwards, so
// labelling cannot delay or change the caller's answer. If the attempt is no longer pending, no
// label is set and the late commit is logged.
void MatterCommissioner::PairingCallbacks::FinishCommittedFabricCheck(const AttemptRef & ref, uint64_t nodeId)
{
    if (FulfillIfPending(ref, CommissionedResult()))
        SetFabricLabel(nodeId);
    else
        LogCommitAfterReportedFailure(nodeId);
}

// Failure end of the check: `reason` goes only to the logs, while the caller receives the original
// `failure` unchanged. A late call for a settled attempt does nothing.
void MatterCommissioner::PairingCallbacks::FailCommittedFabricCheck(const AttemptRef & ref, uint64_t nodeId, PairingResult failure,
                                                                    const std::string & reason)
{
    // Logged before the caller is woken, so its answer never outruns the reason.
    if (!IsPending(ref))
        return;
    spdlog::warn("Could not confirm that node 0x{:x} committed our fabric: {}", nodeId, reason);
    if (Flow() != nullptr)
        Flow()->error("Node {} - commit of our fabric not confirmed: {}; commissioning failed", nodeId, reason);
    // Checks the attempt once more, since another thread may withdraw it after the test above.
    FulfillIfPending(ref, std::move(failure));
}

// Logged as an error because the two sides now disagree: the device holds our fabric while the
// caller was told the pairing failed. Nothing is undone on the device here.
void MatterCommissioner::PairingCallbacks::LogCommitAfterReportedFailure(uint64_t nodeId)
{
    spdlog::error("Node 0x{:x} committed our fabric after its pairing was already reported as failed", nodeId);
    if (Flow() != nullptr)
        Flow()->error("Node {} - the device committed our fabric after the pairing was already reported as failed", nodeId);
}
