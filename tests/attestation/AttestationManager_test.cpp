// The attestation manager: the verifier it builds from the files on disk, its
// refresh worker, and the whole road from the ledger to a rejected device.
#include "attestation/AttestationManager.h"

#include "support/LogCapture.h"
#include "support/FakeDclLedger.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace chip {
namespace Credentials {
// GoogleTest finds this by argument-dependent lookup, so it has to stand in the namespace of the
// enum. A failed comparison then prints the numeric value of the result.
void PrintTo(AttestationVerificationResult result, std::ostream * os)
{
    *os << static_cast<unsigned>(result);
}
} // namespace Credentials
} // namespace chip

namespace {

namespace fs = std::filesystem;
using attestation::AttestationManager;
using attestation::RefreshSettings;
using chip::Credentials::AttestationVerificationResult;
using chip::Credentials::DeviceAttestationVerifier;
using testsupport::AttestationChain;
using testsupport::CertificateSpec;
using testsupport::FakeDclLedger;
using testsupport::MakeAttestationChain;
using testsupport::MakeCertificate;
using testsupport::MakeCrlDer;
using testsupport::Respond;
using testsupport::TestCertificate;
using Result = AttestationVerificationResult;
using namespace std::chrono_literals;

// The generated certificates and the AttestationInfo in Attest() use the same pair, so that a
// verdict does not turn on differing IDs.
constexpr uint16_t kVendorId  = 0xFFF1;
constexpr uint16_t kProductId = 0x8001;

using Callback = chip::Callback::Callback<DeviceAttestationVerifier::OnAttestationInformationVerification>;

// The context must point to an optional<Result>. It stays empty until the verifier calls back,
// which lets Attest() tell a missing answer from a verdict.
void Record(void * context, const DeviceAttestationVerifier::AttestationInfo &, Result result)
{
    *static_cast<std::optional<Result> *>(context) = result;
}

// What the commissioner learns of a device: its chain, then its revocation status.
std::pair<Result, Result> Attest(DeviceAttestationVerifier & verifier, const TestCertificate & pai, const TestCertificate & dac)
{
    // The spans in info do not own their bytes, so these vectors have to live until both checks
    // are done.
    const std::vector<uint8_t> paiDer = pai.Der(), dacDer = dac.Der();
    const chip::ByteSpan none;
    // Only the PAI and the DAC are supplied. The other elements are empty spans, and the tests
    // expect success with them, so the outcome depends on the certificates.
    DeviceAttestationVerifier::AttestationInfo info(none, none, none, chip::ByteSpan(paiDer.data(), paiDer.size()),
                                                    chip::ByteSpan(dacDer.data(), dacDer.size()), none, kVendorId, kProductId);
    std::optional<Result> chain, revocation;
    // Both callbacks and their results live on this stack frame, so the answers have to come
    // before the function returns.
    Callback chainCallback(&Record, &chain);
    Callback revocationCallback(&Record, &revocation);
    verifier.VerifyAttestationInformation(info, &chainCallback);
    verifier.CheckForRevokedDACChain(info, &revocationCallback);
    // The first result is that of the chain and the second that of the revocation check. A
    // callback that did not run shows up as kInternalError, which no test expects.
    return { chain.value_or(Result::kInternalError), revocation.value_or(Result::kInternalError) };
}

// Copies by iterators, so zero bytes within a DER certificate are kept.
std::string AsText(const std::vector<uint8_t> & bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Tests the predicate before the deadline, so it runs at least once even with a limit of zero. The
// predicate is called on the test's thread while the worker runs, so it may only read state that
// allows this.
template <typename Predicate>
bool WaitFor(Predicate predicate, std::chrono::milliseconds limit = 5s)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

class AttestationManagerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The mask applies to the whole process, so TearDown puts the old one back for the tests
        // that follow. Members such as temp_ are built before SetUp() and are not covered by it.
        previousMask_ = ::umask(077);
    }
    void TearDown() override
    {
        ::umask(previousMask_);
    }

    // Each call stands for a new start of the program on the same files and the same ledger. With
    // the default interval of one hour a worker does not get to fetch within a test.
    std::unique_ptr<AttestationManager> Manager(std::chrono::milliseconds interval = 1h, uint32_t requestTimeoutSeconds = 5)
    {
        RefreshSettings settings;
        settings.interval = interval;
        // The client trusts the certificates of the fake ledger, which answers at its own
        // endpoint.
        settings.client   = { ledger_.Endpoint(), requestTimeoutSeconds, ledger_.TrustAnchorsPem() };
        return std::make_unique<AttestationManager>(paaDir_.string(), revocationPath_.string(), 24, settings);
    }
    void WriteFile(const fs::path & path, const std::string & content)
    {
        fs::create_directories(path.parent_path());
        // The temporary stream closes at the end of the statement, so the content is written out
        // when the function returns. A file that exists is replaced.
        std::ofstream(path, std::ios::binary) << content;
    }

    mode_t previousMask_ = 0;
    testsupport::TempDir temp_;
    // Members are initialised in order of declaration: temp_ has to come before root_, and root_
    // before the two paths derived from it.
    fs::path root_           = temp_.Path();
    fs::path paaDir_         = root_ / "attestation" / "paa-trust-store";
    fs::path revocationPath_ = root_ / "attestation" / "dac-revocation" / "revocation_set.json";
    testsupport::LogCapture log_;
    FakeDclLedger ledger_;
    const AttestationChain chain_ = MakeAttestationChain(kVendorId, kProductId);
};

TEST_F(AttestationManagerTest, WithoutALoadablePaaEveryDeviceIsRejected)
{
    struct Case
    {
        const char * name;
        std::function<void()> prepare;
        // Tells how far loading came. Where no regular file with the exact suffix .der exists, no
        // data is found; only the file with garbage gets as far as parsing, and the message
        // changes.
        const char * logLine;
    } cases[] = {
        { "no directory", [] {}, "AttestationManager: No attestation data found in " },
        { "the path is a file", [&] { WriteFile(paaDir_, "x"); }, "AttestationManager: No attestation data found in " },
        { "empty directory", [&] { fs::create_directories(paaDir_); }, "AttestationManager: No attestation data found in " },
        { "upper-case extension", [&] { WriteFile(paaDir_ / "paa.DER", AsText(chain_.paa.Der())); },
          "AttestationManager: No attestation data found in " },
        { "PEM files only", [&] { WriteFile(paaDir_ / "paa.pem", chain_.paa.Pem()); },
          "AttestationManager: No attestation data found in " },
        { "a directory named .der", [&] { fs::create_directories(paaDir_ / "paa.der"); },
          "AttestationManager: No attestation data found in " },
        { "a .der file that does not parse", [&] { WriteFile(paaDir_ / "paa.der", "garbage"); },
          "AttestationManager: No PAA certificates loaded from trust store" },
    };
    for (const auto & c : cases)
    {
        // Takes away the files of the previous case. The directory is not made again here, so the
        // first case really starts with nothing.
        fs::remove_all(root_);
        c.prepare();
        // Cases share the capture and some their line: each must add its own.
        const std::string everyDevice = "AttestationManager: Every device will fail attestation: the trust store at " + paaDir_.string();
        const size_t linesBefore      = log_.Count(spdlog::level::err, c.logLine);
        const size_t everyBefore      = log_.Count(spdlog::level::err, everyDevice);
        auto manager = Manager();
        EXPECT_FALSE(manager->Initialize()) << c.name;
        EXPECT_FALSE(manager->IsTrustStoreLoaded()) << c.name;
        // Even a failed Initialize() leaves a verifier in place, so a device is turned down by a
        // verdict and not for want of a verifier.
        ASSERT_NE(manager->GetDeviceAttestationVerifier(), nullptr) << c.name;
        EXPECT_EQ(Attest(*manager->GetDeviceAttestationVerifier(), chain_.pai, chain_.dac).first, Result::kPaaNotFound) << c.name;
        EXPECT_GT(log_.Count(spdlog::level::err, c.logLine), linesBefore) << c.name;
        EXPECT_GT(log_.Count(spdlog::level::err, everyDevice), everyBefore) << c.name;
    }
}

TEST_F(AttestationManagerTest, LoadsTheTrustStoreOnceAndJudgesChains)
{
    // The directory exists but is empty, so the first Initialize() fails. The verifier is null
    // until that call has been made.
    fs::create_directories(paaDir_);
    auto manager = Manager();
    EXPECT_EQ(manager->GetDeviceAttestationVerifier(), nullptr);
    EXPECT_FALSE(manager->Initialize());

    // Certificates that arrive later count only after a restart.
    WriteFile(root_ / "elsewhere" / "paa.bin", AsText(chain_.paa.Der()));
    // The name of the link decides, not that of its target: the certificate is stored as paa.bin
    // and counts because the link ends in .der.
    fs::create_symlink(root_ / "elsewhere" / "paa.bin", paaDir_ / "paa.der");
    // The second call reads nothing and repeats the first outcome, although a valid certificate is
    // there by now.
    EXPECT_FALSE(manager->Initialize());
    EXPECT_FALSE(manager->IsTrustStoreLoaded());
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "AttestationManager: Initialize already ran"));

    auto restarted = Manager();
    ASSERT_TRUE(restarted->Initialize());
    EXPECT_TRUE(restarted->IsTrustStoreLoaded());
    EXPECT_TRUE(log_.Has(spdlog::level::info, "AttestationManager: Loaded 1 PAA certificates from trust store"));
    // Has the same vendor and product IDs but a root of its own that is not in the store, so the
    // missing PAA is the only reason to reject it.
    const AttestationChain untrusted = MakeAttestationChain(kVendorId, kProductId);
    EXPECT_EQ(Attest(*restarted->GetDeviceAttestationVerifier(), chain_.pai, chain_.dac),
              std::make_pair(Result::kSuccess, Result::kSuccess));
    EXPECT_EQ(Attest(*restarted->GetDeviceAttestationVerifier(), untrusted.pai, untrusted.dac).first, Result::kPaaNotFound);
}

TEST_F(AttestationManagerTest, TheWorkerFirstFetchesOneIntervalAfterItsStart)
{
    constexpr auto kInterval = 400ms;
    auto manager      = Manager(kInterval);
    // Taken before the worker starts, so the measured time cannot come out shorter than the real
    // wait.
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(manager->StartBackgroundUpdates());
    EXPECT_FALSE(manager->StartBackgroundUpdates());
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "AttestationManager: Background update thread already running"));

    // A failed pass asks for the root list once, so two requests mean that the worker went on
    // after a failure.
    ASSERT_TRUE(WaitFor([&] { return ledger_.Server().CountRequests("/dcl/pki/root-certificates") >= 2; }));
    const auto requests = ledger_.Server().Requests();
    EXPECT_GE(requests.front().received - started, kInterval) << "nothing is fetched at start";
    // The worker waits for the 400 ms of the settings; the hours named in this line do not
    // describe its wait here.
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "AttestationManager: Background fetch failed, will retry after 24 hours"));
}

TEST_F(AttestationManagerTest, NoRevocationRequestFollowsAFailedPaaPass)
{
    // No worker is started: the pass runs on the test's thread and is over when the call returns,
    // so the counts below are final.
    auto manager = Manager();
    // The ledger lists no root: the PAA pass saves nothing and fails.
    EXPECT_FALSE(manager->FetchAttestationData());
    EXPECT_EQ(ledger_.Server().CountRequests("/dcl/pki/root-certificates"), 1u);
    // The roots are fetched first, and their failure ends the pass before the revocation step, so
    // no revocation file is written either.
    EXPECT_EQ(ledger_.Server().CountRequests("/dcl/pki/revocation-points"), 0u);
    EXPECT_FALSE(fs::exists(revocationPath_));
}

TEST_F(AttestationManagerTest, DestroyingTheManagerEndsTheWaitAtOnce)
{
    auto manager = Manager(1h);
    ASSERT_TRUE(manager->StartBackgroundUpdates());
    // The thread is on its way into the wait.
    ASSERT_TRUE(WaitFor([&] { return log_.Has(spdlog::level::info, "AttestationManager: Background update thread started"); }));
    const auto start = std::chrono::steady_clock::now();
    // The worker is in a wait of one hour, so the destructor has to wake it to return within 500
    // ms.
    manager.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    // Being woken for the stop must not be taken for the end of the interval, which would start a
    // fetch.
    EXPECT_TRUE(ledger_.Server().Requests().empty());
}

TEST_F(AttestationManagerTest, AStopEndsAPassBetweenTwoRequests)
{
    // Three roots whose documents never come: each request waits out its time-out.
    for (const char * subject : { "a", "b", "c" })
    {
        // Each root is listed in the ledger, but its certificate is served by a route that never
        // answers.
        ledger_.AddRootEntry(subject, "01");
        testsupport::CannedResponse silent = Respond(200, "");
        silent.neverAnswer                 = true;
        ledger_.Server().Route(FakeDclLedger::CertificatePath(subject, "01"), silent);
    }
    // The short interval starts the pass quickly, and the time-out of 1 s sets how long each
    // silent request holds the worker.
    auto manager = Manager(50ms, 1);
    ASSERT_TRUE(manager->StartBackgroundUpdates());
    // Waits until the first of the three certificate requests is under way, so that the stop falls
    // into the middle of the pass.
    ASSERT_TRUE(WaitFor([&] { return ledger_.Server().CountRequests("/dcl/pki/certificates/") == 1; }));

    const auto start = std::chrono::steady_clock::now();
    manager.reset();
    // Finishing the request under way takes about 1 s at most, while going through all three would
    // take about 3 s. The limit of 2.5 s lies between the two.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms) << "only the request under way is waited for";
    EXPECT_EQ(ledger_.Server().CountRequests("/dcl/pki/certificates/"), 1u);
    EXPECT_EQ(ledger_.Server().CountRequests("/dcl/pki/revocation-points"), 0u);
}

TEST_F(AttestationManagerTest, ARefreshedRevocationSetRejectsTheRevokedDeviceOnly)
{
    CertificateSpec spec;
    spec.commonName                 = "Second DAC";
    spec.vendorId                   = kVendorId;
    spec.productId                  = kProductId;
    // This is the serial that the second CRL below lists.
    spec.serial                     = { 0x7E, 0x57 };
    // Signed by the same PAI as the DAC of chain_, so the two devices share an issuer and the
    // serial alone tells them apart.
    const TestCertificate revokedDac = MakeCertificate(spec, &chain_.pai);
    const AttestationChain foreign   = MakeAttestationChain(kVendorId, kProductId);

    ledger_.AddPaa(chain_.paa, "CN=Test PAA");
    const std::string crlPath = "/crl/pai.der";
    // The revocation point is tied to its issuer by the subject key identifier of the PAI. The
    // first CRL it leads to lists no serials.
    ledger_.AddRevocationPoint(chain_.pai.SubjectKeyIdHex(false), ledger_.Serve(crlPath, AsText(MakeCrlDer(chain_.pai, {}))),
                               chain_.pai.Pem());

    // First start: nothing on disk; the refresh brings the PAA and an empty set.
    auto first = Manager();
    EXPECT_FALSE(first->Initialize());
    ASSERT_TRUE(first->FetchAttestationData());
    // The trust store is read once for each manager, so the PAA just fetched can only be loaded by
    // a new one.
    first.reset();

    // Next start: the mirrored PAA loads.
    auto manager = Manager();
    ASSERT_TRUE(manager->Initialize());
    // The reference is kept across the refresh below, to show that the verifier already in use
    // takes up the new revocation set. It is valid as long as the manager lives.
    DeviceAttestationVerifier & verifier = *manager->GetDeviceAttestationVerifier();
    EXPECT_EQ(Attest(verifier, chain_.pai, revokedDac), std::make_pair(Result::kSuccess, Result::kSuccess));

    // The CRL now lists the second DAC; the new file counts at the next check.
    ledger_.Serve(crlPath, AsText(MakeCrlDer(chain_.pai, { { 0x7E, 0x57 } })));
    ASSERT_TRUE(manager->FetchAttestationData());
    // The chain itself remains valid; only the separate revocation check tells that the device was
    // revoked.
    EXPECT_EQ(Attest(verifier, chain_.pai, revokedDac), std::make_pair(Result::kSuccess, Result::kDacRevoked));
    // The other DAC of the same PAI still passes, so the rejection goes by serial and not by
    // issuer.
    EXPECT_EQ(Attest(verifier, chain_.pai, chain_.dac), std::make_pair(Result::kSuccess, Result::kSuccess));
    EXPECT_EQ(Attest(verifier, foreign.pai, foreign.dac).first, Result::kPaaNotFound);
}

} // namespace
