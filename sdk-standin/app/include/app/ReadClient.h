// chip::app::ReadClient: one read or subscription, from request to end.
//
// The callback contract:
// - Every callback runs on the Matter thread. A call into the stand-in (for
//   example SendRequest or TriggerResubscribeIfScheduled) may run a callback
//   before it returns.
// - A report runs OnReportBegin, then OnAttributeData / OnEventData for each of
//   its entries (over every chunk of it), then OnReportEnd. A list too long for
//   one message arrives as a ReplaceAll of the whole list (often empty) and one
//   AppendItem per further item. A path the device cannot serve arrives as
//   OnAttributeData with a null reader and its error status.
// - A subscription calls OnSubscriptionEstablished once the device confirmed
//   it (after the priming report), and again after every resubscription.
// - The end: OnError (when it ended with an error) and then OnDone, exactly
//   once. For a subscription set up with SendAutoResubscribeRequest, a loss
//   first calls OnResubscriptionNeeded: when it returns CHIP_NO_ERROR nothing
//   else is called for that attempt (the resubscription it scheduled follows);
//   when it returns an error, OnError with that error and then OnDone follow.
//   OnDeallocatePaths hands the ReadPrepareParams back just before OnDone.
// - OnDone may delete its own ReadClient. Deleting a ReadClient anywhere else
//   from inside one of its callbacks is a fault; the stand-in aborts.
// - Destroying a ReadClient calls none of the callbacks above; the only call it
//   makes is OnDeallocatePaths, for paths it still holds from
//   SendAutoResubscribeRequest, and only while the callback object lives.
// - Calling into a callback object that was destroyed while its ReadClient
//   still needed it aborts with a message naming the call.
#pragma once

#include <app/AttributePathParams.h>
#include <app/CASESessionManager.h>
#include <app/ConcreteAttributePath.h>
#include <app/EventHeader.h>
#include <app/InteractionModelEngine.h>
#include <app/MessageDef/StatusIB.h>
#include <app/ReadPrepareParams.h>
#include <lib/core/CHIPCallback.h>
#include <lib/core/CHIPError.h>
#include <lib/core/Optional.h>
#include <lib/core/TLV.h>
#include <messaging/ExchangeMgr.h>
#include <system/SystemLayer.h>
#include <testing/LiveObjects.h>
#include <transport/SessionHolder.h>

#include <memory>

namespace chip {
namespace app {

class ReadClient : public Messaging::ExchangeDelegate, private Testing::LiveCounted<Testing::LiveKind::kReadClient>
{
public:
    class Callback : private Testing::LiveCounted<Testing::LiveKind::kInteractionCallback>
    {
    public:
        Callback() : mLiveToken(Testing::RegisterCallbackObject(this)) {}
        Callback(const Callback &) : Callback() {}
        Callback & operator=(const Callback &) { return *this; }
        virtual ~Callback() { Testing::UnregisterCallbackObject(this); }

        virtual void OnReportBegin() {}
        virtual void OnReportEnd() {}
        virtual void OnEventData(const EventHeader & aEventHeader, TLV::TLVReader * apData, const StatusIB * apStatus) {}
        // apData stands on the value; it is null when aStatus is an error.
        virtual void OnAttributeData(const ConcreteDataAttributePath & aPath, TLV::TLVReader * apData, const StatusIB & aStatus) {}
        virtual void OnSubscriptionEstablished(SubscriptionId aSubscriptionId) {}
        // The default schedules the next attempt by DefaultResubscribePolicy.
        virtual CHIP_ERROR OnResubscriptionNeeded(ReadClient * apReadClient, CHIP_ERROR aTerminationCause)
        {
            return apReadClient->DefaultResubscribePolicy(aTerminationCause);
        }
        virtual void OnError(CHIP_ERROR aError) {}
        virtual void OnDone(ReadClient * apReadClient) = 0;
        virtual void OnDeallocatePaths(ReadPrepareParams && aReadPrepareParams) {}

        Testing::CallbackToken LiveToken() const { return mLiveToken; }

    private:
        Testing::CallbackToken mLiveToken;
    };

    enum class InteractionType : uint8_t
    {
        Read,
        Subscribe,
    };

    ReadClient(InteractionModelEngine * apImEngine, Messaging::ExchangeManager * apExchangeMgr, Callback & apCallback,
               InteractionType aInteractionType);
    ReadClient(const ReadClient &)             = delete;
    ReadClient & operator=(const ReadClient &) = delete;
    ~ReadClient() override;

    // Sends the read (or a subscription without automatic resubscription) on
    // the session held by the params. An error means nothing was sent and no
    // callback will run.
    CHIP_ERROR SendRequest(ReadPrepareParams & aReadPrepareParams);
    // Sends a subscription that is re-established after every loss, by the
    // callback's OnResubscriptionNeeded. The params (with their path arrays)
    // are kept until OnDeallocatePaths; when this fails they are handed back
    // before it returns.
    CHIP_ERROR SendAutoResubscribeRequest(ReadPrepareParams && aReadPrepareParams);

    // Schedules the next resubscription attempt after ComputeTimeTillNextSubscription,
    // re-establishing CASE when the loss was a time-out or the session is gone.
    CHIP_ERROR DefaultResubscribePolicy(CHIP_ERROR aTerminationCause);
    // The next attempt after `aTimeTillNextResubscriptionMs`, on `aNewSessionHandle`
    // when given, or after a new CASE set-up when `aReestablishCASE`.
    CHIP_ERROR ScheduleResubscription(uint32_t aTimeTillNextResubscriptionMs, Optional<SessionHandle> aNewSessionHandle,
                                      bool aReestablishCASE);
    // Wait before the next attempt: the Fibonacci number of the attempts made
    // so far times 10 s (0, 10, 10, 20, 30, 50, ... s), at most 60 minutes.
    uint32_t ComputeTimeTillNextSubscription() const;
    // Starts a scheduled resubscription at once; false when none is scheduled.
    bool TriggerResubscribeIfScheduled(const char * reason);

    CHIP_ERROR GetSubscriptionId(SubscriptionId & aSubscriptionId) const;
    CHIP_ERROR GetReportingIntervals(uint16_t & aMinIntervalFloorSeconds, uint16_t & aMaxInterval) const;
    ScopedNodeId GetPeer() const { return mPeer; }
    NodeId GetPeerNodeId() const { return mPeer.GetNodeId(); }
    FabricIndex GetFabricIndex() const { return mPeer.GetFabricIndex(); }
    bool IsReadType() const { return mInteractionType == InteractionType::Read; }
    bool IsSubscriptionType() const { return mInteractionType == InteractionType::Subscribe; }
    bool IsSubscriptionActive() const { return mState == State::kSubscriptionActive; }
    bool IsResubscriptionScheduled() const { return mState == State::kResubscribeScheduled; }
    uint32_t GetNumberOfResubscriptionAttempts() const { return mNumRetries; }

    // Used by the engine.
    void OnUnsolicitedReport(Transport::Message && message);
    bool MatchesSubscription(CompressedFabricId compressedFabricId, NodeId peerNodeId, SubscriptionId subscriptionId) const;
    void CloseForShutdown();
    void Close(CHIP_ERROR aError, bool aAllowResubscription = true);

    // Messaging::ExchangeDelegate
    void OnExchangeMessage(Transport::Message && message) override;
    void OnExchangeTimeout() override;

private:
    enum class State : uint8_t
    {
        kIdle,
        kAwaitingReport,            // request sent, reports (the priming one for a subscription) arriving
        kAwaitingSubscribeResponse, // priming report done, the device's confirmation outstanding
        kSubscriptionActive,
        kResubscribeScheduled,
        kAwaitingSession, // resubscription waiting for its CASE session
        kClosed,
    };

    CHIP_ERROR SendReadRequest(ReadPrepareParams & params);
    CHIP_ERROR SendSubscribeRequest(ReadPrepareParams & params);
    void ProcessReport(Transport::ReportDataMessage & report);
    void ArmLivenessTimer();
    void CancelTimers();
    void StartResubscription();
    void FreeResubscribeCallbacks();
    void GiveBackPaths();
    void VerifyCallback(const char * what) const;

    static void OnLivenessTimeout(System::Layer * layer, void * appState);
    static void OnResubscribeTimer(System::Layer * layer, void * appState);
    static void OnResubscribeConnected(void * context, Messaging::ExchangeManager & exchangeMgr, const SessionHandle & session);
    static void OnResubscribeConnectionFailure(void * context, const ScopedNodeId & peerId, CHIP_ERROR error);

    // Runs a callback, watching for the ReadClient being deleted inside it.
    template <class Fn>
    void Notify(const char * what, Fn fn);

    InteractionModelEngine * mpImEngine;
    Messaging::ExchangeManager * mpExchangeMgr;
    Callback & mpCallback;
    Testing::CallbackToken mCallbackToken;
    InteractionType mInteractionType;
    State mState = State::kIdle;

    ReadPrepareParams mReadPrepareParams; // kept for automatic resubscription
    bool mIsResubscriptionEnabled = false;
    bool mHoldsPaths              = false;
    ScopedNodeId mPeer;
    CompressedFabricId mPeerCompressedFabricId = 0;
    SessionHolder mSession;
    uint32_t mExchangeId = 0;
    bool mReportInProgress = false;
    Optional<SubscriptionId> mSubscriptionId;
    uint16_t mMinIntervalFloorSeconds = 0;
    uint16_t mMaxIntervalSeconds      = 0;
    uint32_t mNumRetries              = 0;
    bool mDoCaseOnNextResub           = false;
    Optional<EventNumber> mHighestEventNumber;

    std::unique_ptr<chip::Callback::Callback<OnDeviceConnected>> mOnConnectedCallback;
    std::unique_ptr<chip::Callback::Callback<OnDeviceConnectionFailure>> mOnConnectionFailureCallback;

    int mCallbackDepth = 0;
    bool mInOnDone     = false;
};

} // namespace app
} // namespace chip
