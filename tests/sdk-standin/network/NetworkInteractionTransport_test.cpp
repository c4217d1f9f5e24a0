// The network interaction transport against a device written here as a raw
// UDP peer on the loopback address: operational discovery from an mDNS
// answer, CASE with the responder test double, then a chunked read (each
// chunk acknowledged before the next), a timed invoke (TimedRequest first),
// a subscription with its priming report and a report on an exchange the
// device opens, answered on it; a second session to the device ending what
// ran on the first; CASE walking on past a silent address and past one that
// answers with a garbage Sigma2; a device that refuses CASE; a peer
// released with its pairing; and the commissioning transport's RemoveFabric
// walking on the same way.
#include <network/NetworkCommissioningTransport.h>
#include <network/NetworkInteractionTransport.h>

#include <platform/CHIPDeviceLayer.h>
#include <protocols/interaction_model/MessageCodec.h>
#include <protocols/secure_channel/StatusReport.h>
#include <transport/raw/SecureMessageCodec.h>

#include "support/CaseResponderDouble.h"
#include "support/NetnsTestHelper.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <set>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace chip;
using namespace chip::Testing::CaseDouble;
using namespace std::chrono_literals;
namespace IM = chip::InteractionModel;
using Transport::DecodedMessage;
using Protocols::InteractionModel::Status;

constexpr NodeId kController = 112233;
constexpr NodeId kDevice     = 5;
// The session id used between the test and the transport. It is not the 16-bit id on the wire,
// which the device learns from Sigma1 and keeps in controllerSessionId_.
constexpr uint32_t kSession  = 77;

// Encodes a dotted name as DNS labels, each behind its length, with a zero byte at the end:
// "device.local" becomes 6, "device", 5, "local", 0. Names are passed without a trailing dot,
// which would add an empty label before the terminator.
Bytes DnsName(const std::string & dotted)
{
    Bytes out;
    size_t start = 0;
    while (start <= dotted.size())
    {
        size_t dot = dotted.find('.', start);
        // The last label has no dot after it and ends with the string. start then moves past the
        // size, which ends the loop.
        if (dot == std::string::npos)
            dot = dotted.size();
        out.push_back(static_cast<uint8_t>(dot - start));
        out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
        start = dot + 1;
    }
    out.push_back(0);
    return out;
}

// Appends one resource record with its name written out in full. After the type come class IN with
// mDNS's cache-flush bit (0x80, 0x01), a time to live of 120 seconds and the data length, high
// byte first. The flush bit tells the browser to replace older records of that name and type.
void AppendRecord(Bytes & out, const std::string & name, uint16_t type, const Bytes & data)
{
    const Bytes n = DnsName(name);
    out.insert(out.end(), n.begin(), n.end());
    const Bytes fixed = { static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0x80, 0x01, 0, 0, 0, 120,
                          static_cast<uint8_t>(data.size() >> 8), static_cast<uint8_t>(data.size()) };
    out.insert(out.end(), fixed.begin(), fixed.end());
    out.insert(out.end(), data.begin(), data.end());
}

// Queues what the transport delivers to the controller. Messages are pushed from the transport's
// side and taken by the test thread in arrival order, so a test that reads one after another also
// checks their order.
class Recorder : public Transport::MessageReceiver
{
public:
    void OnMessageReceived(Transport::Message && message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
        changed.notify_all();
    }
    std::optional<Transport::Message> Next(std::chrono::milliseconds timeout = 3000ms)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers a message that came before the wait began as well as spurious
        // wake-ups. An empty result means the timeout passed.
        if (!changed.wait_for(lock, timeout, [&] { return !messages.empty(); }))
            return std::nullopt;
        Transport::Message message = std::move(messages.front());
        messages.pop_front();
        return message;
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Transport::Message> messages;
};

// Places the transport between two ends the test controls: Send and recorder_ act as the
// controller, while the raw socket with Receive and Reply acts as the device. The device side
// keeps the state of one session at a time, in responder_, controllerSessionId_ and lastCounter_,
// and each new CASE replaces the first two.
class NetworkInteractionTransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Both identities come from one issuer with the same fabric and IPK, which is what lets
        // the CASE exchange between them succeed.
        ASSERT_EQ(issuer_.Initialize(storage_), CHIP_NO_ERROR);
        controller_.Issue(issuer_, kController, 1, ipk_);
        device_.Issue(issuer_, kDevice, 1, ipk_);

        peer_ = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(peer_, 0);
        // Dual-stack, so the device answers at ::1 and at 127.0.0.1 alike (nothing is sent beyond loopback).
        const int off = 0;
        ASSERT_EQ(setsockopt(peer_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)), 0);
        sockaddr_in6 local{};
        local.sin6_family = AF_INET6;
        local.sin6_addr   = in6addr_any;
        ASSERT_EQ(bind(peer_, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
        socklen_t length = sizeof(local);
        getsockname(peer_, reinterpret_cast<sockaddr *>(&local), &length);
        peerPort_ = ntohs(local.sin6_port);

        ASSERT_EQ(DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        ASSERT_EQ(OnLoop([&] {
                      // Without jitter the retransmission times repeat from run to run.
                      layer_.SetRandomSource([] { return 0.0; });
                      ReturnErrorOnFailure(layer_.Init(0));
                      // Fills the browser's cache straight from a packet built in memory, so the
                      // device's address is known before the first CASE request.
                      Advertise();
                      Transport::NetworkInteractionTimings timings;
                      timings.resolveTimeout  = System::Clock::Timeout(2000);
                      timings.caseStepTimeout = System::Clock::Timeout(2000);
                      // The transport is built on the fixture's layer and browser, so it has to be
                      // gone before they are; TearDown resets it first.
                      transport_              = std::make_unique<Transport::NetworkInteractionTransport>(
                          layer_, browser_,
                          [this](CompressedFabricId, NodeId, SecureChannel::CaseFabricCredentials & out) {
                              // Gives out the controller's identity whatever fabric and node are
                              // asked for, as there is just one here.
                              out = controller_.credentials;
                              return CHIP_NO_ERROR;
                          },
                          timings);
                      transport_->SetControllerReceiver(&recorder_);
                      return CHIP_NO_ERROR;
                  }),
                  CHIP_NO_ERROR);
        layerPort_ = OnLoop([&] { return layer_.Port(); });
    }

    void TearDown() override
    {
        // The transport goes first, since it works on the layer, and both go on the loop while it
        // still runs.
        OnLoop([&] {
            transport_.reset();
            layer_.Shutdown();
            return 0;
        });
        DeviceLayer::PlatformMgr().StopEventLoopTask();
        DeviceLayer::PlatformMgr().Shutdown();
        if (peer_ >= 0)
            close(peer_);
    }

    // Runs fn on the event loop and blocks the test thread until the result is there, so it must
    // not be called from a callback on the loop. fn has to return a value.
    template <typename Fn>
    auto OnLoop(Fn fn) -> decltype(fn())
    {
        std::promise<decltype(fn())> done;
        EXPECT_EQ(DeviceLayer::SystemLayer().ScheduleLambda([&] { done.set_value(fn()); }), CHIP_NO_ERROR);
        return done.get_future().get();
    }

    // The device's operational instance, at the raw peer; `silentFirst` lists
    // before it an address where nothing answers (::2, routed nowhere).
    void Advertise(bool silentFirst = false, bool alsoIPv4 = false, Dnssd::DnssdBrowser * browser = nullptr)
    {
        const std::string instance = Dnssd::OperationalInstanceName(controller_.credentials.compressedFabricId, kDevice) +
            "._matter._tcp.local";
        // A DNS header with the response and authoritative bits set (0x84) and the number of
        // answers in bytes 6 and 7. There are at least two, the SRV and the ::1 address record,
        // plus one for each optional address; the count has to match the records appended below.
        Bytes packet = { 0, 0, 0x84, 0, 0, 0, 0, static_cast<uint8_t>(2 + (silentFirst ? 1 : 0) + (alsoIPv4 ? 1 : 0)), 0, 0, 0, 0 };
        // SRV data: priority and weight of 0, then the port, high byte first, then the target
        // host.
        Bytes srv    = { 0, 0, 0, 0, static_cast<uint8_t>(peerPort_ >> 8), static_cast<uint8_t>(peerPort_) };
        const Bytes host = DnsName("device.local");
        srv.insert(srv.end(), host.begin(), host.end());
        // Type 33 is SRV, 28 is AAAA and 1 is A. The address records share the target's name,
        // which ties them to this instance.
        AppendRecord(packet, instance, 33, srv);
        if (silentFirst)
            AppendRecord(packet, "device.local", 28, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 });
        Bytes loopback(16, 0);
        loopback[15] = 1;
        AppendRecord(packet, "device.local", 28, loopback);
        if (alsoIPv4)
            AppendRecord(packet, "device.local", 1, { 127, 0, 0, 1 });
        Inet::IPPacketInfo info;
        (browser != nullptr ? *browser : browser_)
            .OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    }

    // Hands a message to the transport as the controller would. The return value is the immediate
    // verdict, such as CHIP_ERROR_NOT_CONNECTED for a session that is not held; what the device
    // answers arrives later in recorder_. The exchange id is the controller's own and need not be
    // the one seen on the wire.
    CHIP_ERROR Send(Transport::Payload && payload, uint32_t exchangeId, bool openedByController = true, uint32_t session = kSession)
    {
        Transport::Message message;
        message.compressedFabricId = controller_.credentials.compressedFabricId;
        message.deviceNodeId       = kDevice;
        message.controllerNodeId   = kController;
        message.sessionId          = session;
        message.exchangeId         = exchangeId;
        message.openedByController = openedByController;
        message.payload            = std::move(payload);
        return OnLoop([&] { return transport_->SendToDevice(std::move(message)); });
    }

    // The controller's next message for the device, skipping standalone
    // acknowledgements and retransmitted copies.
    std::optional<DecodedMessage> Receive(std::chrono::milliseconds timeout = 3000ms)
    {
        while (true)
        {
            // The wait starts afresh after each skipped datagram, so the whole call can take
            // longer than the timeout.
            pollfd p{ peer_, POLLIN, 0 };
            if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0)
                return std::nullopt;
            Bytes buffer(1500);
            sockaddr_in6 from{};
            socklen_t fromLength = sizeof(from);
            const ssize_t n = recvfrom(peer_, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
            // The dual-stack socket shows an IPv4 sender as a mapped address. Remembering which
            // kind came last lets SendDatagram answer over the same family.
            if (n > 0)
                lastFromV4_ = IN6_IS_ADDR_V4MAPPED(&from.sin6_addr);
            if (n <= 0)
                return std::nullopt;
            buffer.resize(static_cast<size_t>(n));
            DecodedMessage message;
            size_t headerLength = 0;
            EXPECT_EQ(Transport::DecodePacketHeader(buffer.data(), buffer.size(), message.packet, headerLength), CHIP_NO_ERROR);
            // Secured traffic from the controller uses the initiator's key, with the controller's
            // node id as the sender.
            CHIP_ERROR err = message.packet.IsUnsecured()
                ? Transport::DecodeUnsecuredBody(buffer.data(), buffer.size(), headerLength, message)
                : Transport::DecodeSecuredBody(buffer.data(), buffer.size(), headerLength, I2R(), kController, message);
            // Late copies on a session that was replaced do not decrypt with the current keys.
            if (err != CHIP_NO_ERROR)
                continue;
            // Keyed by kind as well as counter, because unsecured and secured messages count
            // separately and may reach the same number.
            if (!seen_.insert({ message.packet.IsUnsecured(), message.packet.messageCounter }).second)
                continue;
            if (message.payloadHeader.protocolId == Messaging::kSecureChannelProtocolId &&
                message.payloadHeader.opcode == Messaging::kStandaloneAckOpcode)
                continue;
            // Set only for a message that is returned, so Reply acknowledges the one the test has
            // just read.
            lastCounter_ = message.packet.messageCounter;
            return message;
        }
    }

    void SendDatagram(const Bytes & bytes)
    {
        sockaddr_in6 to{};
        to.sin6_family = AF_INET6;
        to.sin6_addr   = in6addr_loopback;
        if (lastFromV4_)
            inet_pton(AF_INET6, "::ffff:127.0.0.1", &to.sin6_addr); // answer from where the controller wrote to
        to.sin6_port   = htons(layerPort_);
        ASSERT_GT(sendto(peer_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)), 0);
    }

    // A reply on the controller's exchange (or, with `deviceOpened`, a message on one the device opens).
    void Reply(uint16_t protocol, uint8_t opcode, const Bytes & payload, uint16_t exchangeId, bool deviceOpened = false,
               bool reliable = false)
    {
        // The wire form follows the session state: while controllerSessionId_ is 0 the message
        // goes out unsecured to the controller's ephemeral node id, afterwards encrypted with the
        // responder's key under the session id the controller chose. Calling this before that
        // state is updated sends the wrong form.
        Transport::PacketHeader packet;
        // Increased before use, so the first message carries 5001 and no two built here share a
        // counter that would make the second a duplicate.
        packet.messageCounter = ++counter_;
        Transport::PayloadHeader header;
        header.opcode            = opcode;
        header.protocolId        = protocol;
        header.exchangeId        = exchangeId;
        // The initiator flag tells the controller whose exchange id this is: a set flag opens an
        // exchange of the device's, a clear one answers on the controller's.
        header.initiator         = deviceOpened;
        header.needsAck          = reliable;
        // Acknowledges the last message read, also on an exchange the device opens. It is empty
        // until Receive has returned something.
        header.ackMessageCounter = lastCounter_;
        Bytes out;
        if (controllerSessionId_ == 0)
        {
            packet.destinationNodeId = ephemeralNode_;
            ASSERT_EQ(Transport::EncodeUnsecuredMessage(packet, header, payload.data(), payload.size(), out), CHIP_NO_ERROR);
        }
        else
        {
            packet.sessionId = controllerSessionId_;
            ASSERT_EQ(Transport::EncodeSecuredMessage(packet, header, payload.data(), payload.size(), R2I(), kDevice, out),
                      CHIP_NO_ERROR);
        }
        SendDatagram(out);
    }

    Transport::SessionKey I2R() const { return Key(0); }
    Transport::SessionKey R2I() const { return Key(16); }
    // The responder double holds 48 bytes of key material. Bytes 0 to 15 protect what the
    // controller sends and bytes 16 to 31 what the device sends; the rest is not used here.
    Transport::SessionKey Key(size_t offset) const
    {
        Transport::SessionKey key{};
        if (responder_ && responder_->sessionKeys.size() == 48)
            std::copy_n(responder_->sessionKeys.begin() + static_cast<long>(offset), 16, key.begin());
        return key;
    }

    // CASE through the transport, the device answering as `responder`.
    void EstablishCase(uint32_t exchangeId = 1, uint32_t session = kSession, std::chrono::milliseconds firstWait = 3000ms)
    {
        // Cleared before the request goes out, since the handshake messages are unsecured even if
        // an earlier session exists.
        controllerSessionId_ = 0;
        // Sent on session 0 because the session does not exist yet; the id it is to get travels
        // inside the payload.
        ASSERT_EQ(Send(Transport::CaseSigma1{ kController, 1, session }, exchangeId, true, 0), CHIP_NO_ERROR);
        EstablishCaseAfterSigma1Sent(exchangeId, firstWait);
    }

    // The device's side of CASE from the controller's (next) Sigma1 on, then the transport's word of it.
    void EstablishCaseAfterSigma1Sent(uint32_t exchangeId, std::chrono::milliseconds firstWait = 3000ms)
    {
        AnswerCase(firstWait);
        // The next recorded message has to be the CASE result, so nothing else may be waiting in
        // the recorder when this is called.
        auto result = recorder_.Next();
        ASSERT_TRUE(result);
        auto * sigma = std::get_if<Transport::CaseSigmaResult>(&result->payload);
        ASSERT_NE(sigma, nullptr);
        EXPECT_EQ(sigma->status, Transport::CaseStatus::kSuccess);
        EXPECT_EQ(result->exchangeId, exchangeId);
    }

    // The device's side of CASE from the controller's (next) Sigma1 on.
    void AnswerCase(std::chrono::milliseconds firstWait = 3000ms)
    {
        controllerSessionId_ = 0;
        // The first wait is a parameter because the controller may spend a long time on another
        // address before this Sigma1 is sent.
        auto sigma1 = Receive(firstWait);
        // What the controller told an address it gave up on comes first.
        while (sigma1 && sigma1->payloadHeader.opcode == SecureChannel::kStatusReportOpcode)
            sigma1 = Receive(firstWait);
        ASSERT_TRUE(sigma1);
        ASSERT_EQ(sigma1->payloadHeader.opcode, SecureChannel::kSigma1Opcode);
        // The unsecured replies must be addressed to the ephemeral node id the controller put in
        // its Sigma1.
        ephemeralNode_ = sigma1->packet.sourceNodeId.value_or(0);
        uint16_t sessionId = 0;
        // Tag 2 of Sigma1 is the session id the controller chose, which the device must put on the
        // secured messages it sends.
        ForEachMember(sigma1->payload, [&](uint32_t tag, const Bytes &, uint16_t number) {
            if (tag == 2)
                sessionId = number;
        });
        // Every handshake gets a new responder. Its keys replace the previous ones, so from then
        // on Receive no longer opens traffic of an older session.
        responder_ = std::make_unique<ResponderDouble>(device_);
        // An empty result means the double did not accept the Sigma1.
        const Bytes sigma2 = responder_->HandleSigma1(sigma1->payload);
        ASSERT_FALSE(sigma2.empty());
        Reply(Messaging::kSecureChannelProtocolId, SecureChannel::kSigma2Opcode, sigma2, sigma1->payloadHeader.exchangeId);
        auto sigma3 = Receive();
        ASSERT_TRUE(sigma3);
        ASSERT_EQ(sigma3->payloadHeader.opcode, SecureChannel::kSigma3Opcode);
        ASSERT_TRUE(responder_->HandleSigma3(sigma3->payload, controller_));
        SecureChannel::StatusReport ok;
        Reply(Messaging::kSecureChannelProtocolId, SecureChannel::kStatusReportOpcode, ok.Encode(), sigma3->payloadHeader.exchangeId);
        // Set last, because the closing status report still belongs to the unsecured handshake;
        // setting it earlier would make Reply encrypt that report.
        controllerSessionId_ = sessionId;
    }

    // The next interaction-model message the controller sends, with its opcode checked.
    Bytes ExpectIm(uint8_t opcode, uint16_t & exchangeId)
    {
        // On a timeout the test is marked failed, the result is empty and exchangeId keeps its old
        // value. A wrong opcode is recorded too, but the payload is still returned.
        auto message = Receive();
        EXPECT_TRUE(message);
        if (!message)
            return {};
        EXPECT_EQ(message->payloadHeader.protocolId, Messaging::kInteractionModelProtocolId);
        EXPECT_EQ(message->payloadHeader.opcode, opcode);
        exchangeId = message->payloadHeader.exchangeId;
        return message->payload;
    }

    Bytes Encoded(const Transport::ReportDataMessage & report)
    {
        Bytes out;
        EXPECT_EQ(IM::EncodeReportData(report, out), CHIP_NO_ERROR);
        return out;
    }

    MemoryStorage storage_;
    Controller::ExampleOperationalCredentialsIssuer issuer_;
    IpkKey ipk_{ 'n', 'e', 't', 'w', 'o', 'r', 'k', '-', 'i', 'p', 'k', '-', 't', 'e', 's', 't' };
    Identity controller_, device_;
    std::unique_ptr<ResponderDouble> responder_;
    Messaging::MessageLayer layer_;
    Dnssd::DnssdBrowser browser_;
    std::unique_ptr<Transport::NetworkInteractionTransport> transport_;
    Recorder recorder_;
    int peer_          = -1;
    bool lastFromV4_   = false;
    uint16_t peerPort_ = 0, layerPort_ = 0;
    uint32_t counter_  = 5000;
    // The counter Reply acknowledges; empty at first, so that a message sent before anything was
    // read carries no acknowledgement.
    std::optional<uint32_t> lastCounter_;
    NodeId ephemeralNode_         = 0;
    uint16_t controllerSessionId_ = 0;
    std::set<std::pair<bool, uint32_t>> seen_;
};

// A report for attribute 0 of cluster 6 on endpoint 1. The data is a single TLV byte, as a
// boolean's value is part of its type: 0x09 is true and 0x08 is false.
Transport::AttributeReportIB OnOffReport(bool on, DataVersion version)
{
    Transport::AttributeReportIB report;
    report.path = app::ConcreteDataAttributePath(1, 6, 0, version);
    report.data = { static_cast<uint8_t>(on ? 0x09 : 0x08) };
    return report;
}

TEST_F(NetworkInteractionTransportTest, ChunkedReadAndTimedInvokeOverCase)
{
    EstablishCase();

    Transport::ReadRequestMessage read;
    // A default path names no endpoint, cluster or attribute, which makes it a wildcard.
    read.attributePaths.push_back(app::AttributePathParams());
    ASSERT_EQ(Send(read, 2), CHIP_NO_ERROR);
    uint16_t exchange = 0;
    Transport::ReadRequestMessage readOnWire;
    ASSERT_EQ(IM::DecodeReadRequest(ExpectIm(IM::kReadRequestOpcode, exchange), readOnWire), CHIP_NO_ERROR);
    EXPECT_EQ(readOnWire.attributePaths, read.attributePaths);

    Transport::ReportDataMessage chunk;
    chunk.attributeReports    = { OnOffReport(true, 3) };
    // With more chunks announced, the transport has to send a status before the device goes on,
    // which the next expectation waits for.
    chunk.moreChunkedMessages = true;
    Reply(Messaging::kInteractionModelProtocolId, IM::kReportDataOpcode, Encoded(chunk), exchange);
    uint16_t statusExchange = 0;
    EXPECT_EQ(ExpectIm(IM::kStatusResponseOpcode, statusExchange), Bytes({ 0x15, 0x24, 0x00, 0x00, 0x24, 0xFF, 0x0B, 0x18 }))
        << "the next chunk is asked for with a success status";
    EXPECT_EQ(statusExchange, exchange);
    Transport::ReportDataMessage last;
    last.attributeReports = { OnOffReport(false, 4) };
    // The last chunk wants no status back. One sent anyway would show up below, where the next
    // message has to be the TimedRequest.
    last.suppressResponse = true;
    Reply(Messaging::kInteractionModelProtocolId, IM::kReportDataOpcode, Encoded(last), exchange);

    // Each chunk is passed on as its own message under the controller's exchange 2; the data
    // versions 3 and 4 show that they come in order.
    for (bool more : { true, false })
    {
        auto message = recorder_.Next();
        ASSERT_TRUE(message);
        EXPECT_EQ(message->exchangeId, 2u);
        EXPECT_TRUE(message->openedByController);
        auto * report = std::get_if<Transport::ReportDataMessage>(&message->payload);
        ASSERT_NE(report, nullptr);
        EXPECT_EQ(report->moreChunkedMessages, more);
        ASSERT_EQ(report->attributeReports.size(), 1u);
        EXPECT_EQ(report->attributeReports[0].path.mDataVersion, DataVersion(more ? 3 : 4));
    }

    // A timed invoke: the TimedRequest, its status, then the invoke itself.
    Transport::InvokeRequestMessage invoke;
    // The timeout alone makes the invoke a timed one. The test sends a single message, and the
    // transport puts the TimedRequest in front of it and holds the invoke back until the device
    // answers with success.
    invoke.timedRequestTimeoutMs.SetValue(500);
    invoke.invokeRequests.push_back({ app::ConcreteCommandPath{ 1, 6, 2 }, { 0x15, 0x18 } });
    ASSERT_EQ(Send(invoke, 3), CHIP_NO_ERROR);
    uint16_t timeoutMs = 0;
    ASSERT_EQ(IM::DecodeTimedRequest(ExpectIm(IM::kTimedRequestOpcode, exchange), timeoutMs), CHIP_NO_ERROR);
    EXPECT_EQ(timeoutMs, 500u);
    Bytes status;
    ASSERT_EQ(IM::EncodeStatusResponse(Status::Success, status), CHIP_NO_ERROR);
    Reply(Messaging::kInteractionModelProtocolId, IM::kStatusResponseOpcode, status, exchange);
    Transport::InvokeRequestMessage invokeOnWire;
    ASSERT_EQ(IM::DecodeInvokeRequestMessage(ExpectIm(IM::kInvokeRequestOpcode, exchange), invokeOnWire), CHIP_NO_ERROR);
    // Here the value says that the invoke is marked as timed on the wire; its length was checked
    // in the TimedRequest.
    EXPECT_TRUE(invokeOnWire.timedRequestTimeoutMs.HasValue());
    Transport::InvokeResponseMessage response;
    response.invokeResponses.push_back({ app::ConcreteCommandPath{ 1, 6, 2 }, false, {}, app::StatusIB(Status::Success) });
    Bytes responseBytes;
    ASSERT_EQ(IM::EncodeInvokeResponseMessage(response, responseBytes), CHIP_NO_ERROR);
    Reply(Messaging::kInteractionModelProtocolId, IM::kInvokeResponseOpcode, responseBytes, exchange);
    auto invoked = recorder_.Next();
    ASSERT_TRUE(invoked);
    auto * answer = std::get_if<Transport::InvokeResponseMessage>(&invoked->payload);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->invokeResponses.size(), 1u);
    EXPECT_EQ(answer->invokeResponses[0].path, (app::ConcreteCommandPath{ 1, 6, 2 }));

    // A message on a session the transport does not hold is refused at once.
    EXPECT_EQ(Send(read, 4, true, kSession + 1), CHIP_ERROR_NOT_CONNECTED);
}

TEST_F(NetworkInteractionTransportTest, ASubscriptionPrimesThenReportsOnExchangesTheDeviceOpens)
{
    EstablishCase();
    Transport::SubscribeRequestMessage subscribe;
    subscribe.attributePaths.push_back(app::AttributePathParams());
    subscribe.maxIntervalCeilingSeconds = 10;
    ASSERT_EQ(Send(subscribe, 2), CHIP_NO_ERROR);
    uint16_t exchange = 0;
    ExpectIm(IM::kSubscribeRequestOpcode, exchange);
    Transport::ReportDataMessage priming;
    priming.subscriptionId.SetValue(0xABCD);
    priming.attributeReports = { OnOffReport(false, 1) };
    Reply(Messaging::kInteractionModelProtocolId, IM::kReportDataOpcode, Encoded(priming), exchange);
    uint16_t statusExchange = 0;
    ExpectIm(IM::kStatusResponseOpcode, statusExchange);
    EXPECT_EQ(statusExchange, exchange) << "the priming report is acknowledged before the SubscribeResponse";
    Bytes subscribed;
    // The subscription id is the one the priming report carried, and 10 seconds is the interval
    // the controller asked for as its ceiling.
    ASSERT_EQ(IM::EncodeSubscribeResponse({ 0xABCD, 10 }, subscribed), CHIP_NO_ERROR);
    Reply(Messaging::kInteractionModelProtocolId, IM::kSubscribeResponseOpcode, subscribed, exchange);

    // The priming report has to reach the controller before the SubscribeResponse, in the order
    // the device sent them.
    auto first = recorder_.Next();
    ASSERT_TRUE(first);
    EXPECT_TRUE(std::holds_alternative<Transport::ReportDataMessage>(first->payload));
    auto second = recorder_.Next();
    ASSERT_TRUE(second);
    auto * response = std::get_if<Transport::SubscribeResponseMessage>(&second->payload);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->subscriptionId, 0xABCDu);
    EXPECT_EQ(response->maxIntervalSeconds, 10u);

    // The device's own change, on an exchange it opens.
    Transport::ReportDataMessage change;
    change.subscriptionId.SetValue(0xABCD);
    change.attributeReports = { OnOffReport(true, 2) };
    // 0x7001 is an exchange id of the device's choosing. The message also asks for an
    // acknowledgement, which Receive skips if it comes standalone.
    Reply(Messaging::kInteractionModelProtocolId, IM::kReportDataOpcode, Encoded(change), 0x7001, true, true);
    auto report = recorder_.Next();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->openedByController);
    EXPECT_EQ(report->sessionId, kSession);
    auto * data = std::get_if<Transport::ReportDataMessage>(&report->payload);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->attributeReports.at(0).data, Bytes{ 0x09 });

    // The answer uses the id the transport reported for the exchange, with openedByController
    // false so that it is not taken for one of the controller's. The transport has to lead it back
    // to 0x7001.
    ASSERT_EQ(Send(Transport::StatusResponseMessage{}, report->exchangeId, false), CHIP_NO_ERROR);
    uint16_t answered = 0;
    ExpectIm(IM::kStatusResponseOpcode, answered);
    EXPECT_EQ(answered, 0x7001) << "the answer goes back on the device's exchange";
}

TEST_F(NetworkInteractionTransportTest, ANewSessionToTheSamePeerEndsWhatRanOnTheOldOne)
{
    EstablishCase();
    // A read left unanswered, and a report on an exchange the device opened, left unanswered too.
    ASSERT_EQ(Send(Transport::ReadRequestMessage{}, 2), CHIP_NO_ERROR);
    uint16_t exchange = 0;
    // Takes the request off the socket without answering, which leaves exchange 2 open for the new
    // session to end.
    ExpectIm(IM::kReadRequestOpcode, exchange);
    Transport::ReportDataMessage change;
    change.subscriptionId.SetValue(1);
    change.attributeReports = { OnOffReport(true, 2) };
    Reply(Messaging::kInteractionModelProtocolId, IM::kReportDataOpcode, Encoded(change), 0x7002, true, true);
    auto report = recorder_.Next();
    ASSERT_TRUE(report);
    EXPECT_FALSE(report->openedByController);

    // A second CASE with the same device under session 78. EstablishCase takes the next recorded
    // message as its result, so the transport must report the new session before the error for the
    // abandoned read that follows.
    EstablishCase(3, kSession + 1);
    auto aborted = recorder_.Next();
    ASSERT_TRUE(aborted);
    EXPECT_EQ(aborted->exchangeId, 2u);
    auto * failure = std::get_if<Transport::ExchangeErrorMessage>(&aborted->payload);
    ASSERT_NE(failure, nullptr) << Transport::PayloadKindName(aborted->payload);
    EXPECT_EQ(failure->error, CHIP_ERROR_CONNECTION_ABORTED);
    EXPECT_EQ(Send(Transport::StatusResponseMessage{}, report->exchangeId, false), CHIP_ERROR_NOT_CONNECTED)
        << "the device's exchange went with its session";
    // The old session id is refused even though the device is connected again; the next line shows
    // that the new id works.
    EXPECT_EQ(Send(Transport::ReadRequestMessage{}, 4), CHIP_ERROR_NOT_CONNECTED);
    EXPECT_EQ(Send(Transport::ReadRequestMessage{}, 5, true, kSession + 1), CHIP_NO_ERROR);
    ExpectIm(IM::kReadRequestOpcode, exchange);
}

TEST_F(NetworkInteractionTransportTest, AnAddressWhereNothingAnswersLeavesTheNextOneToTry)
{
    // Over a second after the first announcement, so that this one's flush bit puts the silent address first.
    std::this_thread::sleep_for(1100ms);
    // The browser belongs to the loop, so the new announcement is delivered there.
    OnLoop([&] {
        Advertise(/* silentFirst */ true);
        return 0;
    });
    // The long first wait covers the time the controller spends on ::2 before it gives up. Nothing
    // of that attempt reaches the device's socket, so the first Sigma1 seen is the one sent to
    // ::1.
    EstablishCase(1, kSession, 60000ms);
}

TEST_F(NetworkInteractionTransportTest, AGarbageSigma2AtOneAddressLeavesTheNextOneToTry)
{
    std::this_thread::sleep_for(1100ms); // past the first announcement's flush window
    OnLoop([&] {
        Advertise(false, /* alsoIPv4 */ true);
        return 0;
    });
    // Sent directly instead of through EstablishCase, because the first Sigma1 gets a bad answer
    // and just the second is played through.
    ASSERT_EQ(Send(Transport::CaseSigma1{ kController, 1, kSession }, 1, true, 0), CHIP_NO_ERROR);
    auto sigma1 = Receive();
    ASSERT_TRUE(sigma1);
    EXPECT_FALSE(lastFromV4_) << "the routable IPv6 address goes first";
    ephemeralNode_ = sigma1->packet.sourceNodeId.value_or(0);
    // A TLV structure with nothing but a two-byte string at tag 1, which is too little for a
    // Sigma2. The controller thus fails on the content of an answer and not on a missing one.
    Reply(Messaging::kSecureChannelProtocolId, SecureChannel::kSigma2Opcode, { 0x15, 0x30, 0x01, 0x02, 0xde, 0xad, 0x18 },
          sigma1->payloadHeader.exchangeId);
    // The walk moves on to 127.0.0.1, where the device completes CASE.
    EstablishCaseAfterSigma1Sent(1);
    // The last datagram read came over IPv4, so the handshake was completed at the second address.
    EXPECT_TRUE(lastFromV4_);
}

TEST_F(NetworkInteractionTransportTest, AReleasedPeerLosesItsSessionsAndItsAddress)
{
    EstablishCase();
    OnLoop([&] {
        transport_->ReleasePeer(controller_.credentials.compressedFabricId, kDevice);
        return 0;
    });
    // The session is gone at once, without a message from the device.
    EXPECT_EQ(Send(Transport::ReadRequestMessage{}, 2), CHIP_ERROR_NOT_CONNECTED);
    // The browser has forgotten the address too, so a later CASE would have to discover the device
    // again.
    EXPECT_FALSE(OnLoop([&] { return browser_.Operational(controller_.credentials.compressedFabricId, kDevice).has_value(); }));
}

TEST_F(NetworkInteractionTransportTest, ADeviceWithoutTheFabricRefusesCase)
{
    ASSERT_EQ(Send(Transport::CaseSigma1{ kController, 1, kSession }, 1, true, 0), CHIP_NO_ERROR);
    auto sigma1 = Receive();
    ASSERT_TRUE(sigma1);
    ephemeralNode_ = sigma1->packet.sourceNodeId.value_or(0);
    SecureChannel::StatusReport refusal;
    refusal.generalCode  = SecureChannel::GeneralStatusCode::kFailure;
    // The answer of a device that does not know the fabric. It takes the place of Sigma2 and goes
    // out unsecured, as no session has been set up.
    refusal.protocolCode = static_cast<uint16_t>(SecureChannel::ProtocolStatusCode::kNoSharedTrustRoots);
    Reply(Messaging::kSecureChannelProtocolId, SecureChannel::kStatusReportOpcode, refusal.Encode(), sigma1->payloadHeader.exchangeId);
    auto result = recorder_.Next();
    ASSERT_TRUE(result);
    auto * sigma = std::get_if<Transport::CaseSigmaResult>(&result->payload);
    ASSERT_NE(sigma, nullptr);
    // The device's own reason reaches the controller, not a general failure.
    EXPECT_EQ(sigma->status, Transport::CaseStatus::kNoSharedTrustRoots);
    EXPECT_EQ(Send(Transport::ReadRequestMessage{}, 2), CHIP_ERROR_NOT_CONNECTED);
}

} // namespace

// The commissioning transport listens for mDNS and asks on every interface it
// finds: it runs in a namespace of its own, whose only link is loopback.
class AdministrativeCaseTest : public NetworkInteractionTransportTest
{
protected:
    void SetUp() override
    {
        // Entered before the base SetUp, because on Linux a socket belongs to the namespace of the
        // thread that creates it, and the loop thread inherits its creator's. If the namespace
        // cannot be entered, the test is skipped and the base SetUp does not run.
        TAVRU_ENTER_NETNS_OR_SKIP(ns_, entry_);
        NetworkInteractionTransportTest::SetUp();
    }
    void TearDown() override
    {
        // After a skip there is no running loop, and the base TearDown would block on it. The
        // namespace is left only after the sockets and the loop are gone.
        if (entry_ && entry_->ok())
            NetworkInteractionTransportTest::TearDown();
        entry_.reset();
    }

    tavru::test::TestNamespace ns_{ "admcase" };
    std::unique_ptr<tavru::test::ScopedNetnsEntry> entry_;
};

// The commissioning transport's administrative requests reach the node over
// the same address walk: whatever fails at the first address, RemoveFabric
// goes over the CASE session the next one gives.
TEST_F(AdministrativeCaseTest, AnAdministrativeRequestWalksOnToTheAddressThatAnswers)
{
    struct Row
    {
        const char * name;
        bool silentFirst; // ::2 first, where nothing answers; otherwise ::1 answers garbage and 127.0.0.1 follows
    };
    for (const Row & row : { Row{ "a silent first address", true }, Row{ "a garbage Sigma2 at the first address", false } })
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<Transport::NetworkCommissioningTransport> admin;
        // The transport is made, set up and fed its announcement on the loop, in one step. It has
        // its own layer and browser, so the fixture's transport_ plays no part in this test.
        ASSERT_EQ(OnLoop([&] {
                      admin = std::make_unique<Transport::NetworkCommissioningTransport>();
                      Transport::NetworkTransportTimings timings;
                      timings.resolveTimeout  = System::Clock::Timeout(2000);
                      timings.caseStepTimeout = System::Clock::Timeout(2000);
                      timings.stageTimeout    = System::Clock::Timeout(3000);
                      ReturnErrorOnFailure(admin->Init(0, timings));
                      admin->SetCredentialsSource([this](CompressedFabricId, SecureChannel::CaseFabricCredentials & out) {
                          out = controller_.credentials;
                          return CHIP_NO_ERROR;
                      });
                      Advertise(row.silentFirst, !row.silentFirst, &admin->Browser());
                      return CHIP_NO_ERROR;
                  }),
                  CHIP_NO_ERROR);
        // Points the device's replies at this transport's layer instead of the fixture's.
        layerPort_  = OnLoop([&] { return admin->Messages().Port(); });
        lastFromV4_ = false;
        // Each row has a new layer with counters of its own; one that matched an earlier row's
        // would be skipped as a retransmitted copy.
        seen_.clear();

        // Fulfilled by the callback when RemoveFabric ends. The callback holds a reference, so the
        // promise must outlive the request.
        std::promise<CHIP_ERROR> removed;
        OnLoop([&] {
            admin->RemoveFabric(controller_.credentials.compressedFabricId, kDevice,
                                [&removed](CHIP_ERROR error) { removed.set_value(error); });
            return 0;
        });
        if (!row.silentFirst)
        {
            auto sigma1 = Receive();
            ASSERT_TRUE(sigma1);
            EXPECT_FALSE(lastFromV4_) << "the routable IPv6 address goes first";
            // The row before left a session id behind. Without clearing it, Reply would encrypt
            // the garbage Sigma2 for a session this transport does not have.
            controllerSessionId_ = 0;
            ephemeralNode_       = sigma1->packet.sourceNodeId.value_or(0);
            Reply(Messaging::kSecureChannelProtocolId, SecureChannel::kSigma2Opcode, { 0x15, 0x30, 0x01, 0x02, 0xde, 0xad, 0x18 },
                  sigma1->payloadHeader.exchangeId);
        }
        // The wait allows for giving up on the silent address. Status reports the controller sends
        // about a failed attempt are passed over until the next Sigma1.
        AnswerCase(60000ms);
        EXPECT_EQ(lastFromV4_, !row.silentFirst) << "CASE established at the address after the one that failed";

        // Our fabric's index on the device, then its removal, over that session.
        uint16_t exchange = 0;
        Transport::ReadRequestMessage read;
        ASSERT_EQ(IM::DecodeReadRequest(ExpectIm(IM::kReadRequestOpcode, exchange), read), CHIP_NO_ERROR);
        Transport::ReportDataMessage index;
        Transport::AttributeReportIB fabricIndex;
        fabricIndex.path          = app::ConcreteDataAttributePath(0, 0x003E, 0x05, 1);
        // A one-byte unsigned TLV integer with the value 3, which has to come back in the invoke's
        // fields below.
        fabricIndex.data          = { 0x04, 0x03 }; // CurrentFabricIndex 3
        index.attributeReports    = { fabricIndex };
        index.suppressResponse    = true;
        Reply(Messaging::kInteractionModelProtocolId, IM::kReportDataOpcode, Encoded(index), exchange);
        Transport::InvokeRequestMessage invoke;
        ASSERT_EQ(IM::DecodeInvokeRequestMessage(ExpectIm(IM::kInvokeRequestOpcode, exchange), invoke), CHIP_NO_ERROR);
        ASSERT_EQ(invoke.invokeRequests.size(), 1u);
        EXPECT_EQ(invoke.invokeRequests[0].path, (app::ConcreteCommandPath{ 0, 0x003E, 0x0A }));
        // A structure with the integer 3 at tag 0, so the index was taken from the report just
        // sent.
        EXPECT_EQ(invoke.invokeRequests[0].fields, Bytes({ 0x15, 0x24, 0x00, 0x03, 0x18 })) << "RemoveFabric of index 3";
        Transport::InvokeResponseMessage response;
        // The answer to command 0x0A is a command of its own, 0x08, carrying data instead of a
        // bare status; the 0 at tag 0 is its success code.
        response.invokeResponses.push_back({ app::ConcreteCommandPath{ 0, 0x003E, 0x08 }, true, { 0x15, 0x24, 0x00, 0x00, 0x18 }, {} });
        Bytes responseBytes;
        ASSERT_EQ(IM::EncodeInvokeResponseMessage(response, responseBytes), CHIP_NO_ERROR);
        Reply(Messaging::kInteractionModelProtocolId, IM::kInvokeResponseOpcode, responseBytes, exchange);

        auto verdict = removed.get_future();
        // Waiting with a limit first makes a lost callback a failure; get alone would block for
        // ever.
        ASSERT_EQ(verdict.wait_for(10s), std::future_status::ready);
        EXPECT_EQ(verdict.get(), CHIP_NO_ERROR);
        // Destroyed on the loop, where it was made, before the next row builds another and before
        // TearDown stops the loop.
        OnLoop([&] {
            admin.reset();
            return 0;
        });
    }
}
