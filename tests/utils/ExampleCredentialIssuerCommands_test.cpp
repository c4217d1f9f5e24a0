/*
 * Exercises the credential issuer without a network: its option flags, its answers before it is
 * set up, and the certificate chains it issues. Issue makes a fresh key and asks for one chain,
 * which works only after InitializeCredentialsIssuer has been given a storage. The second test
 * repeats the whole set-up over one directory and compares the two chains, to see which parts
 * persist.
 */
#include "utils/ExampleCredentialIssuerCommands.h"

#include "support/LogCapture.h"

#include <controller/ExamplePersistentStorage.h>
#include <credentials/DeviceAttestationCredsProvider.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Options = CredentialIssuerCommands::CredentialIssuerOptions;

struct Chain
{
    std::vector<uint8_t> rcac, icac, noc;
};

// Each call uses a new key pair, so two NOCs differ at least in their public key, even for the
// same node and fabric.
CHIP_ERROR Issue(ExampleCredentialIssuerCommands & issuer, Chain & chain)
{
    chip::Crypto::P256Keypair key;
    EXPECT_EQ(key.Initialize(chip::Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    // The buffers must have their full size before the spans are made over them, because the
    // issuer writes through the spans.
    chain.rcac.assign(600, 0);
    chain.icac.assign(600, 0);
    chain.noc.assign(600, 0);
    chip::MutableByteSpan rcac(chain.rcac.data(), 600), icac(chain.icac.data(), 600), noc(chain.noc.data(), 600);
    const CHIP_ERROR err = issuer.GenerateControllerNOCChain(112233, 1, chip::kUndefinedCATs, key, rcac, icac, noc);
    // The issuer shrinks each span to the bytes it wrote. Cutting the vectors to match keeps the
    // zero padding out of later comparisons.
    chain.rcac.resize(rcac.size());
    chain.icac.resize(icac.size());
    chain.noc.resize(noc.size());
    return err;
}

} // namespace

TEST(ExampleCredentialIssuerCommands, OptionsAndCertificationDeclarationKeys)
{
    ExampleCredentialIssuerCommands issuer;
    EXPECT_FALSE(issuer.GetCredentialIssuerOption(Options::kMaximizeCertificateSizes));
    EXPECT_FALSE(issuer.GetCredentialIssuerOption(Options::kAllowTestCdSigningKey));
    issuer.SetCredentialIssuerOption(Options::kMaximizeCertificateSizes, true);
    EXPECT_TRUE(issuer.GetCredentialIssuerOption(Options::kMaximizeCertificateSizes));
    // Setting one option must leave the other as it was.
    EXPECT_FALSE(issuer.GetCredentialIssuerOption(Options::kAllowTestCdSigningKey));
    issuer.SetCredentialIssuerOption(Options::kAllowTestCdSigningKey, true);
    EXPECT_TRUE(issuer.GetCredentialIssuerOption(Options::kAllowTestCdSigningKey));

    // Any other option value is ignored and reads as false.
    issuer.SetCredentialIssuerOption(static_cast<Options>(7), true);
    EXPECT_FALSE(issuer.GetCredentialIssuerOption(static_cast<Options>(7)));
    EXPECT_TRUE(issuer.GetCredentialIssuerOption(Options::kMaximizeCertificateSizes));

    // Without a verifier of its own there is nowhere to add CD keys to.
    EXPECT_EQ(issuer.AddAdditionalCDVerifyingCerts({}), CHIP_ERROR_INCORRECT_STATE);
    // The content of the list makes no difference: an empty one and one with an entry get the same
    // error.
    EXPECT_EQ(issuer.AddAdditionalCDVerifyingCerts({ { 0x30, 0x00 } }), CHIP_ERROR_INCORRECT_STATE);
}

TEST(ExampleCredentialIssuerCommands, KeepsItsRootInTheStoreAndIssuesANewNocEachTime)
{
    testsupport::TempDir dir;
    Chain first, second;
    // Each round builds a new storage and a new issuer over the same directory, as a restart of
    // the program would. Only what was written to disk can carry over from the first round to the
    // second.
    for (Chain * chain : { &first, &second })
    {
        // Declared before the issuer, so it is destroyed after the issuer that was initialised
        // with it.
        PersistentStorage storage;
        ASSERT_EQ(storage.Init("alpha", dir.Path().c_str()), CHIP_NO_ERROR);
        ExampleCredentialIssuerCommands issuer;
        // Takes the output of the call that must fail, so that the chain under comparison is
        // filled only by the successful one.
        Chain unused;
        EXPECT_EQ(Issue(issuer, unused), CHIP_ERROR_INCORRECT_STATE) << "before the issuer has its store";
        ASSERT_EQ(issuer.InitializeCredentialsIssuer(storage), CHIP_NO_ERROR);
        ASSERT_EQ(Issue(issuer, *chain), CHIP_NO_ERROR);
        EXPECT_NE(issuer.GetCredentialIssuer(), nullptr);

        chip::Controller::SetupParams params;
        EXPECT_EQ(issuer.SetupDeviceAttestation(params, nullptr, nullptr), CHIP_NO_ERROR);
        EXPECT_NE(chip::Credentials::GetDeviceAttestationCredentialsProvider(), nullptr);
    }
    // Equal bytes mean that the second issuer loaded the stored certificates. Newly made ones
    // would differ in their keys or signatures.
    EXPECT_EQ(first.rcac, second.rcac);
    EXPECT_EQ(first.icac, second.icac);
    EXPECT_NE(first.noc, second.noc);
}
