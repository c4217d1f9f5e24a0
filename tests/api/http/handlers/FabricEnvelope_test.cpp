/*
 * Checks how a fabric backup envelope is built, validated on import, checked before export, and
 * how the force flags and the status object are read and written. Most tests begin with
 * GoodEnvelope, which BuildEnvelope makes from fixed entries, a fixed identity and a digest
 * function given by the caller. A change is applied to that JSON, and ValidateEnvelope or
 * CheckExportable then gives either an accepted result or an error with status, code and message.
 * The digest covers only the key store entries, so a test that edits those and wants to get past
 * the checksum must call Resealed last. Edits to other members need no new digest.
 */
#include "api/http/handlers/FabricEnvelope.h"

#include "core/matter/StorageCodec.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include <cstdio>

using namespace handlers::fabric;
using nlohmann::json;

namespace {

// Gives 64 lower-case hex characters. Case matters, because validation compares the digest as text
// and the table below expects an upper-case copy to be refused.
std::string Sha256(const std::string & text)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.data()), text.size(), digest);
    std::string hex;
    // Two hex digits and the terminating zero; "%02x" keeps leading zeros, so byte 0x0A becomes
    // "0a" and the length stays fixed.
    char byte[3];
    for (unsigned char b : digest)
    {
        std::snprintf(byte, sizeof(byte), "%02x", b);
        hex += byte;
    }
    return hex;
}

// The same function must be given to the building and the validating side, otherwise a good
// envelope fails with CHECKSUM_MISMATCH.
const DigestFunction kDigest = Sha256;

// Holds both kinds of entry that the completeness checks look for: the CA certificate and key, and
// one f/1/n with f/1/r pair. "AAAA" is valid base64 for three zero bytes and "AQ==" for the single
// byte 1, so the padded form is covered too.
matter::core::StorageEntries GoodEntries()
{
    return { { "ExampleCARootCert0", "AAAA" }, { "ExampleOpCredsCAKey0", "AAAA" }, { "f/1/n", "AAAA" }, { "f/1/r", "AAAA" },
             { "g/fidx", "AQ==" } };
}

// The leading zero of the second id matters: it shows that ids are written with all 16 hex digits,
// not shortened.
const matter::core::FabricIdentity kIdentity{ 1, 0x0123456789ABCDEFULL, 112233 };

// Returns a new object on each call, so a case can change its copy without affecting the next one.
json GoodEnvelope()
{
    return BuildEnvelope(GoodEntries(), kIdentity, "1.2.3", 1700000000000, kDigest);
}

// The envelope with its digest recomputed after the keys were changed.
json Resealed(json envelope)
{
    // Values that are not strings are left out, since the entries hold text only. Such a value
    // stays in the JSON but is not covered by the new digest.
    matter::core::StorageEntries entries;
    for (const auto & [key, value] : envelope["keyStore"]["keys"].items())
        if (value.is_string())
            entries[key] = value.get<std::string>();
    // CanonicalForm has to be the form that BuildEnvelope hashes; the first test compares the two
    // results directly.
    envelope["keyStore"]["sha256"] = Sha256(matter::core::CanonicalForm(entries));
    return envelope;
}

TEST(FabricEnvelopeTest, BuiltEnvelopeHasItsMembersAndPassesTheImportChecks)
{
    const json envelope = GoodEnvelope();
    EXPECT_EQ(envelope["schemaVersion"], 1);
    EXPECT_EQ(envelope["exportedAt"], 1700000000000);
    EXPECT_EQ(envelope["controllerVersion"], "1.2.3");
    EXPECT_EQ(envelope["identity"], json::parse(R"({"fabricId":"0x0000000000000001","compressedFabricId":"0x0123456789ABCDEF","nodeId":112233})"));
    EXPECT_EQ(envelope["keyStore"]["format"], "chip-ini-v1");
    EXPECT_EQ(envelope["keyStore"]["sha256"], Sha256(matter::core::CanonicalForm(GoodEntries())));
    EXPECT_EQ(envelope["keyStore"]["keys"].size(), GoodEntries().size());

    // Feeds the built JSON straight back, so a change to the writer that the reader does not
    // follow fails here.
    const auto validated = ValidateEnvelope(envelope, kDigest);
    // The streamed text is evaluated only when the assertion fails. On success the variant holds
    // no EnvelopeError, and std::get would throw.
    ASSERT_TRUE(std::holds_alternative<ValidatedEnvelope>(validated)) << std::get<EnvelopeError>(validated).message;
    EXPECT_EQ(std::get<ValidatedEnvelope>(validated).entries, GoodEntries());
    EXPECT_EQ(std::get<ValidatedEnvelope>(validated).identity, kIdentity);
    // An empty optional means that the envelope may be exported; a value would be the refusal.
    EXPECT_FALSE(CheckExportable(envelope, kDigest).has_value());
}

// Each case breaks a good envelope and names the one refusal expected. Where a change breaks
// several rules at once, the expected message fixes which check comes first, so reordering the
// checks changes what clients see.
TEST(FabricEnvelopeTest, RefusalsInCheckOrder)
{
    struct Case
    {
        const char * name;
        std::function<json(json)> change;
        int status;
        const char * code;
        std::string message;
    };
    // 8196 is the next multiple of four after 8192. The text is therefore well-formed base64, and
    // only its length can be the reason for refusal.
    const std::string tooLong(8196, 'A');
    const std::string longest(8192, 'A');
    // Returns a change function that fills the key store up to count entries and reseals it. The
    // inner lambda copies count because it outlives the outer call. The loop ends on the size, not
    // on i: from 5 entries, a count of 1024 adds x/0 to x/1018.
    const auto manyKeys = [](std::size_t count) {
        return [count](json e) {
            for (std::size_t i = 0; e["keyStore"]["keys"].size() < count; ++i)
                e["keyStore"]["keys"]["x/" + std::to_string(i)] = "AAAA";
            return Resealed(e);
        };
    };
    const Case cases[] = {
        { "array body", [](json) { return json::array(); }, 400, "INVALID_REQUEST", "Body must be a JSON object" },
        { "no schema", [](json e) { e.erase("schemaVersion"); return e; }, 400, "INVALID_REQUEST", "schemaVersion is missing or not an integer" },
        { "schema as string", [](json e) { e["schemaVersion"] = "1"; return e; }, 400, "INVALID_REQUEST",
          "schemaVersion is missing or not an integer" },
        { "schema with fraction", [](json e) { e["schemaVersion"] = 1.5; return e; }, 400, "INVALID_REQUEST",
          "schemaVersion is missing or not an integer" },
        { "schema 2", [](json e) { e["schemaVersion"] = 2; return e; }, 422, "UNSUPPORTED_SCHEMA_VERSION",
          "schemaVersion 2 is not supported; this controller supports 1" },
        { "schema 2^32+1 is not 1", [](json e) { e["schemaVersion"] = 4294967297ULL; return e; }, 422, "UNSUPPORTED_SCHEMA_VERSION",
          "schemaVersion 4294967297 is not supported; this controller supports 1" },
        { "schema -1", [](json e) { e["schemaVersion"] = -1; return e; }, 422, "UNSUPPORTED_SCHEMA_VERSION",
          "schemaVersion -1 is not supported; this controller supports 1" },
        { "schema beyond 64 bits", [](json e) { e["schemaVersion"] = 18446744073709551615ULL; return e; }, 422,
          "UNSUPPORTED_SCHEMA_VERSION", "schemaVersion 18446744073709551615 is not supported; this controller supports 1" },
        { "no keyStore", [](json e) { e.erase("keyStore"); return e; }, 400, "INVALID_REQUEST", "keyStore is missing or not an object" },
        { "format not string", [](json e) { e["keyStore"]["format"] = 1; return e; }, 400, "INVALID_REQUEST",
          "keyStore.format is missing or not a string" },
        { "other format", [](json e) { e["keyStore"]["format"] = "CHIP-INI-V1"; return e; }, 422, "UNSUPPORTED_STORAGE_FORMAT",
          "keyStore.format 'CHIP-INI-V1' is not supported; this controller supports chip-ini-v1" },
        { "empty keys", [](json e) { e["keyStore"]["keys"] = json::object(); return e; }, 400, "INVALID_REQUEST",
          "keyStore.keys is missing, not an object, or empty" },
        { "1025 keys refused before any key is looked at",
          [&](json e) {
              // The bad entry goes in after the resealing, so the envelope now has too many keys,
              // an invalid key, a value that is no string and an outdated digest. The count
              // message must still win.
              e = manyKeys(1025)(e);
              e["keyStore"]["keys"]["#bad"] = 1;
              return e;
          },
          400, "INVALID_REQUEST", "keyStore.keys has more than 1024 entries" },
        { "invalid key", [](json e) { e["keyStore"]["keys"]["a=b"] = "AAAA"; return e; }, 400, "INVALID_REQUEST",
          "keyStore.keys contains an invalid key" },
        { "value not string", [](json e) { e["keyStore"]["keys"]["g/fidx"] = 1; return e; }, 400, "INVALID_REQUEST",
          "keyStore.keys['g/fidx'] is not a string" },
        { "value not base64", [](json e) { e["keyStore"]["keys"]["g/fidx"] = "AQ="; return e; }, 400, "INVALID_REQUEST",
          "keyStore.keys['g/fidx'] is not valid base64" },
        { "value of 8196 characters", [&](json e) { e["keyStore"]["keys"]["g/fidx"] = tooLong; return e; }, 400, "INVALID_REQUEST",
          "keyStore.keys['g/fidx'] is not valid base64" },
        { "no sha256", [](json e) { e["keyStore"].erase("sha256"); return e; }, 400, "INVALID_REQUEST",
          "keyStore.sha256 is missing or not a string" },
        { "upper-case digest", [](json e) {
              // Only the letters a to f change, so the digest has the same numeric value and is
              // refused for its spelling alone.
              std::string d = e["keyStore"]["sha256"];
              for (char & c : d)
                  c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
              e["keyStore"]["sha256"] = d;
              return e;
          },
          400, "CHECKSUM_MISMATCH", "keyStore.sha256 does not match keyStore.keys" },
        { "empty digest", [](json e) { e["keyStore"]["sha256"] = ""; return e; }, 400, "CHECKSUM_MISMATCH",
          "keyStore.sha256 does not match keyStore.keys" },
        { "keys changed after sealing", [](json e) { e["keyStore"]["keys"]["g/fidx"] = "Ag=="; return e; }, 400, "CHECKSUM_MISMATCH",
          "keyStore.sha256 does not match keyStore.keys" },
        { "no identity", [](json e) { e.erase("identity"); return e; }, 400, "INVALID_REQUEST", "identity block is missing" },
        { "node id as string", [](json e) { e["identity"]["nodeId"] = "112233"; return e; }, 400, "INVALID_REQUEST",
          "identity block is malformed" },
        { "negative node id", [](json e) { e["identity"]["nodeId"] = -1; return e; }, 400, "INVALID_REQUEST", "identity block is malformed" },
        { "fractional node id", [](json e) { e["identity"]["nodeId"] = 1.5; return e; }, 400, "INVALID_REQUEST", "identity block is malformed" },
        { "fabric id without 0x", [](json e) { e["identity"]["fabricId"] = "000000000000000001"; return e; }, 400, "INVALID_REQUEST",
          "identity block is malformed" },
        { "short fabric id", [](json e) { e["identity"]["fabricId"] = "0x1"; return e; }, 400, "INVALID_REQUEST", "identity block is malformed" },
        { "identity not object", [](json e) { e["identity"] = json::array(); return e; }, 400, "INVALID_REQUEST", "identity block is malformed" },
        { "two fabrics", [](json e) {
              // A complete second pair, resealed, passes the key, base64 and checksum checks,
              // which leaves the number of fabrics as the reason for refusal. Without resealing,
              // the case would end in CHECKSUM_MISMATCH.
              e["keyStore"]["keys"]["f/2/n"] = "AAAA";
              e["keyStore"]["keys"]["f/2/r"] = "AAAA";
              return Resealed(e);
          },
          422, "INCOMPLETE_STORAGE", "keyStore.keys must contain exactly one f/<index>/r and f/<index>/n pair" },
        { "no CA key", [](json e) { e["keyStore"]["keys"].erase("ExampleOpCredsCAKey0"); return Resealed(e); }, 422, "INCOMPLETE_STORAGE",
          "keyStore.keys is missing the fabric CA entries" },
    };
    // A case that is wrongly accepted ends the whole test, because std::get below needs an error
    // to read. A wrong status, code or message is reported and the loop goes on.
    for (const Case & c : cases)
    {
        const auto result = ValidateEnvelope(c.change(GoodEnvelope()), kDigest);
        ASSERT_TRUE(std::holds_alternative<EnvelopeError>(result)) << c.name;
        const auto & error = std::get<EnvelopeError>(result);
        EXPECT_EQ(error.httpStatus, c.status) << c.name;
        EXPECT_EQ(error.code, c.code) << c.name;
        EXPECT_EQ(error.message, c.message) << c.name;
    }

    // At the limits: 1024 keys, a value of 8192 characters, the identity in lower-case hex; extra members ignored.
    json atLimits = manyKeys(1024)(GoodEnvelope());
    // Replaces the value of an existing key, so the count stays at 1024. The digest made by
    // manyKeys no longer fits after this and has to be computed again.
    atLimits["keyStore"]["keys"]["g/fidx"] = longest;
    atLimits = Resealed(atLimits);
    // The identity lies outside the digest, so it can be edited after resealing. Lower-case hex
    // reads as the same number, which the comparison with kIdentity below confirms.
    atLimits["identity"]["compressedFabricId"] = "0x0123456789abcdef";
    atLimits["exportedAt"]                     = "not examined";
    atLimits["extra"]                          = true;
    const auto accepted = ValidateEnvelope(atLimits, kDigest);
    ASSERT_TRUE(std::holds_alternative<ValidatedEnvelope>(accepted)) << std::get<EnvelopeError>(accepted).message;
    EXPECT_EQ(std::get<ValidatedEnvelope>(accepted).entries.size(), 1024u);
    EXPECT_EQ(std::get<ValidatedEnvelope>(accepted).identity, kIdentity);
}

TEST(FabricEnvelopeTest, ExportThatWouldNotImportIsRefused)
{
    // A failing hash leaves the digest empty: that backup could never be checked.
    const DigestFunction failing = [](const std::string &) { return std::string(); };
    // The same failing function is used for building and checking, so both digests are empty and
    // equal. Comparing them is not enough: an empty digest has to be refused by itself.
    const json unsealed        = BuildEnvelope(GoodEntries(), kIdentity, "1", 0, failing);
    auto refusal               = CheckExportable(unsealed, failing);
    ASSERT_TRUE(refusal.has_value());
    // The import check would answer 400 here. For an export the fault is not the client's, so the
    // status and code are replaced and the import message is kept after a prefix.
    EXPECT_EQ(refusal->httpStatus, 500);
    EXPECT_EQ(refusal->code, "STORAGE_READ_FAILED");
    EXPECT_EQ(refusal->message, "Exported fabric credentials would not import: keyStore.sha256 does not match keyStore.keys");

    matter::core::StorageEntries many = GoodEntries();
    // Stops at one entry more than kMaxEntries, the smallest count that is refused.
    for (int i = 0; many.size() <= kMaxEntries; ++i)
        many["x/" + std::to_string(i)] = "AAAA";
    refusal = CheckExportable(BuildEnvelope(many, kIdentity, "1", 0, kDigest), kDigest);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->message, "Exported fabric credentials would not import: keyStore.keys has more than 1024 entries");

    matter::core::StorageEntries longValue = GoodEntries();
    longValue["g/big"]                      = std::string(8196, 'A');
    refusal = CheckExportable(BuildEnvelope(longValue, kIdentity, "1", 0, kDigest), kDigest);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->message, "Exported fabric credentials would not import: keyStore.keys['g/big'] is not valid base64");

    // Within every entry limit yet over the request body limit: 200 values of 8192 characters.
    matter::core::StorageEntries large = GoodEntries();
    // 200 values of 8192 characters make 1638400 characters, more than 1048576, while the 205
    // entries stay far below 1024.
    for (int i = 0; i < 200; ++i)
        large["x/" + std::to_string(i)] = std::string(8192, 'A');
    refusal = CheckExportable(BuildEnvelope(large, kIdentity, "1", 0, kDigest), kDigest);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code, "STORAGE_READ_FAILED");
    EXPECT_NE(refusal->message.find("more than 1048576"), std::string::npos) << refusal->message;
}

// Both parsers return either a bool or an error, and an absent force means false. The query form
// takes exactly the texts "true" and "false"; the body form takes a JSON boolean and refuses the
// text "true".
TEST(FabricEnvelopeTest, ForceAndInitializeRequests)
{
    EXPECT_EQ(std::get<bool>(ParseForceQuery({})), false);
    EXPECT_EQ(std::get<bool>(ParseForceQuery({ { "force", "false" } })), false);
    EXPECT_EQ(std::get<bool>(ParseForceQuery({ { "force", "true" } })), true);
    // An empty value is an error and not the same as an absent parameter; upper case and "1" are
    // not accepted as true either.
    for (const char * bad : { "TRUE", "1", "", "yes" })
    {
        const auto r = ParseForceQuery({ { "force", bad } });
        ASSERT_TRUE(std::holds_alternative<EnvelopeError>(r)) << bad;
        EXPECT_EQ(std::get<EnvelopeError>(r).message, "force query parameter must be true or false");
    }
    EXPECT_EQ(std::get<bool>(ParseInitializeRequest(json::object())), false);
    EXPECT_EQ(std::get<bool>(ParseInitializeRequest(json{ { "force", true } })), true);
    const auto notBool = ParseInitializeRequest(json{ { "force", "true" } });
    ASSERT_TRUE(std::holds_alternative<EnvelopeError>(notBool));
    EXPECT_EQ(std::get<EnvelopeError>(notBool).message, "force must be a boolean");
}

TEST(FabricEnvelopeTest, FabricStatusObject)
{
    EXPECT_EQ(FabricStatusToJson({ true, kIdentity, true }),
              json::parse(R"({"state":"ready","identity":{"fabricId":"0x0000000000000001","compressedFabricId":"0x0123456789ABCDEF","nodeId":112233},"storageReadable":true})"));
    // With the first flag false, the identity is written as null and storageReadable as false,
    // although the input carries an identity and a true last flag.
    EXPECT_EQ(FabricStatusToJson({ false, kIdentity, true }), json::parse(R"({"state":"uninitialized","identity":null,"storageReadable":false})"));
}

} // namespace
