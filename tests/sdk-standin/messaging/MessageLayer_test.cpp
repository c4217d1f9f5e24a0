// The message layer against a raw UDP peer on the loopback address: MRP
// retransmission of the same datagram until the transmissions run out, acks
// that stop it (piggy-backed or standalone), standalone acks for what the
// delegate does not answer, duplicates acknowledged but delivered once, and
// secured datagrams that decrypt only with the session's key.
#include <messaging/MessageLayer.h>

#include <platform/CHIPDeviceLayer.h>
#include <transport/raw/SecureMessageCodec.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace chip;
using namespace chip::Messaging;
using namespace std::chrono_literals;
using Transport::DecodedMessage;
using Transport::PacketHeader;
using Transport::PayloadHeader;

// The recording delegate ignores the protocol id, so one id serves for these messages. The two
// opcodes differ from the 0x22 the delegate answers with, so an opcode on the wire tells which
// side built the message.
constexpr uint16_t kProtocol = kSecureChannelProtocolId;
constexpr uint8_t kRequest   = 0x20;
constexpr uint8_t kResponse  = 0x21;

// Collects what the layer reports to an exchange. The callbacks come from the layer's side and the
// test thread reads the results, so the lists are touched under the mutex and read through the
// locked accessors.
class RecordingDelegate : public ExchangeDelegate
{
public:
    void OnExchangeMessage(Exchange & exchange, uint16_t, uint8_t opcode, std::vector<uint8_t> && payload) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back({ opcode, payload });
        // Answering from inside the callback gives the layer a message to carry the pending
        // acknowledgement. The mutex is not recursive and stays held across Send, so this relies
        // on Send not calling back into the same delegate before it returns.
        if (reply)
            exchange.Send(kProtocol, 0x22, { 9 }, false);
    }
    void OnExchangeError(Exchange &, CHIP_ERROR error) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        errors.push_back(error);
    }
    size_t MessageCount()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return messages.size();
    }
    // Returns a copy, so the caller can compare it after the lock is released even if another
    // error is appended meanwhile.
    std::vector<CHIP_ERROR> Errors()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return errors;
    }

    std::mutex mutex;
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> messages;
    std::vector<CHIP_ERROR> errors;
    // Set this before the first message goes out; the callback reads it when a message arrives.
    bool reply = false;
};

// Runs a real layer on the CHIP event loop and plays its peer with a plain UDP socket. The test
// thread does its socket work directly, but reaches the layer and its exchanges through OnLoop.
class MessageLayerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        // The loop has to be running before the first OnLoop call, which blocks until the loop has
        // run its lambda.
        ASSERT_EQ(DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        peer_ = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(peer_, 0);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr   = in6addr_loopback;
        // The zeroed port makes the kernel pick a free one, and getsockname below reads it back
        // for the sessions to aim at.
        ASSERT_EQ(bind(peer_, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
        socklen_t length = sizeof(local);
        getsockname(peer_, reinterpret_cast<sockaddr *>(&local), &length);
        peerPort_ = ntohs(local.sin6_port);

        ASSERT_EQ(OnLoop([&] {
                      // A random value of 0.0 takes the jitter out, so the waits are the shortest
                      // the back-off gives. With the 20 ms intervals below they come to 22, 22,
                      // about 35 and about 56 ms, which keeps the quiet periods the tests wait out
                      // short.
                      layer_.SetRandomSource([] { return 0.0; });
                      ReturnErrorOnFailure(layer_.Init(0));
                      PeerAddress peer;
                      Inet::IPAddress::FromString("::1", peer.address);
                      peer.port = peerPort_;
                      ReliableMessageParams params;
                      // Both intervals are equal, so the timing does not depend on whether the
                      // peer counts as idle or active.
                      params.idleRetransTimeout   = System::Clock::Milliseconds32(20);
                      params.activeRetransTimeout = System::Clock::Milliseconds32(20);
                      unsecured_                  = layer_.CreateUnsecuredSession(peer, params);
                      SecureSessionParams keys;
                      // Datagrams to the layer must carry 0x1111 and be encrypted with the 0x22
                      // key; those it sends carry 0x2222 and open with the 0x11 key. Receive and
                      // the secured-datagram test rely on this pairing.
                      keys.localSessionId = 0x1111;
                      keys.peerSessionId  = 0x2222;
                      keys.encryptKey.fill(0x11);
                      keys.decryptKey.fill(0x22);
                      secure_ = layer_.CreateSecureSession(peer, params, keys);
                      return CHIP_NO_ERROR;
                  }),
                  CHIP_NO_ERROR);
        // Init was given port 0, so the real port is known only now; SendRaw aims at it.
        layerPort_ = OnLoop([&] { return layer_.Port(); });
    }

    // The layer is shut down on the loop while the loop still runs. Once the loop task has
    // stopped, an OnLoop call would wait for a lambda that nobody runs.
    void TearDown() override
    {
        OnLoop([&] {
            layer_.Shutdown();
            return 0;
        });
        DeviceLayer::PlatformMgr().StopEventLoopTask();
        DeviceLayer::PlatformMgr().Shutdown();
        if (peer_ >= 0)
            close(peer_);
    }

    // Runs fn on the event loop and hands its result back to the test thread. Capturing locals by
    // reference is fine because the caller blocks until fn is done. It must not be called from the
    // loop itself, which would then wait on its own work. The result goes through a promise's
    // set_value, so fn has to return a value; that is why lambdas with nothing to report return 0.
    template <typename Fn>
    auto OnLoop(Fn fn) -> decltype(fn())
    {
        std::promise<decltype(fn())> done;
        EXPECT_EQ(DeviceLayer::SystemLayer().ScheduleLambda([&] { done.set_value(fn()); }), CHIP_NO_ERROR);
        return done.get_future().get();
    }

    // The tests hold the returned pointer but never delete it, and use it only inside OnLoop.
    Exchange * Open(SessionRef session)
    {
        return OnLoop([&] { return layer_.NewExchange(session, &delegate_); });
    }

    // The next datagram from the layer, raw.
    std::optional<std::vector<uint8_t>> ReceiveRaw(std::chrono::milliseconds timeout = 2000ms)
    {
        // An empty result means nothing came within the timeout, which the tests also use to prove
        // silence.
        pollfd p{ peer_, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
            return std::nullopt;
        std::vector<uint8_t> buffer(1500);
        const ssize_t n = recv(peer_, buffer.data(), buffer.size(), 0);
        if (n <= 0)
            return std::nullopt;
        // Trimmed to the received length, so that comparing two vectors compares exactly two
        // datagrams.
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

    // Takes one datagram and decodes it by its own header: an unsecured body is parsed as it is, a
    // secured one is opened with 0x11, the session's encrypt key. A failed decode is recorded with
    // EXPECT, because gtest's ASSERT macros cannot be used in a function that returns a value, and
    // the message is returned all the same.
    std::optional<DecodedMessage> Receive(std::chrono::milliseconds timeout = 2000ms)
    {
        auto raw = ReceiveRaw(timeout);
        if (!raw)
            return std::nullopt;
        DecodedMessage message;
        size_t headerLength = 0;
        EXPECT_EQ(Transport::DecodePacketHeader(raw->data(), raw->size(), message.packet, headerLength), CHIP_NO_ERROR);
        const CHIP_ERROR err = message.packet.IsUnsecured()
            ? Transport::DecodeUnsecuredBody(raw->data(), raw->size(), headerLength, message)
            : Transport::DecodeSecuredBody(raw->data(), raw->size(), headerLength, Key(0x11), 0, message);
        EXPECT_EQ(err, CHIP_NO_ERROR);
        return message;
    }

    static Transport::SessionKey Key(uint8_t fill)
    {
        Transport::SessionKey key;
        key.fill(fill);
        return key;
    }

    // A failing ASSERT here leaves this helper but not the test that called it.
    void SendRaw(const std::vector<uint8_t> & bytes)
    {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr   = in6addr_loopback;
        to.sin6_port   = htons(layerPort_);
        ASSERT_GT(sendto(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    }

    // An unsecured reply on `exchangeId` from the responder's side.
    std::vector<uint8_t> Reply(uint16_t exchangeId, uint32_t counter, std::optional<uint32_t> ack, bool reliable, uint8_t opcode = kResponse,
                               NodeId destination = 0)
    {
        // The initiator flag is not set, which marks the message as coming from the responder. A
        // destination of 0 leaves the node id out of the packet header, and an empty ack leaves
        // out the acknowledgement.
        PacketHeader packet;
        packet.messageCounter = counter;
        if (destination != 0)
            packet.destinationNodeId = destination;
        PayloadHeader header;
        header.opcode            = opcode;
        header.exchangeId        = exchangeId;
        header.protocolId        = kProtocol;
        header.needsAck          = reliable;
        header.ackMessageCounter = ack;
        std::vector<uint8_t> out;
        const std::vector<uint8_t> payload = { 0x42 };
        EXPECT_EQ(Transport::EncodeUnsecuredMessage(packet, header, payload.data(), payload.size(), out), CHIP_NO_ERROR);
        return out;
    }

    MessageLayer layer_;
    RecordingDelegate delegate_;
    // References to the two sessions made in SetUp, both to the same peer port; a test picks one
    // by passing it to Open.
    SessionRef unsecured_ = 0, secure_ = 0;
    // Stays -1 until the socket is open, so that TearDown closes nothing if SetUp stopped before
    // that.
    int peer_          = -1;
    uint16_t peerPort_ = 0, layerPort_ = 0;
};

TEST_F(MessageLayerTest, RetransmitsTheSameDatagramUntilTheTransmissionsRunOut)
{
    Exchange * exchange = Open(unsecured_);
    ASSERT_NE(exchange, nullptr);
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 1, 2, 3 }); }), CHIP_NO_ERROR);

    std::vector<std::vector<uint8_t>> copies;
    // Ends at the first full second of silence. That is far longer than the gaps between copies at
    // a 20 ms base, so it also leaves time for the final timeout to reach the delegate before the
    // errors are checked.
    while (auto raw = ReceiveRaw(1000ms))
        copies.push_back(*raw);
    ASSERT_EQ(copies.size(), kMrpMaxTransmissions);
    for (const auto & copy : copies)
        EXPECT_EQ(copy, copies.front()) << "a retransmission repeats the datagram, counter included";
    DecodedMessage first;
    size_t headerLength = 0;
    ASSERT_EQ(Transport::DecodePacketHeader(copies[0].data(), copies[0].size(), first.packet, headerLength), CHIP_NO_ERROR);
    ASSERT_EQ(Transport::DecodeUnsecuredBody(copies[0].data(), copies[0].size(), headerLength, first), CHIP_NO_ERROR);
    EXPECT_TRUE(first.packet.sourceNodeId.has_value()) << "an unsecured initiator names its ephemeral node id";
    EXPECT_TRUE(first.payloadHeader.initiator);
    EXPECT_TRUE(first.payloadHeader.needsAck);
    // The comparison with a one-element list also checks that running out is reported once and not
    // per transmission.
    EXPECT_EQ(delegate_.Errors(), std::vector<CHIP_ERROR>{ CHIP_ERROR_TIMEOUT });
    // The first sending is not a retransmission, hence one less than the number of datagrams seen.
    EXPECT_EQ(OnLoop([&] { return layer_.Stats().retransmitted; }), kMrpMaxTransmissions - 1u);
}

TEST_F(MessageLayerTest, APiggyBackedAckStopsRetransmissionAndTheReplyCarriesOurs)
{
    // Makes the delegate answer within its callback, so the acknowledgement of 7000 has a message
    // to travel on.
    delegate_.reply     = true;
    Exchange * exchange = Open(unsecured_);
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 1 }); }), CHIP_NO_ERROR);
    auto request = Receive();
    ASSERT_TRUE(request);
    // The response acknowledges the request and wants its own acknowledgement.
    SendRaw(Reply(request->payloadHeader.exchangeId, 7000, request->packet.messageCounter, true, kResponse,
                  *request->packet.sourceNodeId));
    auto answer = Receive();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->payloadHeader.opcode, 0x22) << "the delegate's reply";
    EXPECT_EQ(answer->payloadHeader.ackMessageCounter, std::optional<uint32_t>(7000)) << "piggy-backed";
    // The silence covers both directions: our acknowledgement ended the request's retransmission,
    // and the delegate's answer was sent without asking for one, so it is not repeated either.
    EXPECT_FALSE(ReceiveRaw(300ms)) << "neither a retransmission nor a standalone ack follows";
    EXPECT_EQ(delegate_.MessageCount(), 1u);
    EXPECT_TRUE(delegate_.Errors().empty());
}

TEST_F(MessageLayerTest, UnansweredMessagesGetAStandaloneAckAndDuplicatesAreAckedNotDelivered)
{
    // The delegate's reply flag stays false here, so there is no message to carry the
    // acknowledgement and the layer has to send one by itself.
    Exchange * exchange = Open(unsecured_);
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 1 }); }), CHIP_NO_ERROR);
    auto request = Receive();
    ASSERT_TRUE(request);
    // Kept in a variable so that the same bytes, counter 8000 included, can be sent twice.
    const auto reply = Reply(request->payloadHeader.exchangeId, 8000, request->packet.messageCounter, true);
    SendRaw(reply);
    auto ack = Receive();
    ASSERT_TRUE(ack) << "a standalone ack when the delegate sends nothing";
    EXPECT_EQ(ack->payloadHeader.opcode, kStandaloneAckOpcode);
    EXPECT_EQ(ack->payloadHeader.ackMessageCounter, std::optional<uint32_t>(8000));
    // An acknowledgement that wanted one in return would keep the two sides acknowledging each
    // other without end.
    EXPECT_FALSE(ack->payloadHeader.needsAck);

    SendRaw(reply); // the peer did not hear our ack
    auto again = Receive();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->payloadHeader.ackMessageCounter, std::optional<uint32_t>(8000));
    EXPECT_FALSE(ReceiveRaw(300ms));
    EXPECT_EQ(delegate_.MessageCount(), 1u) << "the copy is not delivered";
    // Counts the second copy alone; the first was an ordinary delivery.
    EXPECT_EQ(OnLoop([&] { return layer_.Stats().duplicates; }), 1u);

    // A reliable message for an exchange nobody has is acknowledged all the same.
    SendRaw(Reply(static_cast<uint16_t>(request->payloadHeader.exchangeId + 77), 8001, std::nullopt, true));
    // The id 77 above the request's, wrapped to 16 bits by the cast, matches no open exchange. The
    // new counter 8001 keeps the message from passing as a duplicate, so this acknowledgement
    // comes from the handling of unknown exchanges.
    auto orphan = Receive();
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->payloadHeader.ackMessageCounter, std::optional<uint32_t>(8001));
    EXPECT_EQ(delegate_.MessageCount(), 1u);
}

TEST_F(MessageLayerTest, SecuredDatagramsDecryptOnlyWithTheSessionKeyAndOnce)
{
    Exchange * exchange = Open(secure_);
    // Sent without asking for an acknowledgement, so no retransmissions mix with the datagrams
    // that follow.
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 5 }, false); }), CHIP_NO_ERROR);
    auto request = Receive(); // decrypted with the key the layer encrypts with
    ASSERT_TRUE(request);
    EXPECT_EQ(request->packet.sessionId, 0x2222) << "our messages carry the peer's session id";
    EXPECT_FALSE(request->packet.sourceNodeId.has_value());

    // Builds a datagram as the peer would, addressed to the layer's own session id 0x1111. Key
    // fill 0x22 is the one the session decrypts with; another fill stands for a sender without the
    // key.
    auto secured = [&](uint8_t keyFill, uint32_t counter) {
        PacketHeader packet;
        packet.sessionId      = 0x1111;
        packet.messageCounter = counter;
        PayloadHeader header;
        header.opcode     = kResponse;
        header.exchangeId = request->payloadHeader.exchangeId;
        header.protocolId = kProtocol;
        std::vector<uint8_t> out;
        const std::vector<uint8_t> payload = { 0x42 };
        EXPECT_EQ(Transport::EncodeSecuredMessage(packet, header, payload.data(), payload.size(), Key(keyFill), 0, out), CHIP_NO_ERROR);
        return out;
    };
    // Of the five datagrams the first two fail to decrypt and count as dropped, the third is
    // delivered, and the last two count as duplicates. The first two also use counter 100, so the
    // third gets through only if a datagram that fails to decrypt leaves the replay state
    // untouched.
    SendRaw(secured(0x33, 100)); // the wrong key
    auto wrong = secured(0x22, 100);
    wrong[wrong.size() - 1] ^= 1; // a broken tag
    SendRaw(wrong);
    SendRaw(secured(0x22, 100));
    SendRaw(secured(0x22, 100)); // replayed
    SendRaw(secured(0x22, 99));  // older than the first counter heard
    ASSERT_TRUE(OnLoop([&] { return 0; }) == 0);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    // The datagrams are handled on the loop at its own pace, so this polls until the four rejected
    // ones are counted. The deadline turns a lost one into a failed expectation instead of a hang.
    // The delivered datagram was sent before the two duplicates.
    while (OnLoop([&] { return layer_.Stats().dropped + layer_.Stats().duplicates; }) < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    const auto stats = OnLoop([&] { return layer_.Stats(); });
    EXPECT_EQ(stats.dropped, 2u);
    EXPECT_EQ(stats.duplicates, 2u);
    EXPECT_EQ(delegate_.MessageCount(), 1u);
}

TEST_F(MessageLayerTest, ReleasingASessionClosesItsExchangesWithoutCallbacks)
{
    Exchange * exchange = Open(unsecured_);
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 1 }); }), CHIP_NO_ERROR);
    // Takes the first transmission off the socket, so that a datagram read later can only be a
    // retransmission.
    ASSERT_TRUE(ReceiveRaw());
    OnLoop([&] {
        // The release closes the exchange as well, so the pointer above must not be used from here
        // on.
        layer_.ReleaseSession(unsecured_);
        return 0;
    });
    EXPECT_FALSE(ReceiveRaw(300ms)) << "no retransmission after the session is gone";
    EXPECT_TRUE(delegate_.Errors().empty());
    // The old reference no longer names a session, and opening an exchange on it gives null.
    EXPECT_EQ(OnLoop([&] { return layer_.NewExchange(unsecured_, &delegate_); }), nullptr);
}

TEST_F(MessageLayerTest, AnIPv4PeerIsReachedAndAnsweredOnTheSameSocket)
{
    // This test brings its own IPv4 peer; the fixture's IPv6 socket takes no part.
    const int v4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(v4, 0);
    sockaddr_in local{};
    local.sin_family      = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(v4, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
    socklen_t length = sizeof(local);
    getsockname(v4, reinterpret_cast<sockaddr *>(&local), &length);

    Exchange * exchange = OnLoop([&] {
        PeerAddress peer;
        Inet::IPAddress::FromString("127.0.0.1", peer.address);
        peer.port = ntohs(local.sin_port);
        return layer_.NewExchange(layer_.CreateUnsecuredSession(peer, ReliableMessageParams{}), &delegate_);
    });
    ASSERT_NE(exchange, nullptr);
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 4 }); }), CHIP_NO_ERROR);

    pollfd p{ v4, POLLIN, 0 };
    ASSERT_GT(poll(&p, 1, 2000), 0);
    std::vector<uint8_t> buffer(1500);
    const ssize_t n = recv(v4, buffer.data(), buffer.size(), 0);
    ASSERT_GT(n, 0);
    DecodedMessage request;
    size_t headerLength = 0;
    ASSERT_EQ(Transport::DecodePacketHeader(buffer.data(), static_cast<size_t>(n), request.packet, headerLength), CHIP_NO_ERROR);
    ASSERT_EQ(Transport::DecodeUnsecuredBody(buffer.data(), static_cast<size_t>(n), headerLength, request), CHIP_NO_ERROR);

    // Acknowledges the request, which stops its retransmission, and asks for no acknowledgement
    // itself.
    const auto reply = Reply(request.payloadHeader.exchangeId, 9000, request.packet.messageCounter, false);
    sockaddr_in to{};
    to.sin_family      = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The same port as for IPv6 peers: the reply arrives only if the layer's one socket takes IPv4
    // traffic too.
    to.sin_port        = htons(layerPort_);
    ASSERT_GT(sendto(v4, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (delegate_.MessageCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(delegate_.MessageCount(), 1u) << "the reply from the IPv4 peer reaches the exchange";
    close(v4);
}

// The daemon's one Matter port: a layer on a socket the controller stack
// bound sends from that port and hears what comes back to it; a socket that
// would leave IPv4 peers out is refused (and closed).
TEST_F(MessageLayerTest, ALayerOnAnAdoptedDualStackSocketUsesItsPort)
{
    // Opens a UDP socket on the wildcard address, with IPv6-only on or off, and returns it with
    // the port the kernel chose. A descriptor passed to InitOnSocket is the layer's to close,
    // whether it is accepted or refused.
    auto bound = [](int v6only) {
        const int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, sizeof(v6only));
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr   = in6addr_any;
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
        socklen_t length = sizeof(local);
        getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
        return std::make_pair(fd, ntohs(local.sin6_port));
    };
    auto [v6only, unused] = bound(1);
    MessageLayer refused;
    // The init-capture is needed because C++17 does not let a lambda capture a structured binding
    // directly.
    EXPECT_EQ(OnLoop([&, fd = v6only] { return refused.InitOnSocket(fd); }), CHIP_ERROR_INVALID_ARGUMENT);
    // Checked before the next socket is opened: the kernel hands out the lowest free descriptor,
    // so a later socket could take this number and make it look open.
    EXPECT_EQ(fcntl(v6only, F_GETFD), -1) << "the refused descriptor is closed";

    auto [fd, port] = bound(0);
    MessageLayer adopted;
    ASSERT_EQ(OnLoop([&, fd = fd] { return adopted.InitOnSocket(fd); }), CHIP_NO_ERROR);
    EXPECT_EQ(OnLoop([&] { return adopted.Port(); }), port);
    Exchange * exchange = OnLoop([&] {
        PeerAddress peer;
        Inet::IPAddress::FromString("::1", peer.address);
        peer.port = peerPort_;
        return adopted.NewExchange(adopted.CreateUnsecuredSession(peer, ReliableMessageParams{}), &delegate_);
    });
    ASSERT_NE(exchange, nullptr);
    ASSERT_EQ(OnLoop([&] { return exchange->Send(kProtocol, kRequest, { 5 }, false); }), CHIP_NO_ERROR);
    sockaddr_in6 from{};
    socklen_t fromLength = sizeof(from);
    std::vector<uint8_t> buffer(1500);
    pollfd p{ peer_, POLLIN, 0 };
    ASSERT_GT(poll(&p, 1, 2000), 0);
    // Records the sender's address, which gives the port to check and the place to send the reply
    // to.
    const ssize_t n = recvfrom(peer_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
    ASSERT_GT(n, 0);
    EXPECT_EQ(ntohs(from.sin6_port), port) << "sent from the adopted socket's port";
    DecodedMessage request;
    size_t headerLength = 0;
    ASSERT_EQ(Transport::DecodePacketHeader(buffer.data(), static_cast<size_t>(n), request.packet, headerLength), CHIP_NO_ERROR);
    ASSERT_EQ(Transport::DecodeUnsecuredBody(buffer.data(), static_cast<size_t>(n), headerLength, request), CHIP_NO_ERROR);
    const auto reply = Reply(request.payloadHeader.exchangeId, 9100, request.packet.messageCounter, false);
    ASSERT_GT(sendto(peer_, reply.data(), reply.size(), 0, reinterpret_cast<sockaddr *>(&from), fromLength), 0);
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    while (delegate_.MessageCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(delegate_.MessageCount(), 1u) << "the reply to that port reaches the exchange";
    // This layer is local to the test, so it is shut down on the loop before it goes out of scope;
    // TearDown handles only the fixture's own.
    OnLoop([&] {
        adopted.Shutdown();
        return 0;
    });
}

} // namespace
