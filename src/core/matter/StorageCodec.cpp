/*
 * Converts between the INI text of the key-value store and a key-to-value map, and judges what the
 * map holds. ParseChipIni reads one section into the map and skips lines it cannot use;
 * CanonicalForm writes the entries back and SerializeChipIni frames them with the section header.
 * DeriveFabricIdentity builds on the helpers: SingleFabricIndex picks the fabric, DecodeValue
 * turns its entries into bytes, and the SDK's crypto then ties the CA key and CA certificate to
 * the fabric's root key.
 */
#include "core/matter/StorageCodec.h"

#include <credentials/CHIPCert.h>
#include <crypto/CHIPCryptoPAL.h>
#include <lib/support/Base64.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace matter {
namespace core {

namespace {

constexpr std::string_view kLineBlanks = " \t\r\n";

std::string_view Trim(std::string_view text, std::string_view blanks = kLineBlanks)
{
    const size_t first = text.find_first_not_of(blanks);
    // Text of blanks alone has no character to keep; without this exit substr would throw on npos.
    if (first == std::string_view::npos)
        return {};
    const size_t last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

bool AllHex(std::string_view text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (!IsHexDigit(c))
            return false;
    return true;
}

// The bytes of a stored Base64 value; nothing when it is not Base64.
std::optional<std::vector<uint8_t>> DecodeValue(const std::string & value)
{
    // The decoder takes a 32-bit length, so the cast below would cut a longer value.
    if (value.size() > UINT32_MAX)
        return std::nullopt;
    // The extra byte keeps the buffer non-empty even for an empty value; resize later cuts it to
    // the decoded length.
    std::vector<uint8_t> bytes(BASE64_MAX_DECODED_LEN(value.size()) + 1);
    const uint32_t length = chip::Base64Decode32(value.data(), static_cast<uint32_t>(value.size()), bytes.data());
    if (length == UINT32_MAX)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

bool IsBase64Char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

} // namespace

StorageEntries ParseChipIni(std::string_view text)
{
    StorageEntries entries;
    std::string section;
    size_t pos = 0;
    while (pos <= text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        const std::string_view line = Trim(text.substr(pos, end - pos));
        pos = end + 1;

        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        // A lone "[" is no header, because its last character is not ']'. The size is therefore at
        // least 2 here and the subtraction below cannot wrap.
        if (line.front() == '[' && line.back() == ']')
        {
            section = std::string(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        const size_t eq = line.find('=');
        // Entries before the first header or in another section are skipped, as `section` then
        // differs from the wanted name.
        if (eq == std::string_view::npos || section != kStorageSectionName)
            continue;
        const std::string_view key = Trim(line.substr(0, eq));
        if (key.empty())
            continue;
        // Only the first '=' separates, so "k=QQ==" gives the value "QQ==" with its padding. A
        // repeated key keeps its last value.
        entries[std::string(key)] = std::string(Trim(line.substr(eq + 1)));
    }
    return entries;
}

std::string SerializeChipIni(const StorageEntries & entries)
{
    std::string out = std::string("[") + kStorageSectionName + "]\n";
    out += CanonicalForm(entries);
    out += "\n";
    return out;
}

std::string CanonicalForm(const StorageEntries & entries)
{
    std::string out;
    for (const auto & [key, value] : entries)
    {
        out += key;
        out += '=';
        out += value;
        out += '\n';
    }
    return out;
}

bool IsVolatileStorageKey(std::string_view key)
{
    if (key == "g/sri" || key.starts_with("g/s/"))
        return true;
    if (!key.starts_with("f/"))
        return false;
    // For "f/1a/s/x" the slash is at 4, the index is "1a" and the rest "/s/x" makes the entry
    // volatile. "f//s/x" is not volatile, since AllHex refuses empty text.
    const size_t slash = key.find('/', 2);
    if (slash == std::string_view::npos || !AllHex(key.substr(2, slash - 2)))
        return false;
    return key.substr(slash).starts_with("/s/");
}

StorageEntries WithoutVolatileEntries(const StorageEntries & entries)
{
    StorageEntries durable;
    for (const auto & [key, value] : entries)
        if (!IsVolatileStorageKey(key))
            durable.emplace_hint(durable.end(), key, value);
    return durable;
}

std::optional<std::string> SingleFabricIndex(const StorageEntries & entries)
{
    std::optional<std::string> found;
    for (const auto & entry : entries)
    {
        const std::string & key = entry.first;
        // A key of 4 characters or fewer has no room for an index between "f/" and "/r"; in "f/r"
        // the two even share the slash.
        if (key.size() <= 4 || !key.starts_with("f/") || !key.ends_with("/r"))
            continue;
        const std::string index = key.substr(2, key.size() - 4);
        if (!AllHex(index) || entries.count("f/" + index + "/n") == 0)
            continue;
        // A second complete pair makes the fabric ambiguous, so neither index is returned.
        if (found)
            return std::nullopt;
        found = index;
    }
    return found;
}

bool IsValidStorageKey(std::string_view key)
{
    if (key.empty() || key.size() > 128)
        return false;
    // ParseChipIni could take such a line for a comment or a section header, and the entry would
    // be lost on reading back.
    if (key.front() == '#' || key.front() == ';' || key.front() == '[')
        return false;
    for (char c : key)
    {
        const auto byte = static_cast<unsigned char>(c);
        // Outer blanks would be trimmed and '=' would end the key early when the file is read
        // back.
        if (byte < 33 || byte > 126 || c == '=')
            return false;
    }
    return true;
}

bool IsValidBase64(std::string_view value)
{
    if (value.size() % 4 != 0)
        return false;
    const size_t firstPad = value.find('=');
    const std::string_view body = value.substr(0, firstPad);
    for (char c : body)
        if (!IsBase64Char(c))
            return false;
    if (firstPad == std::string_view::npos)
        return true;
    const std::string_view padding = value.substr(firstPad);
    // Padding is one or two '=' at the very end: "QQ==" passes, "QQ=A" and "Q===" do not. An empty
    // value has already passed above.
    return padding.size() <= 2 && padding.find_first_not_of('=') == std::string_view::npos;
}

std::string FormatHex64(uint64_t value)
{
    char text[19];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

std::optional<uint64_t> ParseHex64(std::string_view text)
{
    if (text.size() != 18 || !text.starts_with("0x") || !AllHex(text.substr(2)))
        return std::nullopt;
    uint64_t value = 0;
    for (char c : text.substr(2))
    {
        // AllHex has limited c to hex digits, and in ASCII digits sort before upper case and upper
        // case before lower, so two comparisons pick the range.
        const unsigned digit = (c <= '9') ? unsigned(c - '0') : (c <= 'F') ? unsigned(c - 'A' + 10) : unsigned(c - 'a' + 10);
        value = (value << 4) | digit;
    }
    return value;
}

bool DeriveFabricIdentity(const StorageEntries & entries, FabricIdentity & identity, std::string & error)
{
    const auto fail = [&](const char * text) {
        error = text;
        return false;
    };

    const auto index = SingleFabricIndex(entries);
    if (!index)
        return fail("keyStore.keys must contain exactly one f/<index>/r and f/<index>/n pair");

    // SingleFabricIndex has checked that both keys exist, so at() cannot throw.
    const auto rcac = DecodeValue(entries.at("f/" + *index + "/r"));
    const auto noc  = DecodeValue(entries.at("f/" + *index + "/n"));
    if (!rcac || !noc)
        return fail("fabric certificates in keyStore.keys are not valid base64");

    chip::Crypto::P256PublicKeySpan rootKeySpan;
    if (chip::Credentials::ExtractPublicKeyFromChipCert(chip::ByteSpan(rcac->data(), rcac->size()), rootKeySpan) != CHIP_NO_ERROR)
        return fail("root certificate in keyStore.keys cannot be parsed");
    // The span refers to key bytes inside rcac; rootKey holds its own copy for the comparisons
    // below.
    const chip::Crypto::P256PublicKey rootKey(rootKeySpan);

    chip::NodeId nodeId     = 0;
    chip::FabricId fabricId = 0;
    if (chip::Credentials::ExtractNodeIdFabricIdFromOpCert(chip::ByteSpan(noc->data(), noc->size()), &nodeId, &fabricId) !=
        CHIP_NO_ERROR)
        return fail("operational certificate in keyStore.keys cannot be parsed");

    const auto caKeyEntry  = entries.find(kCaKeyKey);
    const auto caRootEntry = entries.find(kCaRootCertKey);
    if (caKeyEntry == entries.end() || caRootEntry == entries.end())
        return fail("keyStore.keys is missing the fabric CA entries");

    {
        // The CA key pair: its private half is wiped from every copy made here.
        auto caKey = DecodeValue(caKeyEntry->second);
        chip::Crypto::P256SerializedKeypair serialized;
        const bool sized = caKey && caKey->size() == serialized.Capacity();
        if (sized)
        {
            std::memcpy(serialized.Bytes(), caKey->data(), caKey->size());
            serialized.SetLength(caKey->size());
        }
        // Wiped before the size check can return, so a decoded value of the wrong size is cleared
        // too.
        if (caKey)
            chip::Crypto::ClearSecretData(caKey->data(), caKey->size());
        if (!sized)
            return fail("ExampleOpCredsCAKey0 in keyStore.keys is not a serialized P256 key pair");

        chip::Crypto::P256Keypair keypair;
        const CHIP_ERROR loaded = keypair.Deserialize(serialized);
        // Wiped before `loaded` is judged, so the failure path clears the buffer as well.
        chip::Crypto::ClearSecretData(serialized.Bytes(), serialized.Capacity());
        if (loaded != CHIP_NO_ERROR)
            return fail("ExampleOpCredsCAKey0 in keyStore.keys is not a valid key pair");
        if (!keypair.Pubkey().Matches(rootKey))
            return fail("ExampleOpCredsCAKey0 in keyStore.keys does not belong to the fabric root certificate");
    }

    // This root certificate is X.509 DER, while the fabric's own is in the SDK's compact form, so
    // it needs a different extractor. Equal public keys are what link the two.
    const auto caRoot = DecodeValue(caRootEntry->second);
    chip::Crypto::P256PublicKey caRootKey;
    if (!caRoot ||
        chip::Crypto::ExtractPubkeyFromX509Cert(chip::ByteSpan(caRoot->data(), caRoot->size()), caRootKey) != CHIP_NO_ERROR)
        return fail("ExampleCARootCert0 in keyStore.keys cannot be parsed");
    if (!caRootKey.Matches(rootKey))
        return fail("ExampleCARootCert0 in keyStore.keys does not match the fabric root certificate");

    uint64_t compressed = 0;
    if (chip::Crypto::GenerateCompressedFabricId(rootKey, fabricId, compressed) != CHIP_NO_ERROR)
        return fail("compressed fabric id cannot be derived from keyStore.keys");

    // Written only after every check has passed, so a failed call leaves the caller's `identity`
    // unchanged.
    identity = FabricIdentity{ fabricId, compressed, nodeId };
    return true;
}

} // namespace core
} // namespace matter
