// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace WindowCovering {

// Describes a covering with two axes, lift and tilt, in two groups: attributes that report limits,
// positions and status, and commands that ask for movement. Commands travel as TLV structs, with
// Type::Encode on the sending side and DecodableType::Decode on the receiving side, matched by
// command id and field tag. Positions appear in several scales, so the central care in using this
// code is to keep raw values, whole percents and hundredths of a percent apart. The short name Id
// is redefined in each attribute and command namespace, and the cluster id below is therefore
// always fetched by its qualified name.
inline constexpr ClusterId Id = 0x0102;
inline constexpr uint16_t kClusterRevision = 5;

// Flags to be combined with OR, where position awareness is a bit of its own beside the axis: a
// position-aware lift is 0x1 | 0x4 = 0x5, and a position-aware tilt is 0x2 | 0x10 = 0x12.
enum class Feature : uint32_t
{
    kLift = 0x1,
    kTilt = 0x2,
    kPositionAwareLift = 0x4,
    // Sits between the two position-aware bits, so the tilt flag cannot be derived by shifting the
    // lift flag by one: 0x4 << 1 gives 0x8, which is this entry and not 0x10.
    kAbsolutePosition = 0x8,
    kPositionAwareTilt = 0x10,
};

namespace Attributes {
namespace Type {
inline constexpr AttributeId Id = 0x0000;
// The enclosing namespace is itself called Type, so Attributes::Type names a namespace. The value
// type is Attributes::Type::TypeInfo::Type, and inside TypeInfo the alias is what the bare name
// refers to.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Type
namespace PhysicalClosedLimitLift {
inline constexpr AttributeId Id = 0x0001;
// A limit is a plain number with no null state, unlike the positions further down, so an unset
// limit cannot be told from 0 by type.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PhysicalClosedLimitLift
namespace PhysicalClosedLimitTilt {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PhysicalClosedLimitTilt
namespace CurrentPositionLift {
inline constexpr AttributeId Id = 0x0003;
// Null stands for an unknown position, which must not be read as 0, since 0 is itself a position.
// The value is a raw position and not a percentage.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPositionLift
namespace CurrentPositionTilt {
inline constexpr AttributeId Id = 0x0004;
// Separately nullable from the lift position, so one axis can be known while the other is not.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPositionTilt
namespace NumberOfActuationsLift {
inline constexpr AttributeId Id = 0x0005;
// Sixteen bits hold at most 65535. Code that adds to a copy of this value in a uint16_t wraps to 0
// on the next step.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NumberOfActuationsLift
namespace NumberOfActuationsTilt {
inline constexpr AttributeId Id = 0x0006;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NumberOfActuationsTilt
namespace ConfigStatus {
inline constexpr AttributeId Id = 0x0007;
// One byte leaves room for eight flags. As the type is a bare integer, the masks for testing bits
// have to come from elsewhere than this TypeInfo.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ConfigStatus
namespace CurrentPositionLiftPercentage {
inline constexpr AttributeId Id = 0x0008;
// Whole percents fit in a byte, since 100 is below 255. The finer reading of the same axis is
// CurrentPositionLiftPercent100ths, where 55 percent is 5500, so the two values differ by a factor
// of 100.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPositionLiftPercentage
namespace CurrentPositionTiltPercentage {
inline constexpr AttributeId Id = 0x0009;
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPositionTiltPercentage
namespace OperationalStatus {
inline constexpr AttributeId Id = 0x000A;
// A single byte that describes both axes together, so a caller interested in one axis has to mask
// out the relevant bits before comparing.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OperationalStatus
namespace TargetPositionLiftPercent100ths {
inline constexpr AttributeId Id = 0x000B;
// The requested position, not the reached one. It uses the same unit as
// CurrentPositionLiftPercent100ths, which makes the two directly comparable, provided that neither
// is null.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TargetPositionLiftPercent100ths
namespace TargetPositionTiltPercent100ths {
inline constexpr AttributeId Id = 0x000C;
// Tilt counterpart of the target, to be compared with CurrentPositionTiltPercent100ths and not
// with the whole-percent attribute.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TargetPositionTiltPercent100ths
namespace EndProductType {
inline constexpr AttributeId Id = 0x000D;
// Distinct from the Type attribute at 0x0000 although both are raw bytes, so their numbers must
// not be looked up in the same table.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace EndProductType
namespace CurrentPositionLiftPercent100ths {
inline constexpr AttributeId Id = 0x000E;
// Needs sixteen bits because 100 percent is 10000, far above what a byte can hold. Assigning it to
// a uint8_t would turn 10000 into 16.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPositionLiftPercent100ths
namespace CurrentPositionTiltPercent100ths {
inline constexpr AttributeId Id = 0x000F;
// Null has to be tested first here too. Dividing by 100 gives whole percents, for example 7525 /
// 100 = 75 with integer division, which loses the remaining 25 hundredths.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentPositionTiltPercent100ths
namespace InstalledOpenLimitLift {
inline constexpr AttributeId Id = 0x0010;
// Together with InstalledClosedLimitLift this bounds the raw lift position. Nothing in the types
// says which of the two is larger, so code that scales between them should not assume an order and
// has to handle equal limits before dividing by their difference.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InstalledOpenLimitLift
namespace InstalledClosedLimitLift {
inline constexpr AttributeId Id = 0x0011;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InstalledClosedLimitLift
namespace InstalledOpenLimitTilt {
inline constexpr AttributeId Id = 0x0012;
// Applies to raw tilt positions. It has the same type as the lift limit, so mixing the axes is not
// caught at compile time.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InstalledOpenLimitTilt
namespace InstalledClosedLimitTilt {
inline constexpr AttributeId Id = 0x0013;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InstalledClosedLimitTilt
namespace Mode {
// Ids jump from 0x0013 to 0x0017 here. They are identifiers and not positions in a sequence, so
// they cannot serve as indexes into a table sized by the number of attributes.
inline constexpr AttributeId Id = 0x0017;
// A byte of settings read and written as one unit. To change one bit, start from the current value
// and keep the others, because a write replaces the whole byte.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Mode
namespace SafetyStatus {
inline constexpr AttributeId Id = 0x001A;
// Twice as wide as ConfigStatus and OperationalStatus, so storing it in a uint8_t drops the upper
// eight bits: 0x0100 would appear as 0, as if no flag were set.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SafetyStatus
} // namespace Attributes

namespace Commands {
namespace UpOrOpen {
// Command ids are a separate number space from attribute ids. 0x00 here and 0x0000 for the Type
// attribute do not clash, because a command path and an attribute path are different things.
inline constexpr CommandId Id = 0x00;
// Request form of a command without arguments: the id carries the full meaning. The static methods
// let generic invoke code build the path from the type alone.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    // False lets the command be sent as an ordinary invoke, without opening a timed window first.
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // With no fields passed, this still writes a struct under aTag, just an empty one, so the
    // receiver finds the container that its Decode expects.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
// Receiving form of the request. It has no ResponseType alias, so code that needs the response
// type must take it from Type.
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    // There are no members to fill, yet the call still has a result worth checking, since the
    // payload must be readable as a struct.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace UpOrOpen
namespace DownOrClose {
inline constexpr CommandId Id = 0x01;
// Identical in shape to UpOrOpen, and its encoded payload is just as empty. Opening and closing
// are told apart by the command id alone, so a wrong id reverses the movement without any decoding
// error.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace DownOrClose
namespace StopMotion {
inline constexpr CommandId Id = 0x02;
// ResponseType is NullObjectType, so the sender gets a status and no data. A success status
// therefore does not carry the position at which the covering stopped; that has to be read from
// the position attributes.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace StopMotion
namespace GoToLiftValue {
// The value 0x03 is skipped, so ids must be compared one by one and not treated as a dense range.
inline constexpr CommandId Id = 0x04;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // A raw lift position on the scale of CurrentPositionLift, not a percentage. Left unassigned,
    // it stays 0 and is sent as a request for position 0.
    uint16_t liftValue{};
    // The argument goes out under tag 0 inside the struct, while aTag names the struct. The same
    // tag has to appear in DecodableType::Decode, or the value would not reach liftValue on the
    // other side.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, liftValue)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t liftValue{};
    // Writes into the member through a reference. Check the returned error before using liftValue,
    // because its initial 0 is also a valid request and looks the same as a value that was never
    // received.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, liftValue)); }
};
} // namespace GoToLiftValue
namespace GoToLiftPercentage {
// Has the same payload shape as GoToLiftValue, one uint16_t under tag 0, so a payload decoded as
// the wrong command succeeds. The number 300 would mean raw position 300 there and 3 percent here.
inline constexpr CommandId Id = 0x05;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Counts hundredths of a percent despite the command's name: 25 percent is 2500, and passing
    // 25 would ask for 0.25 percent. The type also admits numbers above 10000, and this struct
    // does not narrow the range.
    uint16_t liftPercent100ths{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, liftPercent100ths)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t liftPercent100ths{};
    // Delivers the number in hundredths exactly as sent, without scaling. It can be compared with
    // TargetPositionLiftPercent100ths directly, but has to be divided by 100 before comparison
    // with the whole-percent attribute.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, liftPercent100ths)); }
};
} // namespace GoToLiftPercentage
namespace GoToTiltValue {
// Tilt commands repeat the pattern of the lift commands three higher: 0x04 becomes 0x07 and 0x05
// becomes 0x08.
inline constexpr CommandId Id = 0x07;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Raw tilt position, bounded in meaning by the tilt limits and not by those for lift.
    uint16_t tiltValue{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, tiltValue)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t tiltValue{};
    // Tag 0 is reused in each command because tags are local to their struct; they need to be
    // unique just within one payload.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, tiltValue)); }
};
} // namespace GoToTiltValue
namespace GoToTiltPercentage {
inline constexpr CommandId Id = 0x08;
// Moves the tilt axis alone. The struct has no lift member, so a change of both axes takes two
// commands.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Hundredths of a percent again, so half way is 5000 and the full range ends at 10000. Zero is
    // the initial content and also a genuine target, so a sender has to assign this on purpose.
    uint16_t tiltPercent100ths{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, tiltPercent100ths)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::WindowCovering::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t tiltPercent100ths{};
    // Reads the same tag that Encode wrote. If the field were ever renumbered, both structs would
    // have to change together, and peers built with the old number would no longer understand the
    // command.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, tiltPercent100ths)); }
};
} // namespace GoToTiltPercentage
} // namespace Commands

} // namespace WindowCovering
} // namespace Clusters
} // namespace app
} // namespace chip
