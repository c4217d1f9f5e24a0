#include "core/matter/MatterCommissionerDelegates.h"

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
    const CHIP_ERROR err =
        deviceCommissioner->ContinueCommissioningAfterDeviceAttestation(device, chip::Credentials::AttestationVerificationResult::kSuccess);
    if (err != CHIP_NO_ERROR)
        spdlog::error("NoOpAttestationDelegate: Failed to continue commissioning after device attestation: {}", chip::ErrorStr(err));
}

void MatterCommissioner::DiscoveryDelegateMux::OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData)
{
    if (mAlwaysOn != nullptr)
        mAlwaysOn->OnDiscoveredDevice(nodeData);
    chip::Controller::DeviceDiscoveryDelegate * active = mActive.load();
    if (active != nullptr)
        active->OnDiscoveredDevice(nodeData);
}

CHIP_ERROR MatterCommissioner::NoResumeAutoCommissioner::CommissioningStepFinished(CHIP_ERROR err,
                                                                                  chip::Controller::CommissioningReport report)
{
    // The stale-breadcrumb reset of the read-commissioning-info stage belongs
    // with the commissioning stages; every stage reaches the base unchanged.
    return chip::Controller::AutoCommissioner::CommissioningStepFinished(err, report);
}
