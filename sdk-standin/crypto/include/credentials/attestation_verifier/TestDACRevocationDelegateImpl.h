// The revocation delegate over a revocation-set JSON file, read anew at every
// check (a missing file revokes nothing). An entry revokes a certificate when its
// "issuer_name" (Base64 of the DER issuer Name) and "issuer_subject_key_id" (hex
// of the authority key id; colons and case ignored) name the certificate's
// issuer, when the CRL signer it carries ("crl_signer_cert", Base64 DER) has
// that subject and subject key id, and when "revoked_serial_numbers" holds the
// serial (hex without leading zero bytes, case ignored). An unreadable file is
// logged and revokes nothing.
#pragma once

#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>

#include <string>
#include <string_view>

namespace chip {
namespace Credentials {

class TestDACRevocationDelegateImpl : public DeviceAttestationRevocationDelegate
{
public:
    void CheckForRevokedDACChain(
        const DeviceAttestationVerifier::AttestationInfo & info,
        Callback::Callback<DeviceAttestationVerifier::OnAttestationInformationVerification> * onCompletion) override;

    // CHIP_ERROR_INVALID_ARGUMENT for an empty path.
    CHIP_ERROR SetDeviceAttestationRevocationSetPath(std::string_view path);
    void ClearDeviceAttestationRevocationSetPath() { mDeviceAttestationRevocationSetPath.clear(); }

private:
    AttestationVerificationResult CheckChain(ByteSpan paiDer, ByteSpan dacDer) const;

    std::string mDeviceAttestationRevocationSetPath;
};

} // namespace Credentials
} // namespace chip
