// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace SmokeCoAlarm {

// Gives compile-time descriptions of the smoke and CO alarm cluster: ids, value types and payload
// layouts that generic Matter code can take as template arguments. An attribute is described by a
// TypeInfo that has static members and no data. A command or event comes as a pair: the sender
// fills a Type and calls Encode, the receiver calls Decode on a DecodableType, and the two agree
// through the id and the field numbers. No mutable state is shared, and the order that matters is
// to fill members before Encode and to read them after Decode reports success.
inline constexpr ClusterId Id = 0x005C;
// Describes the cluster definition as a whole, not one attribute or event. Being inline constexpr,
// it can be included from many source files without duplicate definitions.
inline constexpr uint16_t kClusterRevision = 1;

// Each value is a single bit, so a map of supported features is built with OR: a combined alarm
// has 0x1 | 0x2 = 0x3. As a scoped enum it does not convert to an integer by itself, so testing a
// plain uint32_t map needs a cast or a flag wrapper.
enum class Feature : uint32_t
{
    kSmokeAlarm = 0x1,
    kCoAlarm = 0x2,
};

namespace Attributes {
namespace ExpressedState {
// Inside this namespace Id means the attribute and hides the cluster's Id declared above. The same
// nesting is used for the attributes, commands and events that follow, so outside code must
// qualify the name, as in Attributes::ExpressedState::Id.
inline constexpr AttributeId Id = 0x0000;
// Traits that are read through the type, so no instance is needed. Type is the form to encode and
// DecodableType the form to decode into; they are the same here because a uint8_t refers to no
// outside memory. DecodableArgType is a const reference, so a callback that receives one and needs
// the value later should copy it.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    // The full name is needed because a bare Id would resolve to the attribute id of the enclosing
    // namespace. In SmokeState, for example, that would be 0x0001 instead of 0x005C.
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    // False means that a write need not go through a timed interaction. It does not say whether
    // the attribute can be written at all.
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ExpressedState
namespace SmokeState {
inline constexpr AttributeId Id = 0x0001;
// The state travels as a raw uint8_t, so the compiler does not check it against a list of known
// states and a reader has to cope with unfamiliar numbers. COState has the same shape, so the
// attribute id is what tells the two apart.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SmokeState
namespace COState {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace COState
namespace BatteryAlert {
inline constexpr AttributeId Id = 0x0003;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatteryAlert
namespace DeviceMuted {
inline constexpr AttributeId Id = 0x0004;
// A uint8_t, unlike the bool of TestInProgress. Compare it with explicit values, because
// converting it to bool would fold 1 and 2 into the same answer.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace DeviceMuted
namespace TestInProgress {
inline constexpr AttributeId Id = 0x0005;
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TestInProgress
namespace HardwareFaultAlert {
inline constexpr AttributeId Id = 0x0006;
// A bool can say that a fault exists but not which one. The HardwareFault event below has no
// fields either, so neither of them identifies the fault.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace HardwareFaultAlert
namespace EndOfServiceAlert {
inline constexpr AttributeId Id = 0x0007;
// Unlike HardwareFaultAlert this is not a bool, so it can tell more than two conditions apart.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace EndOfServiceAlert
namespace InterconnectSmokeAlarm {
inline constexpr AttributeId Id = 0x0008;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InterconnectSmokeAlarm
namespace InterconnectCOAlarm {
inline constexpr AttributeId Id = 0x0009;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InterconnectCOAlarm
namespace ContaminationState {
inline constexpr AttributeId Id = 0x000A;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ContaminationState
namespace SmokeSensitivityLevel {
inline constexpr AttributeId Id = 0x000B;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SmokeSensitivityLevel
namespace ExpiryDate {
inline constexpr AttributeId Id = 0x000C;
// Needs the full 32 bits, while the other attributes of this cluster are a byte or a bool. Code
// that handles them generically should size its storage from Type and not assume one byte.
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ExpiryDate
} // namespace Attributes

namespace Commands {
namespace SelfTestRequest {
// Commands, attributes and events are numbered separately, so this 0x00 does not clash with
// ExpressedState or with the SmokeAlarm event.
inline constexpr CommandId Id = 0x00;
// Request form for the invoking side. The command takes no arguments, so a default-constructed
// object is already complete. ResponseType is NullObjectType, which marks a command that is
// answered by a status without response data.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // aTag labels the struct as a whole inside the enclosing TLV container; it is not a field
    // number. No Field arguments are passed because there are no members to write.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    // There is no member to fill, but the returned error still matters: it is the only thing this
    // call tells the receiver about the payload.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace SelfTestRequest
} // namespace Commands

namespace Events {
namespace SmokeAlarm {
// The id selects which struct can interpret the payload. SmokeAlarm and COAlarm have identical
// fields, so decoding with the wrong one would not be noticed from the data itself.
inline constexpr EventId Id = 0x00;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    // SmokeAlarm and COAlarm are Critical and the other events of this cluster are Info. Matter's
    // event log gives up lower priorities first when space runs short, so lowering this would make
    // an alarm record easier to lose. Type and DecodableType must state the same priority.
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    // The empty braces set the level to 0, so an object that was never filled holds a defined
    // value. That 0 cannot be told from a level of 0 that was set on purpose.
    uint8_t alarmSeverityLevel{};
    // The number 0 is the field's tag within the struct and must match the FieldRef number in
    // DecodableType::Decode. Receivers identify the member by this number, not by its C++ name, so
    // renaming the member is harmless to the wire format but renumbering is not.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, alarmSeverityLevel)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t alarmSeverityLevel{};
    // FieldRef gives the decoder access to the member itself, which is why Decode is not const
    // while Encode is. Use the level only if the result is success.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, alarmSeverityLevel)); }
};
} // namespace SmokeAlarm
namespace COAlarm {
inline constexpr EventId Id = 0x01;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t alarmSeverityLevel{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, alarmSeverityLevel)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t alarmSeverityLevel{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, alarmSeverityLevel)); }
};
} // namespace COAlarm
namespace LowBattery {
inline constexpr EventId Id = 0x02;
// Has the same single field as the two alarm events but Info priority, so a severity level in the
// payload does not imply a Critical event.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t alarmSeverityLevel{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, alarmSeverityLevel)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    uint8_t alarmSeverityLevel{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, alarmSeverityLevel)); }
};
} // namespace LowBattery
namespace HardwareFault {
inline constexpr EventId Id = 0x03;
// The occurrence itself is the message: no fields are sent, and the event id carries the whole
// meaning.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace HardwareFault
namespace EndOfService {
inline constexpr EventId Id = 0x04;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace EndOfService
namespace SelfTestComplete {
inline constexpr EventId Id = 0x05;
// Carries no result of the test. Its arrival says that a test ended, and any outcome has to be
// learned from elsewhere, such as the cluster's attributes.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace SelfTestComplete
namespace AlarmMuted {
inline constexpr EventId Id = 0x06;
// Muting and its end are two events with separate ids, 0x06 and 0x07, not one event with a flag. A
// receiver that tracks the mute state from events has to handle both.
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace AlarmMuted
namespace MuteEnded {
inline constexpr EventId Id = 0x07;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace MuteEnded
namespace AllClear {
// The ids jump from 0x07 to 0x0A, so an event's id cannot be worked out from its position in the
// list. Tables indexed by id must allow for the gap at 0x08 and 0x09.
inline constexpr EventId Id = 0x0A;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::SmokeCoAlarm::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Info; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace AllClear
} // namespace Events

} // namespace SmokeCoAlarm
} // namespace Clusters
} // namespace app
} // namespace chip
