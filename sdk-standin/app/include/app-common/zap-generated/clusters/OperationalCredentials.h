// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace OperationalCredentials {

// Compile-time description of the Operational Credentials cluster: the certificate and fabric
// records a node reports, and the commands that change its fabrics. List attributes pair an encode
// struct with a decode struct, and both use the same field tags so that data written by one can be
// read by the other. Commands follow the same split, and the two requests here share one response,
// whose status code carries the cluster's own result. Byte and character fields are spans, which
// refer to memory owned elsewhere.
inline constexpr ClusterId Id = 0x003E;
inline constexpr uint16_t kClusterRevision = 1;

// Sent as the first field of NOCResponse, so the numbers are part of the wire format and must not
// be renumbered. They are not continuous: the values go from 6 straight to 9, so range checks or
// table lookups by value must allow for the gap.
enum class NodeOperationalCertStatusEnum : uint8_t
{
    kOk = 0,
    kInvalidPublicKey = 1,
    kInvalidNodeOpId = 2,
    kInvalidNOC = 3,
    kMissingCsr = 4,
    kTableFull = 5,
    kInvalidAdminSubject = 6,
    kFabricConflict = 9,
    kLabelConflict = 10,
    kInvalidFabricIndex = 11,
};

namespace Structs {
namespace NOCStruct {
// One certificate entry in its outgoing form. The buffers behind noc and icac must live until
// Encode returns.
struct Type
{
    // Marks entries as belonging to a fabric, which goes together with the fabricIndex member
    // below.
    static constexpr bool kIsFabricScoped = true;
    chip::ByteSpan noc{};
    // Null says that there is no such certificate, which is different from one present with zero
    // length.
    DataModel::Nullable<chip::ByteSpan> icac{};
    chip::FabricIndex fabricIndex{};
    // Field tags start at 1 rather than 0, and fabricIndex uses 254, well away from the ordinary
    // fields. Changing a number here without the matching FieldRef in Decode would break the round
    // trip.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(1, noc), DataModel::Field(2, icac), DataModel::Field(254, fabricIndex)); }
};
struct DecodableType
{
    static constexpr bool kIsFabricScoped = true;
    chip::ByteSpan noc{};
    DataModel::Nullable<chip::ByteSpan> icac{};
    chip::FabricIndex fabricIndex{};
    // Members are matched by tag, so 254 lands in fabricIndex although it is the third field. On
    // error the members should not be relied on.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(1, noc), DataModel::FieldRef(2, icac), DataModel::FieldRef(254, fabricIndex)); }
};
} // namespace NOCStruct
namespace FabricDescriptorStruct {
// Describes one fabric. Identity comes from several fields together, while fabricIndex is the
// short local handle that RemoveFabric also takes.
struct Type
{
    static constexpr bool kIsFabricScoped = true;
    chip::ByteSpan rootPublicKey{};
    chip::VendorId vendorID{};
    chip::FabricId fabricID{};
    chip::NodeId nodeID{};
    // Text with an explicit length; a CharSpan need not end in a zero byte, so do not pass its
    // data to C string functions.
    chip::CharSpan label{};
    chip::FabricIndex fabricIndex{};
    // Tags 1 to 5 follow the declaration order, then 254 is used for fabricIndex, the same number
    // as in NOCStruct.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(1, rootPublicKey), DataModel::Field(2, vendorID), DataModel::Field(3, fabricID), DataModel::Field(4, nodeID), DataModel::Field(5, label), DataModel::Field(254, fabricIndex)); }
};
// Keep its members and tags in step with Type above. The members start out zero or empty, so a
// default-built object is not a sign that something was decoded.
struct DecodableType
{
    static constexpr bool kIsFabricScoped = true;
    chip::ByteSpan rootPublicKey{};
    chip::VendorId vendorID{};
    chip::FabricId fabricID{};
    chip::NodeId nodeID{};
    chip::CharSpan label{};
    chip::FabricIndex fabricIndex{};
    // rootPublicKey and label are filled as spans, so copy their contents if they must outlast the
    // data they refer to.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(1, rootPublicKey), DataModel::FieldRef(2, vendorID), DataModel::FieldRef(3, fabricID), DataModel::FieldRef(4, nodeID), DataModel::FieldRef(5, label), DataModel::FieldRef(254, fabricIndex)); }
};
} // namespace FabricDescriptorStruct
} // namespace Structs

namespace Attributes {
namespace NOCs {
inline constexpr AttributeId Id = 0x0000;
// The element types differ by direction: NOCStruct::Type for sending, NOCStruct::DecodableType for
// receiving.
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::NOCStruct::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::NOCStruct::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NOCs
namespace Fabrics {
inline constexpr AttributeId Id = 0x0001;
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::FabricDescriptorStruct::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::FabricDescriptorStruct::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Fabrics
namespace SupportedFabrics {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SupportedFabrics
namespace CommissionedFabrics {
inline constexpr AttributeId Id = 0x0003;
// A plain count in a uint8_t, of the same type as SupportedFabrics, so swapping the two would
// still compile.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CommissionedFabrics
namespace TrustedRootCertificates {
inline constexpr AttributeId Id = 0x0004;
// The entries are bare byte spans rather than structs, so the same element type serves both
// directions and the entries carry no fabricIndex.
struct TypeInfo
{
    using Type             = DataModel::List<const chip::ByteSpan>;
    using DecodableType    = DataModel::DecodableList<chip::ByteSpan>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TrustedRootCertificates
namespace CurrentFabricIndex {
inline constexpr AttributeId Id = 0x0005;
// Uses uint8_t directly, where the structs and commands use chip::FabricIndex for the same kind of
// value.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace CurrentFabricIndex
} // namespace Attributes

namespace Commands {
namespace NOCResponse {
// Declared before the request commands because their ResponseType aliases name its DecodableType,
// which must already be known at that point.
inline constexpr CommandId Id = 0x08;
// A response, not a request, so it has neither MustUseTimedInvoke nor a ResponseType of its own.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    // Starts as value 0, which is kOk, so a failing handler must set it explicitly or the reply
    // reports success.
    NodeOperationalCertStatusEnum statusCode{};
    // Optional means that the field can be left out of the message, unlike the Nullable icac
    // above, which is sent as an explicit null.
    Optional<chip::FabricIndex> fabricIndex{};
    Optional<chip::CharSpan> debugText{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, statusCode), DataModel::Field(1, fabricIndex), DataModel::Field(2, debugText)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    NodeOperationalCertStatusEnum statusCode{};
    Optional<chip::FabricIndex> fabricIndex{};
    Optional<chip::CharSpan> debugText{};
    // Check statusCode after a successful decode: the CHIP_ERROR covers only reading the message,
    // not whether the requested operation worked. Test the two Optional members for a value before
    // using them.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, statusCode), DataModel::FieldRef(1, fabricIndex), DataModel::FieldRef(2, debugText)); }
};
} // namespace NOCResponse
namespace UpdateFabricLabel {
inline constexpr CommandId Id = 0x09;
// The request holds only the new label and does not name a fabric, so the receiver has to work out
// which one is meant from something other than this payload.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = Commands::NOCResponse::DecodableType;
    chip::CharSpan label{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, label)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    chip::CharSpan label{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, label)); }
};
} // namespace UpdateFabricLabel
namespace RemoveFabric {
inline constexpr CommandId Id = 0x0A;
// Unlike UpdateFabricLabel, the request names its target fabric explicitly.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = Commands::NOCResponse::DecodableType;
    chip::FabricIndex fabricIndex{};
    // Here fabricIndex is an ordinary argument with tag 0, not the 254 used in the fabric-scoped
    // structs.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, fabricIndex)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::OperationalCredentials::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    // Starts at 0 and stays so if the field is never filled, so check that Decode succeeded before
    // acting on it.
    chip::FabricIndex fabricIndex{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, fabricIndex)); }
};
} // namespace RemoveFabric
} // namespace Commands

} // namespace OperationalCredentials
} // namespace Clusters
} // namespace app
} // namespace chip
