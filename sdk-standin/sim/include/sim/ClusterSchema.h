// The simulator's knowledge of each cluster: its attributes with their types,
// its commands, events and feature bits, by name and id. Device descriptions
// (the catalogue) name attributes by these names and give values as JSON; the
// schema says how each value is encoded in TLV and which attributes a
// controller may write.
#pragma once

#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace chip {
namespace sim {

enum class ValueKind : uint8_t
{
    kBool,
    kUInt8,
    kUInt16,
    kUInt32,
    kUInt64,
    kInt8,
    kInt16,
    kInt32,
    kInt64,
    kSingle,
    kDouble,
    kString,
    kOctets,
    kStruct,
    kList,
};

struct StructDef;

struct TypeRef
{
    ValueKind kind;
    const StructDef * structDef; // for kStruct
    const TypeRef * element;     // for kList
};

struct FieldDef
{
    const char * name;
    uint8_t tag;
    TypeRef type;
    bool nullable;
    bool optional;
};

struct StructDef
{
    const char * name;
    const FieldDef * fields;
    size_t fieldCount;
    bool fabricScoped; // carries its fabric index in field 254
};

struct AttributeDef
{
    const char * name;
    AttributeId id;
    TypeRef type;
    bool nullable;
    bool writable;
    bool fabricScoped; // a list of fabric-scoped entries, filtered by fabric on a fabric-filtered read
};

struct CommandDef
{
    const char * name;
    CommandId id;
    bool timed;       // must arrive in a timed invoke
    bool isResponse;  // a response the server generates
    bool hasResponse; // answered with a response command rather than a status
    CommandId responseId;
    const FieldDef * fields;
    size_t fieldCount;
};

struct EventDef
{
    const char * name;
    EventId id;
    uint8_t priority; // 0 debug, 1 info, 2 critical
    const FieldDef * fields;
    size_t fieldCount;
};

struct FeatureDef
{
    const char * name;
    uint32_t bit;
};

struct ClusterDef
{
    const char * name;
    ClusterId id;
    uint16_t revision;
    const AttributeDef * attributes;
    size_t attributeCount;
    const CommandDef * commands;
    size_t commandCount;
    const EventDef * events;
    size_t eventCount;
    const FeatureDef * features;
    size_t featureCount;

    const AttributeDef * FindAttribute(AttributeId attributeId) const;
    const AttributeDef * FindAttribute(std::string_view attributeName) const;
    const CommandDef * FindCommand(CommandId commandId) const;
    const EventDef * FindEvent(EventId eventId) const;
    const EventDef * FindEvent(std::string_view eventName) const;
    // The bit of a named feature; 0 for an unknown name.
    uint32_t FeatureBit(std::string_view featureName) const;
};

Span<const ClusterDef> AllClusterDefs();
const ClusterDef * FindClusterDef(ClusterId clusterId);
const ClusterDef * FindClusterDef(std::string_view clusterName);
const FieldDef * FindField(const FieldDef * fields, size_t count, std::string_view name);
const FieldDef * FindField(const FieldDef * fields, size_t count, uint8_t tag);

} // namespace sim
} // namespace chip
