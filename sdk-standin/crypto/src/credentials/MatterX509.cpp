/*
 * Converts between DER X.509 certificates on P-256 and plain structs, with OpenSSL doing the
 * encoding and signing. Issue builds and signs a certificate from IssueParams, Parse takes one
 * apart into a ParsedCert, and EncodeTbs rebuilds the to-be-signed bytes from those parsed fields.
 * The name, validity and key helpers are shared by Issue and EncodeTbs, and the parsing helpers
 * mirror them, so a format change on one side needs the same change on the other. No state is kept
 * between calls, and failure is reported as null, an empty optional or false, without a cause.
 */
#include <credentials/MatterX509.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/ecdsa.h>
#include <openssl/objects.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace chip {
namespace Credentials {
namespace MatterX509 {

namespace {

constexpr const char * kCurveName       = "prime256v1";
constexpr const char * kMatterDnOidBase = "1.3.6.1.4.1.37244.1.";
constexpr const char * kNoExpiration    = "99991231235959Z";

// The free function is part of the type, so the deleter holds no state and an owner can be built
// from a raw pointer alone.
template <class T, void (*Free)(T *)>
struct Deleter
{
    void operator()(T * p) const { Free(p); }
};
// A failed OpenSSL constructor simply leaves the owner empty, which lets callers create several
// objects first and test them in one condition. BIGNUMs use the clearing free because one of them
// holds the private scalar in DeserializeKey.
template <class T, void (*Free)(T *)>
using Owned = std::unique_ptr<T, Deleter<T, Free>>;

using BnPtr        = Owned<BIGNUM, BN_clear_free>;
using BnCtxPtr     = Owned<BN_CTX, BN_CTX_free>;
using EcGroupPtr   = Owned<EC_GROUP, EC_GROUP_free>;
using EcPointPtr   = Owned<EC_POINT, EC_POINT_free>;
using ParamBldPtr  = Owned<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>;
using ParamPtr     = Owned<OSSL_PARAM, OSSL_PARAM_free>;
using PkeyCtxPtr   = Owned<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using X509Ptr      = Owned<X509, X509_free>;
using X509NamePtr  = Owned<X509_NAME, X509_NAME_free>;
using AsnObjPtr    = Owned<ASN1_OBJECT, ASN1_OBJECT_free>;
using AsnOctetsPtr = Owned<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free>;
using AsnBitsPtr   = Owned<ASN1_BIT_STRING, ASN1_BIT_STRING_free>;
using AsnIntPtr    = Owned<ASN1_INTEGER, ASN1_INTEGER_free>;
using BasicPtr     = Owned<BASIC_CONSTRAINTS, BASIC_CONSTRAINTS_free>;
using AkidPtr      = Owned<AUTHORITY_KEYID, AUTHORITY_KEYID_free>;
using EkuPtr       = Owned<EXTENDED_KEY_USAGE, EXTENDED_KEY_USAGE_free>;
using EcdsaSigPtr  = Owned<ECDSA_SIG, ECDSA_SIG_free>;

// OpenSSL's key-usage flags against Matter's bit order.
struct KeyUsageBit
{
    uint32_t openssl;
    uint16_t matter;
};
// OpenSSL's constants follow the byte layout of the encoded bit string, while Matter's bit n is
// simply bit number n. Certificate signing is bit 5, for example: 0x0004 for OpenSSL but 0x0020
// here, so the values cannot be copied across unmapped.
constexpr KeyUsageBit kKeyUsageBits[] = {
    { KU_DIGITAL_SIGNATURE, 0x0001 }, { KU_NON_REPUDIATION, 0x0002 }, { KU_KEY_ENCIPHERMENT, 0x0004 },
    { KU_DATA_ENCIPHERMENT, 0x0008 }, { KU_KEY_AGREEMENT, 0x0010 },   { KU_KEY_CERT_SIGN, 0x0020 },
    { KU_CRL_SIGN, 0x0040 },          { KU_ENCIPHER_ONLY, 0x0080 },   { KU_DECIPHER_ONLY, 0x0100 },
};

struct EkuId
{
    int nid;
    uint8_t matter;
};
// Parse searches this table by nid and EncodeTbs by Matter number, so both columns must stay free
// of duplicates.
constexpr EkuId kEkuIds[] = {
    { NID_server_auth, 1 },    { NID_client_auth, 2 }, { NID_code_sign, 3 },
    { NID_email_protect, 4 }, { NID_time_stamp, 5 },  { NID_OCSP_sign, 6 },
};

// Builds a key pair, or a public key alone when priv is null. It does not compare the two halves
// itself: DeserializeKey derives the public half beforehand, and PublicKeyFromBytes validates the
// point afterwards.
EvpKey KeyFromParams(const PublicKey & pub, const BIGNUM * priv)
{
    ParamBldPtr bld(OSSL_PARAM_BLD_new());
    if (!bld || !OSSL_PARAM_BLD_push_utf8_string(bld.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) ||
        !OSSL_PARAM_BLD_push_octet_string(bld.get(), OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size()) ||
        (priv != nullptr && !OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv)))
        return nullptr;
    // The builder refers to the pushed strings and numbers until this call copies them, so pub and
    // priv must stay alive up to here.
    ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
    PkeyCtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) <= 0)
        return nullptr;
    EVP_PKEY * key = nullptr;
    // The selection has to agree with what was pushed: asking for a key pair without a private
    // value would not describe the same key.
    if (EVP_PKEY_fromdata(ctx.get(), &key, priv != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) <= 0)
        return nullptr;
    return EvpKey(key);
}

// Accepts null and answers false, so callers can pass the result of a lookup without testing it
// first.
bool IsP256(EVP_PKEY * key)
{
    char group[32] = {};
    size_t len     = 0;
    return key != nullptr && EVP_PKEY_get_base_id(key) == EVP_PKEY_EC &&
        EVP_PKEY_get_group_name(key, group, sizeof(group), &len) == 1 && std::strcmp(group, kCurveName) == 0;
}

// Writes the fixed-width uppercase form that ParseUpperHex reads back. A value of 0x1B669 becomes
// "000000000001B669", while a NocCat of 0x10002 becomes "00010002".
std::string HexValue(const DnEntry & entry)
{
    // Sixteen digits and the terminator.
    char text[17];
    // The mask keeps a NocCat to exactly eight digits, since %08X sets only a minimum width.
    if (entry.attribute == DnAttribute::NocCat)
        std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(entry.value & 0xFFFFFFFFu));
    else
        std::snprintf(text, sizeof(text), "%016llX", static_cast<unsigned long long>(entry.value));
    return text;
}

// Keeps the order of dn, which matters because the encoded name depends on it. An empty dn yields
// an empty name, and null means failure.
X509NamePtr BuildName(const DistinguishedName & dn)
{
    X509NamePtr name(X509_NAME_new());
    if (!name)
        return nullptr;
    for (const auto & entry : dn)
    {
        // The enum's number is the last arc of the OID, so attribute 1 becomes
        // "1.3.6.1.4.1.37244.1.1". Renumbering DnAttribute would change the certificates written.
        const std::string oid = kMatterDnOidBase + std::to_string(static_cast<int>(entry.attribute));
        AsnObjPtr obj(OBJ_txt2obj(oid.c_str(), 1));
        const std::string value = HexValue(entry);
        // The first -1 takes the length from the terminator, the second appends at the end, and
        // the 0 starts a new RDN for each entry.
        if (!obj ||
            !X509_NAME_add_entry_by_OBJ(name.get(), obj.get(), MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(value.c_str()),
                                        -1, -1, 0))
            return nullptr;
    }
    return name;
}

// Strict inverse of HexValue: the length must match exactly and lowercase digits are refused, as
// HexValue could not reproduce them. digits must not exceed 16, or the top of the value would be
// shifted out.
std::optional<uint64_t> ParseUpperHex(const ASN1_STRING * text, size_t digits)
{
    // The length is settled before the loop, so raw is not read past its end.
    if (text == nullptr || static_cast<size_t>(ASN1_STRING_length(text)) != digits)
        return std::nullopt;
    const int type = ASN1_STRING_type(text);
    if (type != V_ASN1_UTF8STRING && type != V_ASN1_PRINTABLESTRING)
        return std::nullopt;
    uint64_t value      = 0;
    const uint8_t * raw = ASN1_STRING_get0_data(text);
    for (size_t i = 0; i < digits; ++i)
    {
        const char c = static_cast<char>(raw[i]);
        unsigned digit;
        if (c >= '0' && c <= '9')
            digit = unsigned(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = unsigned(c - 'A' + 10);
        else
            return std::nullopt;
        // Each digit moves the earlier ones up four bits: "1A" gives 1, then 16 | 10 = 26.
        value = (value << 4) | digit;
    }
    return value;
}

// One entry that is not a Matter attribute, or has a badly formed value, fails the whole name
// instead of being skipped. A name without entries gives an empty list.
std::optional<DistinguishedName> ParseName(const X509_NAME * name)
{
    DistinguishedName dn;
    const int count = X509_NAME_entry_count(name);
    const size_t baseLength = std::strlen(kMatterDnOidBase);
    for (int i = 0; i < count; ++i)
    {
        const X509_NAME_ENTRY * entry = X509_NAME_get_entry(name, i);
        char oid[64];
        // The final 1 asks for the dotted number even where OpenSSL knows a name. An OID too long
        // for the buffer is cut off but still terminated, and then fails the length test below.
        if (OBJ_obj2txt(oid, sizeof(oid), X509_NAME_ENTRY_get_object(entry), 1) <= 0)
            return std::nullopt;
        // Exactly one character may follow the 20-character base, so an OID ending in "1.3" passes
        // and one ending in "1.12" does not.
        if (std::strncmp(oid, kMatterDnOidBase, baseLength) != 0 || std::strlen(oid) != baseLength + 1)
            return std::nullopt;
        const int number = oid[baseLength] - '0';
        if (number < 1 || number > 6)
            return std::nullopt;
        const auto attribute = static_cast<DnAttribute>(number);
        const auto value =
            ParseUpperHex(X509_NAME_ENTRY_get_data(entry), attribute == DnAttribute::NocCat ? 8 : 16);
        if (!value)
            return std::nullopt;
        dn.push_back({ attribute, *value });
    }
    return dn;
}

// Returns UTC seconds since 1970, with 0 for the fixed no-expiration time, matching what
// SetValidity does with a notAfter of 0.
std::optional<int64_t> ParseTime(const ASN1_TIME * time)
{
    // ASN1_TIME_to_tm treats a null time as the current time, so null has to be refused before the
    // call.
    if (time == nullptr)
        return std::nullopt;
    std::tm tm{};
    if (ASN1_TIME_to_tm(time, &tm) != 1)
        return std::nullopt;
    // tm_year counts from 1900 and tm_mon from 0, hence the added 1900 and the 11 for December.
    if (tm.tm_year + 1900 == 9999 && tm.tm_mon == 11 && tm.tm_mday == 31 && tm.tm_hour == 23 && tm.tm_min == 59 &&
        tm.tm_sec == 59)
        return 0;
    // timegm reads the fields as UTC; mktime would shift them by the local time zone.
    return static_cast<int64_t>(timegm(&tm));
}

// A missing identifier and one of another length give the same empty result, which Parse stores
// without failing.
std::optional<KeyId> KeyIdFrom(const ASN1_OCTET_STRING * octets)
{
    if (octets == nullptr || ASN1_STRING_length(octets) != static_cast<int>(kKeyIdLength))
        return std::nullopt;
    KeyId id;
    std::memcpy(id.data(), ASN1_STRING_get0_data(octets), kKeyIdLength);
    return id;
}

// Hashes both keys with KeyIdOf, so a certificate's authority identifier equals the subject
// identifier issued for its signer's key. When a key signs its own certificate the two are equal.
// It must run before signing.
bool AddKeyIds(X509 * cert, const PublicKey & subjectKey, EVP_PKEY * issuerKey)
{
    PublicKey issuerPub;
    if (!GetPublicKey(issuerKey, issuerPub))
        return false;
    const KeyId skid = KeyIdOf(subjectKey);
    const KeyId akid = KeyIdOf(issuerPub);

    AsnOctetsPtr skidOctets(ASN1_OCTET_STRING_new());
    // The extension holds an encoded copy, so skidOctets still frees its own string. The 0 marks
    // it non-critical, and X509V3_ADD_DEFAULT fails if the certificate already has this extension.
    if (!skidOctets || !ASN1_OCTET_STRING_set(skidOctets.get(), skid.data(), skid.size()) ||
        X509_add1_ext_i2d(cert, NID_subject_key_identifier, skidOctets.get(), 0, X509V3_ADD_DEFAULT) != 1)
        return false;

    AkidPtr authority(AUTHORITY_KEYID_new());
    if (!authority)
        return false;
    // The string belongs to authority from here on and is freed with it, so it gets no owner of
    // its own.
    authority->keyid = ASN1_OCTET_STRING_new();
    return authority->keyid != nullptr && ASN1_OCTET_STRING_set(authority->keyid, akid.data(), akid.size()) &&
        X509_add1_ext_i2d(cert, NID_authority_key_identifier, authority.get(), 0, X509V3_ADD_DEFAULT) == 1;
}

// Chooses the usage extensions by type. An Operational certificate is not a CA, may make digital
// signatures and carries client and server authentication; other types are CAs that may sign
// certificates and CRLs and carry no extended key usage.
bool AddUsage(X509 * cert, CertType type)
{
    BasicPtr basic(BASIC_CONSTRAINTS_new());
    if (!basic)
        return false;
    // 0xFF is DER's encoding of true. With 0 the field equals its default and is left out, so the
    // extension holds an empty sequence.
    basic->ca = type == CertType::Operational ? 0 : 0xFF;
    if (X509_add1_ext_i2d(cert, NID_basic_constraints, basic.get(), 1, X509V3_ADD_DEFAULT) != 1)
        return false;

    AsnBitsPtr usage(ASN1_BIT_STRING_new());
    if (!usage)
        return false;
    // Bit numbers of RFC 5280: digitalSignature 0, keyCertSign 5, cRLSign 6.
    const bool bitsSet = type == CertType::Operational
        ? ASN1_BIT_STRING_set_bit(usage.get(), 0, 1) == 1
        : ASN1_BIT_STRING_set_bit(usage.get(), 5, 1) == 1 && ASN1_BIT_STRING_set_bit(usage.get(), 6, 1) == 1;
    if (!bitsSet || X509_add1_ext_i2d(cert, NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) != 1)
        return false;

    if (type != CertType::Operational)
        return true;
    EkuPtr eku(sk_ASN1_OBJECT_new_null());
    if (!eku)
        return false;
    // The push order is the encoded order, so Parse returns these purposes as 2, 1.
    for (int nid : { NID_client_auth, NID_server_auth })
    {
        ASN1_OBJECT * obj = OBJ_nid2obj(nid);
        // OBJ_nid2obj hands out entries of OpenSSL's built-in table, which the stack's free leaves
        // intact. The push returns the new element count, so zero or less means failure.
        if (obj == nullptr || sk_ASN1_OBJECT_push(eku.get(), obj) <= 0)
            return false;
    }
    return X509_add1_ext_i2d(cert, NID_ext_key_usage, eku.get(), 1, X509V3_ADD_DEFAULT) == 1;
}

// Draws eight random bytes, two bits of which are then fixed, leaving 62 random bits. A failing
// random generator fails the call; there is no fallback value.
bool SetRandomSerial(X509 * cert)
{
    uint8_t serial[8];
    if (RAND_bytes(serial, sizeof(serial)) != 1)
        return false;
    // A first byte of 0xF2 becomes 0x73, and 0x80 becomes 0x01. A set top bit would need an extra
    // zero byte in DER, and a zero first byte would be dropped from the number.
    serial[0] = static_cast<uint8_t>((serial[0] & 0x7F) | 0x01); // positive and 8 bytes long
    BnPtr bn(BN_bin2bn(serial, sizeof(serial), nullptr));
    AsnIntPtr integer(bn ? BN_to_ASN1_INTEGER(bn.get(), nullptr) : nullptr);
    return integer && X509_set_serialNumber(cert, integer.get()) == 1;
}

// Writes both times into the certificate in place. Issue and EncodeTbs share it, so equal times
// are encoded equally in both.
bool SetValidity(X509 * cert, const IssueParams & params)
{
    if (ASN1_TIME_set(X509_getm_notBefore(cert), static_cast<time_t>(params.notBefore)) == nullptr)
        return false;
    // A notAfter of 0 means no expiration and must not reach ASN1_TIME_set, which would write
    // 1970.
    if (params.notAfter == 0)
        return ASN1_TIME_set_string_X509(X509_getm_notAfter(cert), kNoExpiration) == 1;
    return ASN1_TIME_set(X509_getm_notAfter(cert), static_cast<time_t>(params.notAfter)) != nullptr;
}

} // namespace

// Succeeds only for an uncompressed P-256 point: the full length with a leading 0x04. A compressed
// key fails these tests. Use out only when the result is true.
bool GetPublicKey(EVP_PKEY * key, PublicKey & out)
{
    size_t length = 0;
    return IsP256(key) &&
        EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, out.data(), out.size(), &length) == 1 &&
        length == kPublicKeyLength && out[0] == 0x04;
}


// Expects the public key followed directly by the private scalar, with nothing after it. The
// public half is recomputed from the scalar and compared, so a mismatched pair is refused rather
// than loaded.
EvpKey DeserializeKey(std::span<const uint8_t> serialized)
{
    // The exact length is what keeps the fixed-offset reads below within the span.
    if (serialized.size() != kSerializedKeyLength)
        return nullptr;
    BnPtr priv(BN_bin2bn(serialized.data() + kPublicKeyLength, kPrivateKeyLength, nullptr));
    EcGroupPtr group(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
    BnCtxPtr bnCtx(BN_CTX_new());
    // A private scalar must lie between 1 and the group order minus 1.
    if (!priv || !group || !bnCtx || BN_is_zero(priv.get()) || BN_cmp(priv.get(), EC_GROUP_get0_order(group.get())) >= 0)
        return nullptr;

    // The stored public key must be the one of the private scalar.
    EcPointPtr point(EC_POINT_new(group.get()));
    PublicKey derived;
    // With the last point and factor null, this computes the scalar times the curve's generator,
    // which is the public key.
    if (!point || EC_POINT_mul(group.get(), point.get(), priv.get(), nullptr, nullptr, bnCtx.get()) != 1 ||
        EC_POINT_point2oct(group.get(), point.get(), POINT_CONVERSION_UNCOMPRESSED, derived.data(), derived.size(), bnCtx.get()) !=
            kPublicKeyLength)
        return nullptr;
    if (std::memcmp(derived.data(), serialized.data(), kPublicKeyLength) != 0)
        return nullptr;
    return KeyFromParams(derived, priv.get());
}

// Builds a verify-only key from an uncompressed point. The size is tested first, so an empty span
// is refused before its first byte is read.
EvpKey PublicKeyFromBytes(std::span<const uint8_t> publicKey)
{
    if (publicKey.size() != kPublicKeyLength || publicKey[0] != 0x04)
        return nullptr;
    PublicKey pub;
    std::memcpy(pub.data(), publicKey.data(), pub.size());
    EvpKey key = KeyFromParams(pub, nullptr);
    if (!key)
        return nullptr;
    // The leading 0x04 shows only the format; this check establishes that the coordinates are a
    // valid point on the curve.
    PkeyCtxPtr check(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
        return nullptr;
    return key;
}

// SHA-1 over the whole encoded point, including its 0x04 prefix. The digest fills 20 bytes, so
// KeyId must have room for them. Changing the hash would break the match with identifiers in
// certificates already issued.
KeyId KeyIdOf(const PublicKey & publicKey)
{
    KeyId id{};
    unsigned int length = 0;
    EVP_Digest(publicKey.data(), publicKey.size(), id.data(), &length, EVP_sha1(), nullptr);
    return id;
}

// Returns the signed certificate as DER. issuerKey is borrowed, not freed, and the caller must
// supply the issuer name that belongs to it, since the name is written as given.
std::optional<std::vector<uint8_t>> Issue(const IssueParams & params, const PublicKey & subjectKey, EVP_PKEY * issuerKey)
{
    EvpKey subject = PublicKeyFromBytes(subjectKey);
    X509Ptr cert(X509_new());
    X509NamePtr subjectName = BuildName(params.subject);
    X509NamePtr issuerName  = BuildName(params.issuer);
    if (!subject || !cert || !subjectName || !issuerName || !IsP256(issuerKey))
        return std::nullopt;
    // Signing has to come last because the signature covers every field and extension set before
    // it. The conditions run left to right and stop at the first failure.
    if (X509_set_version(cert.get(), X509_VERSION_3) != 1 || !SetRandomSerial(cert.get()) ||
        X509_set_subject_name(cert.get(), subjectName.get()) != 1 || X509_set_issuer_name(cert.get(), issuerName.get()) != 1 ||
        !SetValidity(cert.get(), params) || X509_set_pubkey(cert.get(), subject.get()) != 1 || !AddUsage(cert.get(), params.type) ||
        !AddKeyIds(cert.get(), subjectKey, issuerKey) || X509_sign(cert.get(), issuerKey, EVP_sha256()) <= 0)
        return std::nullopt;

    // The first call only measures and the second writes. i2d_X509 advances the pointer it is
    // given, so it gets a copy rather than the vector's own.
    const int length = i2d_X509(cert.get(), nullptr);
    if (length <= 0)
        return std::nullopt;
    std::vector<uint8_t> der(static_cast<size_t>(length));
    unsigned char * out = der.data();
    if (i2d_X509(cert.get(), &out) != length)
        return std::nullopt;
    return der;
}

namespace {

// Requires the span to be exactly one certificate. The size limit keeps the cast to long in range
// where long has 32 bits.
X509Ptr ParseWhole(std::span<const uint8_t> der)
{
    if (der.empty() || der.size() > 0x7FFFFFFF)
        return nullptr;
    const unsigned char * in = der.data();
    X509Ptr cert(d2i_X509(nullptr, &in, static_cast<long>(der.size())));
    // d2i_X509 moves in past what it consumed, so stopping short of the end means trailing bytes.
    if (!cert || in != der.data() + der.size())
        return nullptr;
    return cert;
}

} // namespace

// Needs only a parsable certificate with a P-256 key; the names, extensions and signature
// algorithm that Parse examines are not looked at here.
std::optional<PublicKey> ExtractPublicKey(std::span<const uint8_t> der)
{
    X509Ptr cert = ParseWhole(der);
    PublicKey key;
    if (!cert || !GetPublicKey(X509_get0_pubkey(cert.get()), key))
        return std::nullopt;
    return key;
}

// Decodes without judging: the signature is not verified and the validity times are not compared
// with a clock, so both are left to the caller. A field that ParsedCert cannot represent generally
// fails the whole call.
std::optional<ParsedCert> Parse(std::span<const uint8_t> der)
{
    X509Ptr cert = ParseWhole(der);
    if (!cert || X509_get_version(cert.get()) != X509_VERSION_3 || X509_get_signature_nid(cert.get()) != NID_ecdsa_with_SHA256)
        return std::nullopt;

    ParsedCert parsed;
    if (!GetPublicKey(X509_get0_pubkey(cert.get()), parsed.publicKey))
        return std::nullopt;

    const ASN1_INTEGER * serial = X509_get0_serialNumber(cert.get());
    BnPtr serialBn(ASN1_INTEGER_to_BN(serial, nullptr));
    // Serials are limited to 20 bytes and may not be negative, because the byte vector carries no
    // sign.
    if (!serialBn || BN_is_negative(serialBn.get()) || BN_num_bytes(serialBn.get()) > 20)
        return std::nullopt;
    // The bytes are the bare magnitude: DER 00 80 is stored as 80, and EncodeTbs restores the
    // zero. A serial of 0 gives an empty vector, which EncodeTbs turns back into 0.
    parsed.serial.resize(static_cast<size_t>(BN_num_bytes(serialBn.get())));
    BN_bn2bin(serialBn.get(), parsed.serial.data());

    auto subject = ParseName(X509_get_subject_name(cert.get()));
    auto issuer  = ParseName(X509_get_issuer_name(cert.get()));
    auto notBefore = ParseTime(X509_get0_notBefore(cert.get()));
    auto notAfter  = ParseTime(X509_get0_notAfter(cert.get()));
    if (!subject || !issuer || !notBefore || !notAfter)
        return std::nullopt;
    parsed.subject   = std::move(*subject);
    parsed.issuer    = std::move(*issuer);
    parsed.notBefore = *notBefore;
    parsed.notAfter  = *notAfter;

    int critical = -1;
    BasicPtr basic(static_cast<BASIC_CONSTRAINTS *>(X509_get_ext_d2i(cert.get(), NID_basic_constraints, &critical, nullptr)));
    if (basic)
    {
        parsed.isCa = basic->ca != 0;
        if (basic->pathlen != nullptr)
        {
            const long pathLength = ASN1_INTEGER_get(basic->pathlen);
            // The range makes the narrowing cast exact, and it also catches the -1 that
            // ASN1_INTEGER_get returns on error.
            if (pathLength < 0 || pathLength > 255)
                return std::nullopt;
            parsed.pathLength = static_cast<uint8_t>(pathLength);
        }
    }

    // OpenSSL returns UINT32_MAX when the extension is absent; without the test below, that would
    // read as every usage being set. Certificate and CRL signing, 0x0006 here, become 0x0060.
    const uint32_t usage = X509_get_key_usage(cert.get());
    if (usage != UINT32_MAX)
        for (const auto & bit : kKeyUsageBits)
            if (usage & bit.openssl)
                parsed.keyUsage = static_cast<uint16_t>(parsed.keyUsage | bit.matter);

    EkuPtr eku(static_cast<EXTENDED_KEY_USAGE *>(X509_get_ext_d2i(cert.get(), NID_ext_key_usage, &critical, nullptr)));
    if (eku)
        for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i)
        {
            const int nid = OBJ_obj2nid(sk_ASN1_OBJECT_value(eku.get(), i));
            bool known    = false;
            for (const auto & id : kEkuIds)
                if (id.nid == nid)
                {
                    parsed.extendedKeyUsage.push_back(id.matter);
                    known = true;
                }
            // An unlisted purpose has no Matter number, so dropping it silently would lose part of
            // the certificate.
            if (!known)
                return std::nullopt;
        }

    parsed.subjectKeyId   = KeyIdFrom(X509_get0_subject_key_id(cert.get()));
    parsed.authorityKeyId = KeyIdFrom(X509_get0_authority_key_id(cert.get()));

    // The signature pointer is borrowed from cert and must not be freed.
    const ASN1_BIT_STRING * signature = nullptr;
    X509_get0_signature(&signature, nullptr, cert.get());
    if (signature == nullptr)
        return std::nullopt;
    const unsigned char * sigBytes = ASN1_STRING_get0_data(signature);
    // X.509 wraps r and s in a DER sequence of variable length, whereas parsed.signature holds
    // them as two fixed 32-byte halves.
    EcdsaSigPtr ecdsa(d2i_ECDSA_SIG(nullptr, &sigBytes, ASN1_STRING_length(signature)));
    if (!ecdsa)
        return std::nullopt;
    const BIGNUM * r = ECDSA_SIG_get0_r(ecdsa.get());
    const BIGNUM * s = ECDSA_SIG_get0_s(ecdsa.get());
    // Padding puts zeros in front of short numbers, so a 31-byte r gets one and s still starts at
    // offset 32. A number that needs more than 32 bytes makes the call fail.
    if (BN_bn2binpad(r, parsed.signature.data(), 32) != 32 || BN_bn2binpad(s, parsed.signature.data() + 32, 32) != 32)
        return std::nullopt;
    return parsed;
}

// Rebuilds an unsigned certificate body from parsed fields, setting them through the same helpers
// as Issue. The bytes depend on field values and extension order, so both must follow Issue for
// its certificates to come out the same.
std::optional<std::vector<uint8_t>> EncodeTbs(const ParsedCert & parsed)
{
    X509Ptr cert(X509_new());
    X509NamePtr subjectName = BuildName(parsed.subject);
    X509NamePtr issuerName  = BuildName(parsed.issuer);
    EvpKey subject          = PublicKeyFromBytes(parsed.publicKey);
    BnPtr serialBn(BN_bin2bn(parsed.serial.data(), static_cast<int>(parsed.serial.size()), nullptr));
    AsnIntPtr serial(serialBn ? BN_to_ASN1_INTEGER(serialBn.get(), nullptr) : nullptr);
    // Only the two times are filled in, since SetValidity reads nothing else.
    IssueParams validity;
    validity.notBefore = parsed.notBefore;
    validity.notAfter  = parsed.notAfter;
    if (!cert || !subjectName || !issuerName || !subject || !serial || X509_set_version(cert.get(), X509_VERSION_3) != 1 ||
        X509_set_serialNumber(cert.get(), serial.get()) != 1 || X509_set_subject_name(cert.get(), subjectName.get()) != 1 ||
        X509_set_issuer_name(cert.get(), issuerName.get()) != 1 || !SetValidity(cert.get(), validity) ||
        X509_set_pubkey(cert.get(), subject.get()) != 1)
        return std::nullopt;

    // The extensions are added in Issue's order: basic constraints, key usage, extended key usage,
    // subject key identifier, authority key identifier. Reordering these blocks would change the
    // encoded bytes.
    BasicPtr basic(BASIC_CONSTRAINTS_new());
    if (!basic)
        return std::nullopt;
    basic->ca = parsed.isCa ? 0xFF : 0;
    if (parsed.pathLength)
    {
        basic->pathlen = ASN1_INTEGER_new();
        if (basic->pathlen == nullptr || ASN1_INTEGER_set(basic->pathlen, *parsed.pathLength) != 1)
            return std::nullopt;
    }
    if (X509_add1_ext_i2d(cert.get(), NID_basic_constraints, basic.get(), 1, X509V3_ADD_DEFAULT) != 1)
        return std::nullopt;
    // Zero stands for no key-usage extension, so none is written.
    if (parsed.keyUsage != 0)
    {
        AsnBitsPtr usage(ASN1_BIT_STRING_new());
        if (!usage)
            return std::nullopt;
        // Matter's bit n is the bit string's bit n, so no table is needed: 0x0060 sets bits 5 and
        // 6.
        for (int bit = 0; bit < 9; ++bit)
            if ((parsed.keyUsage & (1u << bit)) != 0 && ASN1_BIT_STRING_set_bit(usage.get(), bit, 1) != 1)
                return std::nullopt;
        if (X509_add1_ext_i2d(cert.get(), NID_key_usage, usage.get(), 1, X509V3_ADD_DEFAULT) != 1)
            return std::nullopt;
    }
    if (!parsed.extendedKeyUsage.empty())
    {
        EkuPtr eku(sk_ASN1_OBJECT_new_null());
        if (!eku)
            return std::nullopt;
        for (uint8_t purpose : parsed.extendedKeyUsage)
        {
            int nid = NID_undef;
            for (const auto & id : kEkuIds)
                if (id.matter == purpose)
                    nid = id.nid;
            // OBJ_nid2obj returns a real object even for NID_undef, so an unlisted purpose is
            // turned into null explicitly and refused.
            ASN1_OBJECT * obj = nid == NID_undef ? nullptr : OBJ_nid2obj(nid);
            if (obj == nullptr || sk_ASN1_OBJECT_push(eku.get(), obj) <= 0)
                return std::nullopt;
        }
        if (X509_add1_ext_i2d(cert.get(), NID_ext_key_usage, eku.get(), 1, X509V3_ADD_DEFAULT) != 1)
            return std::nullopt;
    }
    if (parsed.subjectKeyId)
    {
        AsnOctetsPtr skid(ASN1_OCTET_STRING_new());
        if (!skid || !ASN1_OCTET_STRING_set(skid.get(), parsed.subjectKeyId->data(), kKeyIdLength) ||
            X509_add1_ext_i2d(cert.get(), NID_subject_key_identifier, skid.get(), 0, X509V3_ADD_DEFAULT) != 1)
            return std::nullopt;
    }
    if (parsed.authorityKeyId)
    {
        AkidPtr authority(AUTHORITY_KEYID_new());
        if (!authority)
            return std::nullopt;
        authority->keyid = ASN1_OCTET_STRING_new();
        if (authority->keyid == nullptr || !ASN1_OCTET_STRING_set(authority->keyid, parsed.authorityKeyId->data(), kKeyIdLength) ||
            X509_add1_ext_i2d(cert.get(), NID_authority_key_identifier, authority.get(), 0, X509V3_ADD_DEFAULT) != 1)
            return std::nullopt;
    }

    // Signing with a throw-away key fills in the signature algorithm the
    // TBSCertificate names; the signature itself is not used.
    EvpKey scratch(EVP_EC_gen(kCurveName));
    if (!scratch || X509_sign(cert.get(), scratch.get(), EVP_sha256()) <= 0)
        return std::nullopt;
    // This variant encodes the fields afresh instead of reusing a cached encoding, and is called
    // twice, to measure and then to write.
    const int length = i2d_re_X509_tbs(cert.get(), nullptr);
    if (length <= 0)
        return std::nullopt;
    std::vector<uint8_t> tbs(static_cast<size_t>(length));
    unsigned char * out = tbs.data();
    if (i2d_re_X509_tbs(cert.get(), &out) != length)
        return std::nullopt;
    return tbs;
}

} // namespace MatterX509
} // namespace Credentials
} // namespace chip
