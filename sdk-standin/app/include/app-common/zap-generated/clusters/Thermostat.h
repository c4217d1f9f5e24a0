// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Thermostat {

// Describes the thermostat cluster: its modes, temperatures, setpoints with their limits, and one
// command that shifts setpoints. Attributes are static traits that generic Matter code reads by
// type, some of them using the enums declared first. For the command, a client fills Type and
// calls Encode, and the thermostat side calls Decode on DecodableType. These types carry values
// but do not enforce relations between them, such as a setpoint lying within its limits.
inline constexpr ClusterId Id = 0x0201;
inline constexpr uint16_t kClusterRevision = 7;

// One bit per capability, combined with OR. A device that heats, cools and can switch between them
// by itself has 0x1 | 0x2 | 0x20 = 0x23.
enum class Feature : uint32_t
{
    kHeating = 0x1,
    kCooling = 0x2,
    kOccupancy = 0x4,
    kScheduleConfiguration = 0x8,
    kSetback = 0x10,
    kAutoMode = 0x20,
};

// Selects which setpoint the SetpointRaiseLower command moves. These are plain numbers and not
// bits: kBoth is 2, and kHeat | kCool would not produce it.
enum class SetpointRaiseLowerModeEnum : uint8_t
{
    kHeat = 0,
    kCool = 1,
    kBoth = 2,
};

// The numbering leaves out 2, so the values cannot serve as consecutive array indexes. A uint8_t
// received from a peer can also hold a number without a name here, which means a switch over this
// enum needs a default case.
enum class SystemModeEnum : uint8_t
{
    kOff = 0,
    kAuto = 1,
    kCool = 3,
    kHeat = 4,
    kEmergencyHeat = 5,
    kPrecooling = 6,
    kFanOnly = 7,
    kDry = 8,
    kSleep = 9,
};

// The values run in pairs, with the reheat variant one above the plain one: 0 and 1 for cooling, 2
// and 3 for heating, 4 and 5 for both. The numbers go over the wire, so they must not be
// reordered.
enum class ControlSequenceOfOperationEnum : uint8_t
{
    kCoolingOnly = 0,
    kCoolingWithReheat = 1,
    kHeatingOnly = 2,
    kHeatingWithReheat = 3,
    kCoolingAndHeating = 4,
    kCoolingAndHeatingWithReheat = 5,
};

namespace Attributes {
namespace LocalTemperature {
inline constexpr AttributeId Id = 0x0000;
// Null stands for a temperature that is not available, which must not be mistaken for 0, a valid
// 0.00 degrees. Values are in hundredths of a degree Celsius, so 2150 is 21.50.
struct TypeInfo
{
    using Type             = DataModel::Nullable<int16_t>;
    using DecodableType    = DataModel::Nullable<int16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LocalTemperature
namespace OutdoorTemperature {
inline constexpr AttributeId Id = 0x0001;
// Nullable for its own reasons: the outdoor value can be null while LocalTemperature has a
// reading, so the two need separate tests.
struct TypeInfo
{
    using Type             = DataModel::Nullable<int16_t>;
    using DecodableType    = DataModel::Nullable<int16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OutdoorTemperature
namespace Occupancy {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Occupancy
namespace AbsMinHeatSetpointLimit {
inline constexpr AttributeId Id = 0x0003;
// The setpoints and their limits are plain int16_t values without a null state, so 0 here is a
// real limit of 0.00 degrees and cannot mean unset.
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AbsMinHeatSetpointLimit
namespace AbsMaxHeatSetpointLimit {
inline constexpr AttributeId Id = 0x0004;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AbsMaxHeatSetpointLimit
namespace AbsMinCoolSetpointLimit {
inline constexpr AttributeId Id = 0x0005;
// For the absolute limits heating comes first, at 0x0003 and 0x0004, and cooling follows at 0x0005
// and 0x0006. The types are the same, so an id mistaken between the pairs would not show up as a
// compile error.
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AbsMinCoolSetpointLimit
namespace AbsMaxCoolSetpointLimit {
inline constexpr AttributeId Id = 0x0006;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AbsMaxCoolSetpointLimit
namespace PICoolingDemand {
inline constexpr AttributeId Id = 0x0007;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PICoolingDemand
namespace PIHeatingDemand {
inline constexpr AttributeId Id = 0x0008;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PIHeatingDemand
namespace OccupiedCoolingSetpoint {
// The ids jump from 0x0008 to 0x0011 here, and the order turns round: for the setpoints, cooling
// comes before heating. Do not derive one id from another by an offset learned from the limits.
inline constexpr AttributeId Id = 0x0011;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OccupiedCoolingSetpoint
namespace OccupiedHeatingSetpoint {
inline constexpr AttributeId Id = 0x0012;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OccupiedHeatingSetpoint
namespace UnoccupiedCoolingSetpoint {
inline constexpr AttributeId Id = 0x0013;
// Separate from the occupied pair, so changing an occupied setpoint does not by itself alter this
// one. Code that selects a setpoint has to decide on occupancy first and then on heating or
// cooling.
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UnoccupiedCoolingSetpoint
namespace UnoccupiedHeatingSetpoint {
inline constexpr AttributeId Id = 0x0014;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UnoccupiedHeatingSetpoint
namespace MinHeatSetpointLimit {
inline constexpr AttributeId Id = 0x0015;
// A second set of limits beside the Abs ones, with ids of their own. As with the absolute limits,
// heating precedes cooling, the reverse of the setpoints just above.
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinHeatSetpointLimit
namespace MaxHeatSetpointLimit {
inline constexpr AttributeId Id = 0x0016;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxHeatSetpointLimit
namespace MinCoolSetpointLimit {
inline constexpr AttributeId Id = 0x0017;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinCoolSetpointLimit
namespace MaxCoolSetpointLimit {
inline constexpr AttributeId Id = 0x0018;
struct TypeInfo
{
    using Type             = int16_t;
    using DecodableType    = int16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxCoolSetpointLimit
namespace MinSetpointDeadBand {
inline constexpr AttributeId Id = 0x0019;
struct TypeInfo
{
    using Type             = int8_t;
    using DecodableType    = int8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinSetpointDeadBand
namespace ControlSequenceOfOperation {
inline constexpr AttributeId Id = 0x001B;
// Uses the enum as its value type, so comparisons are checked by the compiler and converting to
// the raw number takes a cast.
struct TypeInfo
{
    using Type             = ControlSequenceOfOperationEnum;
    using DecodableType    = ControlSequenceOfOperationEnum;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ControlSequenceOfOperation
namespace SystemMode {
inline constexpr AttributeId Id = 0x001C;
// Shares its value type with no other attribute here. ThermostatRunningMode is a plain uint8_t, so
// comparing the two needs an explicit cast on one side.
struct TypeInfo
{
    using Type             = SystemModeEnum;
    using DecodableType    = SystemModeEnum;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SystemMode
namespace ThermostatRunningMode {
inline constexpr AttributeId Id = 0x001E;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ThermostatRunningMode
namespace ThermostatRunningState {
inline constexpr AttributeId Id = 0x0029;
// Matter defines this as a bitmap, so several outputs can be on at once. Test single bits with a
// mask instead of comparing the whole value with one number.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ThermostatRunningState
} // namespace Attributes

namespace Commands {
namespace SetpointRaiseLower {
inline constexpr CommandId Id = 0x00;
// The sender sets both members before Encode. Left untouched, mode is 0, which is kHeat, and
// amount is 0, so a forgotten mode silently addresses the heating setpoint. NullObjectType as
// ResponseType means the answer is a status without data.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    SetpointRaiseLowerModeEnum mode{};
    // Signed, so the sign gives the direction, and counted in tenths of a degree. An amount of -5
    // lowers by 0.5 degrees, which is -50 in the hundredths used by the setpoints.
    int8_t amount{};
    // Mode goes out as field 0 and amount as field 1, and Decode below must use the same numbers.
    // Both are one byte wide, so the field number is what keeps them apart.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, mode), DataModel::Field(1, amount)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Thermostat::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    SetpointRaiseLowerModeEnum mode{};
    int8_t amount{};
    // Decoding stores the request and changes no setpoint. The handler still has to check that
    // mode is a known value, scale amount and apply the limits.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, mode), DataModel::FieldRef(1, amount)); }
};
} // namespace SetpointRaiseLower
} // namespace Commands

} // namespace Thermostat
} // namespace Clusters
} // namespace app
} // namespace chip
