// Conversions between the catalogue's JSON values and TLV, by the cluster
// schema, and the readable forms the interaction log shows.
//
// JSON forms: numbers and booleans as themselves, null for a null value,
// strings for character strings, structures as objects keyed by field name,
// lists as arrays. Octet strings are hexadecimal text, or "ipv4:1.2.3.4",
// "ipv6:fe80::1", "mac:0a:1b:2c:3d:4e:5f" or "text:abc".
#pragma once

#include <lib/core/TLV.h>
#include <protocols/interaction_model/StatusCode.h>
#include <sim/ClusterSchema.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace chip {
namespace sim {

using Bytes = std::vector<uint8_t>;

// Encodes `value` as `type` (a TLV null when nullable and null). On failure
// `error` says which part did not fit.
CHIP_ERROR EncodeJson(TLV::TLVWriter & writer, TLV::Tag tag, const TypeRef & type, bool nullable, const nlohmann::json & value,
                      std::string & error);
// The same, as one anonymous element.
CHIP_ERROR JsonToTlv(const TypeRef & type, bool nullable, const nlohmann::json & value, Bytes & out, std::string & error);

// Decodes the reader's element; with a type, structure fields get their names.
nlohmann::json TlvToJson(TLV::TLVReader & reader, const TypeRef * type = nullptr);
nlohmann::json TlvBytesToJson(const Bytes & element, const TypeRef * type = nullptr);
// Decodes command or event fields (a structure) by their field table.
nlohmann::json FieldsToJson(const Bytes & element, const FieldDef * fields, size_t fieldCount);

// The TLV element type of an encoded element, as "uint8", "int16", "bool",
// "float", "utf8", "octets", "null", "struct", "array", "list".
std::string TlvElementTypeName(const Bytes & element);

// Whether the reader's element is a valid value of `type`: Success,
// InvalidDataType (wrong TLV type) or ConstraintError (out of range, or null
// where null is not allowed).
Protocols::InteractionModel::Status CheckValue(TLV::TLVReader & reader, const TypeRef & type, bool nullable);

// Octet-string text (see above) to bytes; false when it does not parse.
bool ParseOctets(const std::string & text, Bytes & out);

} // namespace sim
} // namespace chip
