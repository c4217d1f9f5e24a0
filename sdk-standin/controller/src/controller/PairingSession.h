// The commissioner's state for the pairing it runs (see CommissionerPairing.cpp).
#pragma once

#include <app/CASESessionManager.h>
#include <cinttypes>
#include <controller/CHIPDeviceController.h>
#include <lib/support/logging/CHIPLogging.h>
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>
#include <setup_payload/SetupPayload.h>
#include <transport/CommissioningTransport.h>

#include <string>
#include <vector>

namespace chip {
namespace Controller {

// Holds what one pairing needs from discovery to the operational connection, along with the
// callbacks through which asynchronous results return. Each handler gets the commissioner as its
// context and reaches the session through mPairing. Attestation and connection results drive the
// commissioner onward, the certificate chain is only stored here, and a retry is only logged.
struct DeviceCommissioner::PairingSession
{
    enum class Phase : uint8_t
    {
        kDiscovering,
        kPase,
        kCommissioning,
        kAwaitingAttestation,
    };

    // The callbacks keep the raw commissioner pointer, so the commissioner must outlive this
    // session.
    PairingSession(DeviceCommissioner * commissioner, NodeId nodeId) :
        proxy(nodeId), onAttestation(OnAttestationVerified, commissioner), onNoc(OnNocChain, commissioner),
        onOperationalConnected(OnOperationalConnected, commissioner), onOperationalFailure(OnOperationalFailure, commissioner),
        onOperationalRetry(OnOperationalRetry, commissioner)
    {}

    // The SDK makes this many CASE attempts to a new node before the
    // find-operational stage fails.
    static constexpr uint8_t kOperationalAttempts = 3;

    static void OnAttestationVerified(void * context, const Credentials::DeviceAttestationVerifier::AttestationInfo &,
                                      Credentials::AttestationVerificationResult result)
    {
        auto * self = static_cast<DeviceCommissioner *>(context);
        // A verdict counts only while the phase is kAwaitingAttestation; one that arrives in
        // another phase, or with no pairing, is dropped.
        if (self->mPairing != nullptr && self->mPairing->phase == Phase::kAwaitingAttestation)
            self->FinishAttestation(result);
    }

    static void OnNocChain(void * context, CHIP_ERROR status, const ByteSpan & noc, const ByteSpan & icac, const ByteSpan & rcac,
                           Optional<Crypto::IdentityProtectionKeySpan>, Optional<NodeId>)
    {
        auto * self = static_cast<DeviceCommissioner *>(context);
        if (self->mPairing == nullptr)
            return;
        // Nothing advances here: the status and chain are left for the code that asked for them.
        // The spans are copied into vectors because they only view the caller's memory, and this
        // happens even when status is an error, so nocError has to be checked before the
        // credentials are used.
        self->mPairing->nocError = status;
        self->mPairing->credentials.noc.assign(noc.begin(), noc.end());
        self->mPairing->credentials.icac.assign(icac.begin(), icac.end());
        self->mPairing->credentials.rcac.assign(rcac.begin(), rcac.end());
    }

    static void OnOperationalConnected(void * context, Messaging::ExchangeManager &, const SessionHandle &)
    {
        auto * self = static_cast<DeviceCommissioner *>(context);
        if (self->mPairing == nullptr)
            return;
        // The connection finishes whichever stage is current, so stage must already name the one
        // that is waiting for it.
        CommissioningReport report;
        report.stageCompleted = self->mPairing->stage;
        self->FinishStage(self->mPairing->stage, report);
    }

    static void OnOperationalFailure(void * context, const ScopedNodeId &, CHIP_ERROR error)
    {
        auto * self = static_cast<DeviceCommissioner *>(context);
        // The failure is charged to the current stage; without a pairing there is nothing left to
        // fail.
        if (self->mPairing != nullptr)
            self->FailCommissioning(error, self->mPairing->stage);
    }

    // A retry changes neither phase nor stage, so the pairing keeps waiting for the connected or
    // failure callback.
    static void OnOperationalRetry(void *, const ScopedNodeId & peer, CHIP_ERROR error, System::Clock::Seconds16 retryDelay)
    {
        ChipLogProgress(Controller, "CASE to new node " ChipLogFormatX64 " failed (%s); retrying within %u s",
                        ChipLogValueX64(peer.GetNodeId()), ErrorStr(error), static_cast<unsigned>(retryDelay.count()));
    }

    Phase phase = Phase::kDiscovering;
    uint64_t generation = 0;
    CommissioneeDeviceProxy proxy;
    CommissioningParameters params;
    SetupDiscriminator discriminator;
    uint32_t passcode = 0;
    System::Clock::Timestamp discoveryDeadline{ 0 };
    std::string instanceName;
    CommissioningStage stage = kSecurePairing;
    Transport::CommissioneeAttestation attestation;
    std::vector<uint8_t> attestationNonce;
    std::vector<uint8_t> csrNonce;
    std::vector<uint8_t> csrElements;
    Transport::OperationalCredentials credentials;
    // Starts as success, so this value alone does not show that OnNocChain has run.
    CHIP_ERROR nocError = CHIP_NO_ERROR;
    // Bound to the session: a verdict for an earlier session never lands here.
    Callback::Callback<Credentials::DeviceAttestationVerifier::OnAttestationInformationVerification> onAttestation;
    Callback::Callback<OnNOCChainGeneration> onNoc;
    // Bound to the session too: destroying it cancels a CASE set-up's calls.
    Callback::Callback<OnDeviceConnected> onOperationalConnected;
    Callback::Callback<OnDeviceConnectionFailure> onOperationalFailure;
    Callback::Callback<OnDeviceConnectionRetry> onOperationalRetry;

    // Queued callbacks are linked by address, so a session must stay where it was built; deleting
    // the copy also rules out an implicit move.
    PairingSession(const PairingSession &) = delete;
};

} // namespace Controller
} // namespace chip
