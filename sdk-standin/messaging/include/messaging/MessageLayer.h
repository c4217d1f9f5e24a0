// The Matter message layer over UDP: unsecured and secure unicast sessions,
// message counters with duplicate detection, exchanges, and reliable
// messaging (acknowledgements piggy-backed or standalone, retransmission on
// the peer's intervals with back-off and jitter). Exchanges report to their
// delegate; every call and callback is on the Matter thread, and a delegate
// may close its exchange or open another from inside a callback.
#pragma once

#include <inet/IPAddress.h>
#include <inet/IPPacketInfo.h>
#include <inet/InetInterface.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <messaging/ReliableMessageTiming.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>
#include <transport/MessageCounterWindow.h>
#include <transport/raw/SecureMessageCodec.h>
#include <transport/udp/UdpSocket.h>

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace chip {
namespace Messaging {

inline constexpr uint16_t kSecureChannelProtocolId = 0x0000;
inline constexpr uint16_t kInteractionModelProtocolId = 0x0001;
inline constexpr uint8_t kStandaloneAckOpcode       = 0x10;

struct PeerAddress
{
    Inet::IPAddress address;
    uint16_t port = 0;
    Inet::InterfaceId interface;
};

class Exchange;

class ExchangeDelegate
{
public:
    virtual ~ExchangeDelegate() = default;
    virtual void OnExchangeMessage(Exchange & exchange, uint16_t protocolId, uint8_t opcode, std::vector<uint8_t> && payload) = 0;
    // CHIP_ERROR_TIMEOUT: the retransmissions ran out, or no response came in time.
    virtual void OnExchangeError(Exchange & exchange, CHIP_ERROR error) = 0;
};

using SessionRef = uint32_t; // 0: none

struct SecureSessionParams
{
    uint16_t localSessionId = 0; // what the peer's messages carry
    uint16_t peerSessionId  = 0; // what ours carry
    Transport::SessionKey encryptKey{};
    Transport::SessionKey decryptKey{};
    NodeId localNodeId = 0; // the nonce's node ids: 0 on a PASE session
    NodeId peerNodeId  = 0;
};

class MessageLayer
{
public:
    MessageLayer();
    ~MessageLayer();
    MessageLayer(const MessageLayer &)             = delete;
    MessageLayer & operator=(const MessageLayer &) = delete;

    CHIP_ERROR Init(uint16_t port = 0);
    // The same on a UDP socket already bound (see UdpSocket::Adopt), which the layer then owns.
    CHIP_ERROR InitOnSocket(int fd);
    // Closes every exchange (without callbacks) and session.
    void Shutdown();
    uint16_t Port() const { return mSocket.BoundPort(); }

    // Draws the jitter of each retransmission; tests make it fixed.
    void SetRandomSource(std::function<double()> random) { mRandom = std::move(random); }

    SessionRef CreateUnsecuredSession(const PeerAddress & peer, const ReliableMessageParams & peerParams);
    SessionRef CreateSecureSession(const PeerAddress & peer, const ReliableMessageParams & peerParams,
                                   const SecureSessionParams & params);
    // Closes the session's exchanges (without callbacks) and forgets it.
    void ReleaseSession(SessionRef session);
    bool HasSession(SessionRef session) const { return mSessions.count(session) != 0; }
    // A local secure-session id not in use (never 0).
    uint16_t AllocateLocalSessionId();

    // An exchange this node initiates; null for an unknown session.
    Exchange * NewExchange(SessionRef session, ExchangeDelegate * delegate);

    // Exchanges a peer opens on a secure session (a subscription's reports):
    // the handler names the new exchange's delegate, or null to leave the
    // message acknowledged only.
    using UnsolicitedHandler = std::function<ExchangeDelegate *(Exchange & exchange, uint16_t protocolId, uint8_t opcode)>;
    void SetUnsolicitedHandler(UnsolicitedHandler handler) { mUnsolicited = std::move(handler); }

    // Counters for tests and logs.
    struct Statistics
    {
        uint64_t sent = 0, retransmitted = 0, received = 0, duplicates = 0, standaloneAcks = 0, dropped = 0;
    };
    const Statistics & Stats() const { return mStats; }

private:
    friend class Exchange;
    struct Session
    {
        bool secure = false;
        PeerAddress peer;
        ReliableMessageParams peerParams;
        SecureSessionParams keys;
        NodeId ephemeralNodeId = 0; // the source node id of unsecured messages
        Transport::MessageCounterWindow peerCounters{ false };
        uint32_t nextCounter = 0;
        System::Clock::Timestamp lastHeard{ 0 };
        bool heard = false;
    };

    void OnDatagram(const uint8_t * data, size_t length, const Inet::IPPacketInfo & info);
    Session * FindSession(SessionRef ref);
    Exchange * FindExchange(SessionRef session, uint16_t exchangeId, bool weInitiated);
    // Encodes and sends one message; its counter and bytes come back for retransmission.
    CHIP_ERROR Transmit(SessionRef ref, const Transport::PayloadHeader & payloadHeader, const std::vector<uint8_t> & payload,
                        uint32_t & counter, std::vector<uint8_t> & bytes);
    CHIP_ERROR SendBytes(const Session & session, const std::vector<uint8_t> & bytes);
    void SendStandaloneAck(SessionRef session, uint16_t exchangeId, bool weInitiated, uint32_t counter);
    Exchange * AcceptExchange(SessionRef session, uint16_t exchangeId, uint16_t protocolId, uint8_t opcode);
    System::Clock::Milliseconds32 BaseInterval(const Session & session) const;
    double NextRandom() { return mRandom ? mRandom() : 0.0; }
    void EnterCallback() { ++mCallbackDepth; }
    void LeaveCallback();
    void PurgeClosed();

    Transport::UdpSocket mSocket;
    std::map<SessionRef, Session> mSessions;
    std::list<std::unique_ptr<Exchange>> mExchanges;
    SessionRef mNextSession   = 1;
    uint16_t mNextExchangeId  = 0;
    uint16_t mNextLocalSession = 0;
    uint32_t mUnsecuredCounter = 0;
    unsigned mCallbackDepth    = 0;
    std::function<double()> mRandom;
    UnsolicitedHandler mUnsolicited;
    Statistics mStats;
};

class Exchange
{
public:
    // Sends one message; `reliable` asks for an acknowledgement (retransmitted
    // until one comes or the transmissions run out). With a non-zero
    // `responseTimeout` a reply must come within it.
    CHIP_ERROR Send(uint16_t protocolId, uint8_t opcode, const std::vector<uint8_t> & payload, bool reliable = true,
                    System::Clock::Timeout responseTimeout = System::Clock::Timeout(0));
    // Sends a pending acknowledgement, stops every timer and detaches the
    // delegate; the object goes once no callback runs.
    void Close();

    uint16_t ExchangeId() const { return mExchangeId; }
    SessionRef Session() const { return mSession; }
    bool IsClosed() const { return mClosed; }

private:
    friend class MessageLayer;
    Exchange(MessageLayer & layer, SessionRef session, uint16_t id, ExchangeDelegate * delegate) :
        mLayer(layer), mSession(session), mExchangeId(id), mDelegate(delegate)
    {}

    static void OnRetransmitTimer(System::Layer *, void * self);
    static void OnAckTimer(System::Layer *, void * self);
    static void OnResponseTimer(System::Layer *, void * self);
    void CancelTimers();
    void Fail(CHIP_ERROR error);

public:
    ~Exchange();

private:
    MessageLayer & mLayer;
    SessionRef mSession;
    uint16_t mExchangeId;
    bool mWeInitiated = true;
    ExchangeDelegate * mDelegate;
    bool mClosed = false;
    std::optional<uint32_t> mPendingAck;
    // The one reliable message not yet acknowledged.
    bool mAwaitingAck    = false;
    uint32_t mSentCounter = 0;
    unsigned mTransmissions = 0;
    std::vector<uint8_t> mSentBytes;
    System::Clock::Timeout mResponseTimeout{ 0 };
};

} // namespace Messaging
} // namespace chip
