// The daemon's credentials issuer: the SDK's example operational credentials
// issuer, whose CA key pairs and certificates live in the controller's
// key-value store. Device attestation is judged by the attestation manager's
// verifier, so this issuer adjusts no verifier of its own.
#pragma once

#include "utils/CredentialIssuerCommands.h"

#include <controller/ExampleOperationalCredentialsIssuer.h>

class ExampleCredentialIssuerCommands : public CredentialIssuerCommands
{
public:
    CHIP_ERROR InitializeCredentialsIssuer(chip::PersistentStorageDelegate & storage) override;
    CHIP_ERROR SetupDeviceAttestation(chip::Controller::SetupParams & setupParams,
                                      const chip::Credentials::AttestationTrustStore * trustStore,
                                      chip::Credentials::DeviceAttestationRevocationDelegate * revocationDelegate) override;
    CHIP_ERROR AddAdditionalCDVerifyingCerts(const std::vector<std::vector<uint8_t>> & additionalCdCerts) override;
    chip::Controller::OperationalCredentialsDelegate * GetCredentialIssuer() override { return &mOpCredsIssuer; }
    void SetCredentialIssuerCATValues(chip::CATValues cats) override { mOpCredsIssuer.SetCATValuesForNextNOCRequest(cats); }
    CHIP_ERROR GenerateControllerNOCChain(chip::NodeId nodeId, chip::FabricId fabricId, const chip::CATValues & cats,
                                          chip::Crypto::P256Keypair & keypair, chip::MutableByteSpan & rcac, chip::MutableByteSpan & icac,
                                          chip::MutableByteSpan & noc) override;
    void SetCredentialIssuerOption(CredentialIssuerOptions option, bool isEnabled) override;
    bool GetCredentialIssuerOption(CredentialIssuerOptions option) override;

private:
    bool mUsesMaxSizedCerts     = false;
    bool mAllowTestCdSigningKey = false;
    chip::Controller::ExampleOperationalCredentialsIssuer mOpCredsIssuer;
    chip::Credentials::DeviceAttestationVerifier * mDacVerifier = nullptr;
};
