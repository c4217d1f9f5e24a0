// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Identify {

// Describes a small cluster with two integer attributes and two commands that carry plain
// integers. A sender fills a command's Type and encodes it, and the receiver decodes into the
// matching DecodableType by field number. Neither command has response data. The name Identify
// occurs twice, as this cluster and as a command inside it, so the qualified names below matter.
inline constexpr ClusterId Id = 0x0003;
inline constexpr uint16_t kClusterRevision = 4;

namespace Attributes {
namespace IdentifyTime {
inline constexpr AttributeId Id = 0x0000;
// The same uint16_t as the command's identifyTime, so a received value can be stored here without
// a range check for width.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace IdentifyTime
namespace IdentifyType {
inline constexpr AttributeId Id = 0x0001;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace IdentifyType
} // namespace Attributes

namespace Commands {
namespace Identify {
inline constexpr CommandId Id = 0x00;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    // Clusters:: is essential: inside Commands, plain Identify::Id means the command's id 0x00 and
    // not the cluster's 0x0003. Both are integers, so the mistake could compile unnoticed.
    static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }
    // False lets the command be sent without a timed request before it.
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    // Starts at 0, and 0 is encoded like other numbers, so the receiver cannot tell a forgotten
    // value from a deliberate one.
    uint16_t identifyTime{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, identifyTime)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t identifyTime{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, identifyTime)); }
};
} // namespace Identify
namespace TriggerEffect {
inline constexpr CommandId Id = 0x40;
// NullObjectType as the ResponseType tells generic senders to expect a status and no response
// struct to decode.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = DataModel::NullObjectType;
    uint8_t effectIdentifier{};
    uint8_t effectVariant{};
    // Both members are uint8_t, so swapping their numbers would still compile; the receiver would
    // then take the variant for the effect.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, effectIdentifier), DataModel::Field(1, effectVariant)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::Identify::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint8_t effectIdentifier{};
    uint8_t effectVariant{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, effectIdentifier), DataModel::FieldRef(1, effectVariant)); }
};
} // namespace TriggerEffect
} // namespace Commands

} // namespace Identify
} // namespace Clusters
} // namespace app
} // namespace chip
