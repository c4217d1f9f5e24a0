// The revocation-set rebuild against a fake ledger serving CRLs made at test time.
#include "attestation/DCLFetcher.h"

#include "support/LogCapture.h"
#include "support/FakeDclLedger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using testsupport::AttestationChain;
using testsupport::Base64;
using testsupport::CrlPem;
using testsupport::FakeDclLedger;
using testsupport::MakeAttestationChain;
using testsupport::MakeCrlDer;
using testsupport::Respond;
using testsupport::TestCertificate;

// Gives an empty string when the file is absent, so a missing result fails the comparisons with
// expected text.
std::string Read(const fs::path & path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

std::string AsText(const std::vector<uint8_t> & bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// One entry as the file must hold it, indented for its place in the array.
std::string ExpectedEntry(const TestCertificate & signer, const std::vector<std::string> & serials)
{
    // Spelled out by hand so that the test fixes the layout itself: keys in alphabetical order,
    // four spaces for each level. The entry starts at four, its keys at eight and the serials at
    // twelve.
    std::string text = "    {\n"
                       "        \"crl_signer_cert\": \"" + Base64(signer.Der()) + "\",\n"
                       "        \"issuer_name\": \"" + signer.SubjectBase64() + "\",\n"
                       "        \"issuer_subject_key_id\": \"" + signer.SubjectKeyIdHex(false) + "\",\n"
                       "        \"revoked_serial_numbers\": ";
    // An empty list stays on the key's line as "[]", without a line break inside.
    if (serials.empty())
        text += "[]";
    else
    {
        text += "[\n";
        // A comma follows each serial except the last, as JSON allows no trailing one.
        for (size_t i = 0; i < serials.size(); ++i)
            text += "            \"" + serials[i] + "\"" + (i + 1 < serials.size() ? ",\n" : "\n");
        text += "        ]";
    }
    return text + ",\n        \"type\": \"revocation_set\"\n    }";
}

// Tests describe revocation points and CRLs in the fake ledger, call Fetch() and compare the
// resulting file. Since that is a single file rebuilt as a whole, many tests plant old content
// first to see whether it was replaced or kept.
class RevocationRefreshTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Process-wide, so TearDown has to restore it. It keeps group and other bits off new files
        // whatever mask the run began with.
        previousMask_ = ::umask(077);
    }
    void TearDown() override
    {
        ::umask(previousMask_);
    }

    bool Fetch() { return fetcher_.FetchRevocationSet(file_.string()); }
    void WriteExisting(const std::string & text)
    {
        // No error if the directories already exist, so loops may call this for each case.
        fs::create_directories(file_.parent_path());
        // Opening truncates the old content, and the temporary stream closes at the end of the
        // statement, so the text is on disk before the next fetch.
        std::ofstream(file_) << text;
    }
    // A revocation point of `signer` whose CRL (as DER) lists `serials`.
    void AddPoint(const TestCertificate & signer, const std::vector<std::vector<uint8_t>> & serials, const std::string & path)
    {
        // The certificate that signs the CRL is also the one listed for the point, and its key id
        // names the issuer, so all three agree. Serve() returns the URL that goes into the point.
        ledger_.AddRevocationPoint(signer.SubjectKeyIdHex(false), ledger_.Serve(path, AsText(MakeCrlDer(signer, serials))), signer.Pem());
    }

    mode_t previousMask_ = 0;
    testsupport::TempDir temp_;
    fs::path root_ = temp_.Path();
    fs::path file_ = root_ / "attestation" / "dac-revocation" / "revocation_set.json";
    testsupport::LogCapture log_;
    FakeDclLedger ledger_;
    // Reads the ledger's endpoint and trust anchors, so it has to be declared after the ledger.
    attestation::DCLFetcher fetcher_{ attestation::DCLClientSettings{ ledger_.Endpoint(), 5, ledger_.TrustAnchorsPem() } };
    const AttestationChain chain_ = MakeAttestationChain(0xFFF1, 0x8000);
};

TEST_F(RevocationRefreshTest, WritesOneEntryPerPointByteForByte)
{
    // A serial whose DER starts with a zero byte, one below sixteen, and zero.
    AddPoint(chain_.pai, { { 0x8F, 0x12, 0x34 }, { 0x05 }, {} }, "/crl/pai.der");
    // Served as PEM, revoking nothing.
    const std::string pemUrl = ledger_.Serve("/crl/paa.pem", CrlPem(MakeCrlDer(chain_.paa, {})));
    // A CRL without serials still gets an entry, which is what separates this point from one whose
    // CRL could not be read.
    ledger_.AddRevocationPoint(chain_.paa.SubjectKeyIdHex(false), pemUrl, chain_.paa.Pem());

    ASSERT_TRUE(Fetch());
    // Entries follow the order of the points, and no line break ends the file. Serials are
    // uppercase hex with two digits per byte: 8F1234 loses the sign byte DER puts before it, five
    // becomes "05", and zero, given as no bytes, becomes "0".
    const std::string expected =
        "[\n" + ExpectedEntry(chain_.pai, { "8F1234", "05", "0" }) + ",\n" + ExpectedEntry(chain_.paa, {}) + "\n]";
    EXPECT_EQ(Read(file_), expected);
    EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    // The text goes to the temporary name first, so nothing may be left there after a successful
    // write.
    EXPECT_FALSE(fs::exists(file_.string() + ".tmp"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Added 3 revoked certificates for issuer SKID: " + chain_.pai.SubjectKeyIdHex(false)));
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "DCLFetcher: Added revocation entry (no revoked certs) for SKID: " + chain_.paa.SubjectKeyIdHex(false)));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Successfully created revocation set with 2 entries"));
}

TEST_F(RevocationRefreshTest, PointsThatFailAreLeftOut)
{
    // Shared by the good point and by BADSIGNER, so that the latter can fail only on its signer
    // certificate.
    const std::string crl = ledger_.Serve("/crl/good.der", AsText(MakeCrlDer(chain_.pai, { { 0x42 } })));
    const std::string skid = chain_.pai.SubjectKeyIdHex(false);
    ledger_.AddRevocationPointJson({ { "issuerSubjectKeyID", "NOURL" }, { "crlSignerCertificate", chain_.pai.Pem() } });
    ledger_.AddRevocationPoint("MISSINGCRL", ledger_.Endpoint() + "/crl/none", chain_.pai.Pem());
    // The content is neither DER nor PEM, so both attempts at parsing have to fail before the
    // point is dropped.
    ledger_.AddRevocationPoint("GARBAGECRL", ledger_.Serve("/crl/garbage", "not a CRL"), chain_.pai.Pem());
    ledger_.AddRevocationPoint("BADSIGNER", crl, "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n");
    ledger_.AddRevocationPoint("BADURL", "ldap://crl.example/x", chain_.pai.Pem());
    // The plain-HTTP scheme is fetched over TLS.
    ledger_.AddRevocationPoint(skid, "http://localhost:" + std::to_string(ledger_.Server().Port()) + "/crl/good.der", chain_.pai.Pem());

    // Five points fail, each for its own reason, and the good one comes last. The refresh still
    // succeeds and writes the entry it could build.
    ASSERT_TRUE(Fetch());
    EXPECT_EQ(Read(file_), "[\n" + ExpectedEntry(chain_.pai, { "42" }) + "\n]");
    EXPECT_TRUE(log_.Has(spdlog::level::info, "DCLFetcher: Found 6 revocation points"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Error processing revocation point: "));
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "DCLFetcher: Failed to fetch/parse CRL for SKID: MISSINGCRL"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Failed to parse CRL from URL (tried both DER and PEM): "));
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "DCLFetcher: Failed to fetch/parse CRL for SKID: GARBAGECRL"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: Failed to convert CRL signer certificate to DER for SKID: BADSIGNER"));
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "DCLFetcher: Failed to fetch/parse CRL for SKID: BADURL"));
}

TEST_F(RevocationRefreshTest, AListOfAnotherShapeGivesAnEmptySet)
{
    // All three are valid JSON without a list of points: an object with another key, an array and
    // a bare string.
    for (const char * body : { R"({"pagination": {}})", "[]", R"("text")" })
    {
        WriteExisting("[{\"old\": true}]");
        ledger_.Server().Route("/dcl/pki/revocation-points", Respond(200, body));
        // Such an answer counts as a ledger with no points, so the refresh succeeds and the old
        // entries are replaced by an empty array. An answer that is not JSON keeps the file
        // instead, as the next test shows.
        EXPECT_TRUE(Fetch()) << body;
        EXPECT_EQ(Read(file_), "[]") << body;
    }
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "DCLFetcher: No revocation points found in DCL response"));
}

TEST_F(RevocationRefreshTest, FailuresKeepThePreviousFile)
{
    struct Case
    {
        const char * name;
        testsupport::CannedResponse response;
        const char * logLine;
    } cases[] = {
        { "server error", Respond(503, "busy"), "DCLFetcher: Failed to fetch revocation points" },
        { "not JSON", Respond(200, "{\"PkiRevocationDistributionPoint\": ["), "DCLFetcher: Failed to parse revocation points JSON: " },
    };
    for (const auto & c : cases)
    {
        // Written anew for each case, so the check after the fetch does not depend on the case
        // before.
        WriteExisting("previous");
        ledger_.Server().Route("/dcl/pki/revocation-points", c.response);
        EXPECT_FALSE(Fetch()) << c.name;
        EXPECT_TRUE(log_.Has(spdlog::level::err, c.logLine)) << c.name;
        EXPECT_EQ(Read(file_), "previous") << c.name;
    }

    // A link planted at the temporary name makes the write fail.
    ledger_.Server().Route("/dcl/pki/revocation-points", Respond(200, R"({"PkiRevocationDistributionPoint": []})"));
    // The link points to a name that does not exist, so following it would create that file. The
    // list served is valid and empty, which leaves the write as the only step that can fail.
    fs::create_symlink(root_ / "elsewhere", file_.string() + ".tmp");
    EXPECT_FALSE(Fetch());
    EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: Failed to write revocation set: " + file_.string()));
    // Without the failure the file would now hold "[]". The old text remains because the target is
    // not touched before the temporary file is complete.
    EXPECT_EQ(Read(file_), "previous");
    // Shows that the link was refused and not written through.
    EXPECT_FALSE(fs::exists(root_ / "elsewhere"));
}

} // namespace
