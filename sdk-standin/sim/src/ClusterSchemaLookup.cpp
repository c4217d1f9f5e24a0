/*
 * Answers lookups by id or by name over the cluster schema tables. A caller first finds a
 * ClusterDef among AllClusterDefs, then asks it for attributes, commands, events or feature bits,
 * and searches field tables with FindField. The searches are linear and return the first match.
 * Results point into the tables, so nothing is to be freed, and a miss gives null.
 */
#include <sim/ClusterSchema.h>

namespace chip {
namespace sim {

const AttributeDef * ClusterDef::FindAttribute(AttributeId attributeId) const
{
    for (size_t i = 0; i < attributeCount; i++)
        if (attributes[i].id == attributeId)
            return &attributes[i];
    return nullptr;
}

const AttributeDef * ClusterDef::FindAttribute(std::string_view attributeName) const
{
    for (size_t i = 0; i < attributeCount; i++)
        if (attributeName == attributes[i].name)
            return &attributes[i];
    return nullptr;
}

// Response rows are skipped, so an id that belongs to a response gives null: 0x01 in
// GeneralCommissioning is ArmFailSafeResponse and is not found.
const CommandDef * ClusterDef::FindCommand(CommandId commandId) const
{
    for (size_t i = 0; i < commandCount; i++)
        if (commands[i].id == commandId && !commands[i].isResponse)
            return &commands[i];
    return nullptr;
}

const EventDef * ClusterDef::FindEvent(EventId eventId) const
{
    for (size_t i = 0; i < eventCount; i++)
        if (events[i].id == eventId)
            return &events[i];
    return nullptr;
}

const EventDef * ClusterDef::FindEvent(std::string_view eventName) const
{
    for (size_t i = 0; i < eventCount; i++)
        if (eventName == events[i].name)
            return &events[i];
    return nullptr;
}

// An unknown name gives 0, which adds nothing when ORed into a feature map, so a misspelt feature
// passes silently unless the caller tests for 0.
uint32_t ClusterDef::FeatureBit(std::string_view featureName) const
{
    for (size_t i = 0; i < featureCount; i++)
        if (featureName == features[i].name)
            return features[i].bit;
    return 0;
}

const ClusterDef * FindClusterDef(ClusterId clusterId)
{
    for (const ClusterDef & def : AllClusterDefs())
        if (def.id == clusterId)
            return &def;
    return nullptr;
}

const ClusterDef * FindClusterDef(std::string_view clusterName)
{
    for (const ClusterDef & def : AllClusterDefs())
        if (clusterName == def.name)
            return &def;
    return nullptr;
}

const FieldDef * FindField(const FieldDef * fields, size_t count, std::string_view name)
{
    for (size_t i = 0; i < count; i++)
        if (name == fields[i].name)
            return &fields[i];
    return nullptr;
}

const FieldDef * FindField(const FieldDef * fields, size_t count, uint8_t tag)
{
    for (size_t i = 0; i < count; i++)
        if (fields[i].tag == tag)
            return &fields[i];
    return nullptr;
}

} // namespace sim
} // namespace chip
