/*
 * Turns storage entries and a fabric identity into a JSON envelope and back, and refuses envelopes
 * that could not be restored. BuildEnvelope stores a digest of the entries' canonical form;
 * ValidateEnvelope recomputes it over the entries it has collected, so both sides must share the
 * digest function and CanonicalForm. CheckExportable sends a freshly built envelope through that
 * same validation. Nothing here keeps state between calls, and a refused request comes back as an
 * EnvelopeError value with status, code and message.
 */
#include "api/http/handlers/FabricEnvelope.h"

#include "core/matter/StorageCodec.h"

#include <chrono>

namespace handlers::fabric {

namespace {

EnvelopeError BadRequest(const std::string & message)
{
    return EnvelopeError{ 400, "INVALID_REQUEST", message };
}

} // namespace

nlohmann::json IdentityToJson(const matter::core::FabricIdentity & identity)
{
    nlohmann::json value;
    value["fabricId"]           = matter::core::FormatHex64(identity.fabricId);
    value["compressedFabricId"] = matter::core::FormatHex64(identity.compressedFabricId);
    value["nodeId"]             = identity.nodeId;
    return value;
}

std::optional<matter::core::FabricIdentity> IdentityFromJson(const nlohmann::json & value)
{
    if (!value.is_object())
        return std::nullopt;
    const auto fabricId   = value.find("fabricId");
    const auto compressed = value.find("compressedFabricId");
    const auto nodeId     = value.find("nodeId");
    // Each iterator is compared with end() before it is read. The unsigned test refuses -1 and
    // 1.0, and it also refuses a positive number stored from a signed C++ type, so IdentityToJson
    // must write nodeId from an unsigned one: CheckExportable passes its output here without a
    // round trip through text.
    if (fabricId == value.end() || !fabricId->is_string() || compressed == value.end() || !compressed->is_string() ||
        nodeId == value.end() || !nodeId->is_number_unsigned())
        return std::nullopt;
    const auto fabric = matter::core::ParseHex64(fabricId->get_ref<const std::string &>());
    const auto cfid   = matter::core::ParseHex64(compressed->get_ref<const std::string &>());
    if (!fabric || !cfid)
        return std::nullopt;
    return matter::core::FabricIdentity{ *fabric, *cfid, nodeId->get<uint64_t>() };
}

nlohmann::json FabricStatusToJson(const matter::core::FabricStatus & status)
{
    nlohmann::json value;
    // Both branches set the same three members, so a client can read them without testing for
    // presence.
    if (status.ready)
    {
        value["state"]           = "ready";
        value["identity"]        = IdentityToJson(status.identity);
        value["storageReadable"] = status.storageReadable;
    }
    else
    {
        value["state"]           = "uninitialized";
        value["identity"]        = nullptr;
        value["storageReadable"] = false;
    }
    return value;
}

nlohmann::json BuildEnvelope(const matter::core::StorageEntries & entries, const matter::core::FabricIdentity & identity,
                             const std::string & controllerVersion, int64_t exportedAtMillis, const DigestFunction & digest)
{
    nlohmann::json keys = nlohmann::json::object();
    for (const auto & [key, value] : entries)
        keys[key] = value;
    nlohmann::json envelope;
    envelope["schemaVersion"]       = kSchemaVersion;
    envelope["exportedAt"]          = exportedAtMillis;
    envelope["controllerVersion"]   = controllerVersion;
    envelope["identity"]            = IdentityToJson(identity);
    envelope["keyStore"]["format"]  = kKeyStoreFormat;
    // If hashing fails this holds an empty string, which CheckExportable refuses whether or not
    // its own digest succeeds.
    envelope["keyStore"]["sha256"]  = digest(matter::core::CanonicalForm(entries));
    envelope["keyStore"]["keys"]    = std::move(keys);
    return envelope;
}

std::variant<ValidatedEnvelope, EnvelopeError> ValidateEnvelope(const nlohmann::json & body, const DigestFunction & digest)
{
    if (!body.is_object())
        return BadRequest("Body must be a JSON object");

    const auto schema = body.find("schemaVersion");
    // Both integer forms of the JSON library reach this point: a parsed 1 is held as unsigned,
    // while the int that BuildEnvelope stores is signed and arrives through CheckExportable. The
    // comparison below therefore needs both branches.
    if (schema == body.end() || !schema->is_number_integer())
        return BadRequest("schemaVersion is missing or not an integer");
    // Compared as sent: narrowing first would let 4294967297 pass as 1.
    const bool supported = schema->is_number_unsigned() ? schema->get<uint64_t>() == static_cast<uint64_t>(kSchemaVersion)
                                                        : schema->get<int64_t>() == kSchemaVersion;
    // A version of 2 or -1 ends here with 422, whereas 1.0 or "1" was already refused with 400 for
    // its type.
    if (!supported)
        return EnvelopeError{ 422, "UNSUPPORTED_SCHEMA_VERSION",
                              "schemaVersion " + schema->dump() + " is not supported; this controller supports " +
                                  std::to_string(kSchemaVersion) };

    const auto keyStore = body.find("keyStore");
    if (keyStore == body.end() || !keyStore->is_object())
        return BadRequest("keyStore is missing or not an object");
    const auto format = keyStore->find("format");
    if (format == keyStore->end() || !format->is_string())
        return BadRequest("keyStore.format is missing or not a string");
    if (format->get_ref<const std::string &>() != kKeyStoreFormat)
        return EnvelopeError{ 422, "UNSUPPORTED_STORAGE_FORMAT",
                              "keyStore.format '" + format->get<std::string>() + "' is not supported; this controller supports " +
                                  kKeyStoreFormat };
    const auto keys = keyStore->find("keys");
    if (keys == keyStore->end() || !keys->is_object() || keys->empty())
        return BadRequest("keyStore.keys is missing, not an object, or empty");
    if (keys->size() > kMaxEntries)
        return BadRequest("keyStore.keys has more than " + std::to_string(kMaxEntries) + " entries");

    ValidatedEnvelope valid;
    for (const auto & [key, value] : keys->items())
    {
        // The refused key is not quoted in the message; the messages below quote a key only after
        // it has passed this test.
        if (!matter::core::IsValidStorageKey(key))
            return BadRequest("keyStore.keys contains an invalid key");
        if (!value.is_string())
            return BadRequest("keyStore.keys['" + key + "'] is not a string");
        const std::string & text = value.get_ref<const std::string &>();
        // The limit counts base64 characters, not decoded bytes: 8192 characters decode to at most
        // 6144 bytes. Longer text is refused before its characters are examined.
        if (text.size() > kMaxValueLength || !matter::core::IsValidBase64(text))
            return BadRequest("keyStore.keys['" + key + "'] is not valid base64");
        valid.entries.emplace(key, text);
    }

    const auto sha256 = keyStore->find("sha256");
    if (sha256 == keyStore->end() || !sha256->is_string())
        return BadRequest("keyStore.sha256 is missing or not a string");
    // The digest covers the entries alone, so a changed exportedAt, controllerVersion or identity
    // does not show up as a mismatch. The comparison is exact, so upper-case hex digits do not
    // match.
    const std::string computed = digest(matter::core::CanonicalForm(valid.entries));
    // Without the empty test, a failed digest would match an envelope whose sha256 is empty.
    if (computed.empty() || computed != sha256->get_ref<const std::string &>())
        return EnvelopeError{ 400, "CHECKSUM_MISMATCH", "keyStore.sha256 does not match keyStore.keys" };

    const auto identity = body.find("identity");
    if (identity == body.end())
        return BadRequest("identity block is missing");
    const auto parsed = IdentityFromJson(*identity);
    if (!parsed)
        return BadRequest("identity block is malformed");
    valid.identity = *parsed;

    if (!matter::core::SingleFabricIndex(valid.entries))
        return EnvelopeError{ 422, "INCOMPLETE_STORAGE", "keyStore.keys must contain exactly one f/<index>/r and f/<index>/n pair" };
    if (valid.entries.count(kRootCertKey) == 0 || valid.entries.count(kCaKeyKey) == 0)
        return EnvelopeError{ 422, "INCOMPLETE_STORAGE", "keyStore.keys is missing the fabric CA entries" };
    return valid;
}

std::optional<EnvelopeError> CheckExportable(const nlohmann::json & envelope, const DigestFunction & digest)
{
    // The status and code of the refusal are replaced, since the client sent nothing wrong: a 422
    // INCOMPLETE_STORAGE becomes a 500 STORAGE_READ_FAILED with the old message at its end.
    const auto checked = ValidateEnvelope(envelope, digest);
    if (const auto * error = std::get_if<EnvelopeError>(&checked))
        return EnvelopeError{ 500, "STORAGE_READ_FAILED", "Exported fabric credentials would not import: " + error->message };
    // The limits on single entries do not bound the whole: 1024 values of 8192 characters make
    // 8388608, eight times the envelope limit. Exactly 1048576 bytes still pass.
    const std::size_t size = BaseHandler::dumpCompact(envelope).size();
    if (size > kMaxEnvelopeBytes)
        return EnvelopeError{ 500, "STORAGE_READ_FAILED",
                              "Exported fabric credentials would not import: the envelope has " + std::to_string(size) +
                                  " bytes, more than " + std::to_string(kMaxEnvelopeBytes) };
    return std::nullopt;
}

std::variant<bool, EnvelopeError> ParseForceQuery(const QueryParams & query)
{
    const auto force = query.find("force");
    if (force == query.end() || force->second == "false")
        return false;
    if (force->second == "true")
        return true;
    return BadRequest("force query parameter must be true or false");
}

std::variant<bool, EnvelopeError> ParseInitializeRequest(const nlohmann::json & body)
{
    if (!body.is_object())
        return BadRequest("Body must be a JSON object");
    const auto force = body.find("force");
    if (force == body.end())
        return false;
    // A null counts as present and is refused, as are 1 and "true".
    if (!force->is_boolean())
        return BadRequest("force must be a boolean");
    return force->get<bool>();
}

int64_t NowEpochMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace handlers::fabric
