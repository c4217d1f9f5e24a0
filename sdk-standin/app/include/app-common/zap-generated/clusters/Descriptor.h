// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace Descriptor {

// Describes the Descriptor cluster, whose list attributes tell a client which device types,
// clusters and child endpoints an endpoint has. Outgoing lists are views over arrays that the
// caller owns, while incoming lists are walked straight from the received TLV. Hence Type and
// DecodableType differ for these attributes. Device type entries go through the Encode and Decode
// pair of DeviceTypeStruct; the other lists hold plain ids.
inline constexpr ClusterId Id = 0x001D;
inline constexpr uint16_t kClusterRevision = 2;

namespace Structs {
namespace DeviceTypeStruct {
struct Type
{
    // Entries are not tied to a fabric, so no fabric index is added and no per-fabric filtering
    // applies.
    static constexpr bool kIsFabricScoped = false;
    chip::DeviceTypeId deviceType{};
    uint16_t revision{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, deviceType), DataModel::Field(1, revision)); }
};
struct DecodableType
{
    static constexpr bool kIsFabricScoped = false;
    chip::DeviceTypeId deviceType{};
    uint16_t revision{};
    // Runs once per list element as the list is walked. The tags, 0 and 1, must match Encode
    // above.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, deviceType), DataModel::FieldRef(1, revision)); }
};
} // namespace DeviceTypeStruct
} // namespace Structs

namespace Attributes {
namespace DeviceTypeList {
inline constexpr AttributeId Id = 0x0000;
// DecodableList decodes an element when the iterator reaches it, so the message buffer must
// outlive the walk. The loop also ends on a malformed element, so check the iterator's status
// afterwards to tell that from a normal end.
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::DeviceTypeStruct::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::DeviceTypeStruct::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Descriptor::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace DeviceTypeList
namespace ServerList {
inline constexpr AttributeId Id = 0x0001;
// List is a span of const elements: keep the backing array alive while it is used.
struct TypeInfo
{
    using Type             = DataModel::List<const chip::ClusterId>;
    using DecodableType    = DataModel::DecodableList<chip::ClusterId>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Descriptor::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ServerList
namespace ClientList {
inline constexpr AttributeId Id = 0x0002;
// Has the same types as ServerList; only the attribute id separates the two roles.
struct TypeInfo
{
    using Type             = DataModel::List<const chip::ClusterId>;
    using DecodableType    = DataModel::DecodableList<chip::ClusterId>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Descriptor::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ClientList
namespace PartsList {
inline constexpr AttributeId Id = 0x0003;
// Holds endpoint ids, not cluster ids, so it needs its own element type.
struct TypeInfo
{
    using Type             = DataModel::List<const chip::EndpointId>;
    using DecodableType    = DataModel::DecodableList<chip::EndpointId>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::Descriptor::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PartsList
} // namespace Attributes

} // namespace Descriptor
} // namespace Clusters
} // namespace app
} // namespace chip
