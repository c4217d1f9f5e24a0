/*
 * Carries protocol messages in datagrams, grouping them into exchanges that run over unsecured or
 * encrypted sessions, with acknowledgements, retransmission and response timeouts. Exchange::Send
 * encodes through MessageLayer::Transmit and, for reliable messages, keeps the bytes for
 * resending; arriving datagrams pass through OnDatagram, which finds the session, then the
 * exchange, and hands the payload to that exchange's delegate. The layer owns both tables, and an
 * exchange refers to its session by SessionRef, looked up when needed because the session may be
 * released meanwhile. While a callback runs, closed exchanges are only marked; they are destroyed
 * once the callback depth returns to zero.
 */
#include <messaging/MessageLayer.h>

#include <crypto/CHIPCryptoPAL.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>

#include <algorithm>

namespace chip {
namespace Messaging {
namespace {

using Transport::DecodedMessage;
using Transport::PacketHeader;
using Transport::PayloadHeader;

// T must be a plain integer type, since its storage is overwritten byte by byte.
template <typename T>
T RandomValue()
{
    T value{};
    if (Crypto::DRBG_get_bytes(reinterpret_cast<uint8_t *>(&value), sizeof(value)) != CHIP_NO_ERROR)
        value = T{};
    return value;
}

// Dividing by 2^32 gives a value in [0, 1): 0x80000000 becomes 0.5, and the largest input stays
// just below 1.
double RandomUnit()
{
    return static_cast<double>(RandomValue<uint32_t>()) / 4294967296.0;
}

// A fresh session counter starts at a random value in [1, 2^28].
uint32_t InitialCounter()
{
    return (RandomValue<uint32_t>() & 0x0FFFFFFF) + 1;
}

// Monotonic time, so setting the wall clock cannot make a peer look awake or asleep in
// BaseInterval.
System::Clock::Timestamp Now()
{
    return System::SystemClock().GetMonotonicTimestamp();
}

} // namespace

MessageLayer::MessageLayer() : mRandom(RandomUnit)
{
    mNextExchangeId   = RandomValue<uint16_t>();
    mNextLocalSession = RandomValue<uint16_t>();
    mUnsecuredCounter = InitialCounter();
}

MessageLayer::~MessageLayer()
{
    Shutdown();
}

CHIP_ERROR MessageLayer::Init(uint16_t port)
{
    // The handler captures this, so the layer must stay at its address while the socket is open.
    return mSocket.Open(port, [this](const uint8_t * data, size_t length, const Inet::IPPacketInfo & info) {
        OnDatagram(data, length, info);
    });
}

CHIP_ERROR MessageLayer::InitOnSocket(int fd)
{
    return mSocket.Adopt(fd, [this](const uint8_t * data, size_t length, const Inet::IPPacketInfo & info) {
        OnDatagram(data, length, info);
    });
}

// The socket closes first so that no datagram reaches OnDatagram while the tables are emptied.
// Delegates are dropped without a call: owners hear nothing, and their Exchange pointers are dead
// once the list is cleared.
void MessageLayer::Shutdown()
{
    mSocket.Close();
    for (auto & exchange : mExchanges)
    {
        exchange->mDelegate = nullptr;
        exchange->CancelTimers();
    }
    mExchanges.clear();
    for (auto & [ref, session] : mSessions)
    {
        Crypto::ClearSecretData(session.keys.encryptKey);
        Crypto::ClearSecretData(session.keys.decryptKey);
    }
    mSessions.clear();
}

SessionRef MessageLayer::CreateUnsecuredSession(const PeerAddress & peer, const ReliableMessageParams & peerParams)
{
    Session session;
    session.peer       = peer;
    session.peerParams = peerParams;
    // An operational-range random id, as an ephemeral initiator node id is.
    do
        session.ephemeralNodeId = RandomValue<uint64_t>();
    while (session.ephemeralNodeId == 0 || session.ephemeralNodeId >= 0xFFFFFFEFFFFFFFFFull);
    session.peerCounters = Transport::MessageCounterWindow(false);
    // Refs count upwards, so until the counter wraps a stale ref finds nothing rather than
    // somebody else's session.
    const SessionRef ref = mNextSession++;
    mSessions.emplace(ref, session);
    return ref;
}

SessionRef MessageLayer::CreateSecureSession(const PeerAddress & peer, const ReliableMessageParams & peerParams,
                                             const SecureSessionParams & params)
{
    Session session;
    session.secure       = true;
    session.peer         = peer;
    session.peerParams   = peerParams;
    session.keys         = params;
    session.peerCounters = Transport::MessageCounterWindow(true);
    // Each encrypted session counts from its own random start, whereas unsecured sessions share
    // mUnsecuredCounter.
    session.nextCounter  = InitialCounter();
    const SessionRef ref = mNextSession++;
    mSessions.emplace(ref, session);
    return ref;
}

// Erases the session, then closes the exchanges that ran on it without reporting an error to their
// delegates. Outside a callback those exchanges are destroyed before this returns, so pointers to
// them must not be used afterwards.
void MessageLayer::ReleaseSession(SessionRef ref)
{
    auto it = mSessions.find(ref);
    if (it == mSessions.end())
        return;
    Crypto::ClearSecretData(it->second.keys.encryptKey);
    Crypto::ClearSecretData(it->second.keys.decryptKey);
    mSessions.erase(it);
    // Closing purges when no callback runs; the walk must not lose its place.
    EnterCallback();
    for (auto & exchange : mExchanges)
        if (exchange->mSession == ref && !exchange->mClosed)
        {
            exchange->mDelegate = nullptr;
            exchange->mPendingAck.reset(); // the session to send it on is gone
            exchange->Close();
        }
    LeaveCallback();
}

// Hands out the next id that no secure session uses. The 16-bit counter wraps from 65535 to 0, and
// 0 is skipped because it marks unsecured messages. The id is not reserved: it counts as used only
// once CreateSecureSession stores it in the session's keys.
uint16_t MessageLayer::AllocateLocalSessionId()
{
    for (;;)
    {
        const uint16_t id = ++mNextLocalSession;
        if (id == 0)
            continue;
        const bool used = std::any_of(mSessions.begin(), mSessions.end(),
                                      [id](const auto & s) { return s.second.secure && s.second.keys.localSessionId == id; });
        if (!used)
            return id;
    }
}

// Returns null for an unknown session. The layer keeps ownership; the pointer is valid until the
// exchange is closed and purged.
Exchange * MessageLayer::NewExchange(SessionRef session, ExchangeDelegate * delegate)
{
    if (FindSession(session) == nullptr)
        return nullptr;
    mExchanges.push_back(std::unique_ptr<Exchange>(new Exchange(*this, session, mNextExchangeId++, delegate)));
    return mExchanges.back().get();
}

// Opens an exchange the peer started and asks mUnsolicited for a delegate. The exchange has to
// exist first because the handler receives a reference to it. OnDatagram calls this with the
// callback depth raised, so a refused exchange can simply be marked closed and is purged later.
Exchange * MessageLayer::AcceptExchange(SessionRef session, uint16_t exchangeId, uint16_t protocolId, uint8_t opcode)
{
    mExchanges.push_back(std::unique_ptr<Exchange>(new Exchange(*this, session, exchangeId, nullptr)));
    Exchange * exchange     = mExchanges.back().get();
    exchange->mWeInitiated  = false;
    exchange->mDelegate     = mUnsolicited(*exchange, protocolId, opcode);
    if (exchange->mDelegate != nullptr)
        return exchange;
    exchange->mClosed = true;
    return nullptr;
}

MessageLayer::Session * MessageLayer::FindSession(SessionRef ref)
{
    auto it = mSessions.find(ref);
    return it != mSessions.end() ? &it->second : nullptr;
}

// The role is part of the key because both sides choose exchange ids independently: id 7 opened by
// us and id 7 opened by the peer are two exchanges. Closed ones awaiting the purge do not match.
Exchange * MessageLayer::FindExchange(SessionRef session, uint16_t exchangeId, bool weInitiated)
{
    for (auto & exchange : mExchanges)
        if (!exchange->mClosed && exchange->mSession == session && exchange->mExchangeId == exchangeId &&
            exchange->mWeInitiated == weInitiated)
            return exchange.get();
    return nullptr;
}

// A session on which nothing has arrived uses the idle interval. With a threshold of 4000 ms, a
// message heard 3999 ms ago selects the active interval and one heard 4000 ms ago the idle
// interval.
System::Clock::Milliseconds32 MessageLayer::BaseInterval(const Session & session) const
{
    // A peer heard from within its active threshold is taken to be awake.
    const bool active = session.heard && Now() - session.lastHeard < System::Clock::Timestamp(session.peerParams.activeThreshold.count());
    return active ? session.peerParams.activeRetransTimeout : session.peerParams.idleRetransTimeout;
}

// Assigns the next counter, encodes for the session's kind and sends. Both counter and bytes are
// handed back so that Exchange::Send can match the acknowledgement and resend the identical
// datagram. When the session is unknown, bytes is left untouched, which Send relies on to tell
// that case from a refused send.
CHIP_ERROR MessageLayer::Transmit(SessionRef ref, const PayloadHeader & payloadHeader, const std::vector<uint8_t> & payload,
                                  uint32_t & counter, std::vector<uint8_t> & bytes)
{
    Session * session = FindSession(ref);
    VerifyOrReturnError(session != nullptr, CHIP_ERROR_NOT_CONNECTED);
    PacketHeader packet;
    CHIP_ERROR err = CHIP_NO_ERROR;
    if (session->secure)
    {
        packet.sessionId      = session->keys.peerSessionId;
        packet.messageCounter = counter = session->nextCounter++;
        err = Transport::EncodeSecuredMessage(packet, payloadHeader, payload.data(), payload.size(), session->keys.encryptKey,
                                              session->keys.localNodeId, bytes);
    }
    else
    {
        packet.messageCounter = counter = mUnsecuredCounter++;
        packet.sourceNodeId   = session->ephemeralNodeId;
        err = Transport::EncodeUnsecuredMessage(packet, payloadHeader, payload.data(), payload.size(), bytes);
    }
    ReturnErrorOnFailure(err);
    // Counted before the socket is tried, so a send that the kernel refuses is included.
    mStats.sent++;
    return SendBytes(*session, bytes);
}

CHIP_ERROR MessageLayer::SendBytes(const Session & session, const std::vector<uint8_t> & bytes)
{
    return mSocket.SendTo(session.peer.address, session.peer.port, session.peer.interface, bytes.data(), bytes.size());
}

// Takes ids rather than an Exchange, so it also works for messages whose exchange is already gone.
// A failed send is not reported: if the peer misses the acknowledgement it repeats its message,
// and the duplicate path in OnDatagram answers again.
void MessageLayer::SendStandaloneAck(SessionRef session, uint16_t exchangeId, bool weInitiated, uint32_t counter)
{
    PayloadHeader header;
    header.initiator         = weInitiated;
    header.opcode            = kStandaloneAckOpcode;
    header.exchangeId        = exchangeId;
    header.protocolId        = kSecureChannelProtocolId;
    header.ackMessageCounter = counter;
    uint32_t sentCounter     = 0;
    std::vector<uint8_t> bytes;
    if (Transmit(session, header, {}, sentCounter, bytes) == CHIP_NO_ERROR)
        mStats.standaloneAcks++;
}

// Callbacks nest: if a delegate called from OnDatagram releases a session, the depth goes 1, 2, 1,
// and the purge waits until OnDatagram itself leaves. Every EnterCallback needs its LeaveCallback
// on each return path, or closed exchanges pile up.
void MessageLayer::LeaveCallback()
{
    if (--mCallbackDepth == 0)
        PurgeClosed();
}

void MessageLayer::PurgeClosed()
{
    mExchanges.remove_if([](const std::unique_ptr<Exchange> & e) { return e->mClosed; });
}

void MessageLayer::OnDatagram(const uint8_t * data, size_t length, const Inet::IPPacketInfo & info)
{
    DecodedMessage message;
    size_t headerLength = 0;
    if (Transport::DecodePacketHeader(data, length, message.packet, headerLength) != CHIP_NO_ERROR ||
        message.packet.sessionType != Transport::SessionType::kUnicast)
    {
        mStats.dropped++;
        return;
    }

    SessionRef ref    = 0;
    Session * session = nullptr;
    if (message.packet.IsUnsecured())
    {
        // An unsecured message is matched by its source address and port, plus our ephemeral node
        // id when the sender named a destination.
        for (auto & [id, s] : mSessions)
            if (!s.secure && s.peer.address == info.SrcAddress && s.peer.port == info.SrcPort &&
                (!message.packet.destinationNodeId || *message.packet.destinationNodeId == s.ephemeralNodeId))
            {
                ref     = id;
                session = &s;
                break;
            }
        if (session == nullptr || Transport::DecodeUnsecuredBody(data, length, headerLength, message) != CHIP_NO_ERROR)
        {
            mStats.dropped++;
            return;
        }
    }
    else
    {
        // A secured message is matched by the session id we allocated; the source address plays no
        // part. Decryption with that session's key then decides whether it is accepted.
        for (auto & [id, s] : mSessions)
            if (s.secure && s.keys.localSessionId == message.packet.sessionId)
            {
                ref     = id;
                session = &s;
                break;
            }
        if (session == nullptr ||
            Transport::DecodeSecuredBody(data, length, headerLength, session->keys.decryptKey, session->keys.peerNodeId, message) !=
                CHIP_NO_ERROR)
        {
            mStats.dropped++;
            return;
        }
    }
    mStats.received++;
    // Reached only after the body has been decoded, and decrypted on a secure session, so
    // undecodable datagrams do not make the peer count as awake. Duplicates do.
    session->heard     = true;
    session->lastHeard = Now();

    const PayloadHeader & ph = message.payloadHeader;
    // The header flag describes the sender's role; ours is the opposite.
    const bool weInitiated   = !ph.initiator;
    const uint32_t counter   = message.packet.messageCounter;
    // From here on delegates may close exchanges or release the session, so each return below must
    // go through LeaveCallback.
    EnterCallback();
    Exchange * exchange = FindExchange(ref, ph.exchangeId, weInitiated);

    // An acknowledgement counts even on a duplicate: the earlier copy may not have carried it.
    if (ph.ackMessageCounter && exchange != nullptr && exchange->mAwaitingAck && exchange->mSentCounter == *ph.ackMessageCounter)
    {
        exchange->mAwaitingAck = false;
        exchange->mSentBytes.clear();
        DeviceLayer::SystemLayer().CancelTimer(Exchange::OnRetransmitTimer, exchange);
    }

    // Checked only after decoding, so a datagram that fails to decrypt cannot use up a counter
    // value in the window.
    if (!session->peerCounters.Accept(counter))
    {
        mStats.duplicates++;
        // The peer did not get our acknowledgement: send it again, do not process.
        if (ph.needsAck)
            SendStandaloneAck(ref, ph.exchangeId, weInitiated, counter);
        LeaveCallback();
        return;
    }

    const bool standaloneAck = ph.protocolId == kSecureChannelProtocolId && ph.opcode == kStandaloneAckOpcode;
    // Only a secure session accepts new exchanges, and only for a message whose sender claims to
    // be the initiator. A bare acknowledgement must not open one.
    if (exchange == nullptr && ph.initiator && session->secure && !standaloneAck && mUnsolicited)
        exchange = AcceptExchange(ref, ph.exchangeId, ph.protocolId, ph.opcode);
    if (exchange == nullptr)
    {
        // Nothing here waits for it (a late copy after the exchange closed): acknowledge only.
        if (ph.needsAck && !standaloneAck)
            SendStandaloneAck(ref, ph.exchangeId, weInitiated, counter);
        LeaveCallback();
        return;
    }
    // Its acknowledgement was handled above. Returning here leaves the response timer running,
    // since an acknowledgement is not the awaited response.
    if (standaloneAck)
    {
        LeaveCallback();
        return;
    }
    if (ph.needsAck)
    {
        // A second unacknowledged message replaces the first: acknowledge that one now.
        if (exchange->mPendingAck && *exchange->mPendingAck != counter)
            SendStandaloneAck(ref, ph.exchangeId, weInitiated, *exchange->mPendingAck);
        exchange->mPendingAck = counter;
        // The acknowledgement is held back for a while so that a reply can carry it;
        // Exchange::Send then cancels this timer.
        DeviceLayer::SystemLayer().StartTimer(System::Clock::Milliseconds32(kMrpStandaloneAckTimeoutMs), Exchange::OnAckTimer,
                                              exchange);
    }
    // Must come before the delegate runs: the delegate may send again and start a new response
    // timer, which a later cancel would stop.
    DeviceLayer::SystemLayer().CancelTimer(Exchange::OnResponseTimer, exchange);
    if (exchange->mDelegate != nullptr)
        exchange->mDelegate->OnExchangeMessage(*exchange, ph.protocolId, ph.opcode, std::move(message.payload));
    LeaveCallback();
}

// The timers hold a raw pointer to this object, so none may outlive it.
Exchange::~Exchange()
{
    CancelTimers();
    Crypto::ClearSecretData(mSentBytes.data(), mSentBytes.size());
}

// Sends one message, carrying along any acknowledgement still owed. At most one reliable message
// may be outstanding, because there is a single slot for its counter and bytes; unreliable ones
// may still be sent meanwhile. A zero responseTimeout starts no response timer.
CHIP_ERROR Exchange::Send(uint16_t protocolId, uint8_t opcode, const std::vector<uint8_t> & payload, bool reliable,
                          System::Clock::Timeout responseTimeout)
{
    VerifyOrReturnError(!mClosed, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(!mAwaitingAck || !reliable, CHIP_ERROR_INCORRECT_STATE);
    Transport::PayloadHeader header;
    header.initiator  = mWeInitiated;
    header.needsAck   = reliable;
    header.opcode     = opcode;
    header.exchangeId = mExchangeId;
    header.protocolId = protocolId;
    // The acknowledgement travels in this message, so it is taken off the pending slot and its
    // timer stopped; otherwise a standalone copy would follow.
    if (mPendingAck)
    {
        header.ackMessageCounter = *mPendingAck;
        mPendingAck.reset();
        DeviceLayer::SystemLayer().CancelTimer(OnAckTimer, this);
    }
    uint32_t counter = 0;
    std::vector<uint8_t> bytes;
    CHIP_ERROR err = mLayer.Transmit(mSession, header, payload, counter, bytes);
    // A send the kernel refused is retried like a lost datagram.
    if (err != CHIP_NO_ERROR && !(reliable && !bytes.empty()))
        return err;
    if (reliable)
    {
        mAwaitingAck    = true;
        mSentCounter    = counter;
        mSentBytes      = std::move(bytes);
        mTransmissions  = 1;
        // Not null here: without a session, Transmit fails with bytes still empty and the check
        // above has returned.
        const auto * s  = mLayer.FindSession(mSession);
        DeviceLayer::SystemLayer().StartTimer(RetransmissionBackoff(mLayer.BaseInterval(*s), 0, mLayer.NextRandom()),
                                              OnRetransmitTimer, this);
    }
    mResponseTimeout = responseTimeout;
    if (responseTimeout.count() > 0)
        DeviceLayer::SystemLayer().StartTimer(responseTimeout, OnResponseTimer, this);
    return CHIP_NO_ERROR;
}

// Sends an acknowledgement still owed, stops the timers and detaches the delegate. An
// unacknowledged message of ours is no longer retried. Repeated calls do nothing while the object
// lives, but outside a callback it is deleted before this returns, so the caller must not touch it
// again.
void Exchange::Close()
{
    if (mClosed)
        return;
    if (mPendingAck)
    {
        const uint32_t counter = *mPendingAck;
        mPendingAck.reset();
        mLayer.SendStandaloneAck(mSession, mExchangeId, mWeInitiated, counter);
    }
    CancelTimers();
    mDelegate = nullptr;
    mClosed   = true;
    if (mLayer.mCallbackDepth == 0)
        mLayer.PurgeClosed(); // this object is gone now
}

void Exchange::CancelTimers()
{
    auto & layer = DeviceLayer::SystemLayer();
    layer.CancelTimer(OnRetransmitTimer, this);
    layer.CancelTimer(OnAckTimer, this);
    layer.CancelTimer(OnResponseTimer, this);
}

// Both callers raise the callback depth first, so the delegate may close the exchange without
// destroying it under this call. The exchange is not closed here; that is left to the delegate.
void Exchange::Fail(CHIP_ERROR error)
{
    CancelTimers();
    mAwaitingAck = false;
    if (mDelegate != nullptr)
        mDelegate->OnExchangeError(*this, error);
}

void Exchange::OnRetransmitTimer(System::Layer *, void * context)
{
    auto * self = static_cast<Exchange *>(context);
    if (self->mClosed || !self->mAwaitingAck)
        return;
    MessageLayer & layer = self->mLayer;
    layer.EnterCallback();
    const MessageLayer::Session * session = layer.FindSession(self->mSession);
    // mTransmissions includes the first send, and the wait after the last permitted one runs in
    // full before the exchange fails.
    if (session == nullptr || self->mTransmissions >= kMrpMaxTransmissions)
    {
        ChipLogProgress(ExchangeManager, "Message counter %u on exchange %u: no acknowledgement after %u transmissions",
                        static_cast<unsigned>(self->mSentCounter), static_cast<unsigned>(self->mExchangeId),
                        static_cast<unsigned>(self->mTransmissions));
        self->Fail(CHIP_ERROR_TIMEOUT);
        layer.LeaveCallback();
        return;
    }
    // The same bytes, counter included: the receiver's window drops a copy it already has.
    layer.SendBytes(*session, self->mSentBytes);
    layer.mStats.retransmitted++;
    // Post-increment gives the resends made so far, this one included. Send used 0 for the first
    // wait; the first resend finds mTransmissions at 1, passes 1 and leaves 2.
    const unsigned retransmissionsSent = self->mTransmissions++;
    DeviceLayer::SystemLayer().StartTimer(
        RetransmissionBackoff(layer.BaseInterval(*session), retransmissionsSent, layer.NextRandom()), OnRetransmitTimer, self);
    layer.LeaveCallback();
}

// No delegate runs here, so the callback depth is not raised.
void Exchange::OnAckTimer(System::Layer *, void * context)
{
    auto * self = static_cast<Exchange *>(context);
    if (self->mClosed || !self->mPendingAck)
        return;
    const uint32_t counter = *self->mPendingAck;
    self->mPendingAck.reset();
    self->mLayer.SendStandaloneAck(self->mSession, self->mExchangeId, self->mWeInitiated, counter);
}

// Fail also stops retransmission, so a missing response ends the wait even if the message is still
// unacknowledged.
void Exchange::OnResponseTimer(System::Layer *, void * context)
{
    auto * self = static_cast<Exchange *>(context);
    if (self->mClosed)
        return;
    self->mLayer.EnterCallback();
    self->Fail(CHIP_ERROR_TIMEOUT);
    self->mLayer.LeaveCallback();
}

} // namespace Messaging
} // namespace chip
