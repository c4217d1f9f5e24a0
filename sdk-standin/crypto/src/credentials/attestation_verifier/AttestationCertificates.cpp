/*
 * Reads the parts of an X.509 certificate that attestation needs and turns names, serials and
 * bytes into text. ParseDerCertificate produces the certificate that the other functions borrow,
 * and their results are copies that may outlive it. No state is shared. Absence or failure shows
 * as an empty optional, a null pointer or an empty string, except that ExtractVidPid sets a
 * malformed flag.
 */
#include "AttestationCertificates.h"

#include <lib/support/Base64.h>

#include <openssl/bn.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

namespace chip {
namespace Credentials {
namespace Internal {
namespace {

constexpr const char * kMatterVendorIdOid  = "1.3.6.1.4.1.37244.2.1";
constexpr const char * kMatterProductIdOid = "1.3.6.1.4.1.37244.2.2";

struct ObjectDeleter
{
    void operator()(ASN1_OBJECT * object) const { ASN1_OBJECT_free(object); }
};

// Needs exactly four hex digits in either case, so "FFF1" and "fff1" both give 0xFFF1, while "FF1"
// gives nothing.
std::optional<uint16_t> ParseFourHexDigits(const ASN1_STRING * value)
{
    if (value == nullptr || ASN1_STRING_length(value) != 4)
        return std::nullopt;
    const unsigned char * data = ASN1_STRING_get0_data(value);
    uint16_t result            = 0;
    for (int i = 0; i < 4; ++i)
    {
        const unsigned char c = data[i];
        uint16_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint16_t>(c - '0');
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint16_t>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint16_t>(c - 'a' + 10);
        else
            return std::nullopt;
        // The shift is done in int, hence the cast back; four digits fill the 16 bits exactly.
        result = static_cast<uint16_t>((result << 4) | digit);
    }
    return result;
}

} // namespace

X509Ptr ParseDerCertificate(ByteSpan der)
{
    if (der.empty() || der.size() > static_cast<size_t>(INT32_MAX))
        return nullptr;
    const unsigned char * cursor = der.data();
    X509Ptr cert(d2i_X509(nullptr, &cursor, static_cast<long>(der.size())));
    // d2i_X509 leaves cursor just past the certificate it read.
    if (cert && cursor != der.data() + der.size())
        return nullptr; // trailing bytes
    return cert;
}

// Returns the identifier at whatever length it has; an empty optional means the extension is
// absent.
std::optional<std::vector<uint8_t>> SubjectKeyId(X509 * cert)
{
    const ASN1_OCTET_STRING * skid = X509_get0_subject_key_id(cert);
    if (skid == nullptr)
        return std::nullopt;
    const unsigned char * data = ASN1_STRING_get0_data(skid);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(skid));
}

// Covers only the key identifier field, so an extension that names the issuer by name and serial
// alone also gives an empty optional.
std::optional<std::vector<uint8_t>> AuthorityKeyId(X509 * cert)
{
    const ASN1_OCTET_STRING * akid = X509_get0_authority_key_id(cert);
    if (akid == nullptr)
        return std::nullopt;
    const unsigned char * data = ASN1_STRING_get0_data(akid);
    return std::vector<uint8_t>(data, data + ASN1_STRING_length(akid));
}

// Collects the vendor and product IDs from the subject and ignores other attributes. An absent ID
// just stays empty; malformed is reserved for a bad value, a repeated ID or a failed setup, so
// callers must check it separately.
VidPid ExtractVidPid(X509 * cert)
{
    VidPid result;
    std::unique_ptr<ASN1_OBJECT, ObjectDeleter> vidOid(OBJ_txt2obj(kMatterVendorIdOid, 1));
    std::unique_ptr<ASN1_OBJECT, ObjectDeleter> pidOid(OBJ_txt2obj(kMatterProductIdOid, 1));
    if (!vidOid || !pidOid)
    {
        result.malformed = true;
        return result;
    }
    const X509_NAME * subject = X509_get_subject_name(cert);
    for (int i = 0; i < X509_NAME_entry_count(subject); ++i)
    {
        const X509_NAME_ENTRY * entry = X509_NAME_get_entry(subject, i);
        const ASN1_OBJECT * object    = X509_NAME_ENTRY_get_object(entry);
        std::optional<uint16_t> * slot = nullptr;
        if (OBJ_cmp(object, vidOid.get()) == 0)
            slot = &result.vendorId;
        else if (OBJ_cmp(object, pidOid.get()) == 0)
            slot = &result.productId;
        else
            continue;
        auto value = ParseFourHexDigits(X509_NAME_ENTRY_get_data(entry));
        // The first value is kept on a repeat: "FFF1" followed by "FFF2" leaves 0xFFF1 with
        // malformed set.
        if (!value || slot->has_value())
            result.malformed = true;
        else
            *slot = value;
    }
    return result;
}

bool IsCa(X509 * cert)
{
    // Only a basic-constraints extension with cA set counts (flags are computed on first use).
    return (X509_get_extension_flags(cert) & EXFLAG_CA) != 0;
}

// Encodes the name's DER form, so names compare equal as text only when their encodings are
// identical.
std::string NameBase64(const X509_NAME * name)
{
    // Starting from null makes i2d_X509_NAME allocate the buffer, which is why it must be released
    // with OPENSSL_free.
    unsigned char * der = nullptr;
    const int length    = i2d_X509_NAME(name, &der);
    if (length <= 0)
        return {};
    std::string encoded = Base64Encode(ByteSpan(der, static_cast<size_t>(length)));
    OPENSSL_free(der);
    return encoded;
}

// BN_bn2hex writes whole bytes in uppercase, so a serial of 10 reads "0A".
std::string SerialHex(X509 * cert)
{
    BIGNUM * number = ASN1_INTEGER_to_BN(X509_get0_serialNumber(cert), nullptr);
    if (number == nullptr)
        return {};
    char * hex = BN_bn2hex(number);
    // Constructing a string from null is undefined, so a failed conversion becomes an empty
    // string.
    std::string result = hex != nullptr ? hex : "";
    OPENSSL_free(hex);
    BN_free(number);
    return result;
}

// The high half of each byte comes first: 0x3F becomes "3F".
std::string UpperHex(ByteSpan bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (uint8_t b : bytes)
    {
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::string Base64Encode(ByteSpan bytes)
{
    // Allocates the upper bound first, then trims to the length the encoder reports.
    std::string out(BASE64_ENCODED_LEN(bytes.size()), '\0');
    out.resize(chip::Base64Encode32(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data()));
    return out;
}

std::optional<std::vector<uint8_t>> Base64Decode(const std::string & text)
{
    // Empty text counts as an error. The upper limit keeps the length, even times three, within 32
    // bits.
    if (text.empty() || text.size() > UINT32_MAX / 3)
        return std::nullopt;
    std::vector<uint8_t> out(BASE64_MAX_DECODED_LEN(text.size()));
    const uint32_t length = chip::Base64Decode32(text.data(), static_cast<uint32_t>(text.size()), out.data());
    // UINT32_MAX is the decoder's failure signal and must be caught before it is used as a size.
    if (length == UINT32_MAX)
        return std::nullopt;
    out.resize(length);
    return out;
}

} // namespace Internal
} // namespace Credentials
} // namespace chip
