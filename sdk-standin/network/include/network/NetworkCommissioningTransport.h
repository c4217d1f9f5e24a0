// The commissioning transport that reaches real devices: DNS-SD over the
// minimal mDNS server for discovery and operational address resolution,
// PASE over the Matter message layer on UDP, and the commissioning stages
// over the PASE session through CommissioningStages (commissioning
// information, ArmFailSafe, regulatory configuration, attestation with the
// session's attestation challenge, CSR, AddTrustedRootCertificate and
// AddNOC). PASE tries the commissionee's addresses in the order of
// AddressOrder.h, one after the other until one establishes; an answer that
// ends PASE anywhere else moves on, and with none left the strongest evidence
// is the answer. A commissioning abandoned after PASE disarms the fail-safe
// (ArmFailSafe 0) and closes the PASE session with CloseSession.
// CommissioningComplete goes over the commissioner's CASE session of the
// find-operational stage; RemoveFabric and OpenCommissioningWindow (and
// CommissioningComplete when no such session is held) over a CASE session of
// the transport's own to the operational node, reached through
// OperationalCaseConnector (the one address walk of CASE), with the
// credentials the source gives.
// Stages with nothing to send (certificate requests the attestation stage
// covers, verification done by the commissioner) succeed; network set-up
// stages answer CHIP_ERROR_NOT_IMPLEMENTED.
//
// Threading: Init, Shutdown and every call on the Matter thread (or while
// the event loop does not run).
#pragma once

#include <lib/dnssd/DnssdBrowser.h>
#include <messaging/MessageLayer.h>
#include <protocols/secure_channel/CaseHandshake.h>
#include <protocols/secure_channel/PaseInitiator.h>
#include <system/SystemClock.h>
#include <network/CommissioningStages.h>
#include <transport/AddressOrder.h>
#include <transport/CommissioningTransport.h>

#include <array>
#include <functional>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace chip {
namespace Transport {

struct NetworkTransportTimings
{
    // Each PASE step waits this long for the device's next message (MRP
    // gives up sooner on a silent device).
    System::Clock::Timeout paseStepTimeout{ 30000 };
    System::Clock::Timeout invokeTimeout{ 10000 };
    // Commissionable queries go out at this interval, doubling up to the
    // maximum while a discriminator is looked for, and up to the idle maximum
    // for a plain browse (devices announce themselves when they appear).
    System::Clock::Timeout firstQueryInterval{ 1000 };
    System::Clock::Timeout maxQueryInterval{ 8000 };
    System::Clock::Timeout maxIdleQueryInterval{ 60000 };
    // The fail-safe ArmFailSafe asks for when the commissioning names none.
    uint16_t failSafeExpirySeconds = 60;
    // Each commissioning request waits this long for its answer.
    System::Clock::Timeout stageTimeout{ 30000 };
    // Operational discovery before a CASE session of the transport's own, and each CASE step.
    System::Clock::Timeout resolveTimeout{ 10000 };
    System::Clock::Timeout caseStepTimeout{ 10000 };
};

class NetworkCommissioningTransport : public CommissioningTransport
{
public:
    NetworkCommissioningTransport();
    ~NetworkCommissioningTransport() override;
    NetworkCommissioningTransport(const NetworkCommissioningTransport &)             = delete;
    NetworkCommissioningTransport & operator=(const NetworkCommissioningTransport &) = delete;

    // The commissioner's CASE credentials on a fabric (its own node there).
    using CredentialsSource = std::function<CHIP_ERROR(CompressedFabricId compressedFabricId, SecureChannel::CaseFabricCredentials & out)>;

    // Opens the UDP socket (`port` 0: the kernel chooses) and starts listening for mDNS responses.
    CHIP_ERROR Init(uint16_t port = 0, const NetworkTransportTimings & timings = NetworkTransportTimings{});
    // The same on a bound dual-stack UDP socket the transport then owns (the
    // controller stack's listen socket, duplicated), so that all of the
    // daemon's Matter traffic uses its one port.
    CHIP_ERROR InitOnSocket(int fd, const NetworkTransportTimings & timings = NetworkTransportTimings{});
    // Without a source the operational requests fail with CHIP_ERROR_INCORRECT_STATE.
    void SetCredentialsSource(CredentialsSource source) { mCredentials = std::move(source); }
    // Orders a commissionee's addresses for PASE (see AddressOrder.h); without
    // one every address counts as routed.
    void SetRouteCheck(RouteCheck check) { mRouteCheck = std::move(check); }
    void Shutdown();
    Messaging::MessageLayer & Messages() { return mMessages; }
    Dnssd::DnssdBrowser & Browser() { return mBrowser; }

    // CommissioningTransport
    std::vector<Dnssd::CommissionNodeData> BrowseCommissionable() override;
    std::vector<Dnssd::CommissionNodeData> BrowseCommissionable(const Dnssd::DiscoveryFilter & filter) override;
    uint64_t WatchCommissionable(const Dnssd::DiscoveryFilter & filter, std::function<void()> onAnswer) override;
    void CancelCommissionableWatch(uint64_t id) override;
    void EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done) override;
    void ClosePase(const std::string & instanceName) override;
    void ReadCommissioningInfo(const std::string & instanceName, InfoCallback done) override;
    void GetAttestation(const std::string & instanceName, const ByteSpan & nonce, AttestationCallback done) override;
    void GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, CsrCallback done) override;
    void AddNoc(const std::string & instanceName, const OperationalCredentials & credentials, StepCallback done) override;
    void CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage, StepCallback done) override;
    void ArmFailSafe(const std::string & instanceName, uint16_t expirySeconds, StepCallback done) override;
    void AbandonCommissioning(const std::string & instanceName) override;
    bool CompletesOverOperationalSession() const override { return true; }
    bool ReachedOverCase(const std::string &) override { return true; }
    void RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId, StepCallback done) override;
    void OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode, uint16_t discriminator,
                                 uint16_t timeoutSeconds, uint32_t iterations, WindowCallback done) override;

    // Asks for the operational instance and returns what is known of it now.
    std::optional<Dnssd::OperationalNodeData> ResolveOperational(CompressedFabricId compressedFabricId, NodeId nodeId);

private:
    class Operational;
    // PASE with one commissionee, address after address until one establishes.
    struct PaseWalk
    {
        std::vector<Messaging::PeerAddress> addresses;
        size_t next = 0;
        Messaging::ReliableMessageParams params;
        uint32_t passcode = 0;
        PaseCallback done;
        PaseAnswer best = PaseAnswer::kNoAnswer; // the strongest failure so far
    };
    struct Commissionee
    {
        std::unique_ptr<PaseWalk> walk;
        std::unique_ptr<SecureChannel::PaseInitiator> pase;
        Messaging::SessionRef session = 0;
        std::unique_ptr<CommissioningStages> stages;
        std::array<uint8_t, 16> attestationChallenge{};
        // The operational identity AddNOC gave it, for CommissioningComplete.
        CompressedFabricId compressedFabricId = 0;
        NodeId nodeId                         = kUndefinedNodeId;
    };
    using OperationalWork = std::function<void(CHIP_ERROR error, CommissioningStages * stages, std::function<void()> finished)>;

    CHIP_ERROR Start(const NetworkTransportTimings & timings);
    void TryNextPaseAddress(const std::string & instanceName);
    void OnPaseResult(const std::string & instanceName, SecureChannel::PaseInitiator * pase, const std::string & address,
                      CHIP_ERROR result, Messaging::SessionRef session);
    // The commissionee's stages on its live PASE session; null (having answered `fail`) without one.
    CommissioningStages * StagesFor(const std::string & instanceName, const std::function<void(CHIP_ERROR)> & fail);
    void ArmFailSafe(CommissioningStages & stages, uint16_t expirySeconds, StepCallback done);
    // The PASE session ends on both sides: CloseSession to the device, then released here.
    void EndPaseSession(Messaging::SessionRef session);
    // A CASE session of the transport's own to an operational node; `work`
    // runs once with the stages on it (or an error) and calls `finished` when done with them.
    void WithOperational(CompressedFabricId compressedFabricId, NodeId nodeId, OperationalWork work);
    void DropLater(std::shared_ptr<void> object);
    void MaybeQuery(const Dnssd::CommissionableFilter & filter);

    Messaging::MessageLayer mMessages;
    Dnssd::DnssdBrowser mBrowser;
    NetworkTransportTimings mTimings;
    std::map<std::string, Commissionee> mCommissionees;
    CredentialsSource mCredentials;
    RouteCheck mRouteCheck;
    std::map<uint64_t, std::unique_ptr<Operational>> mOperational;
    // Commissionees being left after a failed commissioning (their fail-safe being disarmed).
    std::map<uint64_t, std::shared_ptr<CommissioningStages>> mLeaving;
    uint64_t mNextLeaving = 1;
    uint64_t mNextOperational = 1;
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
    System::Clock::Timestamp mNextQuery{ 0 };
    System::Clock::Timeout mQueryInterval{ 0 };
    Dnssd::CommissionableFilter mLastFilter;
    bool mInitialized = false;
};

} // namespace Transport
} // namespace chip
