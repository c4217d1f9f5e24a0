/*
 * Adapts the SDK's example issuer to the CredentialIssuerCommands interface. Issuing is forwarded
 * to the mOpCredsIssuer member, while the option flags are also stored here so that they can be
 * read back. InitializeCredentialsIssuer has to succeed before a chain is generated, because it
 * gives the member its CA keys.
 */
#include "utils/ExampleCredentialIssuerCommands.h"

#include <credentials/examples/DeviceAttestationCredsExample.h>

CHIP_ERROR ExampleCredentialIssuerCommands::InitializeCredentialsIssuer(chip::PersistentStorageDelegate & storage)
{
    // The SDK issuer loads its CA keys from the storage and creates them when none are found, so
    // keeping the same storage keeps the same CA across restarts.
    return mOpCredsIssuer.Initialize(storage);
}

// The three parameters are neither read nor changed. The credentials provider is a process-wide
// setting, so the call affects the whole process and not just this object.
CHIP_ERROR ExampleCredentialIssuerCommands::SetupDeviceAttestation(chip::Controller::SetupParams & setupParams,
                                                                   const chip::Credentials::AttestationTrustStore * trustStore,
                                                                   chip::Credentials::DeviceAttestationRevocationDelegate * revocationDelegate)
{
    // Only the controller's own credentials provider; the verifier of devices
    // is the attestation manager's, installed by the controller stack.
    chip::Credentials::SetDeviceAttestationCredentialsProvider(chip::Credentials::Examples::GetExampleDACProvider());
    return CHIP_NO_ERROR;
}

CHIP_ERROR ExampleCredentialIssuerCommands::AddAdditionalCDVerifyingCerts(const std::vector<std::vector<uint8_t>> & additionalCdCerts)
{
    VerifyOrReturnError(mDacVerifier != nullptr, CHIP_ERROR_INCORRECT_STATE);
    // The stand-in's verifiers keep no certification-declaration trust store
    // to add keys to.
    for (const auto & cert : additionalCdCerts)
    {
        (void) cert;
        return CHIP_ERROR_INCORRECT_STATE;
    }
    return CHIP_NO_ERROR;
}

CHIP_ERROR ExampleCredentialIssuerCommands::GenerateControllerNOCChain(chip::NodeId nodeId, chip::FabricId fabricId,
                                                                       const chip::CATValues & cats, chip::Crypto::P256Keypair & keypair,
                                                                       chip::MutableByteSpan & rcac, chip::MutableByteSpan & icac,
                                                                       chip::MutableByteSpan & noc)
{
    // Only the public half of the key pair is passed on; the private key stays with the caller.
    // The identifiers and CATs are used as given, with no signing request to check them against.
    return mOpCredsIssuer.GenerateNOCChainAfterValidation(nodeId, fabricId, cats, keypair.Pubkey(), rcac, icac, noc);
}

void ExampleCredentialIssuerCommands::SetCredentialIssuerOption(CredentialIssuerOptions option, bool isEnabled)
{
    switch (option)
    {
    case kMaximizeCertificateSizes:
        mUsesMaxSizedCerts = isEnabled;
        // The SDK issuer needs the flag itself; it shapes only chains generated after this call.
        mOpCredsIssuer.SetMaximallyLargeCertsUsed(isEnabled);
        break;
    case kAllowTestCdSigningKey:
        // Would switch the verifier's acceptance of the test CD signing key;
        // this issuer holds no verifier.
        mAllowTestCdSigningKey = isEnabled;
        break;
    default:
        break;
    }
}

bool ExampleCredentialIssuerCommands::GetCredentialIssuerOption(CredentialIssuerOptions option)
{
    // Answers from the stored flags: the last value set, or false before the first call and for an
    // unknown option.
    switch (option)
    {
    case kMaximizeCertificateSizes:
        return mUsesMaxSizedCerts;
    case kAllowTestCdSigningKey:
        return mAllowTestCdSigningKey;
    default:
        return false;
    }
}
