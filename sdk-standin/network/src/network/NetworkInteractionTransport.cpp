/*
 * Carries a controller's messages to devices over the network and posts the answers back to it.
 * SendToDevice picks the path: a Sigma1 starts a Setup, an answer to a device-opened exchange goes
 * to its DeviceExchange, and the rest becomes an Interaction on a session that an earlier set-up
 * stored in mSessions. Each of these objects sits in a map under its exchange id until it ends,
 * then leaves the map and is destroyed in a later event loop turn. Deliver is the one way back to
 * the controller. Sessions are released only after the exchanges running on them have ended.
 */
#include <network/NetworkInteractionTransport.h>

#include <network/OperationalAddress.h>

#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <protocols/interaction_model/MessageCodec.h>
#include <protocols/secure_channel/CaseInitiator.h>

#include <algorithm>
#include <cinttypes>
#include <vector>

namespace chip {
namespace Transport {
namespace {

namespace IM = InteractionModel;
using Messaging::kInteractionModelProtocolId;
using Protocols::InteractionModel::Status;

// Monotonic, so a change of the wall clock can neither shorten nor stretch the resolve deadline.
System::Clock::Timestamp Now()
{
    return System::SystemClock().GetMonotonicTimestamp();
}

} // namespace

// Operational discovery, then CASE; answers the controller once.
class NetworkInteractionTransport::Setup
{
public:
    Setup(NetworkInteractionTransport & owner, uint32_t exchangeId, const Peer & peer, uint32_t sessionId) :
        mOwner(owner), mExchangeId(exchangeId), mPeer(peer), mSessionId(sessionId)
    {}
    ~Setup()
    {
        // The timer holds a bare pointer to this object, so it must be cancelled before the memory
        // goes. The key is wiped next, so that it does not stay behind in freed memory.
        DeviceLayer::SystemLayer().CancelTimer(OnPoll, this);
        Crypto::ClearSecretData(mCredentials.ipkEpochKey);
    }

    CHIP_ERROR Start()
    {
        // Credentials come first: if they can't be had, the caller gets the error directly and no
        // query is sent.
        ReturnErrorOnFailure(mOwner.mCredentials(mPeer.compressedFabricId, mPeer.controllerNodeId, mCredentials));
        // The deadline bounds only the wait for a first address. Once an address has been tried,
        // Poll no longer looks at it.
        mDeadline = Now() + System::Clock::Timestamp(mOwner.mTimings.resolveTimeout.count());
        CHIP_ERROR err = mOwner.mBrowser.ResolveOperational(mPeer.compressedFabricId, mPeer.deviceNodeId);
        if (err != CHIP_NO_ERROR)
            ChipLogDetail(Discovery, "Operational query not sent: %s", ErrorStr(err));
        // With no mDNS interface at all, and nothing known of the node, nothing can find it.
        if (err == CHIP_ERROR_NOT_CONNECTED && !mOwner.mBrowser.Operational(mPeer.compressedFabricId, mPeer.deviceNodeId))
            return err;
        // The first Poll waits for the event loop even when an address is already known.
        // SendToDevice stores this object only after Start returns, and SetupDone ignores a set-up
        // it can't find in mSetups, so an outcome reached inside Start would be lost.
        return DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(0), OnPoll, this);
    }

private:
    static void OnPoll(System::Layer *, void * self) { static_cast<Setup *>(self)->Poll(); }

    // The interface is part of the identity: the same link-local address seen on two interfaces is
    // two places to try.
    bool Tried(const Messaging::PeerAddress & a) const
    {
        return std::any_of(mTried.begin(), mTried.end(), [&a](const Messaging::PeerAddress & t) {
            return t.address == a.address && t.port == a.port && t.interface == a.interface;
        });
    }

    // One step of the walk: takes the first address not tried yet and starts CASE there, or waits,
    // or gives up. With addresses A and B, the first run tries A, a timeout brings a second run
    // that tries B, and after another timeout a third run finds nothing left and reports
    // CHIP_ERROR_TIMEOUT.
    void Poll()
    {
        // Read again on each run, so addresses learned during the last attempt join the
        // candidates.
        auto node = mOwner.mBrowser.Operational(mPeer.compressedFabricId, mPeer.deviceNodeId);
        std::optional<Messaging::PeerAddress> address;
        if (node)
            for (const Messaging::PeerAddress & candidate : OperationalAddressesInOrder(*node))
                if (!Tried(candidate))
                {
                    address = candidate;
                    break;
                }
        if (!address)
        {
            if (!mTried.empty())
                return Done(CHIP_ERROR_TIMEOUT, 0); // every address was tried and none answered
            if (Now() >= mDeadline)
                return Done(CHIP_ERROR_TIMEOUT, 0);
            // Nothing is known of the node yet, so the browser is asked again after each poll
            // interval until the deadline.
            DeviceLayer::SystemLayer().StartTimer(mOwner.mTimings.resolvePollInterval, OnPoll, this);
            return;
        }
        // Noted before the attempt, so that the run after a timeout moves on instead of picking
        // this address again.
        mTried.push_back(*address);
        Messaging::ReliableMessageParams params;
        // An interval the node does not advertise keeps the default from ReliableMessageParams.
        if (node->mrpRetryIntervalIdle.HasValue())
            params.idleRetransTimeout = node->mrpRetryIntervalIdle.Value();
        if (node->mrpRetryIntervalActive.HasValue())
            params.activeRetransTimeout = node->mrpRetryIntervalActive.Value();
        // This destroys the initiator of the previous attempt, so Poll must not be called from
        // that initiator's callback.
        mCase          = std::make_unique<SecureChannel::CaseInitiator>();
        CHIP_ERROR err = mCase->Start(mOwner.mMessages, *address, params, mCredentials, mPeer.deviceNodeId,
                                      mOwner.mTimings.caseStepTimeout, [this](CHIP_ERROR result, Messaging::SessionRef session) {
                                          // A device that rejoined may still advertise an address it gave up: one
                                          // that does not answer leaves the others to try, as they are known now.
                                          if (result == CHIP_ERROR_TIMEOUT)
                                          {
                                              ChipLogProgress(SecureChannel, "CASE: no answer at one address of node " ChipLogFormatX64
                                                              "; trying the next", ChipLogValueX64(mPeer.deviceNodeId));
                                              // A zero timer rather than a direct call, because
                                              // Poll replaces mCase while this callback still
                                              // belongs to it. If the timer can't be started, the
                                              // timeout is reported as the final result. Errors
                                              // other than a timeout also end the set-up, with no
                                              // further address tried.
                                              if (DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(0), OnPoll, this) ==
                                                  CHIP_NO_ERROR)
                                                  return;
                                          }
                                          Done(result, session);
                                      });
        if (err != CHIP_NO_ERROR)
            Done(err, 0);
    }

    void Done(CHIP_ERROR error, Messaging::SessionRef session)
    {
        // Read while the initiator still exists; zero when no attempt was ever made.
        const uint32_t busy = mCase ? mCase->BusyDelayMs() : 0;
        mOwner.SetupDone(mExchangeId, mPeer, mSessionId, error, session, busy); // retires this object
    }

    NetworkInteractionTransport & mOwner;
    // The key in the owner's mSetups, and the exchange id of the reply.
    uint32_t mExchangeId;
    Peer mPeer;
    // The id the controller chose in its Sigma1. On success it becomes the key in mSessions, by
    // which later messages name the session.
    uint32_t mSessionId;
    SecureChannel::CaseFabricCredentials mCredentials;
    System::Clock::Timestamp mDeadline{ 0 };
    std::unique_ptr<SecureChannel::CaseInitiator> mCase;
    // Grows by one for each attempt and is never cleared, so no address is tried twice in one
    // set-up.
    std::vector<Messaging::PeerAddress> mTried;
};

// One interaction the controller opened, on its own exchange.
class NetworkInteractionTransport::Interaction : public Messaging::ExchangeDelegate
{
public:
    Interaction(NetworkInteractionTransport & owner, const Message & request) : mOwner(owner)
    {
        // The addressing is copied once into mReply, which serves as the template for every
        // message sent back. Its exchange id is also the key in mInteractions.
        mReply.compressedFabricId = request.compressedFabricId;
        mReply.deviceNodeId       = request.deviceNodeId;
        mReply.controllerNodeId   = request.controllerNodeId;
        mReply.sessionId          = request.sessionId;
        mReply.exchangeId         = request.exchangeId;
        mReply.openedByController = true;
    }
    ~Interaction() override
    {
        // Covers a Start that failed after opening the exchange, and Shutdown clearing the map.
        // After Retire or OnExchangeError the pointer is null, so the exchange is not closed
        // twice.
        if (mExchange != nullptr)
            mExchange->Close();
    }

    // Encodes the request before it opens an exchange, so a payload that can't be encoded leaves
    // nothing open. On an error the caller destroys this object and reports the error itself;
    // nothing is delivered to the controller.
    CHIP_ERROR Start(Messaging::SessionRef session, const Payload & payload)
    {
        // Stays empty for reads and subscriptions; only invokes and writes can carry a timed
        // window.
        Optional<uint16_t> timed;
        if (auto * read = std::get_if<ReadRequestMessage>(&payload))
        {
            mKind = Kind::kRead;
            ReturnErrorOnFailure(IM::EncodeReadRequest(*read, mRequest));
            mOpcode = IM::kReadRequestOpcode;
        }
        else if (auto * subscribe = std::get_if<SubscribeRequestMessage>(&payload))
        {
            mKind = Kind::kSubscribe;
            ReturnErrorOnFailure(IM::EncodeSubscribeRequest(*subscribe, mRequest));
            mOpcode = IM::kSubscribeRequestOpcode;
        }
        else if (auto * invoke = std::get_if<InvokeRequestMessage>(&payload))
        {
            mKind = Kind::kInvoke;
            timed = invoke->timedRequestTimeoutMs;
            ReturnErrorOnFailure(IM::EncodeInvokeRequestMessage(*invoke, mRequest));
            mOpcode = IM::kInvokeRequestOpcode;
        }
        else if (auto * write = std::get_if<WriteRequestMessage>(&payload))
        {
            mKind = Kind::kWrite;
            timed = write->timedRequestTimeoutMs;
            ReturnErrorOnFailure(IM::EncodeWriteRequest(*write, mRequest));
            mOpcode = IM::kWriteRequestOpcode;
        }
        else
            return CHIP_ERROR_INVALID_ARGUMENT;

        mExchange = mOwner.mMessages.NewExchange(session, this);
        VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_NOT_CONNECTED);
        // A timed action takes two steps. With a timeout of 5000 ms the Timed Request goes out
        // alone, carrying 5000, while the encoded action waits in mRequest. OnExchangeMessage
        // sends it when the device answers with status 0.
        if (timed.HasValue())
        {
            std::vector<uint8_t> timedRequest;
            ReturnErrorOnFailure(IM::EncodeTimedRequest(timed.Value(), timedRequest));
            mAwaitingTimedStatus = true;
            return Send(IM::kTimedRequestOpcode, timedRequest);
        }
        return Send(mOpcode, mRequest);
    }

    // Accepts a message only if it fits both the kind of request and how far the exchange has
    // come. Anything out of place ends the interaction with an error to the controller.
    void OnExchangeMessage(Messaging::Exchange &, uint16_t protocolId, uint8_t opcode, std::vector<uint8_t> && payload) override
    {
        if (mFinished)
            return;
        if (protocolId != kInteractionModelProtocolId)
            return Fail(CHIP_ERROR_INVALID_MESSAGE_TYPE);
        CHIP_ERROR err = CHIP_NO_ERROR;
        if (opcode == IM::kStatusResponseOpcode)
        {
            uint8_t status = 0;
            if ((err = IM::DecodeStatusResponse(payload, status)) != CHIP_NO_ERROR)
                return Fail(err);
            if (mAwaitingTimedStatus && status == 0)
            {
                // The device accepted the timed window: the action follows at once.
                mAwaitingTimedStatus = false;
                if ((err = Send(mOpcode, mRequest)) != CHIP_NO_ERROR)
                    Fail(err);
                return;
            }
            // Any other status is the final answer: a refused timed window, an error in place of
            // data, or a bare success.
            return Finish(StatusResponseMessage{ static_cast<Status>(status) });
        }
        // Until the timed window is accepted the action has not been sent, so a report or response
        // here can't belong to it.
        if (mAwaitingTimedStatus)
            return Fail(CHIP_ERROR_INVALID_MESSAGE_TYPE);
        // A subscription takes reports only while priming. After its last priming report just the
        // SubscribeResponse or a status fits, and before that a SubscribeResponse is refused.
        if (opcode == IM::kReportDataOpcode && (mKind == Kind::kRead || (mKind == Kind::kSubscribe && !mPrimed)))
            return OnReport(payload);
        if (opcode == IM::kSubscribeResponseOpcode && mKind == Kind::kSubscribe && mPrimed)
        {
            SubscribeResponseMessage response;
            if ((err = IM::DecodeSubscribeResponse(payload, response)) != CHIP_NO_ERROR)
                return Fail(err);
            return Finish(std::move(response));
        }
        if (opcode == IM::kInvokeResponseOpcode && mKind == Kind::kInvoke)
        {
            InvokeResponseMessage response;
            if ((err = IM::DecodeInvokeResponseMessage(payload, response)) != CHIP_NO_ERROR)
                return Fail(err);
            return Finish(std::move(response));
        }
        if (opcode == IM::kWriteResponseOpcode && mKind == Kind::kWrite)
        {
            WriteResponseMessage response;
            if ((err = IM::DecodeWriteResponse(payload, response)) != CHIP_NO_ERROR)
                return Fail(err);
            return Finish(std::move(response));
        }
        Fail(CHIP_ERROR_INVALID_MESSAGE_TYPE);
    }

    void OnExchangeError(Messaging::Exchange &, CHIP_ERROR error) override
    {
        // Cleared before Fail, so that Retire does not call Close on an exchange that has already
        // failed.
        mExchange = nullptr;
        Fail(error);
    }

    // Lets ReleaseSession find the interactions that run on the session it is about to release.
    uint32_t SessionId() const { return mReply.sessionId; }
    // Its session goes: the exchange is closed while it still exists.
    void Abort(CHIP_ERROR error) { Fail(error); }

private:
    enum class Kind : uint8_t
    {
        kRead,
        kSubscribe,
        kInvoke,
        kWrite,
    };

    // For messages that the device must follow with another one within responseTimeout. The
    // statuses that end an interaction go to the exchange directly, without that timeout.
    CHIP_ERROR Send(uint8_t opcode, const std::vector<uint8_t> & payload)
    {
        VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_INCORRECT_STATE);
        return mExchange->Send(kInteractionModelProtocolId, opcode, payload, true, mOwner.mTimings.responseTimeout);
    }

    // Handles one chunk: decode, acknowledge, pass on, then decide whether the interaction is
    // over. A subscription primed in three chunks acknowledges and delivers all three; the third
    // has no more chunks to follow, so it sets mPrimed and the interaction stays open for the
    // SubscribeResponse.
    void OnReport(const std::vector<uint8_t> & payload)
    {
        ReportDataMessage report;
        CHIP_ERROR err = IM::DecodeReportData(payload, report);
        if (err != CHIP_NO_ERROR)
        {
            // The device hears why, then the controller.
            std::vector<uint8_t> status;
            if (IM::EncodeStatusResponse(Status::InvalidAction, status) == CHIP_NO_ERROR)
                mExchange->Send(kInteractionModelProtocolId, IM::kStatusResponseOpcode, status, true);
            return Fail(err);
        }
        // Both flags are taken now because the report is moved into the reply further down. Only a
        // read can end on a report.
        const bool more = report.moreChunkedMessages;
        const bool last = !more && (mKind == Kind::kRead);
        if (!more && mKind == Kind::kSubscribe)
            mPrimed = true;
        // Every chunk but a read's suppressed last one is acknowledged, so
        // the device sends the next (or, priming done, its SubscribeResponse).
        if (more || !report.suppressResponse)
        {
            // The closing status of a read expects nothing in return, so it goes out without a
            // response timeout.
            std::vector<uint8_t> status;
            err = IM::EncodeStatusResponse(Status::Success, status);
            if (err == CHIP_NO_ERROR)
                err = last ? mExchange->Send(kInteractionModelProtocolId, IM::kStatusResponseOpcode, status, true)
                           : Send(IM::kStatusResponseOpcode, status);
        }
        // A copy, since later chunks need the same template.
        Message reply = mReply;
        reply.payload = std::move(report);
        mOwner.Deliver(std::move(reply));
        // The chunk just delivered is valid even if its acknowledgement could not be sent, but
        // without that the device sends no more, so the controller gets an error too. After a
        // read's last chunk the data is complete and the failure is passed over.
        if (err != CHIP_NO_ERROR && !last)
            return Fail(err);
        if (last)
        {
            // The report was already the final message, so this retires directly; Finish would
            // deliver a second one.
            mFinished = true;
            Retire();
        }
    }

    void Fail(CHIP_ERROR error) { Finish(ExchangeErrorMessage{ error }); }

    // The interaction's last message for the controller.
    void Finish(Payload && payload)
    {
        // The first outcome wins. A failure that comes after the interaction has ended, such as an
        // abort of its session, adds no message.
        if (mFinished)
            return;
        mFinished     = true;
        Message reply = mReply;
        reply.payload = std::move(payload);
        mOwner.Deliver(std::move(reply));
        Retire();
    }

    // Takes the object out of the map without destroying it, since a method of it is still
    // running. Ownership moves to a local before the erase, then to the owner, which drops it
    // later.
    void Retire()
    {
        if (mExchange != nullptr)
            mExchange->Close();
        mExchange = nullptr;
        auto it   = mOwner.mInteractions.find(mReply.exchangeId);
        // During Start the object is not in the map yet, and the id could belong to another entry,
        // so only an entry that holds this very object is removed.
        if (it != mOwner.mInteractions.end() && it->second.get() == this)
        {
            std::unique_ptr<Interaction> self = std::move(it->second);
            mOwner.mInteractions.erase(it);
            mOwner.Retire(std::move(self));
        }
    }

    NetworkInteractionTransport & mOwner;
    Message mReply;
    Kind mKind = Kind::kRead;
    uint8_t mOpcode = 0;
    // The encoded action, kept as a member because a timed one is sent only after the device has
    // answered.
    std::vector<uint8_t> mRequest;
    Messaging::Exchange * mExchange = nullptr;
    bool mAwaitingTimedStatus       = false;
    // Set by the last priming report of a subscription; it switches the expected message from
    // reports to the SubscribeResponse.
    bool mPrimed                    = false;
    bool mFinished                  = false;
};

// An exchange the device opened (a subscription's report): its messages go
// to the controller as device-opened; the controller's answer goes back on it.
class NetworkInteractionTransport::DeviceExchange : public Messaging::ExchangeDelegate
{
public:
    DeviceExchange(NetworkInteractionTransport & owner, Messaging::Exchange & exchange, const SessionEntry & session,
                   uint32_t sessionId, uint32_t id) :
        mOwner(owner), mExchange(&exchange)
    {
        // The id comes from the transport's own counter, not from the controller. The same number
        // may be in use in mInteractions too; openedByController set to false tells the two apart
        // when the answer comes back.
        mReply.compressedFabricId = session.peer.compressedFabricId;
        mReply.deviceNodeId       = session.peer.deviceNodeId;
        mReply.controllerNodeId   = session.peer.controllerNodeId;
        mReply.sessionId          = sessionId;
        mReply.exchangeId         = id;
        mReply.openedByController = false;
    }
    ~DeviceExchange() override
    {
        if (mExchange != nullptr)
            mExchange->Close();
    }

    void OnExchangeMessage(Messaging::Exchange &, uint16_t protocolId, uint8_t opcode, std::vector<uint8_t> && payload) override
    {
        // Only a Report Data message that decodes is passed on. The decoder runs last, after
        // protocol and opcode have been checked.
        ReportDataMessage report;
        if (protocolId != kInteractionModelProtocolId || opcode != IM::kReportDataOpcode ||
            IM::DecodeReportData(payload, report) != CHIP_NO_ERROR)
        {
            // The status must go out before Close, which gives up the exchange.
            std::vector<uint8_t> status;
            if (IM::EncodeStatusResponse(Status::InvalidAction, status) == CHIP_NO_ERROR)
                mExchange->Send(kInteractionModelProtocolId, IM::kStatusResponseOpcode, status, false);
            return Close();
        }
        // Both values are read before the report is moved away. Answer needs mMoreChunks later,
        // when the report is gone.
        const bool awaitsAnswer = !report.suppressResponse;
        mMoreChunks             = report.moreChunkedMessages;
        Message message         = mReply;
        message.payload         = std::move(report);
        mOwner.Deliver(std::move(message));
        // The device wants no answer, so the exchange ends at once. A status the controller still
        // sends for it gets CHIP_ERROR_NOT_CONNECTED.
        if (!awaitsAnswer)
            Close();
    }

    void OnExchangeError(Messaging::Exchange &, CHIP_ERROR) override
    {
        // The exchange has failed, so Close must only clear the map entry and not touch the
        // exchange.
        mExchange = nullptr;
        Close();
    }

    // The controller's answer; the exchange ends unless more chunks follow.
    CHIP_ERROR Answer(const Payload & payload)
    {
        // A status is the only answer a report can have; any other payload is refused and leaves
        // the exchange open.
        auto * status = std::get_if<StatusResponseMessage>(&payload);
        VerifyOrReturnError(status != nullptr && mExchange != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
        std::vector<uint8_t> bytes;
        ReturnErrorOnFailure(IM::EncodeStatusResponse(status->status, bytes));
        // After the last chunk nothing more comes; the exchange stays only
        // while the answer may still need retransmitting.
        const bool more = mMoreChunks && status->status == Status::Success;
        return mExchange->Send(kInteractionModelProtocolId, IM::kStatusResponseOpcode, bytes, true,
                               more ? mOwner.mTimings.responseTimeout : mOwner.mTimings.answerLinger);
    }

    uint32_t SessionId() const { return mReply.sessionId; }

    // May be called more than once: the second time there is no exchange and no map entry left. As
    // in Interaction, the object outlives its own erase, because the caller may be one of its
    // methods.
    void Close()
    {
        if (mExchange != nullptr)
            mExchange->Close();
        mExchange = nullptr;
        auto it   = mOwner.mDeviceExchanges.find(mReply.exchangeId);
        if (it != mOwner.mDeviceExchanges.end() && it->second.get() == this)
        {
            std::shared_ptr<DeviceExchange> self(std::move(it->second));
            mOwner.mDeviceExchanges.erase(it);
            mOwner.DropLater(std::move(self));
        }
    }

private:
    NetworkInteractionTransport & mOwner;
    Messaging::Exchange * mExchange;
    Message mReply;
    bool mMoreChunks = false;
};

NetworkInteractionTransport::NetworkInteractionTransport(Messaging::MessageLayer & messages, Dnssd::DnssdBrowser & browser,
                                                         CredentialsSource credentials, const NetworkInteractionTimings & timings) :
    mMessages(messages),
    mBrowser(browser), mCredentials(std::move(credentials)), mTimings(timings)
{
    // The handler captures this, so Shutdown has to remove it before the transport goes.
    mMessages.SetUnsolicitedHandler(
        [this](Messaging::Exchange & exchange, uint16_t, uint8_t) { return OnDeviceExchange(exchange); });
}

NetworkInteractionTransport::~NetworkInteractionTransport()
{
    // Deliveries already queued hold mAlive and test it before they use the transport, so it turns
    // false here. Shutdown alone does not stop them.
    Shutdown();
    *mAlive = false;
}

void NetworkInteractionTransport::Shutdown()
{
    // The order matters. Without the handler no new device exchange can appear. The objects go
    // before the sessions because their destructors close exchanges, which releasing a session
    // would already have freed. The controller is told nothing about interactions cut off here.
    mMessages.SetUnsolicitedHandler(nullptr);
    mSetups.clear();
    mInteractions.clear();
    mDeviceExchanges.clear();
    for (auto & [id, entry] : mSessions)
        mMessages.ReleaseSession(entry.ref);
    mSessions.clear();
}

// Takes an exchange only if its session is one of ours, and returns the delegate that will receive
// its messages. The map keeps ownership; the message layer gets a bare pointer.
Messaging::ExchangeDelegate * NetworkInteractionTransport::OnDeviceExchange(Messaging::Exchange & exchange)
{
    for (auto & [sessionId, entry] : mSessions)
        if (entry.ref == exchange.Session())
        {
            const uint32_t id = mNextDeviceExchange++;
            auto device       = std::make_unique<DeviceExchange>(*this, exchange, entry, sessionId, id);
            DeviceExchange * raw = device.get();
            mDeviceExchanges[id] = std::move(device);
            return raw;
        }
    // A session this transport does not hold has no controller to report to.
    return nullptr;
}

// An error returned here means that nothing was started and no reply will follow. Success only
// means the work is under way; its outcome arrives through Deliver.
CHIP_ERROR NetworkInteractionTransport::SendToDevice(Message && message)
{
    const Peer peer{ message.compressedFabricId, message.deviceNodeId, message.controllerNodeId };
    if (auto * sigma1 = std::get_if<CaseSigma1>(&message.payload))
    {
        // A second Sigma1 on an exchange id whose set-up is still running is refused, since
        // storing it would destroy the running one.
        VerifyOrReturnError(mCredentials != nullptr && mSetups.count(message.exchangeId) == 0, CHIP_ERROR_INCORRECT_STATE);
        auto setup = std::make_unique<Setup>(*this, message.exchangeId, peer, sigma1->initiatorSessionId);
        ReturnErrorOnFailure(setup->Start());
        mSetups[message.exchangeId] = std::move(setup);
        return CHIP_NO_ERROR;
    }
    if (!message.openedByController)
    {
        auto it = mDeviceExchanges.find(message.exchangeId);
        VerifyOrReturnError(it != mDeviceExchanges.end(), CHIP_ERROR_NOT_CONNECTED);
        return it->second->Answer(message.payload);
    }
    // Both checks are needed: the message layer may have dropped a session that is still listed
    // here.
    auto session = mSessions.find(message.sessionId);
    VerifyOrReturnError(session != mSessions.end() && mMessages.HasSession(session->second.ref), CHIP_ERROR_NOT_CONNECTED);
    VerifyOrReturnError(mInteractions.count(message.exchangeId) == 0, CHIP_ERROR_INCORRECT_STATE);
    auto interaction = std::make_unique<Interaction>(*this, message);
    ReturnErrorOnFailure(interaction->Start(session->second.ref, message.payload));
    mInteractions[message.exchangeId] = std::move(interaction);
    return CHIP_NO_ERROR;
}

void NetworkInteractionTransport::SetupDone(uint32_t exchangeId, const Peer & peer, uint32_t sessionId, CHIP_ERROR error,
                                            Messaging::SessionRef ref, uint32_t busyDelayMs)
{
    // The entry is removed first, which frees the exchange id for a new set-up and makes a
    // repeated call for the same one do nothing.
    auto it = mSetups.find(exchangeId);
    if (it == mSetups.end())
        return;
    std::unique_ptr<Setup> setup = std::move(it->second);
    mSetups.erase(it);
    Retire(std::move(setup));

    Message reply;
    reply.compressedFabricId = peer.compressedFabricId;
    reply.deviceNodeId       = peer.deviceNodeId;
    reply.controllerNodeId   = peer.controllerNodeId;
    reply.exchangeId         = exchangeId;
    if (error == CHIP_NO_ERROR)
    {
        // A set-up that reuses the id of a session still held replaces it at
        // once; other sessions to the same peer go once the controller has
        // heard of the new one.
        ReleaseSession(sessionId);
        // Listed before the new session is stored, so it can't be among them, and released after
        // the loop because ReleaseSession erases from mSessions. If the peer holds sessions 5 and
        // 6 and sets up 5 again, the old 5 goes at once, the new 5 is stored and announced, then 6
        // goes.
        std::vector<uint32_t> replaced;
        // Peer is compared by order only: two are equal when neither comes before the other.
        for (const auto & [id, entry] : mSessions)
            if (!(entry.peer < peer) && !(peer < entry.peer))
                replaced.push_back(id);
        mSessions[sessionId] = SessionEntry{ peer, ref };
        reply.payload        = CaseSigmaResult{ CaseStatus::kSuccess, 0 };
        Deliver(std::move(reply));
        for (uint32_t id : replaced)
            ReleaseSession(id);
        return;
    }
    // Only busy carries a delay. A timeout is reported as an exchange error, because no device
    // answered; the other failures become a CASE status, with those not named here folded into
    // kInvalidParameter after being logged.
    if (error == CHIP_ERROR_BUSY)
        reply.payload = CaseSigmaResult{ CaseStatus::kBusy, busyDelayMs };
    else if (error == CHIP_ERROR_NO_SHARED_TRUSTED_ROOT)
        reply.payload = CaseSigmaResult{ CaseStatus::kNoSharedTrustRoots, 0 };
    else if (error == CHIP_ERROR_TIMEOUT)
        reply.payload = ExchangeErrorMessage{ CHIP_ERROR_TIMEOUT };
    else
    {
        ChipLogError(SecureChannel, "CASE with node 0x%016llX: %s", static_cast<unsigned long long>(peer.deviceNodeId),
                     ErrorStr(error));
        reply.payload = CaseSigmaResult{ CaseStatus::kInvalidParameter, 0 };
    }
    Deliver(std::move(reply));
}

void NetworkInteractionTransport::ReleaseSession(uint32_t sessionId)
{
    auto it = mSessions.find(sessionId);
    if (it == mSessions.end())
        return;
    // The message layer frees a released session's exchanges without a
    // word, so what runs on them ends first.
    std::vector<Interaction *> interactions;
    // Collected first, because Abort removes the interaction from mInteractions and would break
    // the loop over it.
    for (auto & [id, interaction] : mInteractions)
        if (interaction->SessionId() == sessionId)
            interactions.push_back(interaction.get());
    for (Interaction * interaction : interactions)
        interaction->Abort(CHIP_ERROR_CONNECTION_ABORTED);
    std::vector<DeviceExchange *> exchanges;
    for (auto & [id, exchange] : mDeviceExchanges)
        if (exchange->SessionId() == sessionId)
            exchanges.push_back(exchange.get());
    // Unlike an aborted interaction, a device-opened exchange ends without a message to the
    // controller.
    for (DeviceExchange * exchange : exchanges)
        exchange->Close();
    mMessages.ReleaseSession(it->second.ref);
    mSessions.erase(it);
}

void NetworkInteractionTransport::Deliver(Message && message)
{
    // Never from inside SendToDevice, and never into a set-up or exchange
    // while it runs its own callback: every delivery takes its own turn.
    auto alive = mAlive;
    // Shared with the posted work, so the message is still here to be named in the log if posting
    // fails.
    auto held  = std::make_shared<Message>(std::move(message));
    CHIP_ERROR err = DeviceLayer::SystemLayer().ScheduleLambda([this, alive, held] {
        if (!*alive)
            return;
        // Looked up at delivery time, so a receiver set or removed since then counts. Without one
        // the message is dropped.
        if (MessageReceiver * receiver = GetControllerReceiver())
            receiver->OnMessageReceived(std::move(*held));
    });
    if (err != CHIP_NO_ERROR)
        ChipLogError(DataManagement, "A %s for the controller was dropped: %s", PayloadKindName(held->payload), ErrorStr(err));
}

void NetworkInteractionTransport::Retire(std::unique_ptr<Setup> setup)
{
    DropLater(std::shared_ptr<Setup>(std::move(setup)));
}

void NetworkInteractionTransport::Retire(std::unique_ptr<Interaction> interaction)
{
    DropLater(std::shared_ptr<Interaction>(std::move(interaction)));
}

// A shared_ptr to void still remembers how to destroy the real type, so one function serves
// set-ups, interactions and device exchanges.
void NetworkInteractionTransport::DropLater(std::shared_ptr<void> object)
{
    // Objects that may still be in their own callback go in a later turn,
    // inside the posted work itself: their destructors cancel timers, which
    // the event loop does not allow while it disposes of finished work.
    DeviceLayer::SystemLayer().ScheduleLambda([held = std::move(object)]() mutable { held.reset(); });
}

} // namespace Transport
} // namespace chip
