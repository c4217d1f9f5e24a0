// Pairing on the network: the first commissionable node with an open window
// that the browse reports is paired with the given PIN. The pairing callbacks
// settle the attempt as they do for pairing by setup code.
#include "core/matter/MatterCommissioner.h"

#include "core/matter/MatterCommissionerDelegates.h"
#include "core/matter/MatterThread.h"
#include "core/matter/PairingCallbacks.h"
#include "core/matter/PairingTexts.h"

#include <controller/CHIPDeviceController.h>
#include <lib/dnssd/Types.h>
#include <platform/CHIPDeviceLayer.h>

using matter::core::PairingAttempt;
using matter::core::PairingFailureCode;
using matter::core::PairingResult;

// One on-network attempt, shared by the discovery work, its delegate and the abort.
struct MatterCommissioner::OnNetworkPairing
{
    MatterCommissioner * commissioner = nullptr;
    uint64_t nodeId                   = 0;
    uint32_t setupPinCode             = 0;
    bool bypassAttestation            = false;
    // Shared ownership keeps the attempt alive for work still queued on the Matter thread after
    // the waiting caller has returned.
    std::shared_ptr<PairingAttempt> attempt;
    uint64_t attemptId = 0;
    // Matter thread only: the active discovery delegate, null once it has acted.
    OnNetworkDiscoveryDelegate * delegate = nullptr;

    PairingCallbacks::AttemptRef Ref() const { return { attempt.get(), attemptId }; }
    // Settles the attempt with a failure of this flow and withdraws it.
    void Fail(const std::string & text, CHIP_ERROR err)
    {
        PairingResult result(false, text, err, PairingFailureCode::Unknown);
        PairingCallbacks * callbacks = commissioner->pairingCallbacks_;
        // The callbacks get the first try, since they hold the published attempt. If they are gone
        // or no longer hold it as pending, the attempt is settled directly, so the result is moved
        // only on that second path.
        if (callbacks == nullptr || !callbacks->FulfillIfPending(Ref(), result))
            attempt->Settle(std::move(result));
    }
};

class MatterCommissioner::OnNetworkDiscoveryDelegate : public chip::Controller::DeviceDiscoveryDelegate
{
public:
    explicit OnNetworkDiscoveryDelegate(std::shared_ptr<OnNetworkPairing> pairing) : mPairingData(std::move(pairing)) {}

    // Acts once, on the first usable node: nodes with a closed window or no address are passed
    // over and the browse goes on. A usable one ends the browse, detaches this delegate and starts
    // the pairing.
    void OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData) override
    {
        MatterCommissioner * self = mPairingData->commissioner;
        if (nodeData.commissioningMode == 0)
        {
            self->logger_->debug("OnNetwork: Ignoring device with closed commissioning window");
            return;
        }
        // An advertisement without an address gives nothing to pair with.
        if (nodeData.numIPs == 0)
        {
            self->logger_->debug("OnNetwork: Ignoring device {} without an address", nodeData.instanceName);
            return;
        }
        char address[chip::Inet::IPAddress::kMaxStringLength] = {};
        // Only the first address is tried, even when the node advertises several.
        nodeData.ipAddress[0].ToString(address, sizeof(address));
        self->logger_->info("OnNetwork: Discovered device at {}:{}", address, nodeData.port);

        chip::Controller::DeviceCommissioner * commissioner = self->commissioner_;
        CHIP_ERROR err = commissioner->StopCommissionableDiscovery();
        // Taken before Release, so the rest of the method does not lean on a delegate already due
        // for deletion.
        std::shared_ptr<OnNetworkPairing> pairing = mPairingData;
        // Detaching before PairDevice keeps a second reported node from starting another pairing
        // for the same attempt. It also tells a later abort that the browse phase is over.
        Release();
        if (err != CHIP_NO_ERROR && err != CHIP_ERROR_NOT_IMPLEMENTED)
        {
            const std::string text = fmt::format("Failed to stop discovery: {}", chip::ErrorStr(err));
            self->logger_->error("OnNetwork: {}", text);
            pairing->Fail(text, err);
            return;
        }

        // A link-local address has meaning only on one interface, so the interface is kept for it.
        // For example "fe80::1" matches at position 0 and keeps interfaceId, while "fd00::5" does
        // not and gets the null interface, leaving the choice to routing.
        const bool linkLocal = std::string(address).rfind("fe80:", 0) == 0;
        chip::RendezvousParameters rendezvous;
        rendezvous.SetPeerAddress(chip::Transport::PeerAddress::UDP(
            nodeData.ipAddress[0], nodeData.port, linkLocal ? nodeData.interfaceId : chip::Inet::InterfaceId::Null()));
        rendezvous.SetSetupPINCode(pairing->setupPinCode);
        chip::Controller::CommissioningParameters params;
        if (pairing->bypassAttestation)
            params.SetDeviceAttestationDelegate(self->attestationDelegate_);
        self->logger_->info("OnNetwork: Attempting to pair with discovered device");
        // Success means only that pairing has started. The attempt stays pending until the pairing
        // callbacks or the abort settle it; an error here is settled at once.
        err = commissioner->PairDevice(pairing->nodeId, rendezvous, params);
        if (err != CHIP_NO_ERROR)
        {
            const std::string text = fmt::format("Failed to pair with discovered device: {}", chip::ErrorStr(err));
            self->logger_->error("OnNetwork: {}", text);
            pairing->Fail(text, err);
            return;
        }
        self->logger_->info("OnNetwork: Pairing initiated successfully with discovered device");
    }

    // Leaves the fan-out and frees this delegate (after its last use).
    void Release()
    {
        MatterCommissioner * self = mPairingData->commissioner;
        // The mux compares before clearing, so a different listener installed meanwhile stays in
        // place.
        if (self->discoveryMux_ != nullptr)
            self->discoveryMux_->ClearActive(this);
        mPairingData->delegate = nullptr;
        // Deferred: the fan-out may still be iterating with this pointer in hand.
        auto * doomed = this;
        if (chip::DeviceLayer::SystemLayer().ScheduleLambda([doomed] { delete doomed; }) != CHIP_NO_ERROR)
            self->logger_->warn("OnNetwork: could not schedule the release of the discovery delegate; it is kept");
    }

private:
    std::shared_ptr<OnNetworkPairing> mPairingData;
};

// Publishes an attempt, posts the browse to the Matter thread and blocks on the future. It must
// not be called on the Matter thread, because the work it waits for runs there.
std::pair<bool, std::string> MatterCommissioner::PairDeviceOnNetworkWithError(uint64_t nodeId, uint32_t setupPinCode)
{
    // Read once, so the trust-store check below and the later choice of attestation delegate agree
    // even if the setting changes in between.
    const bool bypass = attestationBypass_;
    logger_->info("PairDeviceOnNetwork called with nodeId: {}, bypassAttestation: {}", nodeId, bypass);
    auto refuse = [this](const std::string & text) {
        logger_->error("MatterCommissioner: {}", text);
        return std::make_pair(false, text);
    };
    if (!sdkPairingInitialized_)
        return refuse("SDK pairing not initialized");
    if (commissioner_ == nullptr || pairingCallbacks_ == nullptr || discoveryMux_ == nullptr)
        return refuse("Commissioner not available");
    if (!bypass && !IsAttestationTrustStoreLoaded())
        return refuse(matter::core::kTrustStoreUnavailableText);

    auto pairing               = std::make_shared<OnNetworkPairing>();
    pairing->commissioner      = this;
    pairing->nodeId            = nodeId;
    pairing->setupPinCode      = setupPinCode;
    pairing->bypassAttestation = bypass;
    pairing->attempt           = std::make_shared<PairingAttempt>();
    pairing->attemptId         = pairing->attempt->Id();
    // The id and the future are taken before Publish, while no other thread can reach the attempt.
    auto future                = pairing->attempt->Future();
    // Publishing over a pending attempt would strand that attempt's caller.
    if (!pairingCallbacks_->Publish(pairing->attempt.get()))
    {
        logger_->warn("Commissioning already in progress; rejecting pairing for node {} (busy)", nodeId);
        return { false, matter::core::kCommissioningBusyText };
    }

    CHIP_ERROR err = matter::core::PostToMatterThread([pairing] { RunOnNetworkDiscovery(pairing); });
    if (err != CHIP_NO_ERROR)
    {
        const std::string text = fmt::format("Failed to schedule onnetwork discovery: {}", chip::ErrorStr(err));
        logger_->error("MatterCommissioner: {}", text);
        // Withdrawn so that the next pairing is not refused as busy. Settling then makes the
        // future ready, and the common wait below returns this failure without a separate exit.
        pairingCallbacks_->Withdraw(pairing->attempt.get());
        pairing->attempt->Settle(PairingResult(false, text, err, PairingFailureCode::Unknown));
    }

    logger_->info("MatterCommissioner: Waiting for SDK commissioning callbacks...");
    // With the default timings the abort is posted after 180 s and its settlement awaited for up
    // to 30 s more, so the caller blocks for about 210 s at most.
    const PairingResult result = AwaitPairingResult(future, *pairing->attempt, [&] {
        logger_->warn("MatterCommissioner: on-network pairing for node {} timed out after {}s; aborting pairing", nodeId,
                      std::chrono::duration_cast<std::chrono::seconds>(pairingTimings_.pairingWait).count());
        // The inner lambda copies the shared pointer because it may run after this function has
        // returned.
        matter::core::TryPostToMatterThread([pairing] { RunOnNetworkAbort(pairing); });
    });
    logger_->info("MatterCommissioner: OnNetwork pairing completed with result: {}, error: {}", result.success, result.errorMessage);
    return { result.success, result.errorMessage };
}

void MatterCommissioner::RunOnNetworkDiscovery(const std::shared_ptr<OnNetworkPairing> & pairing)
{
    MatterCommissioner * self                 = pairing->commissioner;
    // Checked again on the Matter thread, since the attempt may have ended while this work was
    // queued; starting a browse then would leave a listener nobody waits for.
    if (self->pairingCallbacks_ == nullptr || !self->pairingCallbacks_->IsPending(pairing->Ref()) || self->commissioner_ == nullptr ||
        self->discoveryMux_ == nullptr)
        return;
    self->logger_->info("MatterCommissioner: Starting onnetwork device discovery");
    auto * delegate   = new OnNetworkDiscoveryDelegate(pairing);
    pairing->delegate = delegate;
    // Installed before the browse starts, so that a node reported at once is not missed.
    self->discoveryMux_->SetActive(delegate);
    const CHIP_ERROR err = self->commissioner_->DiscoverCommissionableNodes(chip::Dnssd::DiscoveryFilter());
    if (err != CHIP_NO_ERROR)
    {
        const std::string text = fmt::format("Failed to start device discovery: {}", chip::ErrorStr(err));
        self->logger_->error("MatterCommissioner: {}", text);
        // Takes the delegate out of the mux and schedules its deletion, so the local pointer must
        // not be used afterwards. The attempt itself lives on through `pairing`.
        delegate->Release();
        pairing->Fail(text, err);
        return;
    }
    self->logger_->info("MatterCommissioner: Device discovery started, waiting for devices...");
}

// Ends an attempt that outlasted the pairing wait. The delegate pointer tells the phase: set means
// still browsing, null means a node was chosen and pairing may be under way.
void MatterCommissioner::RunOnNetworkAbort(const std::shared_ptr<OnNetworkPairing> & pairing)
{
    MatterCommissioner * self                 = pairing->commissioner;
    PairingCallbacks * callbacks              = self->pairingCallbacks_;
    if (callbacks == nullptr || !callbacks->IsPending(pairing->Ref()))
        return;
    if (pairing->delegate != nullptr)
    {
        if (self->commissioner_ != nullptr)
            self->commissioner_->StopCommissionableDiscovery();
        pairing->delegate->Release();
    }
    else if (self->commissioner_ != nullptr && !callbacks->FabricCheckRunning())
    {
        // Set before StopPairing, so that callbacks running inside that call already find the
        // reason. While a fabric check runs, the pairing is not stopped, but the attempt is still
        // settled below.
        callbacks->SetStoppedByDeadline();
        self->commissioner_->StopPairing(pairing->nodeId);
    }
    // Asked again because stopping the pairing may already have settled the attempt through the
    // callbacks, and that result then stands.
    if (callbacks->IsPending(pairing->Ref()))
        callbacks->FulfillIfPending(pairing->Ref(), callbacks->BuildAbortResult());
}
