// Codec of the controller's key-value-store file (chip_tool_config.alpha.ini):
// reading, writing, canonical form, key and value validity, volatile entries,
// the single-fabric rule and the 64-bit hex form of fabric ids. Pure functions,
// callable from any thread; parsing and serialising never fail.
#pragma once

#include "core/matter/StorageTypes.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace matter {
namespace core {

inline constexpr const char * kStorageSectionName = "Default";
inline constexpr const char * kStorageFileName    = "chip_tool_config.alpha.ini";
// Where the fabric's certificate authority keeps its root certificate (X.509
// DER) and its key pair (65-byte public key then 32-byte private key).
inline constexpr const char * kCaRootCertKey = "ExampleCARootCert0";
inline constexpr const char * kCaKeyKey      = "ExampleOpCredsCAKey0";

StorageEntries ParseChipIni(std::string_view text);
std::string SerializeChipIni(const StorageEntries & entries);
// "key=value\n" per entry in key order; the digest of an export is over this.
std::string CanonicalForm(const StorageEntries & entries);

// Session-resumption entries, never exported: "g/sri", "g/s/..." and
// "f/<hex index>/s/...".
bool IsVolatileStorageKey(std::string_view key);
StorageEntries WithoutVolatileEntries(const StorageEntries & entries);

// The fabric index when exactly one index has both "f/<index>/r" and
// "f/<index>/n"; none or several give nothing.
std::optional<std::string> SingleFabricIndex(const StorageEntries & entries);

bool IsValidStorageKey(std::string_view key);
bool IsValidBase64(std::string_view value);

// "0x" and 16 upper-case hex digits.
std::string FormatHex64(uint64_t value);
// Only "0x" followed by exactly 16 hex digits (either case) yields a value.
std::optional<uint64_t> ParseHex64(std::string_view text);

// Checks that the entries form one restorable fabric (certificates of one
// fabric index, the CA key pair and CA root certificate that belong to its
// root) and derives its identity. On failure `error` names the first failed
// check; no text ever carries an entry's value.
bool DeriveFabricIdentity(const StorageEntries & entries, FabricIdentity & identity, std::string & error);

} // namespace core
} // namespace matter
