// The stand-in's attestation verifier, trust stores and revocation delegate,
// with certificate chains made at test time.
#include <credentials/attestation_verifier/DefaultDeviceAttestationVerifier.h>
#include <credentials/attestation_verifier/FileAttestationTrustStore.h>
#include <credentials/attestation_verifier/TestDACRevocationDelegateImpl.h>

#include "support/LogCapture.h"
#include "support/TestCertificates.h"

#include <lib/core/TLV.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <functional>

namespace chip {
namespace Credentials {
// googletest finds this by argument-dependent lookup, so it has to sit in the enum's own
// namespace. Failed comparisons then show the result's number.
void PrintTo(AttestationVerificationResult result, std::ostream * os)
{
    *os << static_cast<unsigned>(result);
}
} // namespace Credentials
} // namespace chip

namespace {

using chip::Credentials::ArrayAttestationTrustStore;
using chip::Credentials::AttestationVerificationResult;
using chip::Credentials::DefaultDACVerifier;
using chip::Credentials::DeviceAttestationVerifier;
using chip::Credentials::FileAttestationTrustStore;
using chip::Credentials::TestDACRevocationDelegateImpl;
using testsupport::AttestationChain;
using testsupport::CertificateSpec;
using testsupport::MakeAttestationChain;
using testsupport::MakeCertificate;
using testsupport::TestCertificate;
using Result = AttestationVerificationResult;

// The ids given to the chains by default; the mismatch cases use 0xFFF2 and 0x8002 against them.
constexpr uint16_t kVendorId  = 0xFFF1;

// The span only points into the vector, so the vector must outlive each use of it. Callers keep
// the bytes in a variable or member, or finish with the span inside the same full expression.
chip::ByteSpan Span(const std::vector<uint8_t> & bytes)
{
    return chip::ByteSpan(bytes.data(), bytes.size());
}
constexpr uint16_t kProductId = 0x8001;

using Callback = chip::Callback::Callback<DeviceAttestationVerifier::OnAttestationInformationVerification>;

// The context must be the address of a std::optional<Result>, which is what the tests hand to
// Callback beside this function. An optional left empty shows that the callback never ran.
void Record(void * context, const DeviceAttestationVerifier::AttestationInfo &, Result result)
{
    *static_cast<std::optional<Result> *>(context) = result;
}

// Runs one of the verifier's callback operations and returns what it reported.
Result Run(const std::vector<uint8_t> & pai, const std::vector<uint8_t> & dac, uint16_t vendorId, uint16_t productId,
           const std::function<void(const DeviceAttestationVerifier::AttestationInfo &, Callback *)> & operation)
{
    // Stands for the elements, challenge, signature and nonce. Without a challenge the verifier
    // judges the certificate chain alone, which is what the callers of Run test.
    const chip::ByteSpan none;
    DeviceAttestationVerifier::AttestationInfo info(none, none, none, Span(pai), Span(dac), none, vendorId, productId);
    std::optional<Result> result;
    // The callback and its result are locals, so the operation has to report before it returns; a
    // later call would write to a dead object.
    Callback callback(&Record, &result);
    operation(info, &callback);
    EXPECT_TRUE(result.has_value()) << "the callback was not called";
    // If no result arrived, the failure is already recorded and this fallback merely gives the
    // caller a value to compare.
    return result.value_or(Result::kInternalError);
}

// Leaving out the ids means the device reports the same ones that the default chains carry.
Result Verify(DeviceAttestationVerifier & verifier, const std::vector<uint8_t> & pai, const std::vector<uint8_t> & dac,
              uint16_t vendorId = kVendorId, uint16_t productId = kProductId)
{
    return Run(pai, dac, vendorId, productId,
               [&](const auto & info, Callback * callback) { verifier.VerifyAttestationInformation(info, callback); });
}

// Takes whole certificates, unlike Verify, since the revocation tests have no need for malformed
// bytes. The DER arguments last until Run has returned, so the spans made from them stay valid.
Result CheckRevocation(DeviceAttestationVerifier & verifier, const TestCertificate & pai, const TestCertificate & dac)
{
    return Run(pai.Der(), dac.Der(), kVendorId, kProductId,
               [&](const auto & info, Callback * callback) { verifier.CheckForRevokedDACChain(info, callback); });
}

// A verifier that trusts exactly the given PAAs.
struct Trusting
{
    // Copies the DER bytes of all PAAs before taking any span, so the spans point into members
    // that live as long as this object, not into the caller's list.
    explicit Trusting(const std::vector<TestCertificate> & paas)
    {
        for (const auto & paa : paas)
            ders.push_back(paa.Der());
        for (const auto & der : ders)
            spans.push_back(Span(der));
        store    = std::make_unique<ArrayAttestationTrustStore>(spans.data(), spans.size());
        verifier = std::make_unique<DefaultDACVerifier>(store.get());
    }

    // The order of these members matters: they are destroyed from last to first, so the verifier
    // goes before the store it uses, and the store before the spans and bytes beneath it.
    std::vector<std::vector<uint8_t>> ders;
    std::vector<chip::ByteSpan> spans;
    std::unique_ptr<ArrayAttestationTrustStore> store;
    std::unique_ptr<DefaultDACVerifier> verifier;
};

// An id given as nullopt is left out of the certificate. The validity offsets and subject key id
// keep the defaults of CertificateSpec, and tests set them afterwards where they matter.
CertificateSpec Spec(const std::string & name, std::optional<uint16_t> vid, std::optional<uint16_t> pid, bool ca)
{
    CertificateSpec spec;
    spec.commonName = name;
    spec.vendorId   = vid;
    spec.productId  = pid;
    spec.isCa       = ca;
    return spec;
}

TEST(DefaultDACVerifierTest, AcceptsAChainToATrustedPaaAndRejectsOthers)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    // Has the same vendor and product ids as the first chain, so only its PAA can be the reason
    // for the rejection.
    const AttestationChain other = MakeAttestationChain(kVendorId, kProductId);
    Trusting trusting({ chain.paa });

    EXPECT_EQ(Verify(*trusting.verifier, chain.pai.Der(), chain.dac.Der()), Result::kSuccess);
    EXPECT_EQ(Verify(*trusting.verifier, other.pai.Der(), other.dac.Der()), Result::kPaaNotFound);

    // A store without entries takes a null pointer and a count of 0; even the chain accepted above
    // then has no PAA.
    ArrayAttestationTrustStore empty(nullptr, 0);
    DefaultDACVerifier rejectAll(&empty);
    EXPECT_EQ(Verify(rejectAll, chain.pai.Der(), chain.dac.Der()), Result::kPaaNotFound);
}

// The attestation elements: the certification declaration (tag 1, when
// given), the nonce (tag 2) and a timestamp (tag 3).
std::vector<uint8_t> Elements(const std::vector<uint8_t> & nonce, bool withDeclaration = true)
{
    // Ample room for a 40-byte declaration, a 32-byte nonce and the framing; the vector is cut to
    // the written length at the end, because any surplus bytes would become part of the signed
    // message.
    std::vector<uint8_t> out(256);
    chip::TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    chip::TLV::TLVType outer;
    writer.StartContainer(chip::TLV::AnonymousTag(), chip::TLV::kTLVType_Structure, outer);
    // Filler bytes: the tests depend on whether tag 1 is there, not on what it holds.
    const std::vector<uint8_t> declaration(40, 0xCD);
    if (withDeclaration)
        writer.Put(chip::TLV::ContextTag(1), Span(declaration));
    writer.Put(chip::TLV::ContextTag(2), Span(nonce));
    // The timestamp has a fixed value, so two calls with the same arguments give the same bytes.
    // The cases below rely on this when they build the elements once to send and once to sign.
    writer.Put(chip::TLV::ContextTag(3), static_cast<uint32_t>(0));
    writer.EndContainer(outer);
    EXPECT_EQ(writer.Finalize(), CHIP_NO_ERROR);
    out.resize(writer.GetLengthWritten());
    return out;
}

// The raw r || s ECDSA P-256 signature by `key` over `message`.
std::vector<uint8_t> SignRaw(EVP_PKEY * key, const std::vector<uint8_t> & message)
{
    EVP_MD_CTX * ctx = EVP_MD_CTX_new();
    size_t length    = 0;
    EXPECT_EQ(EVP_DigestSignInit(ctx, nullptr, EVP_sha256(), nullptr, key), 1);
    // With a null output this call only reports the largest possible signature size, which sizes
    // the buffer for the real call below.
    EXPECT_EQ(EVP_DigestSign(ctx, nullptr, &length, message.data(), message.size()), 1);
    std::vector<uint8_t> der(length);
    // Sets length to the bytes actually used, which can be fewer than reserved because DER
    // integers vary in size.
    EXPECT_EQ(EVP_DigestSign(ctx, der.data(), &length, message.data(), message.size()), 1);
    EVP_MD_CTX_free(ctx);
    // d2i_ECDSA_SIG moves the pointer it is given past what it has parsed, so it gets a copy.
    const uint8_t * p = der.data();
    ECDSA_SIG * sig   = d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(length));
    std::vector<uint8_t> raw(64);
    // Each number is padded on the left to 32 bytes. Without that, an r with a leading zero byte
    // would come out as 31 bytes and s would no longer start at offset 32.
    BN_bn2binpad(ECDSA_SIG_get0_r(sig), raw.data(), 32);
    BN_bn2binpad(ECDSA_SIG_get0_s(sig), raw.data() + 32, 32);
    // r and s are borrowed from sig, so it can be freed only after both have been copied out.
    ECDSA_SIG_free(sig);
    return raw;
}

// The first argument is taken by value, so the caller's elements stay as they were and can be
// joined to several challenges.
std::vector<uint8_t> Concat(std::vector<uint8_t> a, const std::vector<uint8_t> & b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(DefaultDACVerifierTest, WithAChallengeTheElementsSignatureAndNonceAreChecked)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    Trusting trusting({ chain.paa });
    // Each pair differs in content but not in length, so a rejection cannot come from a length
    // check.
    const std::vector<uint8_t> nonce(32, 0xA7), otherNonce(32, 0xA8), challenge(16, 0x3C), otherChallenge(16, 0x3D);
    const std::vector<uint8_t> elements = Elements(nonce);
    // The device signs the elements followed by the challenge, with the key of its DAC.
    const std::vector<uint8_t> signature = SignRaw(chain.dac.key.get(), Concat(elements, challenge));
    struct Case
    {
        const char * name;
        std::vector<uint8_t> elements, signature, challenge;
        Result expected;
    };
    // Each failing case spoils one input. Those with another nonce or without a declaration are
    // signed afresh, so that a bad signature cannot hide the error under test. The "not TLV" case
    // keeps a signature that does not fit its elements and still expects the malformed result, so
    // the elements' shape must be judged before the signature.
    const std::vector<Case> cases = {
        { "signed over the session's challenge", elements, signature, challenge, Result::kSuccess },
        { "signed over another challenge", elements, SignRaw(chain.dac.key.get(), Concat(elements, otherChallenge)), challenge,
          Result::kAttestationSignatureInvalid },
        { "another device's key", elements, SignRaw(MakeAttestationChain(kVendorId, kProductId).dac.key.get(), Concat(elements, challenge)),
          challenge, Result::kAttestationSignatureInvalid },
        { "the nonce of another request", Elements(otherNonce), SignRaw(chain.dac.key.get(), Concat(Elements(otherNonce), challenge)),
          challenge, Result::kAttestationNonceMismatch },
        { "no certification declaration", Elements(nonce, false),
          SignRaw(chain.dac.key.get(), Concat(Elements(nonce, false), challenge)), challenge, Result::kAttestationElementsMalformed },
        { "not TLV", { 0x01, 0x02 }, signature, challenge, Result::kAttestationElementsMalformed },
        { "a short signature", elements, std::vector<uint8_t>(signature.begin(), signature.end() - 1), challenge,
          Result::kAttestationSignatureInvalidFormat },
        // An in-process device has no PASE session: only its chain is judged.
        { "no challenge", { 0x01 }, {}, {}, Result::kSuccess },
    };
    for (const Case & c : cases)
    {
        // Named variables keep the DER bytes alive for the spans in info, which are still read
        // when the verifier runs.
        const auto pai = chain.pai.Der(), dac = chain.dac.Der();
        DeviceAttestationVerifier::AttestationInfo info(Span(c.elements), Span(c.challenge), Span(c.signature), Span(pai), Span(dac),
                                                        Span(nonce), kVendorId, kProductId);
        std::optional<Result> result;
        Callback callback(&Record, &result);
        trusting.verifier->VerifyAttestationInformation(info, &callback);
        // An empty optional equals no result, so a callback that never ran fails the case as well.
        EXPECT_EQ(result, c.expected) << c.name;
    }
}

TEST(DefaultDACVerifierTest, ReportsMalformedOrMissingCertificates)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    Trusting trusting({ chain.paa });
    // Five bytes that cannot be read as a certificate.
    const std::vector<uint8_t> garbage = { 0x30, 0x03, 0x02, 0x01, 0x01 };
    // A genuine DAC with one byte added. OpenSSL's certificate parser stops at the end of the
    // structure, so this is caught only by checking that the whole input was used.
    std::vector<uint8_t> trailing      = chain.dac.Der();
    trailing.push_back(0x00);
    // Signed by the genuine PAI, so the absent product id is all that is wrong with it.
    const TestCertificate dacWithoutPid = MakeCertificate(Spec("DAC", kVendorId, std::nullopt, false), &chain.pai);

    // The expected values also fix which side is blamed: with PAI and DAC swapped both are wrong,
    // and the DAC is the one reported. A PAA in the PAI's place is a proper CA certificate but not
    // the DAC's issuer, hence the authority error.
    struct Case
    {
        const char * name;
        std::vector<uint8_t> pai, dac;
        Result expected;
    } cases[] = {
        { "no DAC", chain.pai.Der(), {}, Result::kDacArgumentInvalid },
        { "no PAI", {}, chain.dac.Der(), Result::kPaiMissing },
        { "DAC not DER", chain.pai.Der(), garbage, Result::kDacFormatInvalid },
        { "DAC with trailing bytes", chain.pai.Der(), trailing, Result::kDacFormatInvalid },
        { "PAI and DAC swapped", chain.dac.Der(), chain.pai.Der(), Result::kDacFormatInvalid },
        { "PAA given as PAI", chain.paa.Der(), chain.dac.Der(), Result::kDacAuthorityNotFound },
        { "DAC without product id", chain.pai.Der(), dacWithoutPid.Der(), Result::kDacFormatInvalid },
    };
    for (const auto & c : cases)
        EXPECT_EQ(Verify(*trusting.verifier, c.pai, c.dac), c.expected) << c.name;
}

TEST(DefaultDACVerifierTest, RejectsForgedSignaturesAndBrokenIssuerLinks)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    Trusting trusting({ chain.paa });

    // Same names and key ids as the genuine PAA and PAI, other keys.
    CertificateSpec paaSpec = Spec("Test PAA", kVendorId, std::nullopt, true);
    // With the key id copied, a lookup by that id leads to the genuine PAA, and only checking the
    // signature can expose the forgery.
    paaSpec.subjectKeyId    = chain.paa.SubjectKeyIdHex(true);
    // No issuer is passed, so this certificate is signed with its own key, as a root is.
    const TestCertificate fakePaa = MakeCertificate(paaSpec);
    CertificateSpec paiSpec       = Spec("Test PAI", kVendorId, kProductId, true);
    paiSpec.subjectKeyId          = chain.pai.SubjectKeyIdHex(true);
    const TestCertificate paiByFakePaa = MakeCertificate(paiSpec, &fakePaa);
    const TestCertificate fakePai      = MakeCertificate(paiSpec, &chain.paa);
    // Names the genuine PAI as its issuer but is signed with the fake PAI's key.
    const TestCertificate dacByFakePai = MakeCertificate(Spec("Test DAC", kVendorId, kProductId, false), &fakePai);
    // A second genuine PAI: the DAC's issuer link does not lead to it.
    const TestCertificate otherPai = MakeCertificate(Spec("Other PAI", kVendorId, kProductId, true), &chain.paa);

    // The genuine DAC was not signed by this PAI's key either, so the expected result also
    // requires the PAI's signature to be checked before the DAC's.
    EXPECT_EQ(Verify(*trusting.verifier, paiByFakePaa.Der(), chain.dac.Der()), Result::kPaiSignatureInvalid);
    EXPECT_EQ(Verify(*trusting.verifier, chain.pai.Der(), dacByFakePai.Der()), Result::kDacSignatureInvalid);
    // This PAI is truly signed by the trusted PAA, so the mismatch between the DAC's issuer and
    // this subject has to stop the chain.
    EXPECT_EQ(Verify(*trusting.verifier, otherPai.Der(), chain.dac.Der()), Result::kDacAuthorityNotFound);
}

TEST(DefaultDACVerifierTest, ChecksValidityAtTheRightMoments)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    Trusting trusting({ chain.paa });

    // Offsets count from the present: this DAC was valid from 48 to 24 hours ago, and the next one
    // starts 24 hours from now. Both give kDacExpired, as there is one result for either side of
    // the window.
    CertificateSpec expired       = Spec("DAC", kVendorId, kProductId, false);
    expired.notBeforeOffset       = std::chrono::hours(-48);
    expired.notAfterOffset        = std::chrono::hours(-24);
    CertificateSpec notYet        = Spec("DAC", kVendorId, kProductId, false);
    notYet.notBeforeOffset        = std::chrono::hours(24);
    notYet.notAfterOffset         = std::chrono::hours(48);
    EXPECT_EQ(Verify(*trusting.verifier, chain.pai.Der(), MakeCertificate(expired, &chain.pai).Der()), Result::kDacExpired);
    EXPECT_EQ(Verify(*trusting.verifier, chain.pai.Der(), MakeCertificate(notYet, &chain.pai).Der()), Result::kDacExpired);

    // A PAI that had expired before the DAC was issued.
    CertificateSpec oldPaiSpec = Spec("Old PAI", kVendorId, kProductId, true);
    oldPaiSpec.notBeforeOffset = std::chrono::hours(-48);
    oldPaiSpec.notAfterOffset  = std::chrono::hours(-24);
    const TestCertificate oldPai = MakeCertificate(oldPaiSpec, &chain.paa);
    CertificateSpec lateDac      = Spec("DAC", kVendorId, kProductId, false);
    // The PAI is judged at the moment the DAC's validity starts. That is 1 hour ago here, 23 hours
    // after the PAI ended, so the PAI counts as expired.
    lateDac.notBeforeOffset      = std::chrono::hours(-1);
    const TestCertificate dac    = MakeCertificate(lateDac, &oldPai);
    EXPECT_EQ(Verify(*trusting.verifier, oldPai.Der(), dac.Der()), Result::kPaiExpired);

    // A DAC issued while its PAI was valid stays acceptable after the PAI expired.
    CertificateSpec shortPaiSpec = Spec("Short PAI", kVendorId, kProductId, true);
    shortPaiSpec.notBeforeOffset = std::chrono::hours(-48);
    shortPaiSpec.notAfterOffset  = std::chrono::hours(-1);
    const TestCertificate shortPai = MakeCertificate(shortPaiSpec, &chain.paa);
    CertificateSpec earlyDac       = Spec("DAC", kVendorId, kProductId, false);
    // Starts 47 hours ago, inside the PAI's window from 48 hours to 1 hour ago, so the chain holds
    // although the PAI has since run out. The DAC itself is still measured against the present.
    earlyDac.notBeforeOffset       = std::chrono::hours(-47);
    EXPECT_EQ(Verify(*trusting.verifier, shortPai.Der(), MakeCertificate(earlyDac, &shortPai).Der()), Result::kSuccess);
}

TEST(DefaultDACVerifierTest, MatchesVendorAndProductIds)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    // A PAA without a vendor id may sign PAIs of any vendor.
    const TestCertificate anyVendorPaa = MakeCertificate(Spec("Open PAA", std::nullopt, std::nullopt, true));
    // The PAI has no product id, so it puts no limit on the product of the DAC below it.
    const TestCertificate paiOfOpenPaa = MakeCertificate(Spec("PAI", 0xFFF2, std::nullopt, true), &anyVendorPaa);
    const TestCertificate dacOfOpenPaa = MakeCertificate(Spec("DAC", 0xFFF2, 0x1234, false), &paiOfOpenPaa);
    // Properly signed by the trusted PAA, which carries kVendorId, so the vendor id 0xFFF2 is the
    // only thing wrong.
    const TestCertificate foreignPai   = MakeCertificate(Spec("PAI", 0xFFF2, std::nullopt, true), &chain.paa);
    const TestCertificate dacOfForeign = MakeCertificate(Spec("DAC", 0xFFF2, kProductId, false), &foreignPai);
    // In the cases for these two DACs the device reports the DAC's own ids, so the mismatch can be
    // found only by comparing the DAC with its PAI.
    const TestCertificate otherVendorDac  = MakeCertificate(Spec("DAC", 0xFFF2, kProductId, false), &chain.pai);
    const TestCertificate otherProductDac = MakeCertificate(Spec("DAC", kVendorId, 0x8002, false), &chain.pai);
    Trusting trusting({ chain.paa, anyVendorPaa });

    // A DAC mismatch result covers two comparisons: the DAC against what the device reports, and
    // the DAC against its PAI. The cases test each for vendor and for product. The references
    // point at certificates above that outlive the table.
    struct Case
    {
        const char * name;
        const TestCertificate & pai;
        const TestCertificate & dac;
        uint16_t vendorId, productId;
        Result expected;
    } cases[] = {
        { "device reports another vendor", chain.pai, chain.dac, 0xFFF2, kProductId, Result::kDacVendorIdMismatch },
        { "device reports another product", chain.pai, chain.dac, kVendorId, 0x8002, Result::kDacProductIdMismatch },
        { "PAI of another vendor than its PAA", foreignPai, dacOfForeign, 0xFFF2, kProductId, Result::kPaiVendorIdMismatch },
        { "DAC of another vendor than its PAI", chain.pai, otherVendorDac, 0xFFF2, kProductId, Result::kDacVendorIdMismatch },
        { "DAC of another product than its PAI", chain.pai, otherProductDac, kVendorId, 0x8002, Result::kDacProductIdMismatch },
        { "PAA without vendor id", paiOfOpenPaa, dacOfOpenPaa, 0xFFF2, 0x1234, Result::kSuccess },
    };
    for (const auto & c : cases)
        EXPECT_EQ(Verify(*trusting.verifier, c.pai.Der(), c.dac.Der(), c.vendorId, c.productId), c.expected) << c.name;
}

// Gives a test an empty temporary directory to fill with certificate files. A store reads the
// directory when it is constructed, so files are written before that.
class TrustStoreDirectoryTest : public ::testing::Test
{
protected:
    void Write(const std::string & name, const std::vector<uint8_t> & bytes)
    {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before anything reads it.
        std::ofstream(dir_ / name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // Must be declared before dir_, whose initializer asks it for the path.
    testsupport::TempDir temp_;
    std::filesystem::path dir_ = temp_.Path();
};

TEST_F(TrustStoreDirectoryTest, LoadsOnlyPaaCertificatesInDerFiles)
{
    const AttestationChain a = MakeAttestationChain(kVendorId, kProductId);
    const AttestationChain b = MakeAttestationChain(kVendorId, kProductId);
    const AttestationChain c = MakeAttestationChain(kVendorId, kProductId);
    const AttestationChain d = MakeAttestationChain(kVendorId, kProductId);
    Write("a.der", a.paa.Der());
    Write("b-copy.der", b.paa.Der());
    Write("b.der", b.paa.Der()); // the same key id twice counts once
    const std::string pem = c.paa.Pem();
    // This chain's PAA appears only under names that do not count, ".pem" and upper-case ".DER",
    // which is why verification of c must end in kPaaNotFound.
    Write("c.pem", std::vector<uint8_t>(pem.begin(), pem.end()));
    Write("c.DER", c.paa.Der());
    Write("dac.der", a.dac.Der()); // not a CA
    Write("broken.der", { 0x01, 0x02, 0x03 });
    std::filesystem::create_directory(dir_ / "nested");
    std::ofstream(dir_ / "nested" / "d.der", std::ios::binary)
        .write(reinterpret_cast<const char *>(d.paa.Der().data()), static_cast<std::streamsize>(d.paa.Der().size()));
    // Subdirectories are not searched, so d's PAA can be found only through this link, which also
    // shows that links to files are followed.
    std::filesystem::create_symlink(dir_ / "nested" / "d.der", dir_ / "d-link.der");

    FileAttestationTrustStore store(dir_.c_str());
    ASSERT_TRUE(store.IsInitialized());
    // The three are a, b counted once, and d through its link; the DAC and the broken file are
    // skipped without failing the load.
    EXPECT_EQ(store.size(), 3u);

    DefaultDACVerifier verifier(&store);
    EXPECT_EQ(Verify(verifier, a.pai.Der(), a.dac.Der()), Result::kSuccess);
    EXPECT_EQ(Verify(verifier, b.pai.Der(), b.dac.Der()), Result::kSuccess);
    EXPECT_EQ(Verify(verifier, c.pai.Der(), c.dac.Der()), Result::kPaaNotFound);
    EXPECT_EQ(Verify(verifier, d.pai.Der(), d.dac.Der()), Result::kSuccess);
}

TEST_F(TrustStoreDirectoryTest, ReportsLookUpErrors)
{
    const AttestationChain a = MakeAttestationChain(kVendorId, kProductId);
    Write("a.der", a.paa.Der());
    FileAttestationTrustStore store(dir_.c_str());
    const auto skid = a.paa.SubjectKeyId();

    std::array<uint8_t, 1024> buffer{};
    // The span enters with the full capacity of 1024 and is cut to the certificate's length on
    // success, so the comparison below sees just the bytes written.
    chip::MutableByteSpan out(buffer);
    EXPECT_EQ(store.GetProductAttestationAuthorityCert(Span(skid), out), CHIP_NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end()), a.paa.Der());

    chip::MutableByteSpan small(buffer.data(), 10);
    EXPECT_EQ(store.GetProductAttestationAuthorityCert(Span(skid), small), CHIP_ERROR_BUFFER_TOO_SMALL);
    // A fresh span over the whole buffer, so that the errors below cannot come from lack of room.
    chip::MutableByteSpan again(buffer);
    // A key id has 20 bytes; one of 19 is a bad argument, while the 20-byte id below that matches
    // nothing is reported as not found.
    EXPECT_EQ(store.GetProductAttestationAuthorityCert(Span(skid).SubSpan(0, 19), again), CHIP_ERROR_INVALID_ARGUMENT);
    const std::vector<uint8_t> unknown(20, 0x42);
    EXPECT_EQ(store.GetProductAttestationAuthorityCert(Span(unknown), again), CHIP_ERROR_CA_CERT_NOT_FOUND);

    // A directory that is missing or null leaves the store uninitialized, and the caller has to
    // ask for that state.
    EXPECT_FALSE(FileAttestationTrustStore((dir_ / "missing").c_str()).IsInitialized());
    EXPECT_FALSE(FileAttestationTrustStore(nullptr).IsInitialized());
}

// Revocation entries shaped as the daemon's refresh writes them.
nlohmann::json Entry(const TestCertificate & signer, const std::vector<std::string> & serials)
{
    // The signer is the certificate that issued the revoked ones: the PAI for a DAC, the PAA for a
    // PAI. Key id, name and certificate all come from it, so an unchanged entry agrees with
    // itself.
    return { { "type", "revocation_set" },
             { "issuer_subject_key_id", signer.SubjectKeyIdHex(false) },
             { "issuer_name", signer.SubjectBase64() },
             { "revoked_serial_numbers", serials },
             { "crl_signer_cert", testsupport::Base64(signer.Der()) } };
}

// Adds a chain, a revocation delegate and a verifier that uses both to the directory fixture. The
// delegate learns the path once, in SetUp, and must notice each new version of the file that Check
// writes there.
class RevocationDelegateTest : public TrustStoreDirectoryTest
{
protected:
    Result Check(const nlohmann::json & revocationSet)
    {
        // Replaces the previous contents, and the temporary stream closes here, so the check on
        // the next line sees the finished file.
        std::ofstream(dir_ / "revocation_set.json") << revocationSet.dump(4);
        return CheckRevocation(verifier_, chain_.pai, chain_.dac);
    }

    void SetUp() override
    {
        // The path is accepted although no file is there yet.
        ASSERT_EQ(delegate_.SetDeviceAttestationRevocationSetPath((dir_ / "revocation_set.json").string()), CHIP_NO_ERROR);
    }

    // DAC serial 0x00F1 is written "F1"; the PAI's serial is 02.
    const AttestationChain chain_ = MakeAttestationChain(kVendorId, kProductId, { 0x00, 0xF1 });
    // The order of declaration counts: the trust store needs chain_, and the verifier takes
    // pointers to both the trust store and the delegate.
    TestDACRevocationDelegateImpl delegate_;
    Trusting trusting_{ { chain_.paa } };
    DefaultDACVerifier verifier_{ trusting_.store.get(), &delegate_ };
};

TEST_F(RevocationDelegateTest, FindsRevokedCertificatesOfTheChain)
{
    EXPECT_EQ(CheckRevocation(verifier_, chain_.pai, chain_.dac), Result::kSuccess) << "no file yet";

    // Both spellings differ from what Entry writes by default: the key id has colons and the
    // serial is in lower case. Either form has to match.
    nlohmann::json lowerCaseColons = Entry(chain_.pai, { "f1" });
    lowerCaseColons["issuer_subject_key_id"] = chain_.pai.SubjectKeyIdHex(true);

    // Serials match by their written form, apart from case: the DAC's bytes 00 F1 are looked up as
    // "F1", so a listed "00F1" does not hit. A PAI is looked up under its PAA and a DAC under its
    // PAI, and when both are listed the combined result is expected.
    struct Case
    {
        const char * name;
        nlohmann::json set;
        Result expected;
    } cases[] = {
        { "DAC listed by its PAI", nlohmann::json::array({ Entry(chain_.pai, { "01", "F1" }) }), Result::kDacRevoked },
        { "key id with colons, lower-case serial", nlohmann::json::array({ lowerCaseColons }), Result::kDacRevoked },
        { "PAI listed by its PAA", nlohmann::json::array({ Entry(chain_.paa, { "02" }) }), Result::kPaiRevoked },
        { "both", nlohmann::json::array({ Entry(chain_.paa, { "02" }), Entry(chain_.pai, { "F1" }) }), Result::kPaiAndDacRevoked },
        { "other serials", nlohmann::json::array({ Entry(chain_.pai, { "00F1", "F2" }) }), Result::kSuccess },
        { "no entries", nlohmann::json::array(), Result::kSuccess },
    };
    for (const auto & c : cases)
        EXPECT_EQ(Check(c.set), c.expected) << c.name;
}

TEST_F(RevocationDelegateTest, IgnoresEntriesWhoseSignerDoesNotNameTheIssuer)
{
    // Each variant starts from an entry that would revoke the DAC and changes one field, so a
    // success result means that this change alone made the entry ineffective.
    nlohmann::json withoutSigner = Entry(chain_.pai, { "F1" });
    withoutSigner.erase("crl_signer_cert");
    // issuer_name taken from the signer's issuer (the PAA), as a file without the
    // signer's subject would carry it.
    nlohmann::json signerIssuerName = Entry(chain_.pai, { "F1" });
    signerIssuerName["issuer_name"] = chain_.paa.SubjectBase64();
    nlohmann::json foreignSigner    = Entry(chain_.pai, { "F1" });
    // The PAI of an unrelated chain: a readable certificate, but its key id is not the one the
    // entry names.
    foreignSigner["crl_signer_cert"] = testsupport::Base64(MakeAttestationChain(kVendorId, kProductId).pai.Der());
    nlohmann::json wrongType         = Entry(chain_.pai, { "F1" });
    wrongType["type"]                = "something_else";
    nlohmann::json badBase64         = Entry(chain_.pai, { "F1" });
    badBase64["crl_signer_cert"]     = "not base64!";

    for (const auto & entry : { withoutSigner, signerIssuerName, foreignSigner, wrongType, badBase64 })
        EXPECT_EQ(Check(nlohmann::json::array({ entry })), Result::kSuccess) << entry.dump();
}

TEST_F(RevocationDelegateTest, AnUnreadableFileRevokesNothing)
{
    // JSON that breaks off in the middle, as a half-written file would.
    std::ofstream(dir_ / "revocation_set.json") << "[{\"type\": ";
    EXPECT_EQ(CheckRevocation(verifier_, chain_.pai, chain_.dac), Result::kSuccess);
    // Valid JSON this time, but an object at the top where an array of entries is expected.
    EXPECT_EQ(Check(nlohmann::json::object({ { "type", "revocation_set" } })), Result::kSuccess);
    EXPECT_EQ(delegate_.SetDeviceAttestationRevocationSetPath(""), CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(DeviceAttestationVerifierTest, WithoutADelegateNothingIsRevoked)
{
    const AttestationChain chain = MakeAttestationChain(kVendorId, kProductId);
    // Trusting builds its verifier from a trust store alone, so there is no delegate to ask and
    // the revocation check must still report success through the callback.
    Trusting trusting({ chain.paa });
    EXPECT_EQ(CheckRevocation(*trusting.verifier, chain.pai, chain.dac), Result::kSuccess);
}

} // namespace
