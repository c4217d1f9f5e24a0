/*
 * Runs one read or one subscription and reports data and its end to a callback object. mState
 * steers it: a request waits for reports; a read then closes, while a subscription waits for its
 * response and becomes active, with a liveness timer that further reports rearm. If a subscription
 * fails while resubscription is enabled, Close() asks the callback whether to go on; the client
 * then waits on a timer, gets a new CASE session if needed and sends again. Callbacks may close
 * the client, so the state is checked again after them.
 */
#include <app/ReadClient.h>

#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <testing/StandInTimings.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <variant>

namespace chip {
namespace app {
namespace {

[[noreturn]] void AbortFault(const char * text)
{
    std::fprintf(stderr, "chip stand-in: %s\n", text);
    // abort() need not write out buffered output, so the text is flushed first.
    std::fflush(stderr);
    std::abort();
}

// Counts up from 0 and 1: index 0 gives 0, index 1 gives 1, index 7 gives 13. The caller limits
// the index to 20, which gives 6765 and is far from overflowing.
uint32_t Fibonacci(uint32_t index)
{
    uint32_t a = 0, b = 1;
    for (uint32_t i = 0; i < index; i++)
    {
        uint32_t next = a + b;
        a             = b;
        b             = next;
    }
    return a;
}

constexpr uint32_t kResubscribeStepMs    = 10 * 1000;
constexpr uint32_t kResubscribeMaxWaitMs = 60 * 60 * 1000;
constexpr uint32_t kMaxFibonacciIndex    = 20;

// Copies the paths and filters into the message's own lists, so the arrays in `params` are not
// needed for the exchange. With a size of 0 the matching pointer is not followed and may be null.
Transport::ReadRequestMessage BuildReadRequest(const ReadPrepareParams & params)
{
    Transport::ReadRequestMessage request;
    for (size_t i = 0; i < params.mAttributePathParamsListSize; i++)
        request.attributePaths.push_back(params.mpAttributePathParamsList[i]);
    for (size_t i = 0; i < params.mEventPathParamsListSize; i++)
        request.eventPaths.push_back(params.mpEventPathParamsList[i]);
    for (size_t i = 0; i < params.mDataVersionFilterListSize; i++)
        request.dataVersionFilters.push_back(params.mpDataVersionFilterList[i]);
    request.eventNumberMin = params.mEventNumber;
    request.fabricFiltered = params.mIsFabricFiltered;
    return request;
}

} // namespace

// Registers with the engine, which is how later reports and a shutdown reach this client. The
// callback object is held by reference, and its token lets later calls notice that it has gone.
ReadClient::ReadClient(InteractionModelEngine * apImEngine, Messaging::ExchangeManager * apExchangeMgr, Callback & apCallback,
                       InteractionType aInteractionType) :
    mpImEngine(apImEngine),
    mpExchangeMgr(apExchangeMgr), mpCallback(apCallback), mCallbackToken(apCallback.LiveToken()), mInteractionType(aInteractionType)
{
    if (mpImEngine != nullptr)
        mpImEngine->AddReadClient(this);
}

ReadClient::~ReadClient()
{
    // Notify() and the code after it still use the members, so deletion inside a callback is a
    // fault. OnDone is the exception because Close() touches nothing after it.
    if (mCallbackDepth > 0 && !mInOnDone)
        AbortFault("a ReadClient was deleted from inside one of its callbacks; only OnDone may delete it");
    CancelTimers();
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;
    FreeResubscribeCallbacks();
    // The path lists go back only if the callback object still exists. A missing one is passed
    // over here, whereas Notify() would abort.
    if (mHoldsPaths && Testing::IsCallbackObjectLive(&mpCallback, mCallbackToken))
    {
        mHoldsPaths = false;
        mpCallback.OnDeallocatePaths(std::move(mReadPrepareParams));
    }
    if (mpImEngine != nullptr)
        mpImEngine->RemoveReadClient(this);
}

void ReadClient::VerifyCallback(const char * what) const
{
    if (!Testing::IsCallbackObjectLive(&mpCallback, mCallbackToken))
        Testing::AbortOnDeadCallback("ReadClient", what);
}

// Runs one callback with the depth raised, which is how the destructor notices that it was called
// from inside. It is a counter because callbacks can nest: one that closes the client sets off
// others.
template <class Fn>
void ReadClient::Notify(const char * what, Fn fn)
{
    VerifyCallback(what);
    mCallbackDepth++;
    fn();
    mCallbackDepth--;
}

CHIP_ERROR ReadClient::SendRequest(ReadPrepareParams & aReadPrepareParams)
{
    // Refuses a second request while one is running or a resubscription is pending, and also once
    // the client has closed.
    VerifyOrReturnError(mState == State::kIdle, CHIP_ERROR_INCORRECT_STATE);
    if (IsReadType())
        return SendReadRequest(aReadPrepareParams);
    return SendSubscribeRequest(aReadPrepareParams);
}

// Takes over the parameters and their path lists whatever the result. On success they are kept for
// later resubscriptions; on failure they go back through OnDeallocatePaths before this returns,
// and the error is only returned, with no OnError or OnDone.
CHIP_ERROR ReadClient::SendAutoResubscribeRequest(ReadPrepareParams && aReadPrepareParams)
{
    mReadPrepareParams = std::move(aReadPrepareParams);
    mHoldsPaths        = true;
    CHIP_ERROR err     = CHIP_ERROR_INCORRECT_STATE;
    if (IsSubscriptionType() && mState == State::kIdle)
    {
        mIsResubscriptionEnabled = true;
        err                      = SendSubscribeRequest(mReadPrepareParams);
    }
    if (err != CHIP_NO_ERROR)
    {
        mIsResubscriptionEnabled = false;
        GiveBackPaths();
    }
    return err;
}

// Needs at least one attribute or event path, and a session in the parameters. The state changes
// only after the exchange has started, so a failed start leaves the client idle and the caller may
// try again.
CHIP_ERROR ReadClient::SendReadRequest(ReadPrepareParams & params)
{
    VerifyOrReturnError(mpImEngine != nullptr && mpExchangeMgr != nullptr && mpExchangeMgr->IsInitialized(),
                        CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(params.mAttributePathParamsListSize != 0 || params.mEventPathParamsListSize != 0,
                        CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(params.mAttributePathParamsListSize == 0 || params.mpAttributePathParamsList != nullptr,
                        CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(params.mEventPathParamsListSize == 0 || params.mpEventPathParamsList != nullptr,
                        CHIP_ERROR_INVALID_ARGUMENT);
    Optional<SessionHandle> session = params.mSessionHolder.Get();
    VerifyOrReturnError(session.HasValue(), CHIP_ERROR_NOT_CONNECTED);

    mPeer = session.Value()->GetPeer();
    mSession.Grab(session.Value());
    ReturnErrorOnFailure(
        mpExchangeMgr->StartExchange(session.Value(), Transport::Payload(BuildReadRequest(params)), this, params.mTimeout, mExchangeId));
    mState = State::kAwaitingReport;
    return CHIP_NO_ERROR;
}

CHIP_ERROR ReadClient::SendSubscribeRequest(ReadPrepareParams & params)
{
    VerifyOrReturnError(mpImEngine != nullptr && mpExchangeMgr != nullptr && mpExchangeMgr->IsInitialized(),
                        CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(params.mAttributePathParamsListSize != 0 || params.mEventPathParamsListSize != 0,
                        CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(params.mMinIntervalFloorSeconds <= params.mMaxIntervalCeilingSeconds, CHIP_ERROR_INVALID_ARGUMENT);
    // A resubscription goes on the session it last got; the first request on the params' one.
    Optional<SessionHandle> session = params.mSessionHolder.Get();
    // Comparing addresses tells the stored parameters from a caller's own. Only the stored ones
    // may fall back on the session of the previous attempt.
    if (!session.HasValue() && &params == &mReadPrepareParams)
        session = mSession.Get();
    VerifyOrReturnError(session.HasValue(), CHIP_ERROR_NOT_CONNECTED);

    Transport::SubscribeRequestMessage request;
    // A subscribe request extends a read request, so the shared part is filled by assigning to the
    // base and the subscription's own fields follow below.
    static_cast<Transport::ReadRequestMessage &>(request) = BuildReadRequest(params);
    // After a loss, ask only for events not seen yet.
    if (!params.mEventNumber.HasValue() && mHighestEventNumber.HasValue())
        request.eventNumberMin.SetValue(mHighestEventNumber.Value() + 1);
    request.minIntervalFloorSeconds   = params.mMinIntervalFloorSeconds;
    request.maxIntervalCeilingSeconds = params.mMaxIntervalCeilingSeconds;
    request.keepSubscriptions         = params.mKeepSubscriptions;

    mPeer = session.Value()->GetPeer();
    // Kept for MatchesSubscription(), which compares it with the fabric id on incoming reports.
    if (const auto * secure = session.Value()->AsSecureSession())
        mPeerCompressedFabricId = secure->GetCompressedFabricId();
    mSession.Grab(session.Value());
    ReturnErrorOnFailure(
        mpExchangeMgr->StartExchange(session.Value(), Transport::Payload(std::move(request)), this, params.mTimeout, mExchangeId));
    mMinIntervalFloorSeconds = params.mMinIntervalFloorSeconds;
    // The id of the previous subscription no longer counts; the first report that carries an id,
    // or the subscribe response, sets the new one.
    mSubscriptionId.ClearValue();
    mState = State::kAwaitingReport;
    return CHIP_NO_ERROR;
}

// Handles messages on the exchange this client opened. A report may come in several chunks, and
// those marked with moreChunkedMessages keep the exchange open and restart its timer. After the
// last chunk a read is complete, while a subscription still expects its subscribe response on the
// same exchange.
void ReadClient::OnExchangeMessage(Transport::Message && message)
{
    if (auto * report = std::get_if<Transport::ReportDataMessage>(&message.payload))
    {
        if (mState != State::kAwaitingReport)
        {
            mpExchangeMgr->CloseExchange(mExchangeId);
            mExchangeId = 0;
            Close(CHIP_ERROR_INVALID_MESSAGE_TYPE);
            return;
        }
        // Remembered so that the subscribe response can be checked against it.
        if (IsSubscriptionType() && report->subscriptionId.HasValue())
            mSubscriptionId = report->subscriptionId;
        const bool more = report->moreChunkedMessages;
        ProcessReport(*report);
        if (mState != State::kAwaitingReport)
            return; // a callback ended the interaction
        if (more)
        {
            mpExchangeMgr->RestartResponseTimer(mExchangeId);
            return;
        }
        if (IsReadType())
        {
            mpExchangeMgr->CloseExchange(mExchangeId);
            mExchangeId = 0;
            Close(CHIP_NO_ERROR);
            return;
        }
        mState = State::kAwaitingSubscribeResponse;
        mpExchangeMgr->RestartResponseTimer(mExchangeId);
        return;
    }

    // No further message is expected after a subscribe response or an error, so the exchange is
    // closed before Close() or a callback runs.
    mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;

    if (auto * response = std::get_if<Transport::SubscribeResponseMessage>(&message.payload))
    {
        // The response is valid only after the last chunk of the first report, and it must name
        // the same subscription as the reports did, if they named one.
        if (!IsSubscriptionType() || mState != State::kAwaitingSubscribeResponse ||
            (mSubscriptionId.HasValue() && mSubscriptionId.Value() != response->subscriptionId))
        {
            Close(CHIP_ERROR_INVALID_MESSAGE_TYPE);
            return;
        }
        mSubscriptionId.SetValue(response->subscriptionId);
        mMaxIntervalSeconds = response->maxIntervalSeconds;
        // State, interval and timer are all in place before the callback runs, so it can ask for
        // the reporting intervals or close the client.
        mState              = State::kSubscriptionActive;
        // A subscription that works starts the waiting times from the beginning again.
        mNumRetries         = 0;
        ArmLivenessTimer();
        ChipLogProgress(DataManagement, "Subscription established with SubscriptionID = 0x%08x MinInterval = %us MaxInterval = %us",
                        response->subscriptionId, mMinIntervalFloorSeconds, mMaxIntervalSeconds);
        Notify("OnSubscriptionEstablished", [&] { mpCallback.OnSubscriptionEstablished(response->subscriptionId); });
        return;
    }
    Close(Transport::ErrorForUnexpectedReply(message.payload));
}

void ReadClient::OnExchangeTimeout()
{
    mExchangeId = 0;
    // For a subscription this may lead to a new attempt instead of the end; Close() decides.
    Close(CHIP_ERROR_TIMEOUT);
}

// Only an active subscription matches. A report that arrives after the client has closed therefore
// finds no owner, and the engine turns it down.
bool ReadClient::MatchesSubscription(CompressedFabricId compressedFabricId, NodeId peerNodeId, SubscriptionId subscriptionId) const
{
    return mState == State::kSubscriptionActive && mPeerCompressedFabricId == compressedFabricId &&
        mPeer.GetNodeId() == peerNodeId && mSubscriptionId.HasValue() && mSubscriptionId.Value() == subscriptionId;
}

void ReadClient::OnUnsolicitedReport(Transport::Message && message)
{
    auto * report = std::get_if<Transport::ReportDataMessage>(&message.payload);
    if (report == nullptr || mState != State::kSubscriptionActive)
        return;
    // The device is answered before the callbacks run, since one of them may close the client.
    if (!report->suppressResponse)
        mpExchangeMgr->ReplyToDevice(message, Transport::StatusResponseMessage{});
    ProcessReport(*report);
    // Restarted only if no callback has ended the subscription; otherwise the timer would fire for
    // one that is over.
    if (mState == State::kSubscriptionActive)
        ArmLivenessTimer();
}

// Turns one chunk into callbacks, attributes before events. mReportInProgress lasts across chunks,
// so a report in three chunks gives one OnReportBegin before the first and one OnReportEnd after
// the last. If a callback changes the state, the remaining entries are dropped and OnReportEnd is
// not called.
void ReadClient::ProcessReport(Transport::ReportDataMessage & report)
{
    const State stateAtStart = mState;
    if (!mReportInProgress)
    {
        mReportInProgress = true;
        Notify("OnReportBegin", [&] { mpCallback.OnReportBegin(); });
    }
    for (auto & entry : report.attributeReports)
    {
        if (mState != stateAtStart)
            return;
        if (entry.hasStatus)
        {
            Notify("OnAttributeData", [&] { mpCallback.OnAttributeData(entry.path, nullptr, entry.status); });
            continue;
        }
        TLV::TLVReader reader;
        reader.Init(entry.data.data(), entry.data.size());
        // Puts the reader on the value for the callback. A value that cannot be read is passed on
        // as a Failure status for its path, and the entries after it are still delivered.
        if (reader.Next() != CHIP_NO_ERROR)
        {
            StatusIB malformed(Protocols::InteractionModel::Status::Failure);
            Notify("OnAttributeData", [&] { mpCallback.OnAttributeData(entry.path, nullptr, malformed); });
            continue;
        }
        Notify("OnAttributeData", [&] { mpCallback.OnAttributeData(entry.path, &reader, StatusIB()); });
    }
    for (auto & entry : report.eventReports)
    {
        if (mState != stateAtStart)
            return;
        // Keeps the highest number whatever the order of the events, and counts entries that hold
        // only a status. After event 41 the next subscribe request asks for events from 42 on,
        // unless the parameters set a minimum themselves.
        if (!mHighestEventNumber.HasValue() || entry.header.mEventNumber > mHighestEventNumber.Value())
            mHighestEventNumber.SetValue(entry.header.mEventNumber);
        if (entry.hasStatus)
        {
            Notify("OnEventData", [&] { mpCallback.OnEventData(entry.header, nullptr, &entry.status); });
            continue;
        }
        TLV::TLVReader reader;
        reader.Init(entry.data.data(), entry.data.size());
        if (reader.Next() != CHIP_NO_ERROR)
        {
            StatusIB malformed(Protocols::InteractionModel::Status::Failure);
            Notify("OnEventData", [&] { mpCallback.OnEventData(entry.header, nullptr, &malformed); });
            continue;
        }
        Notify("OnEventData", [&] { mpCallback.OnEventData(entry.header, &reader, nullptr); });
    }
    if (!report.moreChunkedMessages && mState == stateAtStart)
    {
        mReportInProgress = false;
        Notify("OnReportEnd", [&] { mpCallback.OnReportEnd(); });
    }
}

// Ends the interaction, or keeps a failed subscription going if the callback agrees. When
// OnResubscriptionNeeded returns CHIP_NO_ERROR the client stays open; another result replaces the
// error and the client closes for good. The final calls come in a fixed order: OnError if there is
// an error, OnDeallocatePaths if path lists are held, then OnDone.
void ReadClient::Close(CHIP_ERROR aError, bool aAllowResubscription)
{
    if (mState == State::kClosed)
        return;
    CancelTimers();
    if (mExchangeId != 0 && mpExchangeMgr != nullptr)
        mpExchangeMgr->CloseExchange(mExchangeId);
    mExchangeId = 0;
    FreeResubscribeCallbacks();
    // Forgets a report that was cut off, so the first chunk after a resubscription starts with
    // OnReportBegin again.
    mReportInProgress = false;

    if (IsSubscriptionType())
    {
        mSubscriptionId.ClearValue();
        if (aError != CHIP_NO_ERROR && aAllowResubscription && mIsResubscriptionEnabled)
        {
            // Set before the callback because ScheduleResubscription(), which it is expected to
            // use, refuses to work from the earlier states.
            mState          = State::kIdle;
            CHIP_ERROR next = CHIP_NO_ERROR;
            Notify("OnResubscriptionNeeded", [&] { next = mpCallback.OnResubscriptionNeeded(this, aError); });
            if (next == CHIP_NO_ERROR)
                return;
            aError = next;
            // The callback may have scheduled a new attempt and still returned an error, so the
            // timer is withdrawn again.
            CancelTimers();
            FreeResubscribeCallbacks();
        }
    }

    // Set before the last callbacks, so that a Close() from inside one of them returns at once and
    // OnDone is not called twice.
    mState = State::kClosed;
    if (aError != CHIP_NO_ERROR)
        Notify("OnError", [&] { mpCallback.OnError(aError); });
    GiveBackPaths();
    // From here on the destructor accepts being called. Notify() is not used for OnDone because it
    // lowers the depth after the call, when the object may no longer exist.
    mInOnDone = true;
    VerifyCallback("OnDone");
    mCallbackDepth++;
    mpCallback.OnDone(this);
    // `this` may be gone.
}

// A subscription ends quietly with OnDone, while a read that has not finished also reports
// CHIP_ERROR_CANCELLED. Neither may start again.
void ReadClient::CloseForShutdown()
{
    Close(IsSubscriptionType() ? CHIP_NO_ERROR : CHIP_ERROR_CANCELLED, false);
}

void ReadClient::GiveBackPaths()
{
    if (!mHoldsPaths)
        return;
    // Cleared before the call, so the lists are given back once even if the callback leads here
    // again or the destructor follows.
    mHoldsPaths = false;
    Notify("OnDeallocatePaths", [&] { mpCallback.OnDeallocatePaths(std::move(mReadPrepareParams)); });
}

CHIP_ERROR ReadClient::DefaultResubscribePolicy(CHIP_ERROR aTerminationCause)
{
    VerifyOrReturnError(IsSubscriptionType() && mIsResubscriptionEnabled, CHIP_ERROR_INCORRECT_STATE);
    // After a time-out the session is not used again even if it still counts as active, because
    // the peer has stopped answering on it.
    const bool reestablishCase = aTerminationCause == CHIP_ERROR_TIMEOUT || !mSession || !mSession->IsActiveSession();
    const uint32_t waitMs      = ComputeTimeTillNextSubscription();
    // Shows mNumRetries + 1 because ScheduleResubscription() raises the counter only after this
    // line.
    ChipLogProgress(DataManagement, "Will try to resubscribe to node " ChipLogFormatX64 " in %u ms (attempt %u): %s",
                    ChipLogValueX64(mPeer.GetNodeId()), waitMs, mNumRetries + 1, ErrorStr(aTerminationCause));
    return ScheduleResubscription(waitMs, NullOptional, reestablishCase);
}

// Retries 0 to 6 wait 0, 10, 10, 20, 30, 50 and 80 seconds. Retry 13 waits 2330 s, and from retry
// 14 on the product, 377 times 10 s, exceeds one hour and is cut to 3600 s.
uint32_t ReadClient::ComputeTimeTillNextSubscription() const
{
    const uint64_t wait = static_cast<uint64_t>(Fibonacci(std::min(mNumRetries, kMaxFibonacciIndex))) * kResubscribeStepMs;
    return static_cast<uint32_t>(std::min<uint64_t>(wait, kResubscribeMaxWaitMs));
}

// Starts the wait for the next attempt. It is accepted while idle, as inside
// OnResubscriptionNeeded, or while an attempt is already scheduled.
CHIP_ERROR ReadClient::ScheduleResubscription(uint32_t aTimeTillNextResubscriptionMs, Optional<SessionHandle> aNewSessionHandle,
                                              bool aReestablishCASE)
{
    VerifyOrReturnError(IsSubscriptionType() && mIsResubscriptionEnabled, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mState == State::kIdle || mState == State::kResubscribeScheduled, CHIP_ERROR_INCORRECT_STATE);
    if (aNewSessionHandle.HasValue())
    {
        // Both holders take the new session, because SendSubscribeRequest() looks at the one in
        // the parameters first.
        mSession.Grab(aNewSessionHandle.Value());
        mReadPrepareParams.mSessionHolder.Grab(aNewSessionHandle.Value());
    }
    mDoCaseOnNextResub = aReestablishCASE;
    // Counted when the attempt is scheduled, so failures in a row lengthen the wait; only an
    // established subscription sets it back to 0.
    mNumRetries++;
    mState = State::kResubscribeScheduled;
    return DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(aTimeTillNextResubscriptionMs),
                                                 &ReadClient::OnResubscribeTimer, this);
}

// Skips the rest of the wait, and returns false if there was none. The attempt may fail at once,
// so the client can be closed, or even deleted by its OnDone, when this returns true.
bool ReadClient::TriggerResubscribeIfScheduled(const char * reason)
{
    if (mState != State::kResubscribeScheduled)
        return false;
    ChipLogProgress(DataManagement, "Resubscribing to node " ChipLogFormatX64 " now: %s", ChipLogValueX64(mPeer.GetNodeId()),
                    reason != nullptr ? reason : "");
    // Without this the timer would later fire for an attempt that has already been made.
    DeviceLayer::SystemLayer().CancelTimer(&ReadClient::OnResubscribeTimer, this);
    StartResubscription();
    return true;
}

void ReadClient::OnResubscribeTimer(System::Layer *, void * appState)
{
    static_cast<ReadClient *>(appState)->StartResubscription();
}

// Goes one of two ways: subscribe at once on the session in hand, or ask for a CASE session first
// and go on in OnResubscribeConnected() or OnResubscribeConnectionFailure().
void ReadClient::StartResubscription()
{
    if (mDoCaseOnNextResub || !mSession || !mSession->IsActiveSession())
    {
        CASESessionManager * caseSessions = mpImEngine != nullptr ? mpImEngine->GetCASESessionManager() : nullptr;
        if (caseSessions == nullptr)
        {
            mState = State::kIdle;
            Close(CHIP_ERROR_INCORRECT_STATE);
            return;
        }
        // The session in hand is taken to have stopped working (the last
        // subscription timed out): left active, the session manager would hand
        // it back, and every attempt would go to a peer address the device
        // may have given up.
        if (mDoCaseOnNextResub && mSession && mSession->AsSecureSession() != nullptr)
            mSession->AsSecureSession()->MarkAsDefunct();
        mState = State::kAwaitingSession;
        // Kept in members because the pending session set-up holds pointers to both until it calls
        // one of them.
        mOnConnectedCallback =
            std::make_unique<chip::Callback::Callback<OnDeviceConnected>>(&ReadClient::OnResubscribeConnected, this);
        mOnConnectionFailureCallback = std::make_unique<chip::Callback::Callback<OnDeviceConnectionFailure>>(
            &ReadClient::OnResubscribeConnectionFailure, this);
        // May call back before it returns; nothing of `this` is used after it.
        caseSessions->FindOrEstablishSession(mPeer, mOnConnectedCallback.get(), mOnConnectionFailureCallback.get());
        return;
    }
    // A failed send goes to Close(), which may ask the callback for yet another attempt with a
    // longer wait.
    mState         = State::kIdle;
    CHIP_ERROR err = SendSubscribeRequest(mReadPrepareParams);
    if (err != CHIP_NO_ERROR)
        Close(err);
}

void ReadClient::OnResubscribeConnected(void * context, Messaging::ExchangeManager &, const SessionHandle & session)
{
    auto * self = static_cast<ReadClient *>(context);
    // Frees the callback that is running now. The session manager has taken it off its queue and
    // does not use it after the call, and `self` is the client, so it stays usable.
    self->FreeResubscribeCallbacks();
    self->mSession.Grab(session);
    self->mReadPrepareParams.mSessionHolder.Grab(session);
    // The new session has met the request for CASE; left set, the flag would discard this session
    // at the next resubscription.
    self->mDoCaseOnNextResub = false;
    self->mState             = State::kIdle;
    CHIP_ERROR err           = self->SendSubscribeRequest(self->mReadPrepareParams);
    if (err != CHIP_NO_ERROR)
        self->Close(err);
}

void ReadClient::OnResubscribeConnectionFailure(void * context, const ScopedNodeId &, CHIP_ERROR error)
{
    auto * self = static_cast<ReadClient *>(context);
    self->FreeResubscribeCallbacks();
    self->mState = State::kIdle;
    // With resubscription enabled, a failed session set-up costs one attempt and the callback is
    // asked about the next one.
    self->Close(error);
}

void ReadClient::FreeResubscribeCallbacks()
{
    mOnConnectedCallback.reset();
    mOnConnectionFailureCallback.reset();
}

// Allows the agreed maximum interval plus a margin before the subscription counts as lost: 60 s
// gives 60000 ms plus the margin. The sum is made in 64 bits and capped before it is narrowed to
// 32.
void ReadClient::ArmLivenessTimer()
{
    const uint64_t ms = static_cast<uint64_t>(mMaxIntervalSeconds) * 1000 +
        Testing::GetStandInTimings().subscriptionLivenessMargin.count();
    DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(static_cast<uint32_t>(std::min<uint64_t>(ms, UINT32_MAX))),
                                          &ReadClient::OnLivenessTimeout, this);
}

void ReadClient::OnLivenessTimeout(System::Layer *, void * appState)
{
    auto * self = static_cast<ReadClient *>(appState);
    ChipLogError(DataManagement, "Subscription liveness timeout with node " ChipLogFormatX64,
                 ChipLogValueX64(self->mPeer.GetNodeId()));
    // Marked defunct so that the next attempt does not go on with this session. The time-out
    // passed to Close() also makes DefaultResubscribePolicy() ask for a new one.
    if (self->mSession && self->mSession->AsSecureSession() != nullptr)
        self->mSession->AsSecureSession()->MarkAsDefunct();
    self->Close(CHIP_ERROR_TIMEOUT);
}

// Both timers hold a plain pointer to this client, so they must be withdrawn before it closes or
// is destroyed.
void ReadClient::CancelTimers()
{
    DeviceLayer::SystemLayer().CancelTimer(&ReadClient::OnLivenessTimeout, this);
    DeviceLayer::SystemLayer().CancelTimer(&ReadClient::OnResubscribeTimer, this);
}

// Can succeed before the subscription is active, since the first report may already carry the id.
// On an error the output is left unchanged.
CHIP_ERROR ReadClient::GetSubscriptionId(SubscriptionId & aSubscriptionId) const
{
    VerifyOrReturnError(mSubscriptionId.HasValue(), CHIP_ERROR_INCORRECT_STATE);
    aSubscriptionId = mSubscriptionId.Value();
    return CHIP_NO_ERROR;
}

// The minimum is the one this client asked for; the maximum is the one the device set in its
// response, which is why both are given out only while the subscription is active.
CHIP_ERROR ReadClient::GetReportingIntervals(uint16_t & aMinIntervalFloorSeconds, uint16_t & aMaxInterval) const
{
    VerifyOrReturnError(mState == State::kSubscriptionActive, CHIP_ERROR_INCORRECT_STATE);
    aMinIntervalFloorSeconds = mMinIntervalFloorSeconds;
    aMaxInterval             = mMaxIntervalSeconds;
    return CHIP_NO_ERROR;
}

} // namespace app
} // namespace chip
