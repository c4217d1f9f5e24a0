// CASE between the initiator and a responder written here as a test double
// from the Sigma message layouts: both ends must reach the same session keys;
// a responder that is not the node asked for, or one whose chain or
// signature does not hold, is refused.
#include <protocols/secure_channel/CaseHandshake.h>

#include "support/CaseResponderDouble.h"

#include <gtest/gtest.h>

namespace {

using namespace chip;
using namespace chip::SecureChannel;
using namespace chip::Testing::CaseDouble;

// Every test starts with one issuer, its storage in memory, that has signed a certificate chain
// for both ends. The two identities share fabric 1 and the same IPK, so a failed handshake comes
// from what the test itself changed. Messages pass as plain byte vectors: BuildSigma1, the
// responder's HandleSigma1, HandleSigma2, then HandleSigma3, with no transport or session table
// between the two ends.
class CaseHandshakeTest : public ::testing::Test
{
protected:
    // The issuer has to be initialized before it can issue. A fatal failure here makes gtest skip
    // the test body, so no test runs with half-built identities.
    void SetUp() override
    {
        ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
        controller.Issue(issuer, 112233, 1, ipk);
        device.Issue(issuer, 5, 1, ipk);
    }

    MemoryStorage storage;
    Controller::ExampleOperationalCredentialsIssuer issuer;
    IpkKey ipk{ 't', 'e', 's', 't', '-', 'i', 'p', 'k', '-', 'e', 'p', 'o', 'c', 'h', '-', '0' };
    Identity controller, device;
};

// The whole exchange runs in its required order: each call takes the bytes the previous one
// produced, and the keys are asked for only once Sigma2 has been accepted.
TEST_F(CaseHandshakeTest, BothEndsReachTheSameSessionKeys)
{
    CaseInitiatorHandshake initiator;
    ResponderDouble responder(device);
    Bytes sigma1, sigma3;
    ASSERT_EQ(initiator.BuildSigma1(controller.credentials, 5, 0x1234, sigma1), CHIP_NO_ERROR);
    const Bytes sigma2 = responder.HandleSigma1(sigma1);
    ASSERT_FALSE(sigma2.empty()) << "the destination identifier names the device";
    ASSERT_EQ(initiator.HandleSigma2(sigma2, sigma3), CHIP_NO_ERROR);
    // The responder is given the controller's identity to check Sigma3 against, so authentication
    // is tested in both directions and not only from the device to the initiator.
    ASSERT_TRUE(responder.HandleSigma3(sigma3, controller));

    CaseSessionKeys keys;
    ASSERT_EQ(initiator.DeriveSessionKeys(keys), CHIP_NO_ERROR);
    // The responder keeps its keys as one block: bytes 0 to 15 are the initiator-to-responder key,
    // 16 to 31 the responder-to-initiator key and the rest the attestation challenge. Comparing
    // slice by slice also catches two keys derived correctly but handed out in swapped order.
    EXPECT_EQ(Bytes(keys.i2rKey.begin(), keys.i2rKey.end()), Bytes(responder.sessionKeys.begin(), responder.sessionKeys.begin() + 16));
    EXPECT_EQ(Bytes(keys.r2iKey.begin(), keys.r2iKey.end()),
              Bytes(responder.sessionKeys.begin() + 16, responder.sessionKeys.begin() + 32));
    EXPECT_EQ(Bytes(keys.attestationChallenge.begin(), keys.attestationChallenge.end()),
              Bytes(responder.sessionKeys.begin() + 32, responder.sessionKeys.end()));
    EXPECT_NE(keys.i2rKey, keys.r2iKey);
    // The initiator passed 0x1234 to BuildSigma1, so 0x4321 can only have come out of Sigma2. The
    // same goes for the 800 ms idle interval below.
    EXPECT_EQ(keys.peerSessionId, 0x4321u);
    ASSERT_TRUE(keys.peerParams.has_value());
    EXPECT_EQ(keys.peerParams->idleRetransTimeout.count(), 800u);
}

// Each round has one thing wrong: first node 6 with the right IPK, then node 5 with one bit of the
// IPK flipped. The destination identifier depends on both, so either change must be enough to make
// it unknown.
TEST_F(CaseHandshakeTest, ADeviceOnlyAnswersItsOwnDestination)
{
    // Another node id, or another IPK, gives a destination the device does not know.
    for (bool otherIpk : { false, true })
    {
        // A copy, so that flipping a key bit does not alter the fixture's own credentials.
        CaseFabricCredentials credentials = controller.credentials;
        if (otherIpk)
            credentials.ipkEpochKey[0] ^= 1;
        CaseInitiatorHandshake initiator;
        ResponderDouble responder(device);
        Bytes sigma1;
        ASSERT_EQ(initiator.BuildSigma1(credentials, otherIpk ? 5 : 6, 1, sigma1), CHIP_NO_ERROR);
        // The double answers an unknown destination with an empty message, which is why emptiness
        // is the check here and its absence is asserted in the other tests.
        EXPECT_TRUE(responder.HandleSigma1(sigma1).empty()) << otherIpk;
    }
}

// Each row breaks one property of the responder and expects its own error code, so a pass shows
// that the intended check refused it and not an earlier one.
TEST_F(CaseHandshakeTest, AResponderThatDoesNotProveItsIdentityIsRefused)
{
    MemoryStorage otherStorage;
    Controller::ExampleOperationalCredentialsIssuer otherIssuer;
    ASSERT_EQ(otherIssuer.Initialize(otherStorage), CHIP_NO_ERROR);
    Identity foreign, otherNode;
    foreign.Issue(otherIssuer, 5, 1, ipk);
    // A chain of another root: it names our fabric and node, but under a root we do not trust.
    foreign.credentials.rcac               = controller.credentials.rcac;
    // Only the root and the compressed fabric id are replaced. The NOC and ICAC are still those
    // signed under the other issuer, so the chain does not lead to the root it is presented with.
    foreign.credentials.compressedFabricId = controller.credentials.compressedFabricId;
    // A genuine chain of our root, for another node.
    otherNode.Issue(issuer, 7, 1, ipk);

    struct Case
    {
        const char * what;
        const Identity * responder;
        bool corruptSignature, corruptCiphertext;
        CHIP_ERROR expected;
    };
    const Case cases[] = {
        { "foreign chain", &foreign, false, false, CHIP_ERROR_CERT_NOT_TRUSTED },
        { "another node", &otherNode, false, false, CHIP_ERROR_WRONG_NODE_ID },
        { "bad signature", &device, true, false, CHIP_ERROR_INVALID_SIGNATURE },
        { "tampered ciphertext", &device, false, true, CHIP_ERROR_INTEGRITY_CHECK_FAILED },
    };
    for (const Case & c : cases)
    {
        CaseInitiatorHandshake initiator;
        ResponderDouble responder(*c.responder);
        responder.corruptSignature  = c.corruptSignature;
        responder.corruptCiphertext = c.corruptCiphertext;
        // Without this the node 7 responder would not recognise the destination and would return
        // nothing, as the test above shows, and HandleSigma2 would never see its certificate.
        responder.ignoreDestination = true;
        Bytes sigma1, sigma3;
        ASSERT_EQ(initiator.BuildSigma1(controller.credentials, 5, 1, sigma1), CHIP_NO_ERROR);
        const Bytes sigma2 = responder.HandleSigma1(sigma1);
        ASSERT_FALSE(sigma2.empty()) << c.what;
        EXPECT_EQ(initiator.HandleSigma2(sigma2, sigma3), c.expected) << c.what;
        CaseSessionKeys keys;
        // A refused Sigma2 must leave the handshake without usable keys. The state error shows
        // that a caller who overlooks the first failure still gets no session.
        EXPECT_EQ(initiator.DeriveSessionKeys(keys), CHIP_ERROR_INCORRECT_STATE) << c.what;
    }

    CaseInitiatorHandshake initiator;
    Bytes sigma1, sigma3;
    ASSERT_EQ(initiator.BuildSigma1(controller.credentials, 5, 1, sigma1), CHIP_NO_ERROR);
    // These two bytes open and close an anonymous structure: valid TLV, but with none of the
    // fields Sigma2 needs. The error is therefore about parameters and not about parsing.
    EXPECT_EQ(initiator.HandleSigma2(Bytes{ 0x15, 0x18 }, sigma3), CHIP_ERROR_INVALID_CASE_PARAMETER);
}

// Certificates are checked link by link, without a handshake: the right issuer passes, a skipped
// or reversed link is not trusted, and altered or cut-off bytes are refused.
TEST(ChipCertVerify, AChainOfTheIssuerVerifiesAndATamperedOneDoesNot)
{
    MemoryStorage storage;
    Controller::ExampleOperationalCredentialsIssuer issuer;
    ASSERT_EQ(issuer.Initialize(storage), CHIP_NO_ERROR);
    Identity node;
    node.Issue(issuer, 9, 3, IpkKey{});
    const auto & c = node.credentials;
    // The spans only point into node's credentials, so node has to stay alive and unchanged while
    // they are used.
    const ByteSpan rcac(c.rcac.data(), c.rcac.size()), icac(c.icac.data(), c.icac.size()), noc(c.noc.data(), c.noc.size());
    EXPECT_EQ(Credentials::VerifyChipCertIssuedBy(icac, rcac), CHIP_NO_ERROR);
    EXPECT_EQ(Credentials::VerifyChipCertIssuedBy(noc, icac), CHIP_NO_ERROR);
    EXPECT_EQ(Credentials::VerifyChipCertIssuedBy(noc, rcac), CHIP_ERROR_CERT_NOT_TRUSTED); // not its issuer
    EXPECT_EQ(Credentials::VerifyChipCertIssuedBy(icac, noc), CHIP_ERROR_CERT_NOT_TRUSTED); // a NOC is no CA

    // Every byte of the NOC but its signature is covered: flip one in the public key.
    Crypto::P256PublicKeySpan key;
    ASSERT_EQ(Credentials::ExtractPublicKeyFromChipCert(noc, key), CHIP_NO_ERROR);
    Bytes tampered = c.noc;
    // The key is a view into c.noc, so the pointer difference is its offset in the certificate,
    // and that offset is equally valid in the copy. Byte 20 of the 65-byte uncompressed point lies
    // within its X coordinate.
    tampered[static_cast<size_t>(key.data() - c.noc.data()) + 20] ^= 1;
    EXPECT_NE(Credentials::VerifyChipCertIssuedBy(ByteSpan(tampered.data(), tampered.size()), icac), CHIP_NO_ERROR);
    // Ten bytes cannot hold a certificate, so this fails as a format error before trust comes into
    // question.
    EXPECT_EQ(Credentials::VerifyChipCertIssuedBy(ByteSpan(c.noc.data(), 10), icac), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
}

} // namespace
