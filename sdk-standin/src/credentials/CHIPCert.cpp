/*
 * Converts X.509 certificates to the compact Matter TLV form and reads keys and identifiers back
 * out of either form. The converter parses the whole input first and then writes the fields in
 * ascending tag order, using the Put helpers for names, times and extensions. The extractors for
 * the TLV form enter the certificate through EnterCertificate() and move forward with
 * FindContextTag(), so several fields must be looked up in the order in which they were encoded.
 * Errors from the TLV reader and writer are passed straight to the caller.
 */
#include <credentials/CHIPCert.h>

#include "MatterX509.h"

#include <lib/core/TLV.h>

namespace chip {
namespace Credentials {

namespace {

using namespace MatterX509;

// Seconds from the Unix epoch to the Matter epoch (2000-01-01T00:00:00Z).
constexpr int64_t kMatterEpochOffset = 946684800;

// Context tags of the certificate's top-level fields. They are part of the encoding, so changing a
// value makes existing certificates unreadable.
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

// These numbers overlap with CertTag without conflict, because a context tag has meaning only
// within its own container.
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

// These three identifiers are written without consulting the parsed certificate, so the conversion
// holds only for ECDSA with SHA-256 on the P-256 curve.
constexpr uint8_t kSignatureAlgorithmEcdsaSha256 = 1;
constexpr uint8_t kPublicKeyAlgorithmEc          = 1;
constexpr uint8_t kEllipticCurvePrime256v1       = 1;
// Matter DN attributes take the context tags 17 (node id) to 22 (CAT).
constexpr uint8_t kDnTagBase = 16;
// The tag is the base plus the enum value, so a node id with value 1 gets 16 + 1 = 17. PutDn()
// uses the same sum, which keeps writing and reading in step.
constexpr uint8_t kTagNodeId   = kDnTagBase + static_cast<uint8_t>(DnAttribute::NodeId);
constexpr uint8_t kTagFabricId = kDnTagBase + static_cast<uint8_t>(DnAttribute::FabricId);

// Writes the attributes in the order in which they appear in the name; they are neither sorted nor
// merged.
CHIP_ERROR PutDn(TLV::TLVWriter & writer, uint8_t tag, const DistinguishedName & dn)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(tag), TLV::kTLVType_List, outer));
    for (const auto & entry : dn)
    {
        const auto entryTag = TLV::ContextTag(static_cast<uint8_t>(kDnTagBase + static_cast<uint8_t>(entry.attribute)));
        // A CAT is a 32-bit value, whereas the other attributes are written at the full width of
        // entry.value.
        if (entry.attribute == DnAttribute::NocCat)
            ReturnErrorOnFailure(writer.Put(entryTag, static_cast<uint32_t>(entry.value)));
        else
            ReturnErrorOnFailure(writer.Put(entryTag, entry.value));
    }
    return writer.EndContainer(outer);
}

// Turns Unix seconds into 32-bit seconds since 2000, so 946684801 becomes 1. Times before 2000, or
// too late for 32 bits, are rejected.
CHIP_ERROR PutTime(TLV::TLVWriter & writer, uint8_t tag, int64_t unixSeconds, bool zeroMeansNone)
{
    // Zero as an end time stands for no expiry and is stored as zero. For a start time the flag is
    // false, so zero becomes -946684800 and is refused.
    if (zeroMeansNone && unixSeconds == 0)
        return writer.Put(TLV::ContextTag(tag), static_cast<uint32_t>(0));
    const int64_t matterSeconds = unixSeconds - kMatterEpochOffset;
    VerifyOrReturnError(matterSeconds >= 0 && matterSeconds <= UINT32_MAX, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    return writer.Put(TLV::ContextTag(tag), static_cast<uint32_t>(matterSeconds));
}

// Writes the extensions in a fixed order. Basic constraints are always present, even for a
// certificate that is not a CA; the others are left out when the parsed certificate has no value
// for them.
CHIP_ERROR PutExtensions(TLV::TLVWriter & writer, const ParsedCert & cert)
{
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTag_Extensions), TLV::kTLVType_List, outer));

    TLV::TLVType basicOuter;
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTag_BasicConstraints), TLV::kTLVType_Structure, basicOuter));
    ReturnErrorOnFailure(writer.PutBoolean(TLV::ContextTag(kTag_IsCA), cert.isCa));
    // Tests for presence, not for the value: a path length of 0 is a real limit and is written.
    if (cert.pathLength)
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_PathLenConstraint), *cert.pathLength));
    ReturnErrorOnFailure(writer.EndContainer(basicOuter));

    if (cert.keyUsage != 0)
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_KeyUsage), cert.keyUsage));
    if (!cert.extendedKeyUsage.empty())
    {
        TLV::TLVType ekuOuter;
        ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTag_ExtendedKeyUsage), TLV::kTLVType_Array, ekuOuter));
        // Array elements carry no tag of their own, so the purposes are told apart by value alone.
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
    // Skip() runs through the entire structure and so finds damage anywhere in it. It leaves the
    // reader behind the structure, which is why the reader is set up again below.
    ReturnErrorOnFailure(reader.Skip());
    reader.Init(chipCert);
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    return reader.EnterContainer(outer);
}

// Moves `reader` to the element of the current container with `tag`.
CHIP_ERROR FindContextTag(TLV::TLVReader & reader, uint8_t tag)
{
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
        if (reader.GetTag() == TLV::ContextTag(tag))
            return CHIP_NO_ERROR;
    // Running out of elements means that the tag is absent; other errors keep their own code. The
    // search begins after the current element and does not go back.
    return err == CHIP_ERROR_END_OF_TLV ? CHIP_ERROR_NOT_FOUND : err;
}

} // namespace

// On entry chipCert gives the available space, and on success it is reduced to the bytes written.
// After a failure its size is unchanged, but the buffer may hold a partial certificate.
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
    ReturnErrorOnFailure(PutTime(writer, kTag_NotBefore, parsed->notBefore, false));
    // Only the end time may be open, hence the different flags for the two dates.
    ReturnErrorOnFailure(PutTime(writer, kTag_NotAfter, parsed->notAfter, true));
    ReturnErrorOnFailure(PutDn(writer, kTag_Subject, parsed->subject));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_PublicKeyAlgorithm), kPublicKeyAlgorithmEc));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_EllipticCurveIdentifier), kEllipticCurvePrime256v1));
    ReturnErrorOnFailure(
        writer.Put(TLV::ContextTag(kTag_EllipticCurvePublicKey), ByteSpan(parsed->publicKey.data(), parsed->publicKey.size())));
    ReturnErrorOnFailure(PutExtensions(writer, *parsed));
    // Copied as it stands. The signature covers the X.509 encoding, not these TLV bytes, so a
    // verifier needs the signed X.509 part again.
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTag_ECDSASignature), ByteSpan(parsed->signature.data(), parsed->signature.size())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    // Comes after Finalize(), so the length describes the completed encoding.
    chipCert.reduce_size(writer.GetLengthWritten());
    return CHIP_NO_ERROR;
}

// The result refers to bytes inside chipCert and is not a copy, so that buffer must outlive
// publicKey.
CHIP_ERROR ExtractPublicKeyFromChipCert(const ByteSpan & chipCert, Crypto::P256PublicKeySpan & publicKey)
{
    TLV::TLVReader reader;
    TLV::TLVType outer;
    ReturnErrorOnFailure(EnterCertificate(reader, chipCert, outer));
    ReturnErrorOnFailure(FindContextTag(reader, kTag_EllipticCurvePublicKey));
    ByteSpan key;
    ReturnErrorOnFailure(reader.Get(key));
    // The span built next receives only a pointer and assumes the fixed key length, so the size
    // has to be verified here.
    VerifyOrReturnError(key.size() == Crypto::kP256_PublicKey_Length, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    publicKey = Crypto::P256PublicKeySpan(key.data());
    return CHIP_NO_ERROR;
}

// Needs both ids in the subject, even if the caller wants just one; a certificate without a node
// id gives CHIP_ERROR_NOT_FOUND. Either output pointer may be null.
CHIP_ERROR ExtractNodeIdFabricIdFromOpCert(const ByteSpan & opcert, NodeId * nodeId, FabricId * fabricId)
{
    TLV::TLVReader reader;
    TLV::TLVType outer;
    ReturnErrorOnFailure(EnterCertificate(reader, opcert, outer));
    ReturnErrorOnFailure(FindContextTag(reader, kTag_Subject));
    // Checked before entering, so a subject of another type is reported as a type error.
    VerifyOrReturnError(reader.GetType() == TLV::kTLVType_List, CHIP_ERROR_WRONG_TLV_TYPE);

    TLV::TLVType subjectOuter;
    ReturnErrorOnFailure(reader.EnterContainer(subjectOuter));
    bool haveNode = false, haveFabric = false;
    NodeId node     = kUndefinedNodeId;
    FabricId fabric = kUndefinedFabricId;
    CHIP_ERROR err;
    // Reads the subject to its end, so the ids may come in any order and other attributes are
    // passed over. If a tag is repeated, the last value counts.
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
    // The loop stops on any error, and only the end of the list is a normal stop.
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    VerifyOrReturnError(haveNode && haveFabric, CHIP_ERROR_NOT_FOUND);
    // Outputs are written only after all checks, so a failure leaves the caller's variables
    // untouched.
    if (nodeId != nullptr)
        *nodeId = node;
    if (fabricId != nullptr)
        *fabricId = fabric;
    return CHIP_NO_ERROR;
}

} // namespace Credentials

namespace Crypto {

// Works on the X.509 form directly. The key is copied into pubkey, so the certificate buffer may
// be released afterwards.
CHIP_ERROR ExtractPubkeyFromX509Cert(const ByteSpan & certificate, P256PublicKey & pubkey)
{
    const auto key = Credentials::MatterX509::ExtractPublicKey(std::span<const uint8_t>(certificate.data(), certificate.size()));
    VerifyOrReturnError(key.has_value(), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    std::memcpy(pubkey.Bytes(), key->data(), key->size());
    return CHIP_NO_ERROR;
}

} // namespace Crypto
} // namespace chip
