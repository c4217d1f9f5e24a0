// The commissioning transport that reaches real devices: DNS-SD over the
// minimal mDNS server for discovery and operational address resolution,
// PASE over the Matter message layer on UDP, and ArmFailSafe invoked over the
// PASE session. Stages that need more of the interaction model, and the
// operational (CASE) operations, answer CHIP_ERROR_NOT_IMPLEMENTED.
//
// Threading: Init, Shutdown and every call on the Matter thread (or while
// the event loop does not run).
#pragma once

#include <lib/dnssd/DnssdBrowser.h>
#include <messaging/MessageLayer.h>
#include <protocols/secure_channel/PaseInitiator.h>
#include <system/SystemClock.h>
#include <transport/CommissioningTransport.h>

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
    // The fail-safe ArmFailSafe asks for.
    uint16_t failSafeExpirySeconds = 60;
};

class NetworkCommissioningTransport : public CommissioningTransport
{
public:
    NetworkCommissioningTransport();
    ~NetworkCommissioningTransport() override;
    NetworkCommissioningTransport(const NetworkCommissioningTransport &)             = delete;
    NetworkCommissioningTransport & operator=(const NetworkCommissioningTransport &) = delete;

    // Opens the UDP socket (`port` 0: the kernel chooses) and starts listening for mDNS responses.
    CHIP_ERROR Init(uint16_t port = 0, const NetworkTransportTimings & timings = NetworkTransportTimings{});
    void Shutdown();
    Messaging::MessageLayer & Messages() { return mMessages; }
    Dnssd::DnssdBrowser & Browser() { return mBrowser; }

    // CommissioningTransport
    std::vector<Dnssd::CommissionNodeData> BrowseCommissionable() override;
    std::vector<Dnssd::CommissionNodeData> BrowseCommissionable(const Dnssd::DiscoveryFilter & filter) override;
    void EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done) override;
    void ClosePase(const std::string & instanceName) override;
    CHIP_ERROR ReadCommissioningInfo(const std::string & instanceName, Controller::ReadCommissioningInfo & info) override;
    CHIP_ERROR GetAttestation(const std::string & instanceName, CommissioneeAttestation & attestation) override;
    CHIP_ERROR GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, std::vector<uint8_t> & csrElements) override;
    CHIP_ERROR AddNoc(const std::string & instanceName, const OperationalCredentials & credentials) override;
    void CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage, StepCallback done) override;
    CHIP_ERROR RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId) override;
    CHIP_ERROR OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode,
                                       uint16_t discriminator, uint16_t timeoutSeconds, uint16_t & vendorId,
                                       uint16_t & productId) override;

    // Asks for the operational instance and returns what is known of it now.
    std::optional<Dnssd::OperationalNodeData> ResolveOperational(CompressedFabricId compressedFabricId, NodeId nodeId);

private:
    class Invoke;
    struct Commissionee
    {
        std::unique_ptr<SecureChannel::PaseInitiator> pase;
        Messaging::SessionRef session = 0;
        std::unique_ptr<Invoke> invoke;
    };

    void ArmFailSafe(Commissionee & device, StepCallback done);
    void MaybeQuery(const Dnssd::CommissionableFilter & filter);

    Messaging::MessageLayer mMessages;
    Dnssd::DnssdBrowser mBrowser;
    NetworkTransportTimings mTimings;
    std::map<std::string, Commissionee> mCommissionees;
    System::Clock::Timestamp mNextQuery{ 0 };
    System::Clock::Timeout mQueryInterval{ 0 };
    Dnssd::CommissionableFilter mLastFilter;
    bool mInitialized = false;
};

} // namespace Transport
} // namespace chip
