// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace LevelControl {

// Describes a cluster with feature flags, eight attributes and four commands. The commands form
// two pairs, MoveToLevel and Stop, each with a WithOnOff twin that has the same fields but another
// id, so the id alone tells twins apart once they are encoded. Senders fill a Type and call
// Encode; receivers call Decode on the DecodableType, and field numbers link the two. The structs
// just carry values: limits, option bits and the effect on the on/off state have to be handled by
// the code that receives them.
inline constexpr ClusterId Id = 0x0008;
inline constexpr uint16_t kClusterRevision = 6;

// Single-bit values that can be combined, so on/off with lighting is 0x1 | 0x2 = 0x3. Test them
// with a mask; comparing 0x3 with either flag fails.
enum class Feature : uint32_t
{
    kOnOff = 0x1,
    kLighting = 0x2,
    kFrequency = 0x4,
};

namespace Attributes {
namespace CurrentLevel {
inline constexpr AttributeId Id = 0x0000;
// Null is a separate state from level 0, so code must check for null before reading the number.
// MinLevel and MaxLevel are plain uint8_t and have no such state.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentLevel
namespace RemainingTime {
inline constexpr AttributeId Id = 0x0001;
// An unsigned value cannot go below zero: subtracting 1 from 0 and storing the result gives 65535,
// so check before counting down.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RemainingTime
namespace MinLevel {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinLevel
namespace MaxLevel {
inline constexpr AttributeId Id = 0x0003;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxLevel
namespace Options {
inline constexpr AttributeId Id = 0x000F;
// One byte of option bits, the same width as optionsMask and optionsOverride in the commands, so
// the three can be combined bit by bit.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Options
namespace OnOffTransitionTime {
// Ids are hexadecimal, so 0x0010 is 16 and directly follows 0x000F, which is 15.
inline constexpr AttributeId Id = 0x0010;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OnOffTransitionTime
namespace OnLevel {
inline constexpr AttributeId Id = 0x0011;
// Nullable, so that having no level set can be told from a level of 0. Replacing null by a number
// such as 0 would turn the first case into the second.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OnLevel
namespace StartUpCurrentLevel {
// The id is far from the others, so a table indexed directly by attribute id would need 16385
// slots to reach it; look ids up instead.
inline constexpr AttributeId Id = 0x4000;
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace StartUpCurrentLevel
} // namespace Attributes

namespace Commands {
namespace MoveToLevel {
inline constexpr CommandId Id = 0x00;
// Besides its id, this struct matches MoveToLevelWithOnOff::Type. They are still unrelated C++
// types, so one cannot be assigned to the other, and a new field has to be added to both if they
// are to stay alike.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Can hold 0 to 255 whatever MinLevel and MaxLevel say; the struct does no limiting.
    uint8_t level{};
    // The default is null, which differs from 0: null gives no time, while 0 is an explicit time
    // of zero. Set the member when a particular time is wanted.
    DataModel::Nullable<uint16_t> transitionTime{};
    // The mask and the override travel as two separate bytes and nothing here merges them. With
    // both left at 0, no bit is selected.
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Here the option bytes have numbers 2 and 3, but in the Stop commands they are 0 and 1.
    // Copying a Field list between the commands would therefore put the bytes under the wrong
    // numbers.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, level), DataModel::Field(1, transitionTime), DataModel::Field(2, optionsMask), DataModel::Field(3, optionsOverride)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint8_t level{};
    // Check for null before taking the value; the null state also remains if decoding fails before
    // this field is reached.
    DataModel::Nullable<uint16_t> transitionTime{};
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Matches values by number and hands back the helper's error. After a failure, level may still
    // be its default 0, which looks like a real request, so act on the members only when the
    // result is success.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, level), DataModel::FieldRef(1, transitionTime), DataModel::FieldRef(2, optionsMask), DataModel::FieldRef(3, optionsOverride)); }
};
} // namespace MoveToLevel
namespace Stop {
inline constexpr CommandId Id = 0x03;
// Carries no level or time, just the two option bytes, so it cannot say at which level to stop.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Both fields have the same type, so the compiler will not notice if 0 and 1 are exchanged. A
    // mask of 0x01 with an override of 0x00 would arrive as mask 0x00 and override 0x01.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, optionsMask), DataModel::Field(1, optionsOverride)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, optionsMask), DataModel::FieldRef(1, optionsOverride)); }
};
} // namespace Stop
namespace MoveToLevelWithOnOff {
// The WithOnOff ids are 4 above their twins: 0x00 becomes 0x04 and 0x03 becomes 0x07. Use the
// constants and not the sum.
inline constexpr CommandId Id = 0x04;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    uint8_t level{};
    DataModel::Nullable<uint16_t> transitionTime{};
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Writes the same four numbers as MoveToLevel, so the encoded fields are identical for equal
    // values. Whoever sends them must pass this struct's command id along, or the receiver cannot
    // tell which command was meant.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, level), DataModel::Field(1, transitionTime), DataModel::Field(2, optionsMask), DataModel::Field(3, optionsOverride)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint8_t level{};
    DataModel::Nullable<uint16_t> transitionTime{};
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Decoding would also succeed on fields meant for MoveToLevel, as the layouts agree. Choose
    // the struct by command id first; a successful Decode does not prove that the choice was
    // right.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, level), DataModel::FieldRef(1, transitionTime), DataModel::FieldRef(2, optionsMask), DataModel::FieldRef(3, optionsOverride)); }
};
} // namespace MoveToLevelWithOnOff
namespace StopWithOnOff {
inline constexpr CommandId Id = 0x07;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Keep these numbers equal to those in the Decode below; the two lists are written separately
    // and no compile-time check ties them together.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, optionsMask), DataModel::Field(1, optionsOverride)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::LevelControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, optionsMask), DataModel::FieldRef(1, optionsOverride)); }
};
} // namespace StopWithOnOff
} // namespace Commands

} // namespace LevelControl
} // namespace Clusters
} // namespace app
} // namespace chip
