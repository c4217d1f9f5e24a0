// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace OnOff {

// Compile-time description of the On/Off cluster, covering both its attributes and the commands
// that act on it. Attribute code is driven by a TypeInfo, which supplies ids and value types. For
// a command, the sender encodes Type and the receiver decodes DecodableType, with both reporting
// the same command and cluster ids so that generic code can route the request. The sender's Type
// also names the response type to expect.
inline constexpr ClusterId Id = 0x0006;
inline constexpr uint16_t kClusterRevision = 6;

// Bit flags rather than consecutive numbers: lighting with dead front behavior gives 0x1 | 0x2 =
// 0x3, which differs from off only at 0x4.
enum class Feature : uint32_t
{
    kLighting = 0x1,
    kDeadFrontBehavior = 0x2,
    kOffOnly = 0x4,
};

namespace Attributes {
namespace OnOff {
inline constexpr AttributeId Id = 0x0000;
// This attribute's namespace has the same name as the cluster's.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    // The Clusters:: prefix matters here. A plain OnOff::Id would find the nearer
    // Attributes::OnOff namespace and yield the attribute id 0x0000 instead of the cluster id
    // 0x0006.
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OnOff
namespace GlobalSceneControl {
// Ids jump from 0x0000 to 0x4000 at this point, so they cannot be used as array indexes or walked
// as one continuous range.
inline constexpr AttributeId Id = 0x4000;
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace GlobalSceneControl
namespace OnTime {
inline constexpr AttributeId Id = 0x4001;
// An unsigned 16-bit value, so it tops out at 65535 and a larger number must be limited before it
// is stored here.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OnTime
namespace OffWaitTime {
inline constexpr AttributeId Id = 0x4002;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OffWaitTime
namespace StartUpOnOff {
inline constexpr AttributeId Id = 0x4003;
// Null is a setting of its own here and must not be folded into 0, which is an ordinary value of
// the inner uint8_t.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace StartUpOnOff
} // namespace Attributes

namespace Commands {
namespace Off {
// Command ids are numbered separately from attribute ids, so 0x00 here does not clash with
// attribute 0x0000 in the same cluster.
inline constexpr CommandId Id = 0x00;
// Carries no arguments; the command id alone tells the receiver what to do. NullObjectType as
// ResponseType means that no response payload is expected, just a status.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // With no fields passed, this still writes a structure under aTag, but an empty one.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    // No FieldRef is passed, so nothing is stored; the result only tells whether the payload could
    // be read as a structure.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace Off
namespace On {
inline constexpr CommandId Id = 0x01;
// Has the same empty shape as Off, so the two differ on the wire only by command id: 0x01 here
// against 0x00.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace On
namespace Toggle {
inline constexpr CommandId Id = 0x02;
// Has no target state to send, so the outcome depends on the state at the receiver: sending it
// twice is not the same as sending it once, unlike On or Off.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
// Kept separate from Type although both are empty, so generic receiving code can rely on a Decode
// method being there.
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OnOff::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace Toggle
} // namespace Commands

} // namespace OnOff
} // namespace Clusters
} // namespace app
} // namespace chip
