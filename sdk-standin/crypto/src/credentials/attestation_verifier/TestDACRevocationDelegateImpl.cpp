/*
 * Checks a DAC and its PAI against a revocation set kept as a JSON file. CheckForRevokedDACChain
 * passes the certificates to CheckChain and hands its result to the callback. CheckChain loads the
 * set and asks IsRevoked about both certificates, which looks for entries of the certificate's
 * issuer and then for its serial. The path has to be set beforehand, since without one the check
 * succeeds at once.
 */
#include <credentials/attestation_verifier/TestDACRevocationDelegateImpl.h>

#include "AttestationCertificates.h"

#include <lib/support/logging/CHIPLogging.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

namespace chip {
namespace Credentials {
namespace {

using Result = AttestationVerificationResult;

// Brings hex from the file into the form the certificate helpers produce: "ab:0c" becomes "AB0C".
std::string NormalizeHex(std::string value)
{
    value.erase(std::remove(value.begin(), value.end(), ':'), value.end());
    std::transform(value.begin(), value.end(), value.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return value;
}

// Null when the member is absent or not a string, so a wrong type cannot throw. The pointer refers
// into `object` and lives no longer than it.
const std::string * StringMember(const nlohmann::json & object, const char * name)
{
    auto it = object.find(name);
    return (it != object.end() && it->is_string()) ? it->get_ptr<const std::string *>() : nullptr;
}

// The issuer of a certificate as the revocation set names it.
struct IssuerKey
{
    // Compared as text, so the encoded names must agree byte for byte.
    std::string nameBase64;
    // Taken from the authority key id of the certificate being checked, in upper-case hex without
    // colons.
    std::string keyIdHex;
};

// The CRL signer named by an entry must be the issuer itself, by subject name and by subject key
// id. An entry signed by a different certificate is not used.
bool SignerMatches(const std::string & signerBase64, const IssuerKey & issuer)
{
    auto der = Internal::Base64Decode(signerBase64);
    if (!der)
        return false;
    Internal::X509Ptr signer = Internal::ParseDerCertificate(Internal::AsSpan(*der));
    if (!signer)
        return false;
    auto skid = Internal::SubjectKeyId(signer.get());
    return skid && Internal::NameBase64(X509_get_subject_name(signer.get())) == issuer.nameBase64 &&
        Internal::UpperHex(Internal::AsSpan(*skid)) == issuer.keyIdHex;
}

bool IsRevoked(const nlohmann::json & revocationSet, X509 * cert)
{
    auto akid = Internal::AuthorityKeyId(cert);
    if (!akid)
        return false;
    const IssuerKey issuer{ Internal::NameBase64(X509_get_issuer_name(cert)), Internal::UpperHex(Internal::AsSpan(*akid)) };
    const std::string serial = Internal::SerialHex(cert);
    // An empty string here means encoding failed, and it must not be allowed to equal an empty
    // string in the file.
    if (issuer.nameBase64.empty() || serial.empty())
        return false;

    for (const auto & entry : revocationSet)
    {
        if (!entry.is_object())
            continue;
        const std::string * type       = StringMember(entry, "type");
        const std::string * issuerName = StringMember(entry, "issuer_name");
        const std::string * issuerSkid = StringMember(entry, "issuer_subject_key_id");
        const std::string * signer     = StringMember(entry, "crl_signer_cert");
        // The null tests come before the dereferences they protect. SignerMatches stands last
        // because it decodes and parses a certificate, which is wasted work for entries of other
        // issuers.
        if (type == nullptr || *type != "revocation_set" || issuerName == nullptr || *issuerName != issuer.nameBase64 ||
            issuerSkid == nullptr || NormalizeHex(*issuerSkid) != issuer.keyIdHex || signer == nullptr ||
            !SignerMatches(*signer, issuer))
            continue;
        auto serials = entry.find("revoked_serial_numbers");
        if (serials == entry.end() || !serials->is_array())
            continue;
        // A serial is unique only within its issuer, which is why the entry had to match first. If
        // it is not listed, the search goes on, since an issuer may have several entries.
        for (const auto & revoked : *serials)
            if (revoked.is_string() && NormalizeHex(revoked.get<std::string>()) == serial)
                return true;
    }
    return false;
}

} // namespace

// Stores the path without opening the file; whether it can be read shows at the next check.
CHIP_ERROR TestDACRevocationDelegateImpl::SetDeviceAttestationRevocationSetPath(std::string_view path)
{
    VerifyOrReturnError(!path.empty(), CHIP_ERROR_INVALID_ARGUMENT);
    mDeviceAttestationRevocationSetPath.assign(path);
    return CHIP_NO_ERROR;
}

void TestDACRevocationDelegateImpl::CheckForRevokedDACChain(
    const DeviceAttestationVerifier::AttestationInfo & info,
    Callback::Callback<DeviceAttestationVerifier::OnAttestationInformationVerification> * onCompletion)
{
    // Runs to the end before the callback is called, so the answer arrives before this method
    // returns.
    const Result result = CheckChain(info.paiDerBuffer, info.dacDerBuffer);
    if (onCompletion != nullptr)
        onCompletion->mCall(onCompletion->mContext, info, result);
}

Result TestDACRevocationDelegateImpl::CheckChain(ByteSpan paiDer, ByteSpan dacDer) const
{
    if (mDeviceAttestationRevocationSetPath.empty())
        return Result::kSuccess;

    // Both certificates are parsed before the file is opened, so a malformed one is reported even
    // when there is no set.
    Internal::X509Ptr dac = Internal::ParseDerCertificate(dacDer);
    if (!dac)
        return Result::kDacFormatInvalid;
    Internal::X509Ptr pai = Internal::ParseDerCertificate(paiDer);
    if (!pai)
        return Result::kPaiFormatInvalid;

    // The file is read again on each check, so an updated set takes effect without a restart.
    std::ifstream in(mDeviceAttestationRevocationSetPath, std::ios::binary);
    if (!in)
    {
        ChipLogDetail(NotSpecified, "No revocation set at %s: nothing is revoked", mDeviceAttestationRevocationSetPath.c_str());
        return Result::kSuccess;
    }
    std::stringstream content;
    content << in.rdbuf();
    // With exceptions turned off, bad JSON yields a discarded value, tested next.
    const nlohmann::json revocationSet = nlohmann::json::parse(content.str(), nullptr, false);
    if (revocationSet.is_discarded() || !revocationSet.is_array())
    {
        ChipLogError(NotSpecified, "The revocation set %s is not a JSON array: revocation is not checked",
                     mDeviceAttestationRevocationSetPath.c_str());
        return Result::kSuccess;
    }

    // Both are looked up before deciding, because a double revocation has its own result. The DAC
    // is matched under the PAI as issuer, the PAI under the PAA.
    const bool dacRevoked = IsRevoked(revocationSet, dac.get());
    const bool paiRevoked = IsRevoked(revocationSet, pai.get());
    if (dacRevoked && paiRevoked)
        return Result::kPaiAndDacRevoked;
    if (dacRevoked)
        return Result::kDacRevoked;
    if (paiRevoked)
        return Result::kPaiRevoked;
    return Result::kSuccess;
}

} // namespace Credentials
} // namespace chip
