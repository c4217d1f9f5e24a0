// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace DoorLock {

// Describes the Door Lock cluster: its state and configuration attributes, the lock and unlock
// commands, and the events that report alarms and lock operations. A command travels from a
// client's Type through Encode to the lock, which reads it with DecodableType; an event takes the
// opposite direction with the same pairing. Attribute types are looked up through TypeInfo by
// generic code. Attributes, commands and events have separate id spaces, so the value 0 occurs in
// all three without conflict.
inline constexpr ClusterId Id = 0x0101;
inline constexpr uint16_t kClusterRevision = 7;

// Bits, not a running count, and with gaps: after 0x4 comes 0x20. A lock with PIN credentials and
// users has 0x1 | 0x100 = 0x101, which no longer fits in a byte, so keep feature maps in a
// uint32_t.
enum class Feature : uint32_t
{
    kPinCredential = 0x1,
    kRfidCredential = 0x2,
    kFingerCredentials = 0x4,
    kDoorPositionSensor = 0x20,
    kUser = 0x100,
};

// Zero is a real state, kNotFullyLocked, and not a marker for unknown; LockState uses null for
// having no value. Do not treat the enum as a boolean, since both kUnlocked and kLocked are
// nonzero.
enum class DlLockState : uint8_t
{
    kNotFullyLocked = 0,
    kLocked = 1,
    kUnlocked = 2,
    kUnlatched = 3,
};

namespace Attributes {
namespace LockState {
inline constexpr AttributeId Id = 0x0000;
// Three cases need handling: null, a known enumerator, and a number outside the enum that a newer
// peer might send. Compare with kLocked explicitly before reporting a door as locked.
struct TypeInfo
{
    using Type             = DataModel::Nullable<DlLockState>;
    using DecodableType    = DataModel::Nullable<DlLockState>;
    using DecodableArgType = const DecodableType &;
    // An unqualified Id would return the attribute id here, since the inner name hides the outer
    // one.
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LockState
namespace LockType {
inline constexpr AttributeId Id = 0x0001;
// A raw uint8_t with no enum to go with it, so keep the number as received rather than assuming a
// closed set.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LockType
namespace ActuatorEnabled {
inline constexpr AttributeId Id = 0x0002;
// A plain bool, distinct from LockState: it concerns whether the actuator is enabled and does not
// say where the bolt is.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ActuatorEnabled
namespace DoorState {
inline constexpr AttributeId Id = 0x0003;
// Nullable like LockState, but over a raw uint8_t. Null has to be kept apart from 0, which is a
// value in its own right.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace DoorState
namespace NumberOfPINUsersSupported {
inline constexpr AttributeId Id = 0x0012;
// Sixteen bits, so a loop over users needs a counter at least that wide; a uint8_t would wrap at
// 256 and never reach a limit of 300.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NumberOfPINUsersSupported
namespace MaxPINCodeLength {
inline constexpr AttributeId Id = 0x0017;
// Read together with MinPINCodeLength: a PIN is acceptable when its length is at least the minimum
// and at most the maximum. With 4 and 8, lengths 4 and 8 both pass while 3 and 9 do not.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxPINCodeLength
namespace MinPINCodeLength {
inline constexpr AttributeId Id = 0x0018;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinPINCodeLength
namespace OperatingMode {
inline constexpr AttributeId Id = 0x0025;
// Declares no timed write, unlike the lock and unlock commands, which need a timed invoke.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OperatingMode
namespace WrongCodeEntryLimit {
inline constexpr AttributeId Id = 0x0030;
// An 8-bit limit, so values above 255 cannot be expressed; assigning 256 would store 0.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace WrongCodeEntryLimit
namespace UserCodeTemporaryDisableTime {
inline constexpr AttributeId Id = 0x0031;
// Works alongside WrongCodeEntryLimit: one gives the number of wrong entries, the other how long
// codes are then disabled. They are separate attributes, so a client that shows the policy reads
// both.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UserCodeTemporaryDisableTime
namespace RequirePINforRemoteOperation {
inline constexpr AttributeId Id = 0x0033;
// When true, a remote lock or unlock request has to bring a PIN. The PINCode of those commands
// stays optional in the type because this setting can be false.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RequirePINforRemoteOperation
} // namespace Attributes

namespace Commands {
namespace LockDoor {
inline constexpr CommandId Id = 0x00;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    // The lock command must be sent as a timed interaction: a timed request first, then the invoke
    // within its window. This limits how late a delayed command can still take effect.
    static constexpr bool MustUseTimedInvoke() { return true; }
    using ResponseType = DataModel::NullObjectType;
    // Optional is not the same as empty. Without a value the field is left out of the message,
    // whereas a value holding an empty span is sent as a zero-length byte string.
    Optional<chip::ByteSpan> PINCode{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, PINCode)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    // Check that a value is present before taking it. The span points into the received message,
    // so use or copy the PIN while that buffer still exists.
    Optional<chip::ByteSpan> PINCode{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, PINCode)); }
};
} // namespace LockDoor
namespace UnlockDoor {
inline constexpr CommandId Id = 0x01;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    using ResponseType = DataModel::NullObjectType;
    // Bytes, not a C string: the length comes from the span, so do not count a terminating NUL as
    // part of the PIN.
    Optional<chip::ByteSpan> PINCode{};
    // Produces the same layout as LockDoor, with the PIN at tag 0. Only the command id, 0x01
    // against 0x00, separates locking from unlocking, so the id must be taken from the struct that
    // is being sent.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, PINCode)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    Optional<chip::ByteSpan> PINCode{};
    // A missing PIN is not an error at this level, because the field is optional; whether one is
    // needed is for the command handler to decide.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, PINCode)); }
};
} // namespace UnlockDoor
} // namespace Commands

namespace Events {
namespace DoorLockAlarm {
inline constexpr EventId Id = 0x00;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    // Critical is the highest event priority, so under buffer pressure these records are kept in
    // preference to Info and Debug ones.
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    // An alarm sent without setting this goes out as code 0, which a receiver cannot tell from a
    // deliberate 0.
    uint8_t alarmCode{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, alarmCode)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t alarmCode{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, alarmCode)); }
};
} // namespace DoorLockAlarm
namespace LockOperation {
// Event ids go from 0 to 2 here, so dispatch on the id itself and not on declaration order.
inline constexpr EventId Id = 0x02;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t lockOperationType{};
    uint8_t operationSource{};
    // Both members are uint8_t, so exchanging the tags would compile and report the source as the
    // operation.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, lockOperationType), DataModel::Field(1, operationSource)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t lockOperationType{};
    uint8_t operationSource{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, lockOperationType), DataModel::FieldRef(1, operationSource)); }
};
} // namespace LockOperation
namespace LockOperationError {
inline constexpr EventId Id = 0x03;
struct Type
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t lockOperationType{};
    uint8_t operationSource{};
    // Extends the LockOperation layout: tags 0 and 1 keep their meaning and the error takes tag 2.
    // Failures are recognised by the event id, 0x03, not by a nonzero value here.
    uint8_t operationError{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, lockOperationType), DataModel::Field(1, operationSource), DataModel::Field(2, operationError)); }
};
struct DecodableType
{
    static constexpr EventId GetEventId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::DoorLock::Id; }
    static constexpr PriorityLevel GetPriorityLevel() { return PriorityLevel::Critical; }
    uint8_t lockOperationType{};
    uint8_t operationSource{};
    uint8_t operationError{};
    // Tag 2 fills operationError. Keep the three tags equal to those in Encode, and read the
    // members only after a successful result.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, lockOperationType), DataModel::FieldRef(1, operationSource), DataModel::FieldRef(2, operationError)); }
};
} // namespace LockOperationError
} // namespace Events

} // namespace DoorLock
} // namespace Clusters
} // namespace app
} // namespace chip
