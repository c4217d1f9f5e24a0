// What the commissioner reports about a pairing it runs. Every callback runs on
// the Matter thread; the defaults ignore the report.
#pragma once

#include <controller/CommissioningDelegate.h>
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>
#include <lib/core/PeerId.h>

#include <cstdint>

namespace chip {
namespace Controller {

class DevicePairingDelegate
{
public:
    enum Status : uint8_t
    {
        SecurePairingSuccess = 0,
        SecurePairingFailed,
    };

    virtual ~DevicePairingDelegate() = default;

    virtual void OnStatusUpdate(Status status) {}
    // PASE established (CHIP_NO_ERROR) or failed.
    virtual void OnPairingComplete(CHIP_ERROR error) {}
    virtual void OnPairingDeleted(CHIP_ERROR error) {}
    virtual void OnCommissioningComplete(NodeId deviceId, CHIP_ERROR error) {}
    // The commissioning stopped at `stageFailed`; an attestation result comes
    // with a refused attestation.
    virtual void OnCommissioningFailure(PeerId peerId, CHIP_ERROR error, CommissioningStage stageFailed,
                                        Optional<Credentials::AttestationVerificationResult> additionalErrorInfo)
    {}
    virtual void OnCommissioningStatusUpdate(PeerId peerId, CommissioningStage stageCompleted, CHIP_ERROR error) {}
    virtual void OnCommissioningStageStart(PeerId peerId, CommissioningStage stageStarting) {}
};

} // namespace Controller
} // namespace chip
