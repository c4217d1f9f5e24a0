// The small delegates the controller stack installs for pairing: the
// attestation delegate used with attestation bypass, the discovery delegate
// that fans commissionable nodes out to the pairing callbacks and to one
// optional active listener, and the commissioning delegate.
#pragma once

#include "core/matter/MatterCommissioner.h"

#include <controller/AutoCommissioner.h>
#include <controller/DeviceDiscoveryDelegate.h>
#include <credentials/DeviceAttestationDelegate.h>

#include <atomic>

class MatterCommissioner::NoOpAttestationDelegate : public chip::Credentials::DeviceAttestationDelegate
{
public:
    chip::Optional<uint16_t> FailSafeExpiryTimeoutSecs() const override { return chip::Optional<uint16_t>(); }
    // Accepts any result: logs it and continues the commissioning.
    void OnDeviceAttestationCompleted(chip::Controller::DeviceCommissioner * deviceCommissioner, chip::DeviceProxy * device,
                                      const chip::Credentials::AttestationDeviceInfo & info,
                                      chip::Credentials::AttestationVerificationResult attestationResult) override;
    bool ShouldWaitAfterDeviceAttestation() override { return false; }
};

class MatterCommissioner::DiscoveryDelegateMux : public chip::Controller::DeviceDiscoveryDelegate
{
public:
    explicit DiscoveryDelegateMux(chip::Controller::DeviceDiscoveryDelegate * alwaysOn) : mAlwaysOn(alwaysOn) {}

    // Matter thread: the always-on delegate first, then the active one.
    void OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData) override;

    void SetActive(chip::Controller::DeviceDiscoveryDelegate * delegate) { mActive.store(delegate); }
    // Clears only when `delegate` is the active one.
    void ClearActive(chip::Controller::DeviceDiscoveryDelegate * delegate)
    {
        mActive.compare_exchange_strong(delegate, nullptr);
    }

private:
    chip::Controller::DeviceDiscoveryDelegate * const mAlwaysOn;
    std::atomic<chip::Controller::DeviceDiscoveryDelegate *> mActive{ nullptr };
};

class MatterCommissioner::NoResumeAutoCommissioner : public chip::Controller::AutoCommissioner
{
public:
    explicit NoResumeAutoCommissioner(const PairingContext & commissioner) : mCommissioner(&commissioner) {}

    CHIP_ERROR CommissioningStepFinished(CHIP_ERROR err, chip::Controller::CommissioningReport report) override;

private:
    const PairingContext * mCommissioner;
};
