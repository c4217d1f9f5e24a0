/*
 * Finds CASE sessions to peers or sets them up, and answers through the caller's callbacks. A
 * request that finds a usable session is answered at once; otherwise it joins the set-up pending
 * for that peer or starts one, so requests that overlap share one exchange. A set-up sends its
 * first message, waits on a timer between attempts, and ends by adding a session or reporting an
 * error. At either end it moves the waiting callbacks to a local queue and has the manager delete
 * it before it calls them, so a callback may ask for the same peer again.
 */
#include <app/CASESessionManager.h>

#include <lib/support/logging/CHIPLogging.h>
#include <messaging/ExchangeMgr.h>
#include <platform/CHIPDeviceLayer.h>
#include <testing/LiveObjects.h>
#include <testing/StandInTimings.h>
#include <transport/SessionManager.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <unordered_map>
#include <variant>

namespace chip {
namespace {

std::atomic<uint32_t> gNextSessionId{ 1 };

// Hands out session ids counting up from 1. After 0xFFFFFFFF the counter wraps to 0; that value is
// skipped by drawing again, so the caller gets 1.
uint32_t NewSessionId()
{
    uint32_t id = gNextSessionId.fetch_add(1);
    return id == 0 ? gNextSessionId.fetch_add(1) : id;
}

// Turns the status in the peer's answer into an error code. A value outside the listed cases ends
// up as CHIP_ERROR_INTERNAL.
CHIP_ERROR ErrorForCaseStatus(Transport::CaseStatus status)
{
    switch (status)
    {
    case Transport::CaseStatus::kSuccess: return CHIP_NO_ERROR;
    case Transport::CaseStatus::kBusy: return CHIP_ERROR_BUSY;
    case Transport::CaseStatus::kNoSharedTrustRoots: return CHIP_ERROR_NO_SHARED_TRUSTED_ROOT;
    case Transport::CaseStatus::kInvalidParameter: return CHIP_ERROR_INVALID_CASE_PARAMETER;
    }
    return CHIP_ERROR_INTERNAL;
}

} // namespace

// One pending set-up with one peer, shared by every request for that peer.
class OperationalSessionSetup : public Messaging::ExchangeDelegate,
                                private Testing::LiveCounted<Testing::LiveKind::kSessionSetup>
{
public:
    // The peer and the fabric identity are copied, so a retry needs no new lookup. The manager is
    // held by reference and has to outlive the set-up.
    OperationalSessionSetup(CASESessionManager & manager, const ScopedNodeId & peer, const LocalFabricIdentity & fabric) :
        mManager(manager), mPeer(peer), mFabric(fabric)
    {}

    // The retry timer and the exchange were both given this object's address, so both are
    // withdrawn before the memory goes away.
    ~OperationalSessionSetup() override
    {
        DeviceLayer::SystemLayer().CancelTimer(&OperationalSessionSetup::OnRetryTimer, this);
        // An id of 0 means that no exchange is open.
        if (mExchangeId != 0 && mManager.mExchangeMgr != nullptr)
            mManager.mExchangeMgr->CloseExchange(mExchangeId);
        // Whatever is still queued belongs to callers who hear nothing more.
        mConnected.CancelAll();
        mFailure.CancelAll();
        mRetry.CancelAll();
    }

    // Adds one caller to the set-up, whether it is new or already under way. The attempt count is
    // never lowered: with 2 attempts left, a request for 5 raises the number to 4, while a request
    // for 1 or 0 leaves it at 2.
    void AddRequest(Callback::Callback<OnDeviceConnected> * onConnection, Callback::Callback<OnDeviceConnectionFailure> * onFailure,
                    Callback::Callback<OnDeviceConnectionRetry> * onRetry, uint8_t attemptCount)
    {
        Enqueue(mConnected, onConnection);
        Enqueue(mFailure, onFailure);
        Enqueue(mRetry, onRetry);
        // Attempts after the one under way; the largest request wins.
        mAttemptsLeft = std::max<int>(mAttemptsLeft, attemptCount == 0 ? 0 : attemptCount - 1);
    }

    // Sends the first message. An error means nothing was sent.
    CHIP_ERROR Start()
    {
        Transport::CaseSigma1 sigma1;
        sigma1.initiatorNodeId    = mFabric.localNodeId;
        sigma1.fabricId           = mFabric.fabricId;
        // Each attempt draws a new id. Succeed() registers the session under the id of the latest
        // attempt.
        mSessionId                = NewSessionId();
        sigma1.initiatorSessionId = mSessionId;
        // The id of the new exchange is written to mExchangeId, and the answer comes back through
        // OnExchangeMessage() or OnExchangeTimeout().
        return mManager.mExchangeMgr->StartSessionEstablishment(mFabric.compressedFabricId, mPeer.GetNodeId(), mFabric.localNodeId,
                                                                std::move(sigma1), this,
                                                                Testing::GetStandInTimings().caseEstablishmentTimeout, mExchangeId);
    }

    // Messaging::ExchangeDelegate
    void OnExchangeMessage(Transport::Message && message) override
    {
        // One message ends the attempt whatever it holds, so the exchange is closed and its id
        // cleared first. The calls below may delete this object, and its destructor would
        // otherwise close the exchange a second time.
        mManager.mExchangeMgr->CloseExchange(mExchangeId);
        mExchangeId = 0;
        if (auto * failure = std::get_if<Transport::ExchangeErrorMessage>(&message.payload))
        {
            // An error message that carries CHIP_NO_ERROR is reported as CHIP_ERROR_INTERNAL, so
            // callers are not told of a failure with a success code.
            AttemptFailed(failure->error == CHIP_NO_ERROR ? CHIP_ERROR_INTERNAL : failure->error, System::Clock::Seconds16(1));
            return;
        }
        auto * result = std::get_if<Transport::CaseSigmaResult>(&message.payload);
        if (result == nullptr)
        {
            AttemptFailed(CHIP_ERROR_INVALID_MESSAGE_TYPE, System::Clock::Seconds16(1));
            return;
        }
        if (result->status == Transport::CaseStatus::kSuccess)
        {
            Succeed();
            return;
        }
        // Rounds the peer's delay up to whole seconds: 1 ms and 1000 ms give 1, 1001 ms gives 2. A
        // delay of 0 is raised to 1 in the next statement, so a retry does not follow at once.
        uint32_t delaySeconds = (result->busyDelayMs + 999) / 1000;
        AttemptFailed(ErrorForCaseStatus(result->status), System::Clock::Seconds16(static_cast<uint16_t>(std::max<uint32_t>(delaySeconds, 1))));
    }

    void OnExchangeTimeout() override
    {
        // Only the id is cleared here, so the destructor will not try to close the exchange that
        // timed out.
        mExchangeId = 0;
        AttemptFailed(CHIP_ERROR_TIMEOUT, System::Clock::Seconds16(1));
    }

    // Ends the set-up with `error` for every request still waiting.
    void Fail(CHIP_ERROR error)
    {
        Callback::CallbackDeque failures;
        // The local queue outlives this object. The connection and retry callbacks can no longer
        // be due, so they are dropped from their queues without being called.
        mFailure.DequeueAll(failures);
        mConnected.CancelAll();
        mRetry.CancelAll();
        // Copied because the members are gone once SetupFinished() has run; the lambda below must
        // use locals only.
        const ScopedNodeId peer = mPeer;
        CASESessionManager & manager = mManager;
        manager.SetupFinished(this); // deletes this
        // The manager no longer lists this set-up, so a callback that asks for the same peer
        // starts a new one instead of joining one that has ended.
        CallEach<OnDeviceConnectionFailure>(failures, [&](auto * cb) { cb->mCall(cb->mContext, peer, error); });
    }

private:
    template <class T>
    void Enqueue(Callback::CallbackDeque & deque, Callback::Callback<T> * callback)
    {
        // Callers may leave out a callback, such as the retry one.
        if (callback == nullptr)
            return;
        deque.Enqueue(callback);
        // The token is taken while the callback is known to exist and is stored under its address.
        // VerifyQueuedAlive() compares against it later.
        mTokens[callback] = callback->LiveToken();
    }

    // Calls every callback of `deque` in order; each may cancel the others.
    template <class T, class Fn>
    static void CallEach(Callback::CallbackDeque & deque, Fn call)
    {
        // The first item is fetched afresh each round instead of following links, so the loop
        // stays right when a callback takes others off the queue.
        while (Callback::Cancelable * ca = deque.First())
        {
            // Taken off the queue before the call, because the callback may free its own object,
            // as ReadClient does when its session arrives.
            ca->Cancel();
            auto * cb = Callback::Callback<T>::FromCancelable(ca);
            call(cb);
        }
    }

    // Checks that the queued callbacks still exist before they are used; `what` names the callback
    // for the abort message. The queue is a ring with the deque itself as its head, so reaching
    // &deque ends the walk and an empty queue passes.
    void VerifyQueuedAlive(Callback::CallbackDeque & deque, const char * what)
    {
        for (Callback::Cancelable * ca = deque.mNext; ca != &deque; ca = ca->mNext)
        {
            auto it = mTokens.find(ca);
            if (it == mTokens.end() || !Testing::IsCallbackObjectLive(ca, it->second))
                Testing::AbortOnDeadCallback("CASESessionManager", what);
        }
    }

    // Ends the set-up with a new session. The session has to be added before SetupFinished(),
    // since its arguments are members of this object.
    void Succeed()
    {
        VerifyQueuedAlive(mConnected, "OnDeviceConnected");
        SessionHandle session = mManager.mSessionManager->AddSecureSession(Transport::SecureSession::Type::kCASE, mPeer,
                                                                           mFabric.compressedFabricId, mFabric.localNodeId,
                                                                           mSessionId);
        Callback::CallbackDeque connected;
        mConnected.DequeueAll(connected);
        mFailure.CancelAll();
        mRetry.CancelAll();
        // Read while this object still exists, for use in the callbacks after it is deleted.
        Messaging::ExchangeManager * exchangeMgr = mManager.mExchangeMgr;
        mManager.SetupFinished(this); // deletes this
        CallEach<OnDeviceConnected>(connected, [&](auto * cb) { cb->mCall(cb->mContext, *exchangeMgr, session); });
    }

    // Chooses between another attempt and the end. With no attempts left the set-up fails and this
    // object is gone on return. Otherwise the retry callbacks hear the error and the delay, and
    // the timer is started. The count is lowered in OnRetryTimer(), not here: a request for 3
    // attempts stores 2, so two retries may follow the first attempt.
    void AttemptFailed(CHIP_ERROR error, System::Clock::Seconds16 retryDelay)
    {
        ChipLogProgress(Controller, "CASE attempt to node " ChipLogFormatX64 " failed: %s", ChipLogValueX64(mPeer.GetNodeId()),
                        ErrorStr(error));
        if (mAttemptsLeft <= 0)
        {
            VerifyQueuedAlive(mFailure, "OnDeviceConnectionFailure");
            Fail(error);
            return;
        }
        VerifyQueuedAlive(mRetry, "OnDeviceConnectionRetry");
        // Retry callbacks stay queued for later attempts; walk a snapshot.
        std::vector<Callback::Callback<OnDeviceConnectionRetry> *> retries;
        for (Callback::Cancelable * ca = mRetry.mNext; ca != &mRetry; ca = ca->mNext)
            retries.push_back(Callback::Callback<OnDeviceConnectionRetry>::FromCancelable(ca));
        for (auto * cb : retries)
        {
            // An earlier callback in this loop may have cancelled this one.
            if (!cb->IsRegistered())
                continue;
            cb->mCall(cb->mContext, mPeer, error, retryDelay);
        }
        // Converts seconds to milliseconds, so 2 s gives 2000. The longest 16-bit delay, 65535 s,
        // gives 65535000, which fits in 32 bits.
        DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(static_cast<uint32_t>(retryDelay.count()) * 1000u),
                                              &OperationalSessionSetup::OnRetryTimer, this);
    }

    static void OnRetryTimer(System::Layer *, void * appState)
    {
        auto * self = static_cast<OperationalSessionSetup *>(appState);
        // The attempt is spent before the message is sent, so a Start() that fails at once counts
        // too and a run of such failures comes to an end.
        self->mAttemptsLeft--;
        CHIP_ERROR err = self->Start();
        // AttemptFailed() may delete the set-up, so `self` must not be used after it.
        if (err != CHIP_NO_ERROR)
            self->AttemptFailed(err, System::Clock::Seconds16(1));
    }

    CASESessionManager & mManager;
    ScopedNodeId mPeer;
    LocalFabricIdentity mFabric;
    Callback::CallbackDeque mConnected;
    Callback::CallbackDeque mFailure;
    Callback::CallbackDeque mRetry;
    // Holds the token of each callback by address. Entries stay when a callback leaves its queue;
    // queueing it again overwrites the token.
    std::unordered_map<const void *, Testing::CallbackToken> mTokens;
    int mAttemptsLeft     = 0;
    // 0 while no exchange is open, for instance during the wait between attempts.
    uint32_t mExchangeId  = 0;
    uint32_t mSessionId   = 0;
};

CASESessionManager::CASESessionManager() = default;

CASESessionManager::~CASESessionManager()
{
    Shutdown();
}

// Needs all three pointers and refuses a second call until Shutdown() has cleared them. The
// objects are not owned here and must stay valid until then.
CHIP_ERROR CASESessionManager::Init(SessionManager * sessionManager, Messaging::ExchangeManager * exchangeMgr,
                                    const OperationalFabricLookup * fabricLookup)
{
    VerifyOrReturnError(!IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(sessionManager != nullptr && exchangeMgr != nullptr && fabricLookup != nullptr,
                        CHIP_ERROR_INVALID_ARGUMENT);
    mSessionManager = sessionManager;
    mExchangeMgr    = exchangeMgr;
    mFabricLookup   = fabricLookup;
    return CHIP_NO_ERROR;
}

void CASESessionManager::Shutdown()
{
    // Fail() erases its own entry through SetupFinished(), so begin() is fetched anew each time;
    // an iterator kept across the call would be invalid. The pointers are cleared afterwards
    // because a set-up's destructor needs mExchangeMgr to close its exchange.
    while (!mSetups.empty())
        mSetups.begin()->second->Fail(CHIP_ERROR_CANCELLED);
    mSessionManager = nullptr;
    mExchangeMgr    = nullptr;
    mFabricLookup   = nullptr;
}

void CASESessionManager::FindOrEstablishSession(const ScopedNodeId & peerId, Callback::Callback<OnDeviceConnected> * onConnection,
                                                Callback::Callback<OnDeviceConnectionFailure> * onFailure,
                                                TransportPayloadCapability transportPayloadCapability)
{
    // A single attempt, so there are no retries to report and no retry callback is needed.
    FindOrEstablishSession(peerId, onConnection, onFailure, 1, nullptr, transportPayloadCapability);
}

void CASESessionManager::FindOrEstablishSession(const ScopedNodeId & peerId, Callback::Callback<OnDeviceConnected> * onConnection,
                                                Callback::Callback<OnDeviceConnectionFailure> * onFailure, uint8_t attemptCount,
                                                Callback::Callback<OnDeviceConnectionRetry> * onRetry,
                                                TransportPayloadCapability transportPayloadCapability)
{
    // An error returned here means that no set-up has kept the callbacks, so it is reported
    // directly, before this method returns. Failures after the first message come from the set-up
    // instead.
    CHIP_ERROR err = Connect(peerId, onConnection, onFailure, attemptCount, onRetry, transportPayloadCapability);
    if (err != CHIP_NO_ERROR && onFailure != nullptr)
    {
        if (onConnection != nullptr)
            onConnection->Cancel();
        onFailure->Cancel();
        onFailure->mCall(onFailure->mContext, peerId, err);
    }
}

// Tries three ways in order: answer from an existing session, join the pending set-up, or start a
// new one. An error stands for a bad state, a bad argument or a first message that could not be
// sent. The connection callback may run before this returns.
CHIP_ERROR CASESessionManager::Connect(const ScopedNodeId & peerId, Callback::Callback<OnDeviceConnected> * onConnection,
                                       Callback::Callback<OnDeviceConnectionFailure> * onFailure, uint8_t attemptCount,
                                       Callback::Callback<OnDeviceConnectionRetry> * onRetry,
                                       TransportPayloadCapability transportPayloadCapability)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(peerId.IsOperational(), CHIP_ERROR_INVALID_ARGUMENT);
    LocalFabricIdentity fabric;
    VerifyOrReturnError(mFabricLookup->LookupLocalFabric(peerId.GetFabricIndex(), fabric), CHIP_ERROR_INVALID_FABRIC_INDEX);

    Optional<SessionHandle> existing = FindExistingSession(peerId, transportPayloadCapability);
    if (existing.HasValue())
    {
        // The other callbacks are cancelled before the connection callback runs, since the caller
        // may free them from inside it.
        if (onFailure != nullptr)
            onFailure->Cancel();
        if (onRetry != nullptr)
            onRetry->Cancel();
        if (onConnection != nullptr)
        {
            onConnection->Cancel();
            onConnection->mCall(onConnection->mContext, *mExchangeMgr, existing.Value());
        }
        return CHIP_NO_ERROR;
    }

    auto it = mSetups.find(peerId);
    if (it != mSetups.end())
    {
        it->second->AddRequest(onConnection, onFailure, onRetry, attemptCount);
        return CHIP_NO_ERROR;
    }

    auto setup = std::make_unique<OperationalSessionSetup>(*this, peerId, fabric);
    setup->AddRequest(onConnection, onFailure, onRetry, attemptCount);
    CHIP_ERROR err = setup->Start();
    if (err != CHIP_NO_ERROR)
        return err; // the setup's destructor takes the callbacks out of its queues again
    // Stored only after Start() has succeeded, so the map holds set-ups whose first message went
    // out, and one at most for each peer.
    mSetups[peerId] = std::move(setup);
    return CHIP_NO_ERROR;
}

// Looks for CASE sessions only. Before Init() and after Shutdown() there is nothing to search and
// the result is empty.
Optional<SessionHandle> CASESessionManager::FindExistingSession(const ScopedNodeId & peerId, TransportPayloadCapability capability) const
{
    if (mSessionManager == nullptr)
        return NullOptional;
    return mSessionManager->FindSecureSessionForNode(peerId, MakeOptional(Transport::SecureSession::Type::kCASE), capability);
}

// Acts on sessions only; mSetups is left alone here, as in the two methods below.
void CASESessionManager::ReleaseSession(const ScopedNodeId & peerId)
{
    if (mSessionManager != nullptr)
        mSessionManager->ExpireAllSessions(peerId);
}

void CASESessionManager::ReleaseSessionsForFabric(FabricIndex fabricIndex)
{
    if (mSessionManager != nullptr)
        mSessionManager->ExpireAllSessionsForFabric(fabricIndex);
}

void CASESessionManager::ReleaseAllSessions()
{
    if (mSessionManager != nullptr)
        mSessionManager->ExpireAllSecureSessions();
}

// The map owns its set-ups, so erasing the entry deletes `setup`, and the caller must not touch
// its own members afterwards. The loop is left straight after the erase because the iterator is no
// longer valid.
void CASESessionManager::SetupFinished(OperationalSessionSetup * setup)
{
    for (auto it = mSetups.begin(); it != mSetups.end(); ++it)
    {
        if (it->second.get() == setup)
        {
            mSetups.erase(it);
            return;
        }
    }
}

} // namespace chip
