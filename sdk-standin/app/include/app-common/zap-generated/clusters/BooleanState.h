// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace BooleanState {

// Describes the Boolean State cluster: one bool attribute for the current state and one event that
// reports it. The event's Type is encoded by the reporting side and its DecodableType is filled by
// the receiving side, with tag 0 as the link between them.
inline constexpr ClusterId Id = 0x0045;
inline constexpr uint16_t kClusterRevision = 1;

namespace Attributes {
namespace StateValue {
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BooleanState::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace StateValue
} // namespace Attributes

namespace Events {
namespace StateChange {
// The attribute above is also numbered 0. Attribute and event ids are separate number spaces, so
// the two do not collide.
inline constexpr EventId Id = 0x00;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::BooleanState::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    // Defaults to false, so an event encoded without setting it reports false rather than an
    // unknown state.
    bool stateValue{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, stateValue)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::BooleanState::Id; }
    // Repeats the priority from Type; the two have to change together.
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    bool stateValue{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, stateValue)); }
};
} // namespace StateChange
} // namespace Events

} // namespace BooleanState
} // namespace Clusters
} // namespace app
} // namespace chip
