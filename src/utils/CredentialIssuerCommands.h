// The controller's credentials issuer as the controller stack uses it: issues
// the controller's own NOC chain, hands the SDK its operational credentials
// delegate and sets device attestation up for the commissioner.
#pragma once

#include <controller/CHIPDeviceControllerFactory.h>
#include <controller/OperationalCredentialsDelegate.h>
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>
#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CASEAuthTag.h>
#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <cstdint>
#include <vector>

// Abstract boundary between the controller stack and the component that issues its credentials; it
// holds no state. InitializeCredentialsIssuer comes first, since issuing relies on what it sets up
// from the storage. Attestation set-up and the options are separate calls, so an implementation
// can change its issuing without the stack noticing.
class CredentialIssuerCommands
{
public:
    // The values are identifiers, not bit flags: each option is set and read by its own call, and
    // they cannot be combined.
    enum CredentialIssuerOptions : uint8_t
    {
        kMaximizeCertificateSizes = 0,
        kAllowTestCdSigningKey    = 1,
    };

    virtual ~CredentialIssuerCommands() = default;

    virtual CHIP_ERROR InitializeCredentialsIssuer(chip::PersistentStorageDelegate & storage) = 0;
    virtual CHIP_ERROR SetupDeviceAttestation(chip::Controller::SetupParams & setupParams,
                                              const chip::Credentials::AttestationTrustStore * trustStore,
                                              chip::Credentials::DeviceAttestationRevocationDelegate * revocationDelegate) = 0;
    virtual CHIP_ERROR AddAdditionalCDVerifyingCerts(const std::vector<std::vector<uint8_t>> & additionalCdCerts) = 0;
    // The pointer stays owned by the issuer; ExampleCredentialIssuerCommands returns the address
    // of a member, so it must not be used after that object is destroyed.
    virtual chip::Controller::OperationalCredentialsDelegate * GetCredentialIssuer() = 0;
    virtual void SetCredentialIssuerCATValues(chip::CATValues cats) = 0;
    // The caller provides the memory behind rcac, icac and noc; on success each span is narrowed
    // to the certificate written into it.
    virtual CHIP_ERROR GenerateControllerNOCChain(chip::NodeId nodeId, chip::FabricId fabricId, const chip::CATValues & cats,
                                                  chip::Crypto::P256Keypair & keypair, chip::MutableByteSpan & rcac,
                                                  chip::MutableByteSpan & icac, chip::MutableByteSpan & noc) = 0;
    virtual void SetCredentialIssuerOption(CredentialIssuerOptions option, bool isEnabled) = 0;
    virtual bool GetCredentialIssuerOption(CredentialIssuerOptions option) = 0;
};
