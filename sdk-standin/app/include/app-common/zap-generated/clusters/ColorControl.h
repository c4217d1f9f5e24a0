// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace ColorControl {

// Describes the Color Control cluster: type mappings for its attributes, and the payloads of two
// commands that move a light to a new colour. Colour can be expressed as hue and saturation, as an
// x/y pair or as a colour temperature, and the attributes for these models sit side by side. For a
// command, the sender fills Type and calls Encode, and the receiver calls Decode on DecodableType;
// matching tag numbers carry each value across. Attribute values are encoded by generic code that
// picks its types and ids from TypeInfo.
inline constexpr ClusterId Id = 0x0300;
inline constexpr uint16_t kClusterRevision = 7;

// Each value is one distinct bit, so features combine with OR: hue and saturation plus colour
// temperature is 0x1 | 0x10 = 0x11, and all five together give 0x1F. A new feature must take an
// unused bit.
enum class Feature : uint32_t
{
    kHueAndSaturation = 0x1,
    kEnhancedHue = 0x2,
    kColorLoop = 0x4,
    kXY = 0x8,
    kColorTemperature = 0x10,
};

namespace Attributes {
namespace CurrentHue {
inline constexpr AttributeId Id = 0x0000;
// Eight bits give 256 hue steps. EnhancedCurrentHue holds hue in 16 bits, so the two values cannot
// be compared or assigned directly without rescaling.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    // The attribute namespace declares its own Id, which hides the cluster's, hence the full path.
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentHue
namespace CurrentSaturation {
inline constexpr AttributeId Id = 0x0001;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentSaturation
namespace RemainingTime {
inline constexpr AttributeId Id = 0x0002;
// An unsigned count, so subtract with care: taking 1 from 0 and storing the result would give
// 65535.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RemainingTime
namespace CurrentX {
inline constexpr AttributeId Id = 0x0003;
// One half of a coordinate pair whose other half is CurrentY. They are separate attributes with
// separate ids, so a consumer that wants a colour has to combine both, and may see one update
// before the other.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentX
namespace CurrentY {
inline constexpr AttributeId Id = 0x0004;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentY
namespace ColorTemperatureMireds {
inline constexpr AttributeId Id = 0x0007;
// Mireds are one million divided by kelvin, so the scale runs backwards: 2700 K is about 370
// mireds and 6500 K about 154. A larger number means a warmer white.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ColorTemperatureMireds
namespace ColorMode {
inline constexpr AttributeId Id = 0x0008;
// Carried as a raw uint8_t, with no enum declared for its values, so the compiler will not object
// to an out-of-range number.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ColorMode
namespace Options {
inline constexpr AttributeId Id = 0x000F;
// The same width as optionsMask and optionsOverride in the commands below, so the bits line up
// without conversion.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Options
namespace NumberOfPrimaries {
inline constexpr AttributeId Id = 0x0010;
// Nullable separates null from a count of zero. Test for null first, because zero is an ordinary
// value here.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NumberOfPrimaries
namespace EnhancedCurrentHue {
// Ids jump from 0x0010 to 0x4000 here. They are 16-bit protocol numbers, not indexes, so never
// size or address a table by them directly.
inline constexpr AttributeId Id = 0x4000;
// The 16-bit hue: 65536 steps, or 256 for each step of an 8-bit hue.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace EnhancedCurrentHue
namespace EnhancedColorMode {
inline constexpr AttributeId Id = 0x4001;
// A separate attribute from ColorMode although the type is the same. Passing one TypeInfo in place
// of the other compiles, and only the id, 0x4001 against 0x0008, tells them apart.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace EnhancedColorMode
namespace ColorCapabilities {
inline constexpr AttributeId Id = 0x400A;
// Sixteen bits, while Feature has a 32-bit base. The feature bits declared above end at 0x10 and
// so fit, but a conversion still needs an explicit cast.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ColorCapabilities
namespace ColorTempPhysicalMinMireds {
inline constexpr AttributeId Id = 0x400B;
// Because mireds are the inverse of kelvin, the minimum is the coolest white. A lamp that reaches
// 6500 K would have about 154 here.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ColorTempPhysicalMinMireds
namespace ColorTempPhysicalMaxMireds {
inline constexpr AttributeId Id = 0x400C;
// The warmest white, and so the lowest kelvin: a 2700 K limit is about 370. When clamping, compare
// in mireds throughout, since converting to kelvin swaps the roles of minimum and maximum.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ColorTempPhysicalMaxMireds
namespace CoupleColorTempToLevelMinMireds {
inline constexpr AttributeId Id = 0x400D;
// Also in mireds, so it can be compared directly with the two physical limits above.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CoupleColorTempToLevelMinMireds
namespace StartUpColorTemperatureMireds {
inline constexpr AttributeId Id = 0x4010;
// Null and a number are different instructions to the consumer, so check for null before treating
// the value as mireds; no number should be used to stand for null.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace StartUpColorTemperatureMireds
} // namespace Attributes

namespace Commands {
namespace MoveToHueAndSaturation {
inline constexpr CommandId Id = 0x06;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    // No timed request is needed before this command, so it can go out as a plain invoke.
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Hue and saturation share a type, so swapping them compiles and sends a wrong colour.
    uint8_t hue{};
    uint8_t saturation{};
    uint16_t transitionTime{};
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Values are matched by tag, not by name: hue goes out as 0 and optionsOverride as 4.
    // Renumbering here without the same change in Decode would put values into the wrong members.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, hue), DataModel::Field(1, saturation), DataModel::Field(2, transitionTime), DataModel::Field(3, optionsMask), DataModel::Field(4, optionsOverride)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint8_t hue{};
    uint8_t saturation{};
    uint16_t transitionTime{};
    // The mask and the override are a pair: the mask picks which option bits the override applies
    // to. With mask 0x01 and override 0x00, bit 0 is overridden to 0 and the other bits keep their
    // stored setting.
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, hue), DataModel::FieldRef(1, saturation), DataModel::FieldRef(2, transitionTime), DataModel::FieldRef(3, optionsMask), DataModel::FieldRef(4, optionsOverride)); }
};
} // namespace MoveToHueAndSaturation
namespace MoveToColorTemperature {
inline constexpr CommandId Id = 0x0A;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Expects mireds, so convert first: 4000 K becomes 1000000 / 4000 = 250. The default of 0
    // matches no finite temperature, so set it before encoding.
    uint16_t colorTemperatureMireds{};
    uint16_t transitionTime{};
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Tags count from 0 within each command: transitionTime is 1 here but 2 in
    // MoveToHueAndSaturation. Tags cannot be copied from one command to another.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, colorTemperatureMireds), DataModel::Field(1, transitionTime), DataModel::Field(2, optionsMask), DataModel::Field(3, optionsOverride)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::ColorControl::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t colorTemperatureMireds{};
    uint16_t transitionTime{};
    uint8_t optionsMask{};
    uint8_t optionsOverride{};
    // Check the result before acting on the members, as a failed decode gives no assurance that
    // they hold what was sent.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, colorTemperatureMireds), DataModel::FieldRef(1, transitionTime), DataModel::FieldRef(2, optionsMask), DataModel::FieldRef(3, optionsOverride)); }
};
} // namespace MoveToColorTemperature
} // namespace Commands

} // namespace ColorControl
} // namespace Clusters
} // namespace app
} // namespace chip
