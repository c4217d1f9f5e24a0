/*
 * Finds a node by operational discovery and runs CASE at its addresses, one at a time, until a
 * session stands or nothing is left to try. TryNext does the walk and is entered from Start, from
 * the browser's watch, from the deadline timer and after a failed attempt. The failure that says
 * most about the node is kept as the result. Finish is the single exit and calls the done callback
 * at most once. A connector serves one Start and can't be used again after it has finished.
 */
#include <network/OperationalCaseConnector.h>

#include <network/OperationalAddress.h>

#include <crypto/CHIPCryptoPAL.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>
#include <cinttypes>

namespace chip {
namespace Transport {
namespace {

System::Clock::Timestamp Now()
{
    return System::SystemClock().GetMonotonicTimestamp();
}

// How much an attempt's outcome says about the node: higher wins.
int EvidenceRank(CHIP_ERROR error)
{
    // Used to choose one result from several failures: if the first address times out (1), the
    // second is busy (4) and the third answers wrongly (2), busy is reported.
    if (error == CHIP_ERROR_BUSY)
        return 4;
    if (error == CHIP_ERROR_NO_SHARED_TRUSTED_ROOT)
        return 3;
    if (error == CHIP_ERROR_TIMEOUT)
        return 1;
    return 2; // the address answered, with something that did not hold
}

} // namespace

OperationalCaseConnector::OperationalCaseConnector(Messaging::MessageLayer & messages, Dnssd::DnssdBrowser & browser,
                                                   CompressedFabricId compressedFabricId, NodeId nodeId,
                                                   const OperationalCaseTimings & timings, System::Layer * timers) :
    mMessages(messages),
    mBrowser(browser), mCompressedFabricId(compressedFabricId), mNodeId(nodeId), mTimings(timings),
    mTimers(timers != nullptr ? timers : &DeviceLayer::SystemLayer())
{}

OperationalCaseConnector::~OperationalCaseConnector()
{
    // Both timers, the watch and the initiator's callback point to this object, so all must end
    // before it does. The done callback is not called when a connector is destroyed early.
    mTimers->CancelTimer(OnDeadline, this);
    mTimers->CancelTimer(OnNext, this);
    if (mWatch != 0)
        mBrowser.Unwatch(mWatch);
    mCase.reset();
    Crypto::ClearSecretData(mCredentials.ipkEpochKey);
}

CHIP_ERROR OperationalCaseConnector::Start(const SecureChannel::CaseFabricCredentials & credentials, Done done)
{
    // Refuses a second Start, whether the first is still running or has finished. When Start
    // returns an error, done is never called; otherwise it may be called even before Start
    // returns.
    VerifyOrReturnError(done && !mDone && !mFinished, CHIP_ERROR_INCORRECT_STATE);
    CHIP_ERROR err = mBrowser.ResolveOperational(mCompressedFabricId, mNodeId);
    if (err != CHIP_NO_ERROR)
        ChipLogDetail(Discovery, "Operational query not sent: %s", ErrorStr(err));
    // With no mDNS interface at all, and nothing known of the node, nothing can find it.
    if (err == CHIP_ERROR_NOT_CONNECTED && !mBrowser.Operational(mCompressedFabricId, mNodeId))
        return err;
    // Taken before the timer starts, so that TryNext finds the deadline passed when the timer
    // fires.
    mDeadline = Now() + System::Clock::Timestamp(mTimings.resolveTimeout.count());
    ReturnErrorOnFailure(mTimers->StartTimer(mTimings.resolveTimeout, OnDeadline, this));
    mCredentials = credentials;
    mDone        = std::move(done);
    // Registered before the first TryNext, which may already finish: Finish can only remove a
    // watch that exists by then.
    mWatch       = mBrowser.WatchOperational(mCompressedFabricId, mNodeId, [this] { TryNext(); });
    TryNext();
    return CHIP_NO_ERROR;
}

void OperationalCaseConnector::OnDeadline(System::Layer *, void * self)
{
    // The deadline does not cut off a running attempt. TryNext returns at once in that case, and
    // the deadline is checked when the attempt has failed.
    static_cast<OperationalCaseConnector *>(self)->TryNext();
}

void OperationalCaseConnector::OnNext(System::Layer *, void * self)
{
    static_cast<OperationalCaseConnector *>(self)->TryNext();
}

bool OperationalCaseConnector::Tried(const Messaging::PeerAddress & a) const
{
    return std::any_of(mTried.begin(), mTried.end(), [&a](const Messaging::PeerAddress & t) {
        return t.address == a.address && t.port == a.port && t.interface == a.interface;
    });
}

void OperationalCaseConnector::TryNext()
{
    // Only one attempt runs at a time. News from the watch during an attempt is not lost, because
    // the browser is read again afterwards.
    if (mFinished || mAttemptRunning)
        return;
    // Every address known is tried, even past the deadline (which bounds the
    // wait for addresses); the attempt limit bounds a peer that keeps adding some.
    while (mAttempts < kMaxAttempts)
    {
        std::optional<Dnssd::OperationalNodeData> node = mBrowser.Operational(mCompressedFabricId, mNodeId);
        if (!node)
            break;
        std::optional<Messaging::PeerAddress> next;
        for (const Messaging::PeerAddress & candidate : OperationalAddressesInOrder(*node))
            if (!Tried(candidate))
            {
                next = candidate;
                break;
            }
        if (!next)
            break;
        // Noted whatever the outcome, so each pass of the loop either uses up an address or
        // leaves.
        mTried.push_back(*next);
        ++mAttempts;
        Messaging::ReliableMessageParams params;
        if (node->mrpRetryIntervalIdle.HasValue())
            params.idleRetransTimeout = node->mrpRetryIntervalIdle.Value();
        if (node->mrpRetryIntervalActive.HasValue())
            params.activeRetransTimeout = node->mrpRetryIntervalActive.Value();
        if (node->mrpRetryActiveThreshold.HasValue())
            params.activeThreshold = node->mrpRetryActiveThreshold.Value();
        // A copy for the callback, which runs after this pass and its locals are gone.
        const Messaging::PeerAddress peer = *next;
        mCase                             = std::make_unique<SecureChannel::CaseInitiator>();
        CHIP_ERROR err = mCase->Start(mMessages, peer, params, mCredentials, mNodeId, mTimings.caseStepTimeout,
                                      [this, peer](CHIP_ERROR result, Messaging::SessionRef session) {
                                          // Cleared first, or the TryNext that follows would take
                                          // the attempt as still running.
                                          mAttemptRunning = false;
                                          if (result == CHIP_NO_ERROR)
                                              return Finish(CHIP_NO_ERROR, session);
                                          AttemptFailed(peer, result, mCase ? mCase->BusyDelayMs() : 0, true);
                                          // The next attempt replaces this one's initiator: not from inside its callback.
                                          if (mTimers->StartTimer(System::Clock::Timeout(0), OnNext, this) != CHIP_NO_ERROR)
                                              Finish(mBest, 0);
                                      });
        if (err == CHIP_NO_ERROR)
        {
            mAttemptRunning = true;
            return;
        }
        // The attempt never started, so there is no callback to wait for and the loop goes
        // straight on to the next address.
        AttemptFailed(peer, err, 0, false);
    }
    // Nothing to try now. A device that answered busy or without our fabric
    // has said what it will; otherwise it is asked once more, and the watch or
    // the deadline brings the walk back here.
    const bool settled = mAttempts > 0 && mBestRank >= EvidenceRank(CHIP_ERROR_NO_SHARED_TRUSTED_ROOT);
    // Timeouts and wrong answers do not settle it: until the deadline a new address may still turn
    // up. Busy or no shared root ends the search as soon as the known addresses are used up.
    if (settled || mAttempts >= kMaxAttempts || Now() >= mDeadline)
        return Finish(mBest, 0);
    // Before any attempt the query sent by Start is still the open one, so the node is asked again
    // only after addresses have failed, and just once.
    if (mAttempts > 0 && !mAskedAgain)
    {
        mAskedAgain = true;
        mBrowser.ResolveOperational(mCompressedFabricId, mNodeId);
    }
}

void OperationalCaseConnector::AttemptFailed(const Messaging::PeerAddress & peer, CHIP_ERROR error, uint32_t busyDelayMs, bool sent)
{
    const std::string where = Messaging::DescribePeerAddress(peer);
    ChipLogError(SecureChannel, "CASE with node " ChipLogFormatX64 " at %s failed: %s", ChipLogValueX64(mNodeId), where.c_str(),
                 ErrorStr(error));
    // A Sigma1 that never left says nothing about the node.
    const int rank = sent ? EvidenceRank(error) : 0;
    // Strictly greater, so among failures of equal rank the first is kept. An attempt that was
    // never sent has rank 0, below every one that was.
    if (rank > mBestRank)
    {
        mBestRank = rank;
        mBest     = error;
    }
    // The longest wait asked for wins: after delays of 500 and 2000 ms, 2000 is reported.
    if (error == CHIP_ERROR_BUSY)
        mBusyDelayMs = std::max(mBusyDelayMs, busyDelayMs);
}

void OperationalCaseConnector::Finish(CHIP_ERROR error, Messaging::SessionRef session)
{
    if (mFinished)
        return;
    mFinished = true;
    // Timers and watch stop before done is called, so nothing starts another attempt afterwards.
    mTimers->CancelTimer(OnDeadline, this);
    mTimers->CancelTimer(OnNext, this);
    if (mWatch != 0)
        mBrowser.Unwatch(mWatch);
    mWatch = 0;
    if (error != CHIP_NO_ERROR)
        ChipLogError(SecureChannel, "CASE with node " ChipLogFormatX64 " failed at every address tried (%u): %s",
                     ChipLogValueX64(mNodeId), mAttempts, ErrorStr(error));
    // The callback is moved to a local and the members it needs are read before the call; nothing
    // in this object is used once it has run. The delay is passed on only when busy is the final
    // result.
    Done done = std::move(mDone);
    if (done)
        done(error, session, error == CHIP_ERROR_BUSY ? mBusyDelayMs : 0);
}

} // namespace Transport
} // namespace chip
