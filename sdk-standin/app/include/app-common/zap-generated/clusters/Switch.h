// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Switch {

// Describes the switch cluster for generic Matter code: three byte-sized attributes for the
// position and press limits, and seven events that report position changes and presses. A device
// fills an event's Type and calls Encode; a client picks the matching DecodableType by event id
// and calls Decode. The events share one numbering habit, with the position in field 0 and, for
// multi-press events, a count in field 1. The cluster declares no commands, so the traffic
// described here is attribute access and event reports.
inline constexpr ClusterId Id = 0x003B;
inline constexpr uint16_t kClusterRevision = 2;

// Six independent bits, from 0x1 to 0x20, to be combined with OR. A momentary switch that also
// reports release and long press has 0x2 | 0x4 | 0x8 = 0xE. The enum does not stop meaningless
// combinations, so code that builds a map has to choose the bits sensibly.
enum class Feature : uint32_t
{
    kLatchingSwitch = 0x1,
    kMomentarySwitch = 0x2,
    kMomentarySwitchRelease = 0x4,
    kMomentarySwitchLongPress = 0x8,
    kMomentarySwitchMultiPress = 0x10,
    kActionSwitch = 0x20,
};

namespace Attributes {
namespace NumberOfPositions {
inline constexpr AttributeId Id = 0x0000;
// A count, whereas CurrentPosition is an index that starts at 0. With 3 positions the valid
// indexes are 0, 1 and 2, so a position equal to this count is out of range.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NumberOfPositions
namespace CurrentPosition {
inline constexpr AttributeId Id = 0x0001;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPosition
namespace MultiPressMax {
inline constexpr AttributeId Id = 0x0002;
// A uint8_t like the press counts in the multi-press events, so the limit and the counts can be
// compared without a narrowing conversion.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MultiPressMax
} // namespace Attributes

namespace Events {
namespace SwitchLatched {
inline constexpr EventId Id = 0x00;
// The position reported is the one the switch has moved to. The latching and pressing events use
// newPosition, while the release events and MultiPressComplete use previousPosition.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    // The position is written under field number 0. DecodableType reads the same number, and the
    // two have to change together or the receiver will not find the value.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, newPosition)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, newPosition)); }
};
} // namespace SwitchLatched
namespace InitialPress {
inline constexpr EventId Id = 0x01;
// Has the same payload layout as SwitchLatched and LongPress: one uint8_t in field 0. The event id
// is what separates them, so a dispatcher must choose the struct by id before it decodes.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, newPosition)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, newPosition)); }
};
} // namespace InitialPress
namespace LongPress {
inline constexpr EventId Id = 0x02;
// Reports a newPosition although it is a later stage of a press, so a handler can act on it
// without having kept the position from InitialPress.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, newPosition)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, newPosition)); }
};
} // namespace LongPress
namespace ShortRelease {
inline constexpr EventId Id = 0x03;
// Field 0 now means the position that was left, not the one entered. On the wire this looks
// exactly like InitialPress: position 1 is encoded as field 0 = 1 in both, so a mix-up of ids
// would turn a release into a press without a decode error.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t previousPosition{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, previousPosition)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t previousPosition{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, previousPosition)); }
};
} // namespace ShortRelease
namespace LongRelease {
inline constexpr EventId Id = 0x04;
// Separate from ShortRelease by id alone; the fields are the same. A handler that only needs to
// know that the switch was let go has to accept both 0x03 and 0x04.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t previousPosition{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, previousPosition)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t previousPosition{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, previousPosition)); }
};
} // namespace LongRelease
namespace MultiPressOngoing {
inline constexpr EventId Id = 0x05;
// The count is a running one, so a client should treat a later event as replacing the earlier
// figure and not add the two. Counts of 2 and then 3 mean three presses, not five.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    uint8_t currentNumberOfPressesCounted{};
    // Field numbers, not argument positions, identify the values on the wire. Both members are
    // uint8_t, so exchanging 0 and 1 would still compile and would deliver the position as the
    // count.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, newPosition), DataModel::Field(1, currentNumberOfPressesCounted)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t newPosition{};
    uint8_t currentNumberOfPressesCounted{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, newPosition), DataModel::FieldRef(1, currentNumberOfPressesCounted)); }
};
} // namespace MultiPressOngoing
namespace MultiPressComplete {
inline constexpr EventId Id = 0x06;
// Gives the final count together with the position that was left, in contrast to the newPosition
// of MultiPressOngoing. Field 0 therefore changes meaning between the two events, while field 1
// stays a press count.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t previousPosition{};
    uint8_t totalNumberOfPressesCounted{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, previousPosition), DataModel::Field(1, totalNumberOfPressesCounted)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Switch::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t previousPosition{};
    uint8_t totalNumberOfPressesCounted{};
    // Both members start at zero and are filled by reference. After a failed Decode they should
    // not be used, since a zero count may simply be the initial value.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, previousPosition), DataModel::FieldRef(1, totalNumberOfPressesCounted)); }
};
} // namespace MultiPressComplete
} // namespace Events

} // namespace Switch
} // namespace Clusters
} // namespace app
} // namespace chip
