// CASE with an operational node across every address its DNS-SD record
// gives: the node is resolved through the browser (a watch wakes the walk the
// moment an answer comes, no polling), its addresses are tried one at a time
// in the order of OperationalAddressesInOrder, and any failure at one address
// (no answer, a malformed or failing Sigma2, a refusal, a busy answer, a send
// that fails) moves on to the next; addresses heard meanwhile join the walk.
// With none left it asks once more and waits for a new one until the
// resolve deadline. It ends with the session, or with the best evidence of
// the walk: CHIP_ERROR_BUSY (with the device's wait) over
// CHIP_ERROR_NO_SHARED_TRUSTED_ROOT over another failure the device answered
// with over CHIP_ERROR_TIMEOUT. Every failed attempt is logged with its address.
//
// The one address walker of the operational sessions and of the
// administrative requests. Threading: the Matter thread only; the browser and
// the message layer must outlive it; destroying it ends the walk silently.
#pragma once

#include <lib/dnssd/DnssdBrowser.h>
#include <messaging/MessageLayer.h>
#include <protocols/secure_channel/CaseHandshake.h>
#include <protocols/secure_channel/CaseInitiator.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace chip {
namespace Transport {

struct OperationalCaseTimings
{
    // How long the walk may wait for addresses to try (the ones it knows are tried even after).
    System::Clock::Timeout resolveTimeout{ 10000 };
    // Each CASE step waits this long for the device's next message.
    System::Clock::Timeout caseStepTimeout{ 10000 };
};

class OperationalCaseConnector
{
public:
    // `busyDelayMs`: the wait a busy device asked for (with CHIP_ERROR_BUSY).
    using Done = std::function<void(CHIP_ERROR error, Messaging::SessionRef session, uint32_t busyDelayMs)>;
    // Attempts one walk makes at most, whatever addresses keep arriving.
    static constexpr unsigned kMaxAttempts = 16;

    OperationalCaseConnector(Messaging::MessageLayer & messages, Dnssd::DnssdBrowser & browser, CompressedFabricId compressedFabricId,
                             NodeId nodeId, const OperationalCaseTimings & timings,
                             System::Layer * timers = nullptr /* null: the Matter event loop's */);
    ~OperationalCaseConnector();
    OperationalCaseConnector(const OperationalCaseConnector &)             = delete;
    OperationalCaseConnector & operator=(const OperationalCaseConnector &) = delete;

    // Starts the walk; `done` runs once, never from inside Start. An error
    // (no mDNS interface can carry the query and nothing is known of the
    // node, or no timer) means nothing started.
    CHIP_ERROR Start(const SecureChannel::CaseFabricCredentials & credentials, Done done);

private:
    static void OnDeadline(System::Layer *, void * self);
    static void OnNext(System::Layer *, void * self);
    void TryNext();
    void AttemptFailed(const Messaging::PeerAddress & peer, CHIP_ERROR error, uint32_t busyDelayMs, bool sent);
    void Finish(CHIP_ERROR error, Messaging::SessionRef session);
    bool Tried(const Messaging::PeerAddress & peer) const;

    Messaging::MessageLayer & mMessages;
    Dnssd::DnssdBrowser & mBrowser;
    CompressedFabricId mCompressedFabricId;
    NodeId mNodeId;
    OperationalCaseTimings mTimings;
    System::Layer * mTimers;
    SecureChannel::CaseFabricCredentials mCredentials;
    Done mDone;
    Dnssd::DnssdBrowser::WatchId mWatch = 0;
    System::Clock::Timestamp mDeadline{ 0 };
    std::unique_ptr<SecureChannel::CaseInitiator> mCase;
    bool mAttemptRunning = false;
    bool mAskedAgain     = false;
    bool mFinished       = false;
    unsigned mAttempts   = 0;
    std::vector<Messaging::PeerAddress> mTried;
    // The best evidence so far (see above) and a busy device's wait.
    CHIP_ERROR mBest     = CHIP_ERROR_TIMEOUT;
    int mBestRank        = 0;
    uint32_t mBusyDelayMs = 0;
};

} // namespace Transport
} // namespace chip
