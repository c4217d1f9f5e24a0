// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace AdministratorCommissioning {

// Describes the Administrator Commissioning cluster to the Matter data model: ids and type
// mappings that generic code reads at compile time, plus the payloads of the cluster's commands. A
// sender fills a command's Type and calls Encode; a receiver calls Decode on the matching
// DecodableType and then reads its fields. The two structs meet only through the numeric field
// tags, so a tag has to mean the same field, with the same type, on both sides. Attributes have no
// payload struct, just a TypeInfo that ties an id to its C++ types.
inline constexpr ClusterId Id = 0x003C;
inline constexpr uint16_t kClusterRevision = 1;

// A bit mask, not an ordinal. As a scoped enum it does not convert implicitly, so testing it
// against a raw feature map needs a cast to uint32_t.
enum class Feature : uint32_t
{
    kBasic = 0x1,
};

// Zero is kWindowNotOpen, so a value-initialised variable reads as no open window. StatusCode
// reuses that enumerator name with the value 4; scoping keeps the two apart, but their numbers
// must not be mixed.
enum class CommissioningWindowStatusEnum : uint8_t
{
    kWindowNotOpen = 0,
    kEnhancedWindowOpen = 1,
    kBasicWindowOpen = 2,
};

enum class StatusCode : uint8_t
{
    kBusy = 2,
    kPAKEParameterError = 3,
    kWindowNotOpen = 4,
};

namespace Attributes {
namespace WindowStatus {
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = CommissioningWindowStatusEnum;
    using DecodableType    = CommissioningWindowStatusEnum;
    using DecodableArgType = const DecodableType &;
    // The qualification is needed: a plain Id would find the attribute id of the enclosing
    // namespace, which hides the cluster id.
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace WindowStatus
namespace AdminFabricIndex {
inline constexpr AttributeId Id = 0x0001;
// Null is a separate state from every fabric index, so test for it before taking the value.
struct TypeInfo
{
    using Type             = DataModel::Nullable<chip::FabricIndex>;
    using DecodableType    = DataModel::Nullable<chip::FabricIndex>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AdminFabricIndex
namespace AdminVendorId {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = DataModel::Nullable<chip::VendorId>;
    using DecodableType    = DataModel::Nullable<chip::VendorId>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AdminVendorId
} // namespace Attributes

namespace Commands {
namespace OpenCommissioningWindow {
inline constexpr CommandId Id = 0x00;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    // Tells invoke code that this command needs a timed interaction, where a timed request
    // precedes the invoke. Keep it equal to the flag in DecodableType.
    static constexpr bool MustUseTimedInvoke() { return true; }
    using ResponseType = DataModel::NullObjectType;
    uint16_t commissioningTimeout{};
    // The span stores a pointer and a length, not the bytes, so the buffer behind it must stay
    // alive until Encode returns. The same goes for salt.
    chip::ByteSpan PAKEPasscodeVerifier{};
    uint16_t discriminator{};
    // Needs 32 bits for larger counts: 100000 fits here, while a uint16_t would wrap it to 34464.
    uint32_t iterations{};
    chip::ByteSpan salt{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, commissioningTimeout), DataModel::Field(1, PAKEPasscodeVerifier), DataModel::Field(2, discriminator), DataModel::Field(3, iterations), DataModel::Field(4, salt)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    uint16_t commissioningTimeout{};
    chip::ByteSpan PAKEPasscodeVerifier{};
    uint16_t discriminator{};
    uint32_t iterations{};
    chip::ByteSpan salt{};
    // FieldRef passes each member by reference, so decoding fills this object in place. Check the
    // returned error before using the fields; decoded spans point into the reader's buffer and
    // must not outlive it.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, commissioningTimeout), DataModel::FieldRef(1, PAKEPasscodeVerifier), DataModel::FieldRef(2, discriminator), DataModel::FieldRef(3, iterations), DataModel::FieldRef(4, salt)); }
};
} // namespace OpenCommissioningWindow
namespace OpenBasicCommissioningWindow {
inline constexpr CommandId Id = 0x01;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    using ResponseType = DataModel::NullObjectType;
    uint16_t commissioningTimeout{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, commissioningTimeout)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    uint16_t commissioningTimeout{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, commissioningTimeout)); }
};
} // namespace OpenBasicCommissioningWindow
namespace RevokeCommissioning {
inline constexpr CommandId Id = 0x02;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    using ResponseType = DataModel::NullObjectType;
    // With no Field arguments the payload is a structure without members.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::AdministratorCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return true; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace RevokeCommissioning
} // namespace Commands

} // namespace AdministratorCommissioning
} // namespace Clusters
} // namespace app
} // namespace chip
