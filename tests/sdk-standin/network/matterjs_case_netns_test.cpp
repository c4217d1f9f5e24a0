// The interaction model and CASE against a matter.js on/off light in its own
// network namespace: over PASE, reads of its basic information, then the
// commissioning stages (commissioning information, ArmFailSafe, regulatory
// configuration, attestation, CSR, AddTrustedRootCertificate and AddNOC with
// the controller's issuer); then operational discovery over "_matter._tcp", CASE from the
// fabric's credentials and, over the network interaction transport,
// CommissioningComplete, an on/off toggle read back, a timed invoke, a
// wildcard read that arrives chunked and whole, a wildcard subscription that
// reports the change, the fabric label written and found in the device's
// fabrics list, a second CASE replacing the first, and RemoveFabric, after
// which CASE no longer succeeds. Skipped where
// namespaces cannot be made or the matter.js device is not installed.
#include "support/CaseResponderDouble.h"
#include "support/MatterJsLightFixture.h"
#include "support/NetnsTestHelper.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/support/SetupDiscriminator.h>
#include <platform/CHIPDeviceLayer.h>
#include <protocols/interaction_model/MessageCodec.h>
#include <protocols/secure_channel/PaseInitiator.h>
#include <network/CommissioningStages.h>
#include <network/NetworkCommissioningTransport.h>
#include <network/NetworkInteractionTransport.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace std::chrono_literals;
using namespace chip;
using namespace chip::Testing::CaseDouble;
namespace IM = chip::InteractionModel;
using Protocols::InteractionModel::Status;
using tavru::test::MatterJsLight;
using tavru::test::ScopedNetnsEntry;
using tavru::test::TestNamespace;

// The same id goes into the controller's own certificate, into AddNOC as the administrator and
// into every operational message. They have to agree, or the light would not take the controller
// for its administrator after CASE.
constexpr NodeId kController      = 112233;
// Given to the light in its certificate and, as 42 in decimal, looked for again in its fabrics
// list.
constexpr NodeId kLight           = 0x2A;
// The session id the controller proposes for its first CASE; the later attempts use the next two
// numbers, 10 and 11.
constexpr uint32_t kSession       = 9;

// One request on an exchange of its own, with every reply collected; report
// chunks are acknowledged as they come.
class Ask : public Messaging::ExchangeDelegate
{
public:
    struct Result
    {
        // Set when the exchange fails; replies gathered before the failure are kept beside it.
        CHIP_ERROR error = CHIP_NO_ERROR;
        std::vector<std::pair<uint8_t, Bytes>> replies;
    };

    // Returns once the request is handed over; the outcome comes later through the future. Request
    // calls it on the Matter thread, where the exchange's callbacks run too.
    CHIP_ERROR Start(Messaging::MessageLayer & layer, Messaging::SessionRef session, uint8_t opcode, const Bytes & payload)
    {
        mExchange = layer.NewExchange(session, this);
        VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_NOT_CONNECTED);
        return mExchange->Send(Messaging::kInteractionModelProtocolId, opcode, payload, true, System::Clock::Timeout(20000));
    }
    void OnExchangeMessage(Messaging::Exchange & exchange, uint16_t, uint8_t opcode, Bytes && payload) override
    {
        // Copies the payload although it arrives as an rvalue, because it is decoded again just
        // below.
        mResult.replies.push_back({ opcode, payload });
        if (opcode == IM::kReportDataOpcode)
        {
            Transport::ReportDataMessage report;
            // Only a report that decodes and announces more chunks keeps the exchange open. The
            // last chunk, another opcode or an undecodable report falls through to Finish.
            if (IM::DecodeReportData(payload, report) == CHIP_NO_ERROR && report.moreChunkedMessages)
            {
                Bytes status;
                IM::EncodeStatusResponse(Status::Success, status);
                // Sent on the same exchange with a response expected, since the next chunk is the
                // answer to this status. Returning without Finish leaves the promise open for it.
                exchange.Send(Messaging::kInteractionModelProtocolId, IM::kStatusResponseOpcode, status, true,
                              System::Clock::Timeout(20000));
                return;
            }
        }
        Finish();
    }
    void OnExchangeError(Messaging::Exchange &, CHIP_ERROR error) override
    {
        // Cleared first, so that Finish does not close an exchange that has already ended in an
        // error.
        mExchange      = nullptr;
        mResult.error = error;
        Finish();
    }
    std::future<Result> Future() { return mDone.get_future(); }

private:
    // Must run once per Ask: a promise accepts one value, and a second set_value would throw. The
    // exchange is closed before the value is set, because the waiting test thread may go on from
    // that moment.
    void Finish()
    {
        if (mExchange != nullptr)
            mExchange->Close();
        mExchange = nullptr;
        mDone.set_value(mResult);
    }
    Messaging::Exchange * mExchange = nullptr;
    Result mResult;
    std::promise<Result> mDone;
};

// Hands messages from the transport to the test thread through a queue, in order of arrival.
// Messages that come while nobody waits stay queued, so a test step can send first and call Next
// afterwards.
class Recorder : public Transport::MessageReceiver
{
public:
    void OnMessageReceived(Transport::Message && message) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        messages.push_back(std::move(message));
        changed.notify_all();
    }
    std::optional<Transport::Message> Next(std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers both a message that was queued before the call and a spurious
        // wakeup. Silence for the whole timeout gives an empty optional rather than a test
        // failure, so the caller decides what it means.
        if (!changed.wait_for(lock, timeout, [&] { return !messages.empty(); }))
            return std::nullopt;
        Transport::Message message = std::move(messages.front());
        messages.pop_front();
        return message;
    }
    // Guards `messages`, which is filled and drained on different threads.
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Transport::Message> messages;
};

// An anonymous structure of fields written by `body`.
template <typename F>
Bytes Fields(F && body)
{
    // Room for the encoded fields, cut to the written length at the end. An empty body would leave
    // the two bytes 0x15 0x18, which the test writes by hand for commands without fields.
    Bytes out(1024);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    TLV::TLVType outer;
    writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
    body(writer);
    writer.EndContainer(outer);
    EXPECT_EQ(writer.Finalize(), CHIP_NO_ERROR);
    out.resize(writer.GetLengthWritten());
    return out;
}

// The members of an anonymous structure, by context tag, each as one anonymous element.
std::map<uint8_t, Bytes> Members(const Bytes & structure)
{
    std::map<uint8_t, Bytes> out;
    TLV::TLVReader reader;
    reader.Init(structure.data(), structure.size());
    TLV::TLVType outer;
    // Input that is empty or no container gives an empty map, so a later lookup finds an empty
    // element and Scalar or Octets reports the failure.
    if (reader.Next() != CHIP_NO_ERROR || reader.EnterContainer(outer) != CHIP_NO_ERROR)
        return out;
    while (reader.Next() == CHIP_NO_ERROR)
    {
        // The reader has already taken in the element's head, so the remaining length may not
        // count it. Rewritten without a tag, a head needs at most one control byte and eight bytes
        // of length or value, 9 in all, which the extra 16 cover.
        Bytes element(reader.GetRemainingLength() + 16);
        TLV::TLVWriter writer;
        writer.Init(element.data(), element.size());
        // Dropping the context tag makes the copy a complete TLV element of its own, which a fresh
        // reader can open without knowing the structure around it.
        writer.CopyElement(TLV::AnonymousTag(), reader);
        writer.Finalize();
        element.resize(writer.GetLengthWritten());
        // The tag number is narrowed to eight bits, enough for the 0xFE looked up later. A
        // repeated tag replaces the earlier element.
        out[static_cast<uint8_t>(TLV::TagNumFromTag(reader.GetTag()))] = element;
    }
    return out;
}

// Reads one element as Members returns it. A missing member arrives here as empty bytes: Next then
// fails the test, so the zero that is returned cannot pass for a genuine "OK" status of 0.
template <typename T>
T Scalar(const Bytes & element)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    T value{};
    EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
    EXPECT_EQ(reader.Get(value), CHIP_NO_ERROR);
    return value;
}

// The span points into `element`, so the octets are copied out and the result may outlive its
// source. A failed read is recorded and gives an empty result.
Bytes Octets(const Bytes & element)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    ByteSpan span;
    EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
    EXPECT_EQ(reader.Get(span), CHIP_NO_ERROR);
    return Bytes(span.begin(), span.end());
}

// Adds two ways to talk to the light: Request and Read drive a raw exchange on a given session,
// while SendOperational goes through `operational_` and its answers arrive in `recorder_`. The
// test body runs on its own thread and reaches the stack through OnLoop.
class MatterJsCaseTest : public tavru::test::MatterJsLightTest
{
protected:
    MatterJsCaseTest() : MatterJsLightTest("case-ctl", "case-dev") {}

    // The transport is built over the message layer and browser of `transport_`, so it has to go
    // while those still exist, and on the thread that uses it.
    void ReleaseOnLoop() override { operational_.reset(); }

    // Starts an operation on the Matter thread and waits for the value its callback gives.
    template <typename T, typename Start>
    T Await(Start start)
    {
        // Shared with the callback, so an answer that comes after the time limit still finds a
        // living promise instead of a stack variable of a function that has returned.
        auto promise = std::make_shared<std::promise<T>>();
        auto future  = promise->get_future();
        // `start` is taken by reference, which holds because OnLoop gives back the lambda's result
        // and so returns only after it has run. The operation's own callback may come much later.
        OnLoop([&] {
            start([promise](T value) { promise->set_value(std::move(value)); });
            return 0;
        });
        if (future.wait_for(60s) != std::future_status::ready)
        {
            ADD_FAILURE() << "the operation never answered";
            // The failure is already recorded; the default value merely lets the caller carry on
            // to its own checks.
            return T{};
        }
        return future.get();
    }

    // One request over `session`; the replies once the exchange ends.
    Ask::Result Request(Messaging::SessionRef session, uint8_t opcode, const Bytes & payload)
    {
        // Ask is the exchange's delegate, so it must stay alive until the exchange has made its
        // last call into it.
        auto ask    = std::make_shared<Ask>();
        auto future = ask->Future();
        EXPECT_EQ(OnLoop([&] { return ask->Start(transport_.Messages(), session, opcode, payload); }), CHIP_NO_ERROR);
        if (future.wait_for(60s) != std::future_status::ready)
        {
            ADD_FAILURE() << "no answer to opcode " << int(opcode);
            return { CHIP_ERROR_TIMEOUT, {} };
        }
        auto result = future.get();
        // Finish sets the promise from inside an exchange callback, so the future can be ready
        // while that callback is still on the Matter thread's stack. An empty task can run only
        // after it has returned; without this step the Ask could be destroyed under its own
        // method.
        OnLoop([ask] { return 0; }); // the exchange's last callback has returned
        return result;
    }

    // Every attribute report of a read over `session`, with the number of chunks.
    std::vector<Transport::AttributeReportIB> Read(Messaging::SessionRef session, const app::AttributePathParams & path,
                                                   size_t * chunks = nullptr)
    {
        Transport::ReadRequestMessage read;
        read.attributePaths.push_back(path);
        Bytes payload;
        EXPECT_EQ(IM::EncodeReadRequest(read, payload), CHIP_NO_ERROR);
        auto result = Request(session, IM::kReadRequestOpcode, payload);
        EXPECT_EQ(result.error, CHIP_NO_ERROR);
        std::vector<Transport::AttributeReportIB> reports;
        for (auto & [opcode, bytes] : result.replies)
        {
            // A status response in place of a report shows up here as a failed opcode check.
            // Reports of several chunks are joined in order of arrival.
            EXPECT_EQ(opcode, IM::kReportDataOpcode);
            Transport::ReportDataMessage report;
            EXPECT_EQ(IM::DecodeReportData(bytes, report), CHIP_NO_ERROR);
            reports.insert(reports.end(), report.attributeReports.begin(), report.attributeReports.end());
        }
        if (chunks != nullptr)
            *chunks = result.replies.size();
        return reports;
    }

    // The network interaction transport's messages, as the controller stack sends them.
    CHIP_ERROR SendOperational(Transport::Payload && payload, uint32_t exchangeId, uint32_t session = kSession,
                               bool openedByController = true)
    {
        // The returned error tells only whether the transport took the message, such as
        // CHIP_ERROR_NOT_CONNECTED for a session it does not have. What the light answers is read
        // from `recorder_`.
        Transport::Message message;
        message.compressedFabricId = controllerIdentity_.credentials.compressedFabricId;
        message.deviceNodeId       = kLight;
        message.controllerNodeId   = kController;
        message.sessionId          = session;
        // Exchange ids are read together with the flag below: requests use ids the test counts up
        // itself, while an answer to a report reuses the id the device's exchange came with and
        // passes false.
        message.exchangeId         = exchangeId;
        message.openedByController = openedByController;
        message.payload            = std::move(payload);
        return OnLoop([&] { return operational_->SendToDevice(std::move(message)); });
    }

    // Declared before the issuer that is initialised with it, so it is destroyed after it.
    MemoryStorage issuerStorage_;
    Controller::ExampleOperationalCredentialsIssuer issuer_;
    // One key for both sides: it goes into the controller's credentials and to the light with
    // AddNOC. CASE derives the destination identifier from it, so with different keys the light
    // would not recognise its fabric.
    IpkKey ipk_{ 'c', 'a', 's', 'e', '-', 't', 'e', 's', 't', '-', 'e', 'p', 'o', 'c', 'h', '!' };
    Identity controllerIdentity_;
    // The transport keeps a plain pointer to this recorder; being declared first, it outlives the
    // transport.
    Recorder recorder_;
    std::unique_ptr<Transport::NetworkInteractionTransport> operational_;

};

// One long test, because each stage rests on the state the one before it left in the light. ASSERT
// is used where later steps need the value, EXPECT where the run can still go on.
TEST_F(MatterJsCaseTest, CommissionedOverTheWireThenControlledOverCase)
{
    auto node = DiscoverLight();
    ASSERT_TRUE(node);
    std::optional<Messaging::PeerAddress> peer;
    // The first address is taken whatever it is, and each later IPv6 address that is not
    // link-local replaces it. With a link-local, an IPv4 and a unique local address in that order,
    // the first is taken, the second is passed over and the third is used; with the first two
    // alone, the link-local one stays.
    for (size_t i = 0; i < node->numIPs; ++i)
        if (!peer || (node->ipAddress[i].IsIPv6() && !node->ipAddress[i].IsIPv6LinkLocal()))
            peer = Messaging::PeerAddress{ node->ipAddress[i], node->port, node->interfaceId };
    ASSERT_TRUE(peer);

    // PASE, as the commissioner opens it.
    SecureChannel::PaseInitiator pase;
    // Set on the Matter thread and captured by reference. Both this promise and `pase` therefore
    // have to live in the test body for as long as the handshake may call back.
    std::promise<std::pair<CHIP_ERROR, Messaging::SessionRef>> paseDone;
    ASSERT_EQ(OnLoop([&] {
                  return pase.Start(transport_.Messages(), *peer, Messaging::ReliableMessageParams{}, kPasscode,
                                    System::Clock::Timeout(30000), [&](CHIP_ERROR e, Messaging::SessionRef s) {
                                        paseDone.set_value({ e, s });
                                    });
              }),
              CHIP_NO_ERROR);
    // Taking the future after the start loses nothing, as the promise keeps a value that was set
    // earlier.
    auto paseFuture = paseDone.get_future();
    ASSERT_EQ(paseFuture.wait_for(60s), std::future_status::ready);
    const auto [paseError, paseSession] = paseFuture.get();
    ASSERT_EQ(paseError, CHIP_NO_ERROR);

    // Basic information, as the device reports it.
    auto vendor = Read(paseSession, app::AttributePathParams(0, 0x28, 2));
    ASSERT_EQ(vendor.size(), 1u);
    EXPECT_FALSE(vendor[0].hasStatus);
    EXPECT_TRUE(vendor[0].path.mDataVersion.HasValue());
    // The attestation is later expected to name the same vendor and product ids as these two
    // reads.
    EXPECT_EQ(Scalar<uint16_t>(vendor[0].data), 0xFFF1);
    auto product = Read(paseSession, app::AttributePathParams(0, 0x28, 4));
    ASSERT_EQ(product.size(), 1u);
    EXPECT_EQ(Scalar<uint16_t>(product[0].data), 0x8001);
    // A path the device does not have is answered with a status.
    auto missing = Read(paseSession, app::AttributePathParams(7, 0x28, 4));
    // A path that names one exact attribute gets an answer even when it does not exist; a wildcard
    // would leave it out silently.
    ASSERT_EQ(missing.size(), 1u);
    EXPECT_TRUE(missing[0].hasStatus);
    EXPECT_EQ(missing[0].status.mStatus, Status::UnsupportedEndpoint);

    // The commissioner's stages over the PASE session.
    auto stages = std::make_shared<Transport::CommissioningStages>(transport_.Messages(), paseSession);
    auto info   = Await<std::pair<CHIP_ERROR, Controller::ReadCommissioningInfo>>([&](auto done) {
        // The callback runs after this lambda has returned, so it holds `done` by value, and it
        // copies the borrowed info into the pair that crosses to the test thread.
        stages->ReadCommissioningInfo([done](CHIP_ERROR e, const Controller::ReadCommissioningInfo & i) { done({ e, i }); });
    });
    ASSERT_EQ(info.first, CHIP_NO_ERROR);
    EXPECT_EQ(info.second.general.breadcrumb, 0u);
    EXPECT_FALSE(info.second.icd.isLIT) << "the light is no ICD";

    // The fail-safe is armed for 120 seconds. If it runs out before CommissioningComplete, the
    // light undoes what was added since, the new fabric included, so the remaining stages,
    // discovery and the first CASE all have to fit into that time.
    auto armed = Await<std::pair<CHIP_ERROR, Bytes>>([&](auto done) {
        stages->Invoke(0x30, 0x00, Fields([](TLV::TLVWriter & w) {
                           w.Put(TLV::ContextTag(0), static_cast<uint16_t>(120));
                           w.Put(TLV::ContextTag(1), static_cast<uint64_t>(0));
                       }),
                       [done](CHIP_ERROR e, const Bytes & b) { done({ e, b }); });
    });
    ASSERT_EQ(armed.first, CHIP_NO_ERROR);
    EXPECT_EQ(Scalar<uint8_t>(Members(armed.second)[0]), 0) << "ArmFailSafeResponse: OK";
    EXPECT_EQ(Await<CHIP_ERROR>([&](auto done) { stages->SetRegulatoryConfig(0, "XX", done); }), CHIP_NO_ERROR);

    // Nonces of 32 bytes, as the protocol requires. This one and the CSR nonce have different fill
    // bytes, so one cannot be mistaken for the other.
    const Bytes attestationNonce(32, 0xA7);
    auto attestation = Await<std::pair<CHIP_ERROR, Transport::CommissioneeAttestation>>([&](auto done) {
        stages->GetAttestation(attestationNonce,
                               [done](CHIP_ERROR e, const Transport::CommissioneeAttestation & a) { done({ e, a }); });
    });
    ASSERT_EQ(attestation.first, CHIP_NO_ERROR);
    // The keys are not used further; extracting them shows that both certificates arrived whole
    // and parse as X.509.
    Crypto::P256PublicKey dacKey, paiKey;
    EXPECT_EQ(Crypto::ExtractPubkeyFromX509Cert(ByteSpan(attestation.second.dac.data(), attestation.second.dac.size()), dacKey),
              CHIP_NO_ERROR);
    EXPECT_EQ(Crypto::ExtractPubkeyFromX509Cert(ByteSpan(attestation.second.pai.data(), attestation.second.pai.size()), paiKey),
              CHIP_NO_ERROR);
    EXPECT_FALSE(attestation.second.attestationElements.empty());
    // A raw P-256 signature: two numbers of 32 bytes each, without DER framing.
    EXPECT_EQ(attestation.second.attestationSignature.size(), 64u);
    EXPECT_EQ(attestation.second.vendorId, 0xFFF1);
    EXPECT_EQ(attestation.second.productId, 0x8001);

    // The device's operational key, through its CSR.
    Bytes csrNonce(32, 0x5C);
    auto csrElements = Await<std::pair<CHIP_ERROR, Bytes>>([&](auto done) {
        stages->GetCsrElements(csrNonce, [done](CHIP_ERROR e, const Bytes & b) { done({ e, b }); });
    });
    ASSERT_EQ(csrElements.first, CHIP_NO_ERROR);
    // Kept in a variable that is not const because the map's operator[] inserts an empty entry for
    // a missing tag. Tag 1 holds the CSR and tag 2 the nonce sent with the request.
    auto elementMembers = Members(csrElements.second);
    const Bytes csr     = Octets(elementMembers[1]);
    // The echoed nonce ties these elements to this request.
    EXPECT_EQ(Octets(elementMembers[2]), csrNonce);
    Crypto::P256PublicKey deviceKey;
    // Checks the CSR's signature with the key it carries and hands that key out. The certificate
    // below is issued for it, so the test cannot go on without it.
    ASSERT_EQ(Crypto::VerifyCertificateSigningRequest(csr.data(), csr.size(), deviceKey), CHIP_NO_ERROR);

    // Its NOC chain from the controller's issuer, and the controller's own identity on the fabric.
    ASSERT_EQ(issuer_.Initialize(issuerStorage_), CHIP_NO_ERROR);
    controllerIdentity_.Issue(issuer_, kController, 1, ipk_);
    uint8_t rcac[Credentials::kMaxDERCertLength], icac[Credentials::kMaxDERCertLength], noc[Credentials::kMaxDERCertLength];
    // The spans start at full buffer size and are shrunk by the issuer to the bytes written, which
    // is why the credentials are copied from the spans and not from the arrays.
    MutableByteSpan rcacSpan(rcac), icacSpan(icac), nocSpan(noc);
    ASSERT_EQ(issuer_.GenerateNOCChainAfterValidation(kLight, 1, kUndefinedCATs, deviceKey, rcacSpan, icacSpan, nocSpan),
              CHIP_NO_ERROR);
    // Both chains must hang from the same root: the compressed fabric id that operational
    // discovery looks for is derived from the root's public key and the fabric id. The issuer
    // gives DER, so it is converted before comparing.
    ASSERT_EQ(ToChip(rcacSpan.data(), rcacSpan.size()), controllerIdentity_.credentials.rcac);
    Transport::OperationalCredentials credentials;
    credentials.rcac.assign(rcacSpan.begin(), rcacSpan.end());
    credentials.icac.assign(icacSpan.begin(), icacSpan.end());
    credentials.noc.assign(nocSpan.begin(), nocSpan.end());
    // Naming kController as the administrator gives that node id administer rights on the new
    // fabric, which the commands sent over CASE rely on.
    EXPECT_EQ(Await<CHIP_ERROR>([&](auto done) { stages->AddNoc(credentials, ipk_, kController, 0xFFF1, done); }), CHIP_NO_ERROR);
    OnLoop([&] {
        // Released on the Matter thread, where its callbacks run. The PASE session itself is kept
        // until the end of the test.
        stages.reset();
        return 0;
    });

    // Operational: discovery over _matter._tcp, then CASE from the fabric's credentials.
    Transport::NetworkInteractionTimings timings;
    // Time for the light to start advertising its operational name once AddNOC is done; still
    // below the 60 seconds the test waits for the result.
    timings.resolveTimeout = System::Clock::Timeout(30000);
    OnLoop([&] {
        operational_ = std::make_unique<Transport::NetworkInteractionTransport>(
            transport_.Messages(), transport_.Browser(),
            [this](CompressedFabricId, NodeId, SecureChannel::CaseFabricCredentials & out) {
                // Answers with the same credentials whatever fabric and node are asked for, since
                // the test has just one fabric.
                out = controllerIdentity_.credentials;
                return CHIP_NO_ERROR;
            },
            timings);
        operational_->SetControllerReceiver(&recorder_);
        return 0;
    });
    // Sent with session 0 because no session exists yet; the id the new session shall have travels
    // in the payload. Acceptance here says nothing about the handshake, whose outcome arrives as a
    // CaseSigmaResult.
    ASSERT_EQ(SendOperational(Transport::CaseSigma1{ kController, 1, kSession }, 1, 0), CHIP_NO_ERROR);
    auto caseResult = recorder_.Next(60s);
    ASSERT_TRUE(caseResult);
    auto * sigma = std::get_if<Transport::CaseSigmaResult>(&caseResult->payload);
    ASSERT_NE(sigma, nullptr) << Transport::PayloadKindName(caseResult->payload);
    ASSERT_EQ(sigma->status, Transport::CaseStatus::kSuccess);

    // Exchange 1 went to the CASE request above; from here each request takes the next number.
    uint32_t exchange = 2;
    // The next message on the controller's exchanges; reports of a
    // subscription on exchanges the device opens are answered and passed over.
    auto nextReply = [&]() -> std::optional<Transport::Message> {
        // The 30 seconds start anew with each message, so passing over reports can stretch the
        // total wait.
        while (auto reply = recorder_.Next(30s))
        {
            if (reply->openedByController)
                return reply;
            auto * report = std::get_if<Transport::ReportDataMessage>(&reply->payload);
            if (report != nullptr && !report->suppressResponse)
            {
                // Answered on the device's own exchange id with the flag set to false. A
                // subscriber that leaves reports unanswered would have its subscription ended by
                // the device.
                EXPECT_EQ(SendOperational(Transport::StatusResponseMessage{}, reply->exchangeId, kSession, false), CHIP_NO_ERROR);
            }
        }
        return std::nullopt;
    };
    auto invokeOperational = [&](ClusterId cluster, CommandId command, const Bytes & fields,
                                 Optional<uint16_t> timed = NullOptional) -> std::optional<Transport::InvokeResponseIB> {
        Transport::InvokeRequestMessage request;
        request.timedRequestTimeoutMs = timed;
        // On/off lives on the light's endpoint 1 and the other clusters used here on the root
        // endpoint: cluster 0x06 goes to endpoint 1, 0x30 and 0x3E to endpoint 0.
        request.invokeRequests.push_back({ app::ConcreteCommandPath{ static_cast<EndpointId>(cluster == 0x06 ? 1 : 0), cluster, command },
                                           fields });
        EXPECT_EQ(SendOperational(request, exchange++), CHIP_NO_ERROR);
        auto reply = nextReply();
        if (!reply)
            return std::nullopt;
        auto * response = std::get_if<Transport::InvokeResponseMessage>(&reply->payload);
        // Silence, another kind of payload and a response count other than one all give an empty
        // result, so callers need a single check.
        if (response == nullptr || response->invokeResponses.size() != 1)
            return std::nullopt;
        return response->invokeResponses[0];
    };
    auto readOperational = [&](const app::AttributePathParams & path, size_t & chunks) {
        Transport::ReadRequestMessage read;
        read.attributePaths.push_back(path);
        EXPECT_EQ(SendOperational(read, exchange++), CHIP_NO_ERROR);
        std::vector<Transport::AttributeReportIB> reports;
        // Reset for each call, as the callers share one counter.
        chunks = 0;
        // Collects until a report announces no further chunk. Unlike in Ask, nothing is sent
        // between chunks here. If the replies stop early, the loop ends after the wait and returns
        // what has arrived.
        while (auto reply = nextReply())
        {
            auto * report = std::get_if<Transport::ReportDataMessage>(&reply->payload);
            if (report == nullptr)
            {
                ADD_FAILURE() << Transport::PayloadKindName(reply->payload);
                break;
            }
            ++chunks;
            reports.insert(reports.end(), report->attributeReports.begin(), report->attributeReports.end());
            if (!report->moreChunkedMessages)
                break;
        }
        return reports;
    };

    // Has to go over CASE, not PASE, to end the fail-safe and make the new fabric permanent.
    auto complete = invokeOperational(0x30, 0x04, Bytes{ 0x15, 0x18 });
    ASSERT_TRUE(complete);
    ASSERT_TRUE(complete->hasData);
    EXPECT_EQ(Scalar<uint8_t>(Members(complete->data)[0]), 0) << "CommissioningCompleteResponse: OK";

    size_t chunks = 0;
    auto before = readOperational(app::AttributePathParams(1, 6, 0), chunks);
    ASSERT_EQ(before.size(), 1u);
    // The starting state is read and not assumed, so the toggle is judged against whatever the
    // light had.
    const bool wasOn = Scalar<bool>(before[0].data);
    auto toggled = invokeOperational(0x06, 0x02, Bytes{ 0x15, 0x18 });
    ASSERT_TRUE(toggled);
    // Toggle has no response command of its own, so its outcome is a status instead of data.
    EXPECT_TRUE(toggled->status.IsSuccess());
    auto after = readOperational(app::AttributePathParams(1, 6, 0), chunks);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(Scalar<bool>(after[0].data), !wasOn);
    EXPECT_NE(after[0].path.mDataVersion, before[0].path.mDataVersion) << "the change moved the data version";

    // A timed invoke (On) goes through its TimedRequest first.
    auto on = invokeOperational(0x06, 0x01, Bytes{ 0x15, 0x18 }, MakeOptional(static_cast<uint16_t>(2000)));
    ASSERT_TRUE(on);
    EXPECT_TRUE(on->status.IsSuccess());

    // The whole device does not fit one message: chunks, acknowledged, arriving whole.
    auto everything = readOperational(app::AttributePathParams(), chunks);
    EXPECT_GT(chunks, 1u);
    bool sawSerial = false, sawOnOff = false;
    for (const auto & report : everything)
    {
        // One attribute from each of the two endpoints, to show that the joined chunks reach
        // across the device and not just its first part.
        sawSerial |= report.path == app::ConcreteAttributePath(0, 0x28, 0x0F);
        sawOnOff |= report.path == app::ConcreteAttributePath(1, 6, 0);
    }
    EXPECT_TRUE(sawSerial && sawOnOff) << everything.size() << " reports in " << chunks << " chunks";

    // A wildcard subscription: priming, its response, then the change a toggle makes.
    Transport::SubscribeRequestMessage subscribe;
    subscribe.attributePaths.push_back(app::AttributePathParams());
    subscribe.maxIntervalCeilingSeconds = 30;
    ASSERT_EQ(SendOperational(subscribe, exchange++), CHIP_NO_ERROR);
    std::optional<SubscriptionId> subscription;
    while (auto reply = recorder_.Next(30s))
    {
        // Priming reports come before the subscribe response, so they are passed over until the
        // response brings the subscription id.
        if (auto * response = std::get_if<Transport::SubscribeResponseMessage>(&reply->payload))
        {
            subscription = response->subscriptionId;
            // The device chooses at least the ceiling asked for (matter.js adds its own margin).
            EXPECT_GE(response->maxIntervalSeconds, 30u);
            break;
        }
        ASSERT_TRUE(std::holds_alternative<Transport::ReportDataMessage>(reply->payload)) << Transport::PayloadKindName(reply->payload);
    }
    ASSERT_TRUE(subscription);
    ASSERT_TRUE(invokeOperational(0x06, 0x02, Bytes{ 0x15, 0x18 }));
    bool reported = false;
    while (auto reply = recorder_.Next(30s))
    {
        // From here each message must be a report of this subscription on an exchange the device
        // opened. A report without the on/off attribute, such as an empty keep-alive, is still
        // answered and the loop waits on.
        auto * report = std::get_if<Transport::ReportDataMessage>(&reply->payload);
        ASSERT_NE(report, nullptr);
        EXPECT_FALSE(reply->openedByController);
        EXPECT_EQ(report->subscriptionId, *subscription);
        if (!report->suppressResponse)
        {
            ASSERT_EQ(SendOperational(Transport::StatusResponseMessage{}, reply->exchangeId, kSession, false), CHIP_NO_ERROR);
        }
        for (const auto & item : report->attributeReports)
            reported |= item.path == app::ConcreteAttributePath(1, 6, 0);
        if (reported)
            break;
    }
    EXPECT_TRUE(reported) << "the subscription reported the on/off change";

    // The fabric label, written after pairing; the device's own fabrics list says so.
    const std::string label = "tavru hub";
    // The command carries no fabric index: it changes the label of the fabric whose session it
    // arrives on.
    auto labelled = invokeOperational(0x3E, 0x09, Fields([&](TLV::TLVWriter & w) {
                                          w.PutString(TLV::ContextTag(0), label.c_str(), static_cast<uint32_t>(label.size()));
                                      }));
    ASSERT_TRUE(labelled && labelled->hasData);
    EXPECT_EQ(Scalar<uint8_t>(Members(labelled->data)[0]), 0) << "NOCResponse: OK";
    auto fabrics = readOperational(app::AttributePathParams(0, 0x3E, 1), chunks);
    std::optional<FabricIndex> ourIndex;
    for (const auto & item : fabrics)
    {
        TLV::TLVReader reader;
        reader.Init(item.data.data(), item.data.size());
        ASSERT_EQ(reader.Next(), CHIP_NO_ERROR);
        auto descriptor = [&](TLV::TLVReader & r) {
            // Copies the descriptor into an anonymous structure of its own, with the same
            // allowance for the head as in Members, so that Members can take it apart.
            Bytes element(r.GetRemainingLength() + 16);
            TLV::TLVWriter writer;
            writer.Init(element.data(), element.size());
            writer.CopyElement(TLV::AnonymousTag(), r);
            writer.Finalize();
            element.resize(writer.GetLengthWritten());
            auto members = Members(element);
            TLV::TLVReader text;
            text.Init(members[5].data(), members[5].size());
            CharSpan name;
            // Node id and label must both match, because another fabric may have given the light
            // the same node id. The fabric index under 0xFE is what RemoveFabric needs later.
            if (Scalar<uint64_t>(members[4]) == kLight && text.Next() == CHIP_NO_ERROR && text.Get(name) == CHIP_NO_ERROR &&
                std::string(name.data(), name.size()) == label)
                ourIndex = Scalar<uint8_t>(members[0xFE]);
        };
        // A list attribute can arrive as one array or, when it is split, as single items in
        // separate reports; both forms end in the same check.
        if (reader.GetType() == TLV::kTLVType_Array)
        {
            TLV::TLVType outer;
            ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
            while (reader.Next() == CHIP_NO_ERROR)
                descriptor(reader);
        }
        else
            descriptor(reader);
    }
    ASSERT_TRUE(ourIndex) << "our fabric, node id and label in the device's fabrics list";

    // A second CASE to the same node (as after the session was lost) replaces the first.
    ASSERT_EQ(SendOperational(Transport::CaseSigma1{ kController, 1, kSession + 1 }, exchange++, 0), CHIP_NO_ERROR);
    auto again = nextReply();
    ASSERT_TRUE(again);
    auto * againResult = std::get_if<Transport::CaseSigmaResult>(&again->payload);
    ASSERT_NE(againResult, nullptr) << Transport::PayloadKindName(again->payload);
    EXPECT_EQ(againResult->status, Transport::CaseStatus::kSuccess);
    Transport::ReadRequestMessage onOff;
    onOff.attributePaths.push_back(app::AttributePathParams(1, 6, 0));
    // Refused by the transport itself, so no reply is queued for it and the next one belongs to
    // the request that follows.
    EXPECT_EQ(SendOperational(onOff, exchange++), CHIP_ERROR_NOT_CONNECTED) << "the replaced session is gone";
    EXPECT_EQ(SendOperational(onOff, exchange++, kSession + 1), CHIP_NO_ERROR);
    auto onOffReply = nextReply();
    ASSERT_TRUE(onOffReply);
    EXPECT_TRUE(std::holds_alternative<Transport::ReportDataMessage>(onOffReply->payload));

    // Unpairing: RemoveFabric takes our fabric off the device; CASE then no longer succeeds.
    Transport::InvokeRequestMessage remove;
    // Names the fabric by the index the light reported, since the controller has no other source
    // for that number.
    remove.invokeRequests.push_back({ app::ConcreteCommandPath{ 0, 0x3E, 0x0A },
                                      Fields([&](TLV::TLVWriter & w) { w.Put(TLV::ContextTag(0), *ourIndex); }) });
    EXPECT_EQ(SendOperational(remove, exchange++, kSession + 1), CHIP_NO_ERROR);
    auto removed = nextReply();
    ASSERT_TRUE(removed);
    // The device may answer, or drop the session first.
    if (auto * response = std::get_if<Transport::InvokeResponseMessage>(&removed->payload))
    {
        ASSERT_EQ(response->invokeResponses.size(), 1u);
        if (response->invokeResponses[0].hasData)
        {
            EXPECT_EQ(Scalar<uint8_t>(Members(response->invokeResponses[0].data)[0]), 0) << "NOCResponse: OK";
        }
    }
    OnLoop([&] {
        Transport::NetworkInteractionTimings shortTimings;
        shortTimings.resolveTimeout  = System::Clock::Timeout(3000);
        shortTimings.caseStepTimeout = System::Clock::Timeout(3000);
        // The new transport is constructed before the old one is destroyed by the assignment. It
        // starts without sessions, so the next CASE has to begin again with discovery.
        operational_                 = std::make_unique<Transport::NetworkInteractionTransport>(
            transport_.Messages(), transport_.Browser(),
            [this](CompressedFabricId, NodeId, SecureChannel::CaseFabricCredentials & out) {
                out = controllerIdentity_.credentials;
                return CHIP_NO_ERROR;
            },
            shortTimings);
        operational_->SetControllerReceiver(&recorder_);
        return 0;
    });
    ASSERT_EQ(SendOperational(Transport::CaseSigma1{ kController, 1, kSession + 2 }, exchange++, 0), CHIP_NO_ERROR);
    std::optional<Transport::Message> refused;
    // Reports still queued from the device's exchanges are skipped without an answer; only a
    // message on a controller exchange can be the outcome.
    while ((refused = recorder_.Next(60s)) && !refused->openedByController)
    {
    }
    ASSERT_TRUE(refused);
    auto * refusedResult = std::get_if<Transport::CaseSigmaResult>(&refused->payload);
    // The attempt may end as a failed CASE result or as another kind of payload; success alone
    // fails the test. Silence does not count as a refusal, since the check above requires a
    // message.
    EXPECT_TRUE(refusedResult == nullptr || refusedResult->status != Transport::CaseStatus::kSuccess)
        << "CASE after unpairing: " << Transport::PayloadKindName(refused->payload);
    OnLoop([&] {
        // `pase` is a local of this test, so it is stopped on the Matter thread before it goes out
        // of scope, and the PASE session that stayed open since the start is given back.
        pase.Abort();
        transport_.Messages().ReleaseSession(paseSession);
        return 0;
    });
}

} // namespace
