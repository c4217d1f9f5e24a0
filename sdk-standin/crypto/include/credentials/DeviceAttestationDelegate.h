// Lets the commissioner's owner judge a device's attestation result itself
// (Matter thread).
#pragma once

#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>
#include <lib/core/Optional.h>

#include <cstdint>

namespace chip {

class DeviceProxy;

namespace Controller {
class DeviceCommissioner;
} // namespace Controller

namespace Credentials {

// What the commissionee presented for attestation.
class AttestationDeviceInfo
{
public:
    AttestationDeviceInfo() = default;
    AttestationDeviceInfo(uint16_t vendorId, uint16_t productId) : mVendorId(vendorId), mProductId(productId) {}
    uint16_t BasicInformationVendorId() const { return mVendorId; }
    uint16_t BasicInformationProductId() const { return mProductId; }

private:
    uint16_t mVendorId  = 0;
    uint16_t mProductId = 0;
};

class DeviceAttestationDelegate
{
public:
    virtual ~DeviceAttestationDelegate() = default;

    // A fail-safe time to arm for the attestation stage; none keeps the default.
    virtual Optional<uint16_t> FailSafeExpiryTimeoutSecs() const = 0;
    // The verifier's result; the delegate continues the commissioning (or not)
    // through DeviceCommissioner::ContinueCommissioningAfterDeviceAttestation.
    virtual void OnDeviceAttestationCompleted(Controller::DeviceCommissioner * deviceCommissioner, DeviceProxy * device,
                                              const AttestationDeviceInfo & info, AttestationVerificationResult attestationResult) = 0;
    virtual bool ShouldWaitAfterDeviceAttestation() { return false; }
};

} // namespace Credentials
} // namespace chip
