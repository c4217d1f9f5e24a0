/*
 * Adjusts an SDK commissioning at three points: after the attestation verdict, when a
 * commissionable node is reported, and when a commissioning stage ends. The attestation and stage
 * hooks change one value and hand control back to the SDK, which carries on with its own stages.
 * The discovery hook passes the node on unchanged to at most two listeners.
 */
#include "core/matter/MatterCommissionerDelegates.h"

#include <app/DeviceProxy.h>
#include <controller/CHIPDeviceController.h>

#include <spdlog/spdlog.h>

void MatterCommissioner::NoOpAttestationDelegate::OnDeviceAttestationCompleted(
    chip::Controller::DeviceCommissioner * deviceCommissioner, chip::DeviceProxy * device,
    const chip::Credentials::AttestationDeviceInfo & info, chip::Credentials::AttestationVerificationResult attestationResult)
{
    spdlog::info("NoOpAttestationDelegate: Device attestation completed with result: {}", static_cast<uint16_t>(attestationResult));
    if (attestationResult != chip::Credentials::AttestationVerificationResult::kSuccess)
        spdlog::warn("NoOpAttestationDelegate: Attestation failed but continuing anyway");
    if (deviceCommissioner == nullptr)
        return;
    // The received result is used only for the log; the SDK is told kSuccess so that its sequence
    // goes on. An error here is logged and not reported to the caller of the pairing.
    const CHIP_ERROR err =
        deviceCommissioner->ContinueCommissioningAfterDeviceAttestation(device, chip::Credentials::AttestationVerificationResult::kSuccess);
    if (err != CHIP_NO_ERROR)
        spdlog::error("NoOpAttestationDelegate: Failed to continue commissioning after device attestation: {}", chip::ErrorStr(err));
}

void MatterCommissioner::DiscoveryDelegateMux::OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData)
{
    if (mAlwaysOn != nullptr)
        mAlwaysOn->OnDiscoveredDevice(nodeData);
    // One load serves both the null test and the call, because the listener may clear mActive
    // while it handles the node.
    chip::Controller::DeviceDiscoveryDelegate * active = mActive.load();
    if (active != nullptr)
        active->OnDiscoveredDevice(nodeData);
}

CHIP_ERROR MatterCommissioner::NoResumeAutoCommissioner::CommissioningStepFinished(CHIP_ERROR err,
                                                                                  chip::Controller::CommissioningReport report)
{
    using chip::Controller::ReadCommissioningInfo;
    // The type test must come before Get, which is valid only for the type the report holds. A
    // breadcrumb of 0 goes straight to the base class.
    if (report.stageCompleted == chip::Controller::kReadCommissioningInfo && err == CHIP_NO_ERROR &&
        report.Is<ReadCommissioningInfo>() && report.Get<ReadCommissioningInfo>().general.breadcrumb != 0)
    {
        // Resuming after AddNOC would skip the stages that give the device our credentials.
        const uint64_t breadcrumb = report.Get<ReadCommissioningInfo>().general.breadcrumb;
        const uint64_t nodeId     = mCommissioneeDeviceProxy != nullptr ? mCommissioneeDeviceProxy->GetDeviceId() : 0;
        spdlog::warn("Node 0x{:x} reports Breadcrumb {} left by an earlier commissioning attempt; starting from ArmFailSafe instead of "
                     "resuming after AddNOC",
                     nodeId, breadcrumb);
        if (mCommissioner != nullptr && mCommissioner->commissionFlowLogger_)
            mCommissioner->commissionFlowLogger_->warn(
                "!!! STALE BREADCRUMB !!! Node {} - the device reports Breadcrumb {} left by an earlier commissioning attempt; "
                "commissioning starts from ArmFailSafe instead of resuming after AddNOC",
                nodeId, breadcrumb);
        // Must precede the base call, which picks the next stage from this report. With a reported
        // breadcrumb of 4, the logs show 4 and the base class sees 0.
        report.Get<ReadCommissioningInfo>().general.breadcrumb = 0;
    }
    return chip::Controller::AutoCommissioner::CommissioningStepFinished(err, report);
}
