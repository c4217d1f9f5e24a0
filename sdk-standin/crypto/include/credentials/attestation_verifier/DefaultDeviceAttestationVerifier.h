// The standard attestation verifier: checks the DAC and PAI chain up to a PAA of
// its trust store (formats, validity, signatures, issuer links) and the vendor
// and product ids of the three certificates and of the device; then, when an
// attestation challenge is given (a device reached over PASE on the wire),
// the attestation elements: their form, the DAC's signature over them and the
// challenge, and the nonce they carry. The certification declaration's own
// signature and contents are not examined.
#pragma once

#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>

namespace chip {
namespace Credentials {

class DefaultDACVerifier : public DeviceAttestationVerifier
{
public:
    // The store (and the delegate) must outlive the verifier; a null store trusts nothing.
    explicit DefaultDACVerifier(const AttestationTrustStore * paaRootStore) : mAttestationTrustStore(paaRootStore) {}
    DefaultDACVerifier(const AttestationTrustStore * paaRootStore, DeviceAttestationRevocationDelegate * revocationDelegate) :
        mAttestationTrustStore(paaRootStore)
    {
        mRevocationDelegate = revocationDelegate;
    }

    void VerifyAttestationInformation(const AttestationInfo & info,
                                      Callback::Callback<OnAttestationInformationVerification> * onCompletion) override;

private:
    AttestationVerificationResult VerifyChainAndIds(const AttestationInfo & info) const;

    const AttestationTrustStore * mAttestationTrustStore;
};

} // namespace Credentials
} // namespace chip
