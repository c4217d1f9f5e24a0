/*
 * Converts X.509 DER certificates to the compact Matter TLV form and reads that form back, either
 * whole into a ParsedCert or just far enough to pick out one field. Writing and reading share the
 * tag numbers and constants below, so a change to one side needs the same change to the other. The
 * signature is carried over unchanged and covers the X.509 encoding, not the TLV. Checking a
 * certificate against its issuer therefore decodes both, rebuilds the signed X.509 part from the
 * decoded fields and verifies over that. No state is kept between calls.
 */
#include <credentials/CHIPCert.h>

#include <credentials/MatterX509.h>

#include <lib/core/TLV.h>

#include <cstring>

namespace chip {
namespace Credentials {

namespace {

using namespace MatterX509;

// Seconds from the Unix epoch to the Matter epoch (2000-01-01T00:00:00Z).
constexpr int64_t kMatterEpochOffset = 946684800;

// Context tags of the outermost structure. DecodeChipCert also uses each number as a bit position
// in its record of seen fields, so they have to stay below 32 for the required-field check to
// work.
enum CertTag : uint8_t
{
    kTag_SerialNumber            = 1,
    kTag_SignatureAlgorithm      = 2,
    kTag_Issuer                  = 3,
    kTag_NotBefore               = 4,
    kTag_NotAfter                = 5,
    kTag_Subject                 = 6,
    kTag_PublicKeyAlgorithm      = 7,
    kTag_EllipticCurveIdentifier = 8,
    kTag_EllipticCurvePublicKey  = 9,
    kTag_Extensions              = 10,
    kTag_ECDSASignature          = 11,
};

// These numbers start again at 1 because a context tag has meaning only inside its own container:
// tag 1 is the serial number at the top level but the basic constraints inside the extensions
// list.
enum ExtensionTag : uint8_t
{
    kTag_BasicConstraints       = 1,
    kTag_KeyUsage               = 2,
    kTag_ExtendedKeyUsage       = 3,
    kTag_SubjectKeyIdentifier   = 4,
    kTag_AuthorityKeyIdentifier = 5,
};

enum BasicConstraintsTag : uint8_t
{
    kTag_IsCA              = 1,
    kTag_PathLenConstraint = 2,
};

// The sole algorithm and curve values this form supports: the writer emits them as constants and
// the decoder refuses other values.
constexpr uint8_t kSignatureAlgorithmEcdsaSha256 = 1;
constexpr uint8_t kPublicKeyAlgorithmEc          = 1;
constexpr uint8_t kEllipticCurvePrime256v1       = 1;
// Matter DN attributes take the context tags 17 (node id) to 22 (CAT).
constexpr uint8_t kDnTagBase = 16;
constexpr uint8_t kTagNodeId   = kDnTagBase + static_cast<uint8_t>(DnAttribute::NodeId);
constexpr uint8_t kTagFabricId = kDnTagBase + static_cast<uint8_t>(DnAttribute::FabricId);

// Writes a name as a TLV list, one element per attribute, in the order of `dn`. The order has to
// survive, because the name is part of the signed bytes that are rebuilt later.
CHIP_ERROR PutDn(TLV::TLVWriter & writer, uint8_t tag, const DistinguishedName & dn)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(tag), TLV::kTLVType_List, outer));
    for (const auto & entry : dn)
    {
        // The attribute's number is added to the base, so attribute 1 gets context tag 17; GetDn
        // subtracts the same base.
        const auto entryTag = TLV::ContextTag(static_cast<uint8_t>(kDnTagBase + static_cast<uint8_t>(entry.attribute)));
        // A CAT is written as a 32-bit integer, while the other attributes keep the full width of
        // the value.
        if (entry.attribute == DnAttribute::NocCat)
            ReturnErrorOnFailure(writer.Put(entryTag, static_cast<uint32_t>(entry.value)));
        else
            ReturnErrorOnFailure(writer.Put(entryTag, entry.value));
    }
    return writer.EndContainer(outer);
}

// Writes a time as unsigned 32-bit seconds since the Matter epoch. With `zeroMeansNone`, an input
// of 0 is a marker for no end date instead of a moment in 1970.
CHIP_ERROR PutTime(TLV::TLVWriter & writer, uint8_t tag, int64_t unixSeconds, bool zeroMeansNone)
{
    // Has to come before the subtraction: 0 would otherwise become -946684800 and be refused by
    // the range check.
    if (zeroMeansNone && unixSeconds == 0)
        return writer.Put(TLV::ContextTag(tag), static_cast<uint32_t>(0));
    const int64_t matterSeconds = unixSeconds - kMatterEpochOffset;
    // Rejects times the 32-bit field can't hold instead of letting the cast wrap. The accepted
    // Unix range is 946684800 (written as 0) to 5241652095 (written as 4294967295).
    VerifyOrReturnError(matterSeconds >= 0 && matterSeconds <= UINT32_MAX, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    return writer.Put(TLV::ContextTag(tag), static_cast<uint32_t>(matterSeconds));
}

// Writes the extensions in ascending tag order. Apart from the basic constraints, an extension the
// certificate lacks is left out, not written as empty, so that decoding leaves its field unset and
// the rebuilt certificate doesn't gain an extension.
CHIP_ERROR PutExtensions(TLV::TLVWriter & writer, const ParsedCert & cert)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTag_Extensions), TLV::kTLVType_List, outer));

    TLV::TLVType basicOuter;
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTag_BasicConstraints), TLV::kTLVType_Structure, basicOuter));
    ReturnErrorOnFailure(writer.PutBoolean(TLV::ContextTag(kTag_IsCA), cert.isCa));
    // Tests whether a path length is present, not its value: a limit of 0 is a real constraint and
    // is still written.
    if (cert.pathLength)
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_PathLenConstraint), *cert.pathLength));
    ReturnErrorOnFailure(writer.EndContainer(basicOuter));

    // Zero usage bits stand for a missing key usage extension.
    if (cert.keyUsage != 0)
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_KeyUsage), cert.keyUsage));
    if (!cert.extendedKeyUsage.empty())
    {
        TLV::TLVType ekuOuter;
        ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTag_ExtendedKeyUsage), TLV::kTLVType_Array, ekuOuter));
        for (uint8_t purpose : cert.extendedKeyUsage)
            ReturnErrorOnFailure(writer.Put(TLV::AnonymousTag(), purpose));
        ReturnErrorOnFailure(writer.EndContainer(ekuOuter));
    }
    if (cert.subjectKeyId)
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_SubjectKeyIdentifier), ByteSpan(cert.subjectKeyId->data(), kKeyIdLength)));
    if (cert.authorityKeyId)
        ReturnErrorOnFailure(
            writer.Put(TLV::ContextTag(kTag_AuthorityKeyIdentifier), ByteSpan(cert.authorityKeyId->data(), kKeyIdLength)));
    return writer.EndContainer(outer);
}

// Positions `reader` inside the certificate structure, once the whole
// structure has been checked to be well-formed TLV.
CHIP_ERROR EnterCertificate(TLV::TLVReader & reader, const ByteSpan & chipCert, TLV::TLVType & outer)
{
    reader.Init(chipCert);
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    // Skipping the structure walks over all its elements, so truncated or malformed input fails
    // here, before a caller acts on a field near the front. The reader is then past the structure,
    // which is why it is initialised a second time.
    ReturnErrorOnFailure(reader.Skip());
    reader.Init(chipCert);
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    return reader.EnterContainer(outer);
}

// Moves `reader` to the element of the current container with `tag`.
CHIP_ERROR FindContextTag(TLV::TLVReader & reader, uint8_t tag)
{
    // The search only goes forward and stays at the current level: a tag before the reader's
    // position is not found, and nested containers are stepped over. Running out of elements
    // becomes CHIP_ERROR_NOT_FOUND, while other reader errors pass through unchanged.
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
        if (reader.GetTag() == TLV::ContextTag(tag))
            return CHIP_NO_ERROR;
    return err == CHIP_ERROR_END_OF_TLV ? CHIP_ERROR_NOT_FOUND : err;
}

// Reads a name written by PutDn, appending to `dn` in stored order. It expects the reader on the
// list element and leaves it after that list, so the caller's loop can go on with the next field.
CHIP_ERROR GetDn(TLV::TLVReader & reader, DistinguishedName & dn)
{
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_List, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        const uint32_t tag = TLV::TagNumFromTag(reader.GetTag());
        // Checked before the cast, so that only attribute numbers 1 to 6 reach DnAttribute: tag 22
        // gives 6, while 16 and 23 are refused.
        VerifyOrReturnError(TLV::IsContextTag(reader.GetTag()) && tag > kDnTagBase && tag <= kDnTagBase + 6,
                            CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
        DnEntry entry{ static_cast<DnAttribute>(tag - kDnTagBase), 0 };
        ReturnErrorOnFailure(reader.Get(entry.value));
        dn.push_back(entry);
    }
    // The loop ends on any error, and only the end of the list is a normal finish. This has to be
    // tested before leaving the container, or a read error would be lost.
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// Copies a byte string into an array, demanding exactly N bytes; a shorter or longer one is an
// error, not padded or cut.
template <size_t N>
CHIP_ERROR GetFixed(const TLV::TLVReader & reader, std::array<uint8_t, N> & out)
{
    ByteSpan bytes;
    ReturnErrorOnFailure(reader.Get(bytes));
    VerifyOrReturnError(bytes.size() == N, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    std::memcpy(out.data(), bytes.data(), N);
    return CHIP_NO_ERROR;
}

// Fills the extension fields of `cert` from the list PutExtensions writes. An unknown extension is
// an error, not skipped: dropping it would change the rebuilt bytes, and the signature could no
// longer match.
CHIP_ERROR GetExtensions(TLV::TLVReader & reader, ParsedCert & cert)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        const TLV::Tag tag = reader.GetTag();
        if (tag == TLV::ContextTag(kTag_BasicConstraints))
        {
            TLV::TLVType basic;
            ReturnErrorOnFailure(reader.EnterContainer(basic));
            // The inner loops share `err` with the outer one. They leave it at the
            // end-of-container code, which is checked after each and then overwritten by the outer
            // loop's next read.
            while ((err = reader.Next()) == CHIP_NO_ERROR)
            {
                if (reader.GetTag() == TLV::ContextTag(kTag_IsCA))
                    ReturnErrorOnFailure(reader.Get(cert.isCa));
                else if (reader.GetTag() == TLV::ContextTag(kTag_PathLenConstraint))
                {
                    uint8_t length = 0;
                    ReturnErrorOnFailure(reader.Get(length));
                    cert.pathLength = length;
                }
            }
            VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
            ReturnErrorOnFailure(reader.ExitContainer(basic));
        }
        else if (tag == TLV::ContextTag(kTag_KeyUsage))
            ReturnErrorOnFailure(reader.Get(cert.keyUsage));
        else if (tag == TLV::ContextTag(kTag_ExtendedKeyUsage))
        {
            TLV::TLVType eku;
            ReturnErrorOnFailure(reader.EnterContainer(eku));
            while ((err = reader.Next()) == CHIP_NO_ERROR)
            {
                uint8_t purpose = 0;
                ReturnErrorOnFailure(reader.Get(purpose));
                cert.extendedKeyUsage.push_back(purpose);
            }
            VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
            ReturnErrorOnFailure(reader.ExitContainer(eku));
        }
        else if (tag == TLV::ContextTag(kTag_SubjectKeyIdentifier))
            ReturnErrorOnFailure(GetFixed(reader, cert.subjectKeyId.emplace()));
        else if (tag == TLV::ContextTag(kTag_AuthorityKeyIdentifier))
            ReturnErrorOnFailure(GetFixed(reader, cert.authorityKeyId.emplace()));
        else
            return CHIP_ERROR_UNSUPPORTED_CERT_FORMAT; // an extension this form cannot rebuild
    }
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// The Matter TLV form read back into what its X.509 original said.
CHIP_ERROR DecodeChipCert(const ByteSpan & chipCert, ParsedCert & cert)
{
    // Walks the top-level fields once, whatever their order, recording each in `seen`. On failure
    // `cert` may be partly filled and is not to be used.
    TLV::TLVReader reader;
    TLV::TLVType outer;
    ReturnErrorOnFailure(EnterCertificate(reader, chipCert, outer));
    unsigned seen = 0;
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        VerifyOrReturnError(TLV::IsContextTag(reader.GetTag()), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
        const uint32_t tag = TLV::TagNumFromTag(reader.GetTag());
        // Shifting a 32-bit value by 32 or more is undefined, so larger tags skip this; they are
        // rejected by the default case below.
        if (tag < 32)
            seen |= 1u << tag;
        uint8_t number = 0;
        uint32_t seconds = 0;
        switch (tag)
        {
        case kTag_SerialNumber: {
            ByteSpan serial;
            ReturnErrorOnFailure(reader.Get(serial));
            VerifyOrReturnError(!serial.empty() && serial.size() <= 20, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
            // Copied, because the span just read doesn't own its bytes.
            cert.serial.assign(serial.begin(), serial.end());
            break;
        }
        case kTag_SignatureAlgorithm:
            ReturnErrorOnFailure(reader.Get(number));
            VerifyOrReturnError(number == kSignatureAlgorithmEcdsaSha256, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
            break;
        case kTag_Issuer:
            ReturnErrorOnFailure(GetDn(reader, cert.issuer));
            break;
        case kTag_NotBefore:
            ReturnErrorOnFailure(reader.Get(seconds));
            cert.notBefore = static_cast<int64_t>(seconds) + kMatterEpochOffset;
            break;
        case kTag_NotAfter:
            ReturnErrorOnFailure(reader.Get(seconds));
            // The inverse of PutTime: 0 stays 0 for no end date, while 1 becomes 946684801. The
            // start date has no such marker, so there 0 simply means the Matter epoch.
            cert.notAfter = seconds == 0 ? 0 : static_cast<int64_t>(seconds) + kMatterEpochOffset;
            break;
        case kTag_Subject:
            ReturnErrorOnFailure(GetDn(reader, cert.subject));
            break;
        case kTag_PublicKeyAlgorithm:
            ReturnErrorOnFailure(reader.Get(number));
            VerifyOrReturnError(number == kPublicKeyAlgorithmEc, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
            break;
        case kTag_EllipticCurveIdentifier:
            ReturnErrorOnFailure(reader.Get(number));
            VerifyOrReturnError(number == kEllipticCurvePrime256v1, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
            break;
        case kTag_EllipticCurvePublicKey:
            ReturnErrorOnFailure(GetFixed(reader, cert.publicKey));
            break;
        case kTag_Extensions:
            ReturnErrorOnFailure(GetExtensions(reader, cert));
            break;
        case kTag_ECDSASignature:
            ReturnErrorOnFailure(GetFixed(reader, cert.signature));
            break;
        default:
            return CHIP_ERROR_UNSUPPORTED_CERT_FORMAT;
        }
    }
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    // One bit per mandatory field: tag 1 gives 2, tag 11 gives 2048. The two algorithm tags and
    // the curve tag are absent from the mask, since they hold constants that are compared when
    // they occur and leave nothing in `cert`.
    constexpr unsigned kRequired = (1u << kTag_SerialNumber) | (1u << kTag_Issuer) | (1u << kTag_NotBefore) | (1u << kTag_NotAfter) |
        (1u << kTag_Subject) | (1u << kTag_EllipticCurvePublicKey) | (1u << kTag_Extensions) | (1u << kTag_ECDSASignature);
    VerifyOrReturnError((seen & kRequired) == kRequired, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    return CHIP_NO_ERROR;
}

} // namespace

// Checks one link of a chain, cheapest tests first: both decode, the issuer is a CA whose subject
// is the certificate's issuer, the key ids agree, and the signature verifies. Undecodable input
// gives CHIP_ERROR_UNSUPPORTED_CERT_FORMAT, a failed link CHIP_ERROR_CERT_NOT_TRUSTED. Validity
// times are not compared here.
CHIP_ERROR VerifyChipCertIssuedBy(const ByteSpan & chipCert, const ByteSpan & issuerCert)
{
    ParsedCert cert, issuer;
    VerifyOrReturnError(DecodeChipCert(chipCert, cert) == CHIP_NO_ERROR && DecodeChipCert(issuerCert, issuer) == CHIP_NO_ERROR,
                        CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    VerifyOrReturnError(issuer.isCa && cert.issuer == issuer.subject, CHIP_ERROR_CERT_NOT_TRUSTED);
    // The expected id is computed from the issuer's public key, not read from its subject key id
    // extension. A certificate without an authority key id is refused.
    VerifyOrReturnError(cert.authorityKeyId && cert.authorityKeyId == KeyIdOf(issuer.publicKey), CHIP_ERROR_CERT_NOT_TRUSTED);
    // The signature was made over the X.509 to-be-signed part, so that encoding is regenerated
    // from the decoded fields. A single differing byte makes the check below fail.
    const auto tbs = EncodeTbs(cert);
    VerifyOrReturnError(tbs.has_value(), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    Crypto::P256PublicKey issuerKey(Crypto::P256PublicKeySpan(issuer.publicKey.data()));
    Crypto::P256ECDSASignature signature;
    std::memcpy(signature.Bytes(), cert.signature.data(), cert.signature.size());
    // A new signature object has length 0; copying the bytes alone doesn't set it.
    ReturnErrorOnFailure(signature.SetLength(cert.signature.size()));
    VerifyOrReturnError(issuerKey.ECDSA_validate_msg_signature(tbs->data(), tbs->size(), signature) == CHIP_NO_ERROR,
                        CHIP_ERROR_CERT_NOT_TRUSTED);
    return CHIP_NO_ERROR;
}

// On entry `chipCert` is the whole output buffer, and on success it is shrunk to the bytes
// written. On failure it keeps its size, but the buffer may already hold part of the output.
CHIP_ERROR ConvertX509CertToChipCert(const ByteSpan x509Cert, MutableByteSpan & chipCert)
{
    const auto parsed = Parse(std::span<const uint8_t>(x509Cert.data(), x509Cert.size()));
    VerifyOrReturnError(parsed.has_value(), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);

    TLV::TLVWriter writer;
    writer.Init(chipCert);
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_SerialNumber), ByteSpan(parsed->serial.data(), parsed->serial.size())));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_SignatureAlgorithm), kSignatureAlgorithmEcdsaSha256));
    ReturnErrorOnFailure(PutDn(writer, kTag_Issuer, parsed->issuer));
    // Only the end date gets the zero marker; a start date of 0 is before 2000 and fails the
    // conversion.
    ReturnErrorOnFailure(PutTime(writer, kTag_NotBefore, parsed->notBefore, false));
    ReturnErrorOnFailure(PutTime(writer, kTag_NotAfter, parsed->notAfter, true));
    ReturnErrorOnFailure(PutDn(writer, kTag_Subject, parsed->subject));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_PublicKeyAlgorithm), kPublicKeyAlgorithmEc));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_EllipticCurveIdentifier), kEllipticCurvePrime256v1));
    ReturnErrorOnFailure(
        writer.Put(TLV::ContextTag(kTag_EllipticCurvePublicKey), ByteSpan(parsed->publicKey.data(), parsed->publicKey.size())));
    ReturnErrorOnFailure(PutExtensions(writer, *parsed));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_ECDSASignature), ByteSpan(parsed->signature.data(), parsed->signature.size())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    // The writer is finalised before its length is read, so that the length covers the complete
    // output.
    ReturnErrorOnFailure(writer.Finalize());
    chipCert.reduce_size(writer.GetLengthWritten());
    return CHIP_NO_ERROR;
}

// Reads just the key without decoding the other fields. The result is a view that owns nothing, so
// it must not outlive the buffer behind `chipCert`.
CHIP_ERROR ExtractPublicKeyFromChipCert(const ByteSpan & chipCert, Crypto::P256PublicKeySpan & publicKey)
{
    TLV::TLVReader reader;
    TLV::TLVType outer;
    ReturnErrorOnFailure(EnterCertificate(reader, chipCert, outer));
    ReturnErrorOnFailure(FindContextTag(reader, kTag_EllipticCurvePublicKey));
    ByteSpan key;
    ReturnErrorOnFailure(reader.Get(key));
    // The fixed-size span takes a bare pointer and assumes 65 bytes behind it, so the length has
    // to be proven first.
    VerifyOrReturnError(key.size() == Crypto::kP256_PublicKey_Length, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    publicKey = Crypto::P256PublicKeySpan(key.data());
    return CHIP_NO_ERROR;
}

// Takes both ids from the subject and ignores its other attributes. Both must be there even if the
// caller passes null for one; a subject with only a fabric id gives CHIP_ERROR_NOT_FOUND.
CHIP_ERROR ExtractNodeIdFabricIdFromOpCert(const ByteSpan & opcert, NodeId * nodeId, FabricId * fabricId)
{
    TLV::TLVReader reader;
    TLV::TLVType outer;
    ReturnErrorOnFailure(EnterCertificate(reader, opcert, outer));
    ReturnErrorOnFailure(FindContextTag(reader, kTag_Subject));
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_List, CHIP_ERROR_WRONG_TLV_TYPE);

    TLV::TLVType subjectOuter;
    ReturnErrorOnFailure(reader.EnterContainer(subjectOuter));
    // Separate flags record presence, so the result doesn't depend on comparing the ids with their
    // undefined values.
    bool haveNode = false, haveFabric = false;
    NodeId node     = kUndefinedNodeId;
    FabricId fabric = kUndefinedFabricId;
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (reader.GetTag() == TLV::ContextTag(kTagNodeId))
        {
            ReturnErrorOnFailure(reader.Get(node));
            haveNode = true;
        }
        else if (reader.GetTag() == TLV::ContextTag(kTagFabricId))
        {
            ReturnErrorOnFailure(reader.Get(fabric));
            haveFabric = true;
        }
    }
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    VerifyOrReturnError(haveNode && haveFabric, CHIP_ERROR_NOT_FOUND);
    // The outputs are written only once everything has succeeded, so a failed call leaves the
    // caller's variables as they were.
    if (nodeId != nullptr)
        *nodeId = node;
    if (fabricId != nullptr)
        *fabricId = fabric;
    return CHIP_NO_ERROR;
}

} // namespace Credentials

namespace Crypto {

// Works on X.509 DER, unlike ExtractPublicKeyFromChipCert, which reads the TLV form. The key is
// copied into `pubkey`, so the certificate buffer may go afterwards; on failure `pubkey` is
// unchanged.
CHIP_ERROR ExtractPubkeyFromX509Cert(const ByteSpan & certificate, P256PublicKey & pubkey)
{
    const auto key = Credentials::MatterX509::ExtractPublicKey(std::span<const uint8_t>(certificate.data(), certificate.size()));
    VerifyOrReturnError(key.has_value(), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    std::memcpy(pubkey.Bytes(), key->data(), key->size());
    return CHIP_NO_ERROR;
}

} // namespace Crypto
} // namespace chip
