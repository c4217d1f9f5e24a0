// The interaction transport that reaches operational devices over the
// network: a CaseSigma1 becomes operational discovery of the node over
// "_matter._tcp" through the DNS-SD browser and CASE over the message layer
// with the fabric's credentials; reads, subscriptions, invokes and writes
// travel as interaction-model messages on the CASE session. Chunked reports
// are acknowledged with a StatusResponse before the next chunk; a timed
// invoke or write sends its TimedRequest first. Reports on exchanges the
// device opens reach the controller as device-opened messages, and the
// controller's answers go back on them. A set-up for a node nothing is known
// of, while no mDNS interface can carry the query, fails at once.
//
// Threading: Matter thread only (or while the event loop does not run). The
// message layer and the browser must outlive the transport, which holds the
// message layer's unsolicited handler while it exists.
#pragma once

#include <lib/dnssd/DnssdBrowser.h>
#include <messaging/MessageLayer.h>
#include <protocols/secure_channel/CaseHandshake.h>
#include <transport/InteractionTransport.h>

#include <functional>
#include <map>
#include <memory>

namespace chip {
namespace Transport {

struct NetworkInteractionTimings
{
    // How long operational discovery may take, and how often its answer is looked for.
    System::Clock::Timeout resolveTimeout{ 10000 };
    System::Clock::Timeout resolvePollInterval{ 100 };
    // Each CASE step waits this long for the device's next message.
    System::Clock::Timeout caseStepTimeout{ 10000 };
    // An interaction waits this long for each answer (MRP gives up sooner on a silent device).
    System::Clock::Timeout responseTimeout{ 30000 };
    // The controller's answer to a device's last report chunk is kept for
    // retransmission this long before its exchange closes.
    System::Clock::Timeout answerLinger{ 10000 };
};

class NetworkInteractionTransport : public InteractionTransport
{
public:
    // The controller's credentials on the fabric a session is for; an error
    // ends the set-up.
    using CredentialsSource =
        std::function<CHIP_ERROR(CompressedFabricId compressedFabricId, NodeId controllerNodeId, SecureChannel::CaseFabricCredentials & out)>;

    NetworkInteractionTransport(Messaging::MessageLayer & messages, Dnssd::DnssdBrowser & browser, CredentialsSource credentials,
                                const NetworkInteractionTimings & timings = NetworkInteractionTimings{});
    ~NetworkInteractionTransport() override;
    NetworkInteractionTransport(const NetworkInteractionTransport &)             = delete;
    NetworkInteractionTransport & operator=(const NetworkInteractionTransport &) = delete;

    CHIP_ERROR SendToDevice(Message && message) override;
    // Ends every set-up and interaction without replies and releases the sessions.
    void Shutdown();

private:
    class Setup;
    class Interaction;
    class DeviceExchange;
    struct Peer
    {
        CompressedFabricId compressedFabricId = 0;
        NodeId deviceNodeId                   = kUndefinedNodeId;
        NodeId controllerNodeId               = kUndefinedNodeId;
        bool operator<(const Peer & other) const
        {
            return std::tie(compressedFabricId, deviceNodeId, controllerNodeId) <
                std::tie(other.compressedFabricId, other.deviceNodeId, other.controllerNodeId);
        }
    };
    struct SessionEntry
    {
        Peer peer;
        Messaging::SessionRef ref = 0;
    };

    void Deliver(Message && message);
    // Ends the interactions and device exchanges on the session, then releases it.
    void ReleaseSession(uint32_t sessionId);
    void SetupDone(uint32_t exchangeId, const Peer & peer, uint32_t sessionId, CHIP_ERROR error, Messaging::SessionRef ref,
                   uint32_t busyDelayMs);
    void Retire(std::unique_ptr<Setup> setup);
    void Retire(std::unique_ptr<Interaction> interaction);
    void DropLater(std::shared_ptr<void> object);
    Messaging::ExchangeDelegate * OnDeviceExchange(Messaging::Exchange & exchange);

    Messaging::MessageLayer & mMessages;
    Dnssd::DnssdBrowser & mBrowser;
    CredentialsSource mCredentials;
    NetworkInteractionTimings mTimings;
    std::map<uint32_t, SessionEntry> mSessions; // by the controller's session id
    std::map<uint32_t, std::unique_ptr<Setup>> mSetups;             // by exchange id
    std::map<uint32_t, std::unique_ptr<Interaction>> mInteractions; // by exchange id
    std::map<uint32_t, std::unique_ptr<DeviceExchange>> mDeviceExchanges;
    uint32_t mNextDeviceExchange = 1;
    // Cleared when the transport goes, so work it posted finds it gone.
    std::shared_ptr<bool> mAlive = std::make_shared<bool>(true);
};

} // namespace Transport
} // namespace chip
