// The PAA mirror against a fake ledger on a local TLS server.
#include "attestation/DCLFetcher.h"

#include "support/LogCapture.h"
#include "support/FakeDclLedger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::FakeDclLedger;
using testsupport::MakeAttestationChain;
using testsupport::Respond;
using testsupport::TestCertificate;

// Subject and key id together name the one root that the refresh passes over. They are kept in the
// form the ledger lists them, since they are compared and used in request paths as they stand.
constexpr const char * kTestCaSubject =
    "MFIxDDAKBgNVBAoMA0NTQTEsMCoGA1UEAwwjTWF0dGVyIENlcnRpZmljYXRpb24gYW5kIFRlc3RpbmcgQ0ExFDASBgorBgEEAYKifAIBDARDNUEw";
constexpr const char * kTestCaSubjectKeyId = "97:E4:69:D0:C5:04:14:C2:6F:C7:01:F7:7E:94:77:39:09:8D:F6:A5";

// Binary mode keeps line endings and DER bytes as stored. A file that cannot be opened gives an
// empty string, not an error.
std::string Read(const fs::path & path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

// Built from a byte range, so zero bytes inside DER do not end the string and the result can be
// compared with Read().
std::string AsText(const std::vector<uint8_t> & bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Builds the ledger's answer for one root, with the certificates in the order given. That order
// matters to the test with two certificates for one subject.
std::string CertificateDocument(const std::vector<std::pair<std::string, std::string>> & pemAndText)
{
    nlohmann::json certs = nlohmann::json::array();
    for (const auto & [pem, text] : pemAndText)
        certs.push_back({ { "pemCert", pem }, { "subjectAsText", text } });
    return nlohmann::json{ { "approvedCertificates", { { "certs", certs } } } }.dump();
}

// Tests fill the fake ledger first, then call Fetch() and inspect the store directory, the log and
// the requests the server recorded. The ledger can be changed between two fetches, which the
// failure tests use.
class PaaRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The umask belongs to the whole process, so the old value is kept and put back in
        // TearDown; otherwise it would leak into later tests. Under 077 new files get no group or
        // other bits, whatever mask the test run started with.
        previousMask_ = ::umask(077);
    }
    void TearDown() override
    {
        ::umask(previousMask_);
    }

    // Throws if the directory does not exist, so calling it after a refresh also requires that the
    // directory was created. Leftover temporary files would appear in the set too.
    std::set<std::string> StoreFiles() const
    {
        std::set<std::string> names;
        for (const auto & entry : fs::directory_iterator(storeDir_))
            names.insert(entry.path().filename().string());
        return names;
    }
    bool Fetch() { return fetcher_.FetchPAACertificates(storeDir_.string()); }

    // Lists a root whose certificate document the test serves itself.
    void ListRoot(const std::string & subject, const std::string & skid, std::string document)
    {
        // This only adds the entry to the root list. The document behind it needs the route below;
        // without one, the entry is listed but its download fails.
        ledger_.AddRootEntry(subject, skid);
        ledger_.Server().Route(FakeDclLedger::CertificatePath(subject, skid), Respond(200, std::move(document)));
    }

    mode_t previousMask_ = 0;
    testsupport::TempDir temp_;
    fs::path root_ = temp_.Path();
    // Neither directory level is made by the fixture, so the refresh has to create both unless a
    // test does so first.
    fs::path storeDir_ = root_ / "attestation" / "paa-trust-store";
    testsupport::LogCapture log_;
    // Must stay above the fetcher, whose initializer asks the ledger for its endpoint and trust
    // anchors.
    FakeDclLedger ledger_;
    attestation::DCLFetcher fetcher_{ attestation::DCLClientSettings{ ledger_.Endpoint(), 5, ledger_.TrustAnchorsPem() } };
};

TEST_F(PaaRefreshTest, MirrorsApprovedRootsAsPemAndDerFiles)
{
    const TestCertificate first  = MakeAttestationChain(0xFFF1, 0x8000).paa;
    const TestCertificate second = MakeAttestationChain(0xFFF2, 0x8000).paa;
    ledger_.AddPaa(first, "CN=Root CA 1,O=Lab");
    ledger_.AddRootEntry(kTestCaSubject, kTestCaSubjectKeyId);
    ledger_.AddPaa(second, "CN=Root Two");
    // Only the exact pair of the ledger's test CA is skipped.
    ledger_.AddRootEntry(kTestCaSubject, "01:02");

    ASSERT_TRUE(Fetch());

    // The name joins a fixed prefix, the subject text and the key id. Each "=", space and comma in
    // the text becomes "_", so "CN=Root CA 1,O=Lab" turns into "CN_Root_CA_1_O_Lab".
    const std::string firstName  = "dcld_mirror_CN_Root_CA_1_O_Lab_" + first.SubjectKeyIdHex(false);
    const std::string secondName = "dcld_mirror_CN_Root_Two_" + second.SubjectKeyIdHex(false);
    // Comparing the full set also rules out temporary files and anything saved for the two entries
    // with the test CA's subject.
    EXPECT_EQ(StoreFiles(), (std::set<std::string>{ firstName + ".pem", firstName + ".der", secondName + ".pem", secondName + ".der" }));
    EXPECT_EQ(Read(storeDir_ / (firstName + ".pem")), first.Pem());
    EXPECT_EQ(Read(storeDir_ / (firstName + ".der")), AsText(first.Der()));
    EXPECT_EQ(Read(storeDir_ / (secondName + ".der")), AsText(second.Der()));
    for (const auto & entry : fs::directory_iterator(storeDir_))
        EXPECT_EQ(fs::status(entry).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    // No request at all means the test CA is recognized from the list alone. The near match with
    // key id "01:02" is requested once, and fails because no document was set up for it.
    EXPECT_EQ(ledger_.Server().CountRequests(FakeDclLedger::CertificatePath(kTestCaSubject, kTestCaSubjectKeyId)), 0u);
    EXPECT_EQ(ledger_.Server().CountRequests(FakeDclLedger::CertificatePath(kTestCaSubject, "01:02")), 1u);
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "DCLFetcher: Skipping Matter Certification CA"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Found 4 PAA certificates"));
    // The total counts all entries of the list: two saved, one skipped and one failed give 2/4.
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Successfully fetched 2/4 PAA certificates"));
}

TEST_F(PaaRefreshTest, OnlyTheLedgerTestCaGivesFalse)
{
    ledger_.AddRootEntry(kTestCaSubject, kTestCaSubjectKeyId);
    // The result tells whether at least one root was saved, so a refresh that only skips gives
    // false although no step failed.
    EXPECT_FALSE(Fetch());
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Successfully fetched 0/1 PAA certificates"));
    EXPECT_TRUE(fs::is_directory(storeDir_));
    EXPECT_TRUE(StoreFiles().empty());
}

TEST_F(PaaRefreshTest, CertificatesThatFailAreSkipped)
{
    const auto chainA = MakeAttestationChain(0xFFF1, 0x8000);
    const auto chainB = MakeAttestationChain(0xFFF1, 0x8000);
    // The helper lists the entry and the next line replaces its document with a 404.
    ListRoot("missing", "01", "");
    ledger_.Server().Route(FakeDclLedger::CertificatePath("missing", "01"), Respond(404, "gone"));
    ListRoot("notjson", "02", "{not json");
    ListRoot("noCerts", "03", R"({"approvedCertificates": {"certs": []}})");
    ListRoot("otherShape", "04", R"({"approved": {}})");
    // The PEM markers are in order but the content is no certificate, so the failure comes at the
    // conversion to DER.
    ListRoot("badPem", "05", CertificateDocument({ { "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "CN=Bad" } }));
    // A usable certificate whose document lacks "subjectAsText". The additional braces make
    // "certs" an array holding one object.
    ListRoot("noText", "06", nlohmann::json{ { "approvedCertificates", { { "certs", { { { "pemCert", chainA.paa.Pem() } } } } } } }.dump());
    ledger_.AddRootEntry("unrouted", "07");
    // Two certificates for one subject: the first is saved.
    ListRoot("twice", "08", CertificateDocument({ { chainB.paa.Pem() + "\r\n\r\n", "CN=Twice" }, { chainA.paa.Pem(), "CN=Twice" } }));

    ASSERT_TRUE(Fetch());
    // The key id in the name is the "08" of the list entry, not the one inside the certificate,
    // while the text comes from the certificate document.
    const std::string name = "dcld_mirror_CN_Twice_08";
    EXPECT_EQ(StoreFiles(), (std::set<std::string>{ name + ".pem", name + ".der" }));
    // Both certificates carry the same subject text, so only the content can tell which one was
    // saved.
    EXPECT_EQ(Read(storeDir_ / (name + ".pem")), chainB.paa.Pem()) << "trailing line breaks become one \\n";
    EXPECT_EQ(Read(storeDir_ / (name + ".der")), AsText(chainB.paa.Der()));

    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Failed to fetch certificate for subject: missing"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Error processing certificate: "));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Invalid certificate response for subject: noCerts"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Invalid certificate response for subject: otherShape"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Failed to convert certificate to DER: CN=Bad"));
    // Seven of the eight entries fail in different ways and the good one is last, so no failure
    // may end the loop. One saved root is enough for a true result.
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Successfully fetched 1/8 PAA certificates"));
}

TEST_F(PaaRefreshTest, MalformedListElementsAreSkipped)
{
    const auto chain = MakeAttestationChain(0xFFF1, 0x8000);
    // Called for the certificate document it serves; the list it adds to is replaced below by a
    // handmade one.
    ledger_.AddPaa(chain.paa, "CN=Good");
    // The three bad elements are an object without a key id, a plain number, and an object whose
    // subject is not a string.
    nlohmann::json list = nlohmann::json::parse(R"({"approvedRootCertificates": {"certs": [{"subject": "x"}, 42, {"subject": 1, "subjectKeyId": "2"}]}})");
    // The good entry goes last, so it is reached only if the three before it are passed over one
    // by one.
    list["approvedRootCertificates"]["certs"].push_back({ { "subject", chain.paa.SubjectBase64() }, { "subjectKeyId", chain.paa.SubjectKeyIdHex(true) } });
    ledger_.Server().Route("/dcl/pki/root-certificates", Respond(200, list.dump()));

    ASSERT_TRUE(Fetch());
    // One root gives two files, its PEM and its DER.
    EXPECT_EQ(StoreFiles().size(), 2u);
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Successfully fetched 1/4 PAA certificates"));
}

TEST_F(PaaRefreshTest, AListThatCannotBeUsedEndsTheRefresh)
{
    struct Case
    {
        const char * name;
        testsupport::CannedResponse response;
        const char * logLine;
    } cases[] = {
        { "server error", Respond(500, "oops"), "DCLFetcher: Failed to fetch PAA certificate list" },
        { "not JSON", Respond(200, "<html>"), "DCLFetcher: Failed to parse PAA list JSON: " },
        { "no certs", Respond(200, R"({"approvedRootCertificates": {}})"), "DCLFetcher: Invalid PAA list response format" },
        { "certs not a list", Respond(200, R"({"approvedRootCertificates": {"certs": {}}})"), "DCLFetcher: Invalid PAA list response format" },
        { "an array", Respond(200, "[]"), "DCLFetcher: Invalid PAA list response format" },
    };
    for (const auto & c : cases)
    {
        ledger_.Server().Route("/dcl/pki/root-certificates", c.response);
        // The log keeps the lines of earlier cases and the last three expect the same text, so
        // only a rising count proves that this case wrote its own.
        const size_t before = log_.Count(spdlog::level::err, c.logLine); // some cases share their line
        EXPECT_FALSE(Fetch()) << c.name;
        EXPECT_GT(log_.Count(spdlog::level::err, c.logLine), before) << c.name;
        // The directory exists even though the list was unusable; otherwise StoreFiles() would
        // throw here.
        EXPECT_TRUE(StoreFiles().empty()) << c.name;
    }
    EXPECT_EQ(ledger_.Server().CountRequests("/dcl/pki/certificates/"), 0u);
}

TEST_F(PaaRefreshTest, AFailedWriteKeepsWhatWasThere)
{
    const auto chain = MakeAttestationChain(0xFFF1, 0x8000);
    ledger_.AddPaa(chain.paa, "CN=Root");
    const fs::path pem = storeDir_ / ("dcld_mirror_CN_Root_" + chain.paa.SubjectKeyIdHex(false) + ".pem");
    const fs::path der = fs::path(pem).replace_extension(".der");
    // Made by the test itself because the obstacles below must be in place before the refresh
    // runs.
    fs::create_directories(storeDir_);

    // The PEM write fails: the DER file is not attempted.
    fs::create_directory(pem.string() + ".tmp");
    // A directory at the temporary name cannot be opened for writing. Unlike removed permissions,
    // this also stops a process running as root.
    EXPECT_FALSE(Fetch());
    EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: Failed to write PEM file: " + pem.string()));
    EXPECT_FALSE(fs::exists(pem));
    EXPECT_FALSE(fs::exists(der));
    // Clears the way for the PEM, so that the second refresh gets as far as the DER.
    fs::remove(pem.string() + ".tmp");

    // The DER write fails: the new PEM stays beside the previous DER.
    std::ofstream(der) << "previous";
    fs::create_directory(der.string() + ".tmp");
    // A root counts as saved only when both files are written, so the new PEM alone still gives
    // false.
    EXPECT_FALSE(Fetch());
    EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: Failed to write DER file: " + der.string()));
    EXPECT_EQ(Read(pem), chain.paa.Pem());
    EXPECT_EQ(Read(der), "previous");
}

} // namespace
