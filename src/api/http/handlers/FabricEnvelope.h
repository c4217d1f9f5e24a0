// The fabric-credentials envelope: built from an export, checked before an
// import (and, the same way, before an export is handed out, so that every
// backup can be restored), plus the identity and fabric-status objects.
#pragma once

#include "api/http/handlers/BaseHandler.h"
#include "core/matter/StorageTypes.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

namespace handlers::fabric {

inline constexpr int kSchemaVersion            = 1;
inline constexpr const char * kKeyStoreFormat  = "chip-ini-v1";
inline constexpr std::size_t kMaxEntries       = 1024;
inline constexpr std::size_t kMaxValueLength   = 8192;
// The HTTP session reads no larger request body, so no larger envelope can be imported.
inline constexpr std::size_t kMaxEnvelopeBytes = 1048576;
inline constexpr const char * kRootCertKey     = "ExampleCARootCert0";
inline constexpr const char * kCaKeyKey        = "ExampleOpCredsCAKey0";

// Text -> its SHA-256 as 64 lower-case hex digits; empty when hashing failed.
using DigestFunction = std::function<std::string(const std::string &)>;

struct EnvelopeError
{
    int httpStatus = 400;
    std::string code;
    std::string message;
};

struct ValidatedEnvelope
{
    matter::core::StorageEntries entries;
    matter::core::FabricIdentity identity;
};

nlohmann::json BuildEnvelope(const matter::core::StorageEntries & entries, const matter::core::FabricIdentity & identity,
                             const std::string & controllerVersion, int64_t exportedAtMillis, const DigestFunction & digest);

// The import's checks in their order; the first failure is the answer. A
// digest that cannot be computed never matches.
std::variant<ValidatedEnvelope, EnvelopeError> ValidateEnvelope(const nlohmann::json & body, const DigestFunction & digest);

// An envelope about to be exported that would be refused on import: its
// serialised size is checked too. None when it would be accepted.
std::optional<EnvelopeError> CheckExportable(const nlohmann::json & envelope, const DigestFunction & digest);

nlohmann::json IdentityToJson(const matter::core::FabricIdentity & identity);
std::optional<matter::core::FabricIdentity> IdentityFromJson(const nlohmann::json & value);
nlohmann::json FabricStatusToJson(const matter::core::FabricStatus & status);

// "force" absent or "false": false; "true": true; anything else is refused.
std::variant<bool, EnvelopeError> ParseForceQuery(const QueryParams & query);
// An object's boolean "force" (false when absent); another type is refused.
std::variant<bool, EnvelopeError> ParseInitializeRequest(const nlohmann::json & body);

int64_t NowEpochMillis();

} // namespace handlers::fabric
