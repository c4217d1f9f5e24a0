/*
 * Judges a device's attestation in two stages and reports one result through a callback. The first
 * stage parses the DAC and PAI, fetches the PAA from the trust store by the PAI's authority key
 * id, and checks dates, issuers, signatures and ids. The second stage checks the signed
 * attestation elements and is reached only when the first succeeds and a challenge is present. The
 * first failed check decides the result, so moving a check changes which error callers see.
 */
#include <credentials/attestation_verifier/DefaultDeviceAttestationVerifier.h>

#include "AttestationCertificates.h"

#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>

#include <openssl/x509.h>

#include <array>
#include <cstring>
#include <vector>
#include <ctime>

namespace chip {
namespace Credentials {
namespace {

using Result = AttestationVerificationResult;
using Internal::X509Ptr;

// notBefore <= moment <= notAfter
bool ValidAt(X509 * cert, const ASN1_TIME * moment)
{
    return ASN1_TIME_compare(X509_get0_notBefore(cert), moment) <= 0 && ASN1_TIME_compare(moment, X509_get0_notAfter(cert)) <= 0;
}

// X509_cmp_time returns 0 only on error, so the strict comparisons reject a date that cannot be
// read. A notAfter equal to the current second already counts as past.
bool ValidNow(X509 * cert)
{
    time_t now = std::time(nullptr);
    return X509_cmp_time(X509_get0_notBefore(cert), &now) < 0 && X509_cmp_time(X509_get0_notAfter(cert), &now) > 0;
}

bool SignedBy(X509 * cert, X509 * issuer)
{
    // The key is borrowed from the issuer and must not be freed. X509_verify can also return a
    // negative value on error, hence the comparison with 1.
    EVP_PKEY * issuerKey = X509_get0_pubkey(issuer);
    return issuerKey != nullptr && X509_verify(cert, issuerKey) == 1;
}

// Compares names only and proves nothing about keys; callers pair it with SignedBy.
bool IssuedBy(X509 * cert, X509 * issuer)
{
    return X509_NAME_cmp(X509_get_issuer_name(cert), X509_get_subject_name(issuer)) == 0;
}

// The attestation elements' nonce (tag 2) equals the one asked for, and
// their signature over elements || challenge is the DAC's.
Result VerifyElements(const DeviceAttestationVerifier::AttestationInfo & info)
{
    TLV::TLVReader reader;
    reader.Init(info.attestationElementsBuffer.data(), info.attestationElementsBuffer.size());
    TLV::TLVType outer;
    // The elements must start with a structure; the loop below then walks its members.
    if (reader.Next() != CHIP_NO_ERROR || reader.GetType() != TLV::kTLVType_Structure || reader.EnterContainer(outer) != CHIP_NO_ERROR)
        return Result::kAttestationElementsMalformed;
    bool haveDeclaration = false;
    ByteSpan nonce;
    CHIP_ERROR err;
    // Members with other tags are passed over. If tag 2 occurs twice, the later value is the one
    // compared.
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (reader.GetTag() == TLV::ContextTag(1))
            haveDeclaration = true;
        else if (reader.GetTag() == TLV::ContextTag(2) && reader.Get(nonce) != CHIP_NO_ERROR)
            return Result::kAttestationElementsMalformed;
    }
    // Running out of members is the normal end of the loop. Another error means the TLV broke off
    // or is damaged, even if both wanted members were already seen.
    if (err != CHIP_ERROR_END_OF_TLV || !haveDeclaration || nonce.empty())
        return Result::kAttestationElementsMalformed;

    // This exact length also bounds the memcpy into the signature object below.
    if (info.attestationSignatureBuffer.size() != Crypto::kP256_ECDSA_Signature_Length_Raw)
        return Result::kAttestationSignatureInvalidFormat;
    Crypto::P256PublicKey dacKey;
    if (Crypto::ExtractPubkeyFromX509Cert(info.dacDerBuffer, dacKey) != CHIP_NO_ERROR)
        return Result::kDacFormatInvalid;
    // The signature covers both parts joined in this order: 300 bytes of elements and a 16-byte
    // challenge make a message of 316 bytes.
    std::vector<uint8_t> message(info.attestationElementsBuffer.begin(), info.attestationElementsBuffer.end());
    message.insert(message.end(), info.attestationChallengeBuffer.begin(), info.attestationChallengeBuffer.end());
    Crypto::P256ECDSASignature signature;
    std::memcpy(signature.Bytes(), info.attestationSignatureBuffer.data(), info.attestationSignatureBuffer.size());
    signature.SetLength(info.attestationSignatureBuffer.size());
    if (dacKey.ECDSA_validate_msg_signature(message.data(), message.size(), signature) != CHIP_NO_ERROR)
        return Result::kAttestationSignatureInvalid;

    // Compared after the signature, so a mismatch here means the DAC's key did sign these
    // elements, but for a different nonce.
    if (!nonce.data_equal(info.attestationNonceBuffer))
        return Result::kAttestationNonceMismatch;
    return Result::kSuccess;
}

} // namespace

void DefaultDACVerifier::VerifyAttestationInformation(const AttestationInfo & info,
                                                      Callback::Callback<OnAttestationInformationVerification> * onCompletion)
{
    Result result = VerifyChainAndIds(info);
    // A device on the wire signs over its PASE session's challenge; an
    // in-process network has none, and only its chain is judged.
    if (result == Result::kSuccess && !info.attestationChallengeBuffer.empty())
        result = VerifyElements(info);
    if (result != Result::kSuccess)
        ChipLogError(NotSpecified, "Failed in verifying 'Attestation Information' command received from the device: err %u",
                     static_cast<unsigned>(result));
    // The callback runs before this method returns. Without one the outcome is only visible in the
    // log, and only when it is a failure.
    if (onCompletion != nullptr)
        onCompletion->mCall(onCompletion->mContext, info, result);
}

// Goes from cheap checks on the single certificates to the links between them, and ends with the
// ids. Later steps dereference optionals that earlier steps found present, so the early returns
// must stay ahead of them.
Result DefaultDACVerifier::VerifyChainAndIds(const AttestationInfo & info) const
{
    if (info.dacDerBuffer.empty())
        return Result::kDacArgumentInvalid;
    if (info.paiDerBuffer.empty())
        return Result::kPaiMissing;

    X509Ptr dac = Internal::ParseDerCertificate(info.dacDerBuffer);
    // The DAC must be an end certificate and the PAI a CA, so swapping the two is caught here as a
    // format error.
    if (!dac || Internal::IsCa(dac.get()))
        return Result::kDacFormatInvalid;
    X509Ptr pai = Internal::ParseDerCertificate(info.paiDerBuffer);
    if (!pai || !Internal::IsCa(pai.get()))
        return Result::kPaiFormatInvalid;

    const Internal::VidPid dacIds = Internal::ExtractVidPid(dac.get());
    if (dacIds.malformed || !dacIds.vendorId || !dacIds.productId || !Internal::AuthorityKeyId(dac.get()))
        return Result::kDacFormatInvalid;
    const Internal::VidPid paiIds = Internal::ExtractVidPid(pai.get());
    // Unlike the DAC, a PAI may leave out the product id; it then serves several products of its
    // vendor.
    if (paiIds.malformed || !paiIds.vendorId)
        return Result::kPaiFormatInvalid;

    const auto paiAkid = Internal::AuthorityKeyId(pai.get());
    // The authority key id is the lookup key for the PAA, and the stores refuse other lengths. The
    // subject key id is needed later to match the DAC.
    if (!paiAkid || paiAkid->size() != kKeyIdentifierLength || !Internal::SubjectKeyId(pai.get()))
        return Result::kPaiFormatInvalid;

    if (mAttestationTrustStore == nullptr)
        return Result::kPaaNotFound;
    std::array<uint8_t, Internal::kMaxPaaDerLength> paaBuffer{};
    MutableByteSpan paaDer(paaBuffer);
    // The store has to shrink paaDer to the bytes it wrote, because the parser accepts exactly one
    // certificate with nothing after it.
    if (!mAttestationTrustStore->GetProductAttestationAuthorityCert(Internal::AsSpan(*paiAkid), paaDer).IsSuccess())
        return Result::kPaaNotFound;
    X509Ptr paa = Internal::ParseDerCertificate(paaDer);
    if (!paa || !Internal::IsCa(paa.get()))
        return Result::kPaaFormatInvalid;
    const Internal::VidPid paaIds = Internal::ExtractVidPid(paa.get());
    // A PAA may be bound to a vendor but not to a product.
    if (paaIds.malformed || paaIds.productId)
        return Result::kPaaFormatInvalid;

    // The DAC is judged by the current time, its issuers by the moment the DAC was issued. With an
    // issuer valid from year 0 to 10 and a DAC issued in year 5, the chain still passes in year 15
    // if the DAC itself is valid.
    if (!ValidNow(dac.get()))
        return Result::kDacExpired;
    const ASN1_TIME * dacIssued = X509_get0_notBefore(dac.get());
    if (!ValidAt(pai.get(), dacIssued))
        return Result::kPaiExpired;
    if (!ValidAt(paa.get(), dacIssued))
        return Result::kPaaExpired;

    // Names are compared before signatures, so a wrong issuer is reported differently from a
    // damaged signature.
    if (!IssuedBy(pai.get(), paa.get()))
        return Result::kPaiAuthorityNotFound;
    if (!SignedBy(pai.get(), paa.get()))
        return Result::kPaiSignatureInvalid;
    // A name can be shared by several CA keys, so the key ids must agree too. Both were found
    // present above, which makes the dereferences valid.
    if (!IssuedBy(dac.get(), pai.get()) || *Internal::AuthorityKeyId(dac.get()) != *Internal::SubjectKeyId(pai.get()))
        return Result::kDacAuthorityNotFound;
    if (!SignedBy(dac.get(), pai.get()))
        return Result::kDacSignatureInvalid;

    // A PAA without a vendor id may stand above PAIs of different vendors. One with 0xFFF1 above a
    // PAI with 0xFFF2 ends here.
    if (paaIds.vendorId && *paaIds.vendorId != *paiIds.vendorId)
        return Result::kPaiVendorIdMismatch;
    if (*paiIds.vendorId != *dacIds.vendorId)
        return Result::kDacVendorIdMismatch;
    if (paiIds.productId && *paiIds.productId != *dacIds.productId)
        return Result::kDacProductIdMismatch;
    // The chain now agrees with itself; what remains is whether it belongs to the ids the caller
    // passed in.
    if (info.vendorId != *dacIds.vendorId)
        return Result::kDacVendorIdMismatch;
    if (info.productId != *dacIds.productId)
        return Result::kDacProductIdMismatch;
    return Result::kSuccess;
}

} // namespace Credentials
} // namespace chip
