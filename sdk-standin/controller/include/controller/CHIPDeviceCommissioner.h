// DeviceCommissioner: the controller that brings devices into its fabric. The
// factory sets it up on the fabric its certificate chain names; this stand-in
// holds the delegates and the fabric look-ups the daemon's controller stack
// uses. Included by <controller/CHIPDeviceController.h>.
#pragma once

#include <controller/CHIPDeviceController.h>
#include <controller/CommissioningDelegate.h>
#include <controller/DeviceDiscoveryDelegate.h>
#include <controller/DevicePairingDelegate.h>
#include <controller/OperationalCredentialsDelegate.h>
#include <controller/RendezvousParameters.h>
#include <credentials/FabricTable.h>
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>
#include <lib/core/PeerId.h>

#include <app/DeviceProxy.h>
#include <system/SystemLayer.h>
#include <transport/CommissioningTransport.h>

#include <functional>
#include <memory>

namespace chip {

class DeviceProxy;

namespace Controller {

struct SetupParams;
class DeviceControllerFactory;

enum class DiscoveryType : uint8_t
{
    kDiscoveryNetworkOnly,
    kDiscoveryNetworkOnlyWithoutPASEAutoRetry,
    kAll,
};

class DeviceCommissioner : public DeviceController
{
public:
    DeviceCommissioner();
    ~DeviceCommissioner() override;

    // Leaves the fabric (forgetting it in the fabric table, or deleting it when
    // set up so), closes the commissioner's mDNS sockets, releases its sessions
    // and the factory's shared stack. Runs with the event loop stopped or on
    // the Matter thread. Does nothing when not set up.
    void Shutdown() override;

    void RegisterPairingDelegate(DevicePairingDelegate * pairingDelegate) { mPairingDelegate = pairingDelegate; }
    DevicePairingDelegate * GetPairingDelegate() const { return mPairingDelegate; }
    void RegisterDeviceDiscoveryDelegate(DeviceDiscoveryDelegate * delegate) { mDeviceDiscoveryDelegate = delegate; }
    DeviceDiscoveryDelegate * GetDeviceDiscoveryDelegate() const { return mDeviceDiscoveryDelegate; }

    // This controller's entry in the fabric table; null when it has none.
    const FabricInfo * GetFabricInfo() const;

    OperationalCredentialsDelegate * GetOperationalCredentialsDelegate() const { return mOperationalCredentialsDelegate; }
    Credentials::DeviceAttestationVerifier * GetDeviceAttestationVerifier() const { return mDeviceAttestationVerifier; }
    CommissioningDelegate * GetDefaultCommissioner() const { return mDefaultCommissioner; }

    // Resumes a commissioning paused at device attestation.
    // CHIP_ERROR_INCORRECT_STATE when no commissioning waits for it.
    CHIP_ERROR ContinueCommissioningAfterDeviceAttestation(DeviceProxy * device, Credentials::AttestationVerificationResult result);

    // Commissions the device the setup code (QR text "MT:..." or manual code)
    // names under `remoteDeviceId`: discovery, PASE and the commissioning
    // stages run on the Matter thread and are reported to the pairing
    // delegate. Matter thread. CHIP_ERROR_INVALID_ARGUMENT for a code that
    // does not parse, CHIP_ERROR_INTEGRITY_CHECK_FAILED for a manual code
    // whose check digit is wrong, CHIP_ERROR_INCORRECT_STATE while another
    // pairing runs or when not set up.
    CHIP_ERROR PairDevice(NodeId remoteDeviceId, const char * setUpCode, const CommissioningParameters & params,
                          DiscoveryType discoveryType = DiscoveryType::kAll);
    // Commissions the commissionee at the rendezvous address with its PIN
    // (PASE straight away, no discovery). Matter thread; errors as above.
    CHIP_ERROR PairDevice(NodeId remoteDeviceId, RendezvousParameters & rendezvousParams, CommissioningParameters & commissioningParams);
    // Browses for commissionable nodes and reports each to the discovery
    // delegate, every browse interval, until stopped. Matter thread.
    CHIP_ERROR DiscoverCommissionableNodes(Dnssd::DiscoveryFilter filter);
    CHIP_ERROR StopCommissionableDiscovery();

    // Ends the pairing of `remoteDeviceId`: before PASE is established the
    // delegate hears OnPairingComplete(CHIP_ERROR_CANCELLED), during the
    // stages OnCommissioningFailure(CHIP_ERROR_CANCELLED). Matter thread.
    // CHIP_ERROR_INVALID_DEVICE_DESCRIPTOR when no pairing of that node runs.
    CHIP_ERROR StopPairing(NodeId remoteDeviceId);
    // The stage of the running commissioning; kError when none runs.
    CommissioningStage GetCommissioningStage() const;

    // Starts removing this controller's fabric from the node (RemoveFabric over
    // CASE, in the background; nobody hears how it ends). Matter thread.
    CHIP_ERROR UnpairDevice(NodeId remoteDeviceId);

    struct PairingSession;

protected:
    // Fills info.icd from the ICD Management attributes of the commissioning
    // cache (root endpoint). This system carries its own version of it, the
    // LIT revision gate in src/sdk-changes/, built in place of the stock one.
    CHIP_ERROR ParseICDInfo(ReadCommissioningInfo & info);
    // info.icd from what the device reported, through the commissioning cache and ParseICDInfo.
    CHIP_ERROR ParseCommissioningInfo(const std::vector<Transport::AttributeReportIB> & reports, ReadCommissioningInfo & info);

    // What the ReadCommissioningInfo stage read from the commissionee.
    Platform::UniquePtr<app::ClusterStateCache> mAttributeCache;

private:
    friend class DeviceControllerFactory;

    // The factory's part of SetupCommissioner, once it has the shared stack.
    CHIP_ERROR Setup(const SetupParams & params, DeviceControllerSystemState * systemState, FabricTable * fabricTable,
                     DeviceControllerFactory * factory);

    DevicePairingDelegate * mPairingDelegate                          = nullptr;
    DeviceDiscoveryDelegate * mDeviceDiscoveryDelegate                = nullptr;
    OperationalCredentialsDelegate * mOperationalCredentialsDelegate  = nullptr;
    Credentials::DeviceAttestationVerifier * mDeviceAttestationVerifier = nullptr;
    CommissioningDelegate * mDefaultCommissioner                      = nullptr;
    // Serves when the set-up names no commissioning delegate.
    std::unique_ptr<CommissioningDelegate> mBuiltInCommissioner;
    FabricTable * mFabricTable                                        = nullptr;
    DeviceControllerFactory * mFactory                                = nullptr;
    bool mRemoveFromFabricTableOnShutdown                             = true;
    bool mDeleteFromFabricTableOnShutdown                             = false;

    // The pairing in progress; null when none runs. Matter thread only.
    std::unique_ptr<PairingSession> mPairing;
    uint64_t mPairingGeneration = 0;

    // The commissioning delegate the set-up named, else the built-in one (may be null before the first pairing).
    CommissioningDelegate * ActiveCommissioningDelegate() const
    {
        return mDefaultCommissioner != nullptr ? mDefaultCommissioner : mBuiltInCommissioner.get();
    }
    void PairingTick(uint64_t generation);
    void StartPase();
    void OnPaseAnswer(Transport::PaseAnswer answer);
    // Every candidate failed PASE: reports the failure its strongest evidence gives.
    void ConcludePase();
    void RunStage(CommissioningStage stage);
    // The callback of a step the transport answers: fails the commissioning
    // on an error, else calls `next`; does nothing once the pairing left `stage`.
    Transport::CommissioningTransport::StepCallback AfterStep(CommissioningStage stage,
                                                              std::function<void(CommissioningStage)> next);
    void VerifyAttestation();
    // Reports `stage` as completed and moves on to the next one.
    void FinishStage(CommissioningStage stage, const CommissioningReport & report);
    // The find-operational stages: CASE to the device's new operational identity.
    void FindOperational(CommissioningStage stage);
    // Stage kSendComplete over the CASE session the find-operational stage set up.
    void SendCompleteOverOperationalSession();
    // The fail-safe ArmFailSafe asks for when the commissioning parameters name no CASE fail-safe.
    static constexpr uint16_t kDefaultFailSafeSeconds = 60;
    void AdvanceAfter(CommissioningStage stage);
    void FinishAttestation(Credentials::AttestationVerificationResult result);
    void FailCommissioning(CHIP_ERROR err, CommissioningStage stage,
                           Optional<Credentials::AttestationVerificationResult> attestation = NullOptional);
    void FailPase(CHIP_ERROR err);
    void ScheduleStep(std::function<void()> step);
    static void OnPairingTimer(System::Layer * layer, void * appState);
    static void OnBrowseTimer(System::Layer * layer, void * appState);
    bool mBrowsing = false;
    Dnssd::DiscoveryFilter mBrowseFilter;
    // Answers that wake a discovery at once (its timer fires now), rather than at its next interval.
    struct AnswerWatch
    {
        Transport::CommissioningTransport * transport = nullptr;
        uint64_t id                                   = 0;
    };
    void WatchAnswers(AnswerWatch & watch, const Dnssd::DiscoveryFilter & filter, std::function<void()> onAnswer);
    void EndWatch(AnswerWatch & watch);
    AnswerWatch mPairingWatch;
    AnswerWatch mBrowseWatch;
};

} // namespace Controller
} // namespace chip
