/*
 * Checks the conversion between INI text and key-value entries, the rules that classify and
 * validate those entries, and the fabric identity derived from them. The text tests feed literal
 * strings and compare whole results, so an extra entry fails as surely as a missing one. The
 * identity tests use real certificates: the SDK's example issuer writes into MemoryStore,
 * FabricFixture turns the outcome into base64 entries once, and each failure case damages its own
 * copy. The last test passes a file from the SDK's PersistentStorage to the codec and back, which
 * ties the codec to the format the store itself reads and writes.
 */
#include "core/matter/StorageCodec.h"

#include <controller/ExampleOperationalCredentialsIssuer.h>
#include <credentials/CHIPCert.h>
#include <lib/support/Base64.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <vector>

using namespace matter::core;

TEST(StorageCodecParse, ReadsOnlyTheDefaultSectionAndTrimsKeysAndValues)
{
    // The parser keeps lines only while the current section is exactly "Default" after trimming,
    // so "orphan" (no section yet), "other" and "lowercase" (the name is case-sensitive) are
    // dropped. Comments, blank lines, lines without "=" and lines with an empty key are skipped
    // without ending the section. "[broken=5" has no closing bracket, so it is read as an ordinary
    // entry whose key starts with "[".
    const std::string text = "orphan=1\n"
                             "[Other]\n"
                             "other=2\n"
                             "  [ Default ]  \r\n"
                             "# comment=3\n"
                             "; comment=4\n"
                             "\n"
                             "  key one  =  YWJjZA==  \r\n"
                             "noequals\n"
                             "=novalue\n"
                             "[broken=5\n"
                             "dup=first\n"
                             "dup=second\n"
                             "padded=ab==cd=\n"
                             "[default]\n"
                             "lowercase=6\n";
    const StorageEntries entries = ParseChipIni(text);
    // A repeated key keeps its last value. The split is at the first "=", so "padded=ab==cd="
    // keeps the later ones in its value, as base64 padding needs. Trimming takes the blanks around
    // "key one" but not the one inside it, and the carriage return goes too.
    const StorageEntries expected = {
        { "key one", "YWJjZA==" }, { "[broken", "5" }, { "dup", "second" }, { "padded", "ab==cd=" }
    };
    EXPECT_EQ(entries, expected);
}

TEST(StorageCodecParse, EmptyAndHeaderlessTextsGiveNoEntries)
{
    EXPECT_TRUE(ParseChipIni("").empty());
    EXPECT_TRUE(ParseChipIni("a=1\nb=2").empty());
    // The last line counts even without a line break. A missing key would make at() throw, which
    // also fails the test.
    EXPECT_EQ(ParseChipIni("[Default]\nlast=no-newline").at("last"), "no-newline");
}

TEST(StorageCodecSerialize, WritesHeaderSortedEntriesAndTrailingBlankLine)
{
    // The entries are listed out of order on purpose, so the sorted output cannot come from the
    // order of insertion.
    const StorageEntries entries = { { "b", "2" }, { "a", "1" } };
    EXPECT_EQ(SerializeChipIni(entries), "[Default]\na=1\nb=2\n\n");
    // The canonical form has the same sorted lines but neither the section header nor the closing
    // blank line, so no entries give an empty string and not a bare header.
    EXPECT_EQ(CanonicalForm(entries), "a=1\nb=2\n");
    EXPECT_EQ(CanonicalForm({}), "");
    EXPECT_EQ(ParseChipIni(SerializeChipIni(entries)), entries);
}

TEST(StorageCodecVolatile, ClassifiesSessionResumptionKeys)
{
    struct Case
    {
        const char * key;
        bool isVolatile;
    };
    // A session key is "g/sri" itself, anything below "g/s/", or "f/", a hex index and "/s/". The
    // near misses fix the edges: the index must be present and hex ("f//s/x", "f/zz/s/abc"), the
    // slash after "s" is required ("f/1/sx", "g/s"), "g/sri" must match whole ("g/sri2"), and the
    // match starts at the first character ("x/f/1/s/a"). The part after "/s/" may be empty.
    const Case cases[] = {
        { "g/sri", true },       { "g/s/x", true },       { "f/1/s/abc", true },  { "f/aB/s/", true },
        { "f/1/sx", false },     { "f/zz/s/abc", false }, { "g/sr", false },      { "g/sri2", false },
        { "f//s/x", false },     { "f/1/r", false },      { "x/f/1/s/a", false }, { "g/s", false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(IsVolatileStorageKey(c.key), c.isVolatile) << c.key;

    // One entry of each kind, with different values, shows that the filter drops whole entries and
    // leaves the surviving values as they were.
    const StorageEntries mixed = { { "f/1/s/abc", "A" }, { "f/1/r", "B" }, { "g/sri", "C" }, { "g/sr", "D" } };
    const StorageEntries durable = { { "f/1/r", "B" }, { "g/sr", "D" } };
    EXPECT_EQ(WithoutVolatileEntries(mixed), durable);
}

TEST(StorageCodecSingleFabric, NeedsExactlyOneIndexWithBothCertificates)
{
    // Index 2 has only its "r" entry here, so it does not count and index 1 is the single answer.
    // Adding "f/2/n" completes a second pair, and the result becomes empty because neither fabric
    // may be picked over the other.
    StorageEntries entries = { { "f/1/r", "x" }, { "f/1/n", "x" }, { "f/2/r", "x" } };
    EXPECT_EQ(SingleFabricIndex(entries), std::optional<std::string>("1"));
    entries["f/2/n"] = "x";
    EXPECT_EQ(SingleFabricIndex(entries), std::nullopt);

    EXPECT_EQ(SingleFabricIndex({}), std::nullopt);
    // Half a pair is no fabric, and neither is a full pair under an index that is not hex, such as
    // "g" on the next line.
    EXPECT_EQ(SingleFabricIndex({ { "f/1/n", "x" } }), std::nullopt);
    EXPECT_EQ(SingleFabricIndex({ { "f/g/r", "x" }, { "f/g/n", "x" } }), std::nullopt);
    // Indexes are compared as text: "a" and "A" are two fabrics.
    EXPECT_EQ(SingleFabricIndex({ { "f/a/r", "x" }, { "f/a/n", "x" }, { "f/A/r", "x" }, { "f/A/n", "x" } }), std::nullopt);
    // "A" lacks its "n" entry, so only "a" is complete and the result is unambiguous again. The
    // index comes back in the spelling of its key.
    EXPECT_EQ(SingleFabricIndex({ { "f/a/r", "x" }, { "f/a/n", "x" }, { "f/A/r", "x" } }), std::optional<std::string>("a"));
}

TEST(StorageCodecValidity, StorageKeys)
{
    struct Case
    {
        std::string key;
        bool valid;
    };
    // The length limit is inclusive: 128 characters pass and 129 fail. "#", ";" and "[" are
    // refused only as the first character, where a line would look like a comment or a section
    // header. "=", blanks, tabs, the delete character and bytes outside ASCII are refused even
    // later in the key.
    const Case cases[] = {
        { "f/1/r", true },
        { "a#b;c[d", true },
        { std::string(128, 'k'), true },
        { "", false },
        { std::string(129, 'k'), false },
        { "a=b", false },
        { "#a", false },
        { ";a", false },
        { "[a", false },
        { "a b", false },
        { "a\tb", false },
        { "a\x7f", false },
        { "caf\xc3\xa9", false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(IsValidStorageKey(c.key), c.valid) << c.key;
}

TEST(StorageCodecValidity, Base64Values)
{
    struct Case
    {
        const char * value;
        bool valid;
    };
    // A value is accepted in groups of four characters from the standard alphabet, with at most
    // two "=" and those only at the very end. So "QQ" and "QUJ" fail on length, "QQ=A" and
    // "QUJDQQ==QQ==" on padding in the middle, "Q===" on too much of it, and "QU-_" because it
    // uses the URL alphabet. The empty value is valid: it stands for zero bytes.
    const Case cases[] = {
        { "", true },      { "QQ==", true },   { "QUI=", true },      { "QUJD", true },     { "ab+/", true },
        { "QQ=A", false }, { "Q===", false },  { "QQ", false },       { "QUJ", false },     { "QU=D", false },
        { "QU-_", false }, { "QU D", false },  { "====", false },     { "QUJDQQ==QQ==", false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(IsValidBase64(c.value), c.valid) << c.value;
}

TEST(StorageCodecHex, FormatsAndParsesSixtyFourBitIds)
{
    // Output is padded to sixteen upper-case digits after a lower-case "0x", so identifiers have
    // one fixed width.
    EXPECT_EQ(FormatHex64(1), "0x0000000000000001");
    EXPECT_EQ(FormatHex64(0xFEDCBA9876543210ull), "0xFEDCBA9876543210");
    EXPECT_EQ(FormatHex64(0), "0x0000000000000000");

    EXPECT_EQ(ParseHex64("0x0000000000000001"), std::optional<uint64_t>(1));
    // Parsing is more lenient than formatting in one point only: digits may be of either case.
    EXPECT_EQ(ParseHex64("0xFeDcBa9876543210"), std::optional<uint64_t>(0xFEDCBA9876543210ull));
    EXPECT_EQ(ParseHex64(FormatHex64(0xFFFFFFFFFFFFFFFFull)), std::optional<uint64_t>(0xFFFFFFFFFFFFFFFFull));
    // The refused forms are, in order: an upper-case "X", fifteen digits, seventeen digits, no
    // prefix, a digit that is not hex, nothing at all, the prefix alone and a leading blank.
    for (const char * bad : { "0X0000000000000001", "0x000000000000001", "0x00000000000000001", "0000000000000001",
                              "0x000000000000000g", "", "0x", " 0x0000000000000001" })
        EXPECT_EQ(ParseHex64(bad), std::nullopt) << bad;
}

// ---- DeriveFabricIdentity ------------------------------------------------

namespace {

// The string is first sized for the longest possible encoding and then cut to the count the
// encoder returns. The encoder adds no terminator, so that count is the only measure of the text's
// length.
std::string B64(const std::vector<uint8_t> & bytes)
{
    std::string out(BASE64_ENCODED_LEN(bytes.size()), '\0');
    out.resize(chip::Base64Encode32(bytes.data(), static_cast<uint32_t>(bytes.size()), out.data()));
    return out;
}

// The span goes in with the buffer's full capacity and comes back narrowed to the converted
// certificate, which gives the final size. The check is an EXPECT because an ASSERT cannot be used
// in a function that returns a value.
std::vector<uint8_t> ToTlv(const std::vector<uint8_t> & der)
{
    std::vector<uint8_t> out(chip::Credentials::kMaxCHIPCertLength);
    chip::MutableByteSpan span(out.data(), out.size());
    EXPECT_EQ(chip::Credentials::ConvertX509CertToChipCert(chip::ByteSpan(der.data(), der.size()), span), CHIP_NO_ERROR);
    out.resize(span.size());
    return out;
}

// Holds the raw bytes the issuer saves, not base64. A test has to pass them through B64 before
// they look like the codec's entries.
class MemoryStore : public chip::PersistentStorageDelegate
{
public:
    CHIP_ERROR SyncGetKeyValue(const char * key, void * buffer, uint16_t & size) override
    {
        auto it = values.find(key);
        if (it == values.end())
            return CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
        // size is the buffer's capacity on entry and the value's length on return. When the buffer
        // is too small nothing is copied, but the caller still learns the length it needs.
        if (size < it->second.size())
        {
            // The cast loses nothing for values written through SyncSetKeyValue, whose size is a
            // uint16_t as well.
            size = static_cast<uint16_t>(it->second.size());
            return CHIP_ERROR_BUFFER_TOO_SMALL;
        }
        // memcpy must not get a null pointer, and an empty vector may have one as its data, so
        // both ends are checked first.
        if (buffer != nullptr && !it->second.empty())
            std::memcpy(buffer, it->second.data(), it->second.size());
        size = static_cast<uint16_t>(it->second.size());
        return CHIP_NO_ERROR;
    }
    CHIP_ERROR SyncSetKeyValue(const char * key, const void * value, uint16_t size) override
    {
        // assign replaces the earlier value completely, so a shorter value leaves no tail of a
        // longer one.
        values[key].assign(static_cast<const uint8_t *>(value), static_cast<const uint8_t *>(value) + size);
        return CHIP_NO_ERROR;
    }
    CHIP_ERROR SyncDeleteKeyValue(const char * key) override { return values.erase(key) ? CHIP_NO_ERROR : CHIP_ERROR_KEY_NOT_FOUND; }
    std::map<std::string, std::vector<uint8_t>> values;
};

// One restorable fabric as the store holds it: the fabric's root and NOC in
// the Matter TLV form, the CA key pair and its X.509 root.
struct FabricFixture
{
    StorageEntries entries;
    std::vector<uint8_t> rcacTlv;
    // Public key of the fabric root, from which the success test computes the compressed fabric id
    // it expects.
    chip::Crypto::P256PublicKey rootKey;

    FabricFixture()
    {
        MemoryStore store;
        chip::Controller::ExampleOperationalCredentialsIssuer issuer;
        // The store starts empty, so the issuer creates a new CA key pair and saves it there. The
        // last lines of this constructor depend on that saved copy.
        EXPECT_EQ(issuer.Initialize(store), CHIP_NO_ERROR);
        chip::Crypto::P256Keypair operational;
        EXPECT_EQ(operational.Initialize(chip::Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
        std::vector<uint8_t> rcac(600), icac(600), noc(600);
        // Each span carries its capacity into the call and the certificate's length out of it,
        // which is why rcac and noc are resized before use.
        chip::MutableByteSpan r(rcac.data(), 600), i(icac.data(), 600), n(noc.data(), 600);
        // Node id 112233 and fabric id 1 end up in the operational certificate, and the success
        // test expects exactly these two numbers back.
        EXPECT_EQ(issuer.GenerateNOCChainAfterValidation(112233, 1, chip::kUndefinedCATs, operational.Pubkey(), r, i, n),
                  CHIP_NO_ERROR);
        rcac.resize(r.size());
        noc.resize(n.size());
        EXPECT_EQ(chip::Crypto::ExtractPubkeyFromX509Cert(chip::ByteSpan(rcac.data(), rcac.size()), rootKey), CHIP_NO_ERROR);
        rcacTlv                          = ToTlv(rcac);
        // The same root is stored in two encodings: Matter TLV here and X.509 under
        // "ExampleCARootCert0". A valid entry set needs both to agree.
        entries["f/1/r"]                 = B64(rcacTlv);
        entries["f/1/n"]                 = B64(ToTlv(noc));
        entries["ExampleOpCredsCAKey0"]  = B64(store.values.at("ExampleOpCredsCAKey0"));
        entries["ExampleCARootCert0"]    = B64(rcac);
        entries["g/fidx"]                = "AQ==";
    }
};

const FabricFixture & Fixture()
{
    // Built on first use and shared by the tests, so keys and certificates are generated once.
    // Being const, it has to be copied before a test can alter the entries.
    static const FabricFixture fixture;
    return fixture;
}

// Another valid key pair and its own X.509 root, foreign to the fixture's fabric.
struct ForeignCa
{
    std::string key, rootCert;
    ForeignCa()
    {
        MemoryStore store;
        chip::Controller::ExampleOperationalCredentialsIssuer issuer;
        EXPECT_EQ(issuer.Initialize(store), CHIP_NO_ERROR);
        chip::Crypto::P256Keypair operational;
        EXPECT_EQ(operational.Initialize(chip::Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
        std::vector<uint8_t> b(600), c(600), d(600);
        chip::MutableByteSpan r(b.data(), 600), i(c.data(), 600), n(d.data(), 600);
        // The certificates in the three spans are not used. The call is made for what the issuer
        // leaves in the store, so it must come before the reads below.
        EXPECT_EQ(issuer.GenerateNOCChainAfterValidation(7, 1, chip::kUndefinedCATs, operational.Pubkey(), r, i, n), CHIP_NO_ERROR);
        key      = B64(store.values.at("ExampleOpCredsCAKey0"));
        rootCert = B64(store.values.at("ExampleCARootCert0"));
    }
};

} // namespace

TEST(DeriveFabricIdentity, DerivesTheIdentityOfARestorableFabric)
{
    FabricIdentity identity;
    std::string error;
    ASSERT_TRUE(DeriveFabricIdentity(Fixture().entries, identity, error)) << error;
    uint64_t compressed = 0;
    // The expected value is computed by the SDK from the root key and fabric id 1, independently
    // of the function under test.
    ASSERT_EQ(chip::Crypto::GenerateCompressedFabricId(Fixture().rootKey, 1, compressed), CHIP_NO_ERROR);
    EXPECT_EQ(identity, (FabricIdentity{ 1, compressed, 112233 }));
    EXPECT_NE(compressed, 0u);
    EXPECT_TRUE(error.empty());
}

TEST(DeriveFabricIdentity, EachFailedCheckHasItsOwnText)
{
    const ForeignCa foreign;
    // A serialized P256 key pair is a 65-byte public point followed by a 32-byte private scalar,
    // 97 bytes together, so 96 is one short.
    std::vector<uint8_t> shortKey(96, 0x04);
    // This one has the right length, so it passes the size check and fails only when it is loaded
    // as a key pair, which has an error text of its own.
    std::vector<uint8_t> zeroPrivate(97, 0);
    zeroPrivate[0] = 0x04;

    struct Case
    {
        const char * name;
        std::function<void(StorageEntries &)> mutate;
        const char * error;
    };
    // Each mutation starts from a valid set and breaks it at one stage, roughly in the order of
    // the checks: the pair of certificates, their base64, their parsing, the CA entries, the CA
    // key, the CA root. Using the root as the operational certificate tests a certificate that is
    // well formed but has no node id.
    const Case cases[] = {
        { "no root", [](auto & e) { e.erase("f/1/r"); }, "keyStore.keys must contain exactly one f/<index>/r and f/<index>/n pair" },
        { "two fabrics",
          [](auto & e) {
              // Copying index 1 gives a second complete pair, so the set is refused although every
              // certificate in it is valid.
              e["f/2/r"] = e["f/1/r"];
              e["f/2/n"] = e["f/1/n"];
          },
          "keyStore.keys must contain exactly one f/<index>/r and f/<index>/n pair" },
        { "root not base64", [](auto & e) { e["f/1/r"] = "!!!!"; }, "fabric certificates in keyStore.keys are not valid base64" },
        { "noc not base64", [](auto & e) { e["f/1/n"] = "QQ=A"; }, "fabric certificates in keyStore.keys are not valid base64" },
        { "root not a certificate", [](auto & e) { e["f/1/r"] = "AAECAw=="; }, "root certificate in keyStore.keys cannot be parsed" },
        { "noc not a certificate", [](auto & e) { e["f/1/n"] = "AAECAw=="; },
          "operational certificate in keyStore.keys cannot be parsed" },
        { "noc without node id", [](auto & e) { e["f/1/n"] = e["f/1/r"]; },
          "operational certificate in keyStore.keys cannot be parsed" },
        { "no CA key", [](auto & e) { e.erase("ExampleOpCredsCAKey0"); }, "keyStore.keys is missing the fabric CA entries" },
        { "no CA root", [](auto & e) { e.erase("ExampleCARootCert0"); }, "keyStore.keys is missing the fabric CA entries" },
        // The key pair is judged before the CA root certificate is looked at.
        { "CA key of 96 bytes",
          [&](auto & e) {
              e["ExampleOpCredsCAKey0"] = B64(shortKey);
              e["ExampleCARootCert0"]   = "AAAA";
          },
          "ExampleOpCredsCAKey0 in keyStore.keys is not a serialized P256 key pair" },
        { "CA key not base64", [](auto & e) { e["ExampleOpCredsCAKey0"] = "%%%%"; },
          "ExampleOpCredsCAKey0 in keyStore.keys is not a serialized P256 key pair" },
        { "CA key invalid", [&](auto & e) { e["ExampleOpCredsCAKey0"] = B64(zeroPrivate); },
          "ExampleOpCredsCAKey0 in keyStore.keys is not a valid key pair" },
        { "CA key of another root", [&](auto & e) { e["ExampleOpCredsCAKey0"] = foreign.key; },
          "ExampleOpCredsCAKey0 in keyStore.keys does not belong to the fabric root certificate" },
        { "CA root not X.509", [](auto & e) { e["ExampleCARootCert0"] = e["f/1/r"]; },
          "ExampleCARootCert0 in keyStore.keys cannot be parsed" },
        { "CA root not base64", [](auto & e) { e["ExampleCARootCert0"] = "A==="; },
          "ExampleCARootCert0 in keyStore.keys cannot be parsed" },
        { "CA root of another key", [&](auto & e) { e["ExampleCARootCert0"] = foreign.rootCert; },
          "ExampleCARootCert0 in keyStore.keys does not match the fabric root certificate" },
    };
    for (const auto & c : cases)
    {
        StorageEntries entries = Fixture().entries;
        c.mutate(entries);
        // The nines are markers: a failed call has to leave the caller's identity untouched, not
        // half filled.
        FabricIdentity identity{ 9, 9, 9 };
        std::string error;
        EXPECT_FALSE(DeriveFabricIdentity(entries, identity, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(identity, (FabricIdentity{ 9, 9, 9 })) << c.name;
        // No entry value ever reaches the text.
        for (const auto & [key, value] : entries)
        {
            // Four-character values such as "AQ==" are too short to tell a leak from chance. The
            // eight-character "AAECAw==" is the shortest value in these cases that is searched
            // for.
            if (value.size() >= 8)
            {
                EXPECT_EQ(error.find(value), std::string::npos) << c.name;
            }
        }
    }
}

// ---- agreement with the key-value store's own file -----------------------

#include <controller/ExamplePersistentStorage.h>

#include "support/LogCapture.h"

#include <fstream>
#include <iterator>

TEST(StorageCodecWithStore, ReadsEscapedKeysAndWritesAFileTheStoreLoads)
{
    testsupport::TempDir dir;
    const std::string path = dir.Sub("chip_tool_config.alpha.ini");
    const uint8_t value[]  = { 0x00, 0xFF, 0x10 };
    {
        // The inner block ends the store's life before its file is read, so the codec sees what
        // the store left on disk.
        PersistentStorage store;
        ASSERT_EQ(store.Init("alpha", dir.Path().c_str()), CHIP_NO_ERROR);
        // Blanks, "=" and a leading "#" are escaped by the store.
        for (const char * key : { "f/1/r", "with space", "a=b", "#lead", "g/sri" })
            ASSERT_EQ(store.SyncSetKeyValue(key, value, sizeof(value)), CHIP_NO_ERROR) << key;
    }
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const StorageEntries entries = ParseChipIni(text);
    ASSERT_EQ(entries.size(), 5u);
    for (const auto & [key, stored] : entries)
    {
        // The raw names "with space", "a=b" and "#lead" would fail this check. They pass here
        // because the parser returns the store's escaped spelling.
        EXPECT_TRUE(IsValidStorageKey(key)) << key;
        EXPECT_TRUE(IsValidBase64(stored)) << key;
        // The bytes 00 FF 10 split into the six-bit values 0, 15, 60 and 16, which are "A", "P",
        // "8" and "Q". Three bytes fill one group, so there is no padding.
        EXPECT_EQ(stored, "AP8Q") << key;
    }
    EXPECT_EQ(entries.count("with space"), 0u) << "keys stay in their escaped form";
    EXPECT_EQ(SerializeChipIni(entries), text) << "the store writes the codec's canonical file";

    // The durable entries, written back by the codec, load in the store.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << SerializeChipIni(WithoutVolatileEntries(entries));
    // Init reads the file, so this second store must be opened after the rewrite above.
    PersistentStorage reopened;
    ASSERT_EQ(reopened.Init("alpha", dir.Path().c_str()), CHIP_NO_ERROR);
    uint8_t buffer[8];
    for (const char * key : { "f/1/r", "with space", "a=b", "#lead" })
    {
        // The call overwrites size with the length it read, so the capacity has to be set again
        // for each key.
        uint16_t size = sizeof(buffer);
        ASSERT_EQ(reopened.SyncGetKeyValue(key, buffer, size), CHIP_NO_ERROR) << key;
        EXPECT_EQ(size, sizeof(value));
    }
    EXPECT_FALSE(reopened.SyncDoesKeyExist("g/sri"));
}
