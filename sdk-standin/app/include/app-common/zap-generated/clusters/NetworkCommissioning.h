// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace NetworkCommissioning {

// Compile-time description of the Network Commissioning cluster, letting generic attribute code
// work from types alone. An attribute's TypeInfo ties a C++ value type to the cluster and
// attribute ids that address it, so a template given TypeInfo needs no separate id arguments.
// Values that go out use Type, while values that come in use DecodableType; the two differ only
// for the network list, whose entries have separate encode and decode structs. Nothing here holds
// shared state or requires a call order.
inline constexpr ClusterId Id = 0x0031;
// Stands apart from the TypeInfo traits below, which report ids but not this revision.
inline constexpr uint16_t kClusterRevision = 1;

// The values are single bits, so they can be combined in one 32-bit mask: Wi-Fi with Ethernet is
// 0x1 | 0x4 = 0x5. As a scoped enum it does not convert to an integer by itself, so mask
// arithmetic needs a cast.
enum class Feature : uint32_t
{
    kWiFiNetworkInterface = 0x1,
    kThreadNetworkInterface = 0x2,
    kEthernetNetworkInterface = 0x4,
};

namespace Structs {
namespace NetworkInfoStruct {
// Outgoing form of one list entry. The span only points at the id bytes, so their buffer must stay
// alive until Encode has run.
struct Type
{
    // False goes with the layout: the struct has no fabricIndex member, unlike structs that belong
    // to one fabric.
    static constexpr bool kIsFabricScoped = false;
    chip::ByteSpan networkID{};
    bool connected{};
    // The numbers 0 and 1 are the field tags on the wire, while aTag labels the enclosing
    // structure. They must match the tags used in DecodableType::Decode, or the two sides would
    // disagree about which field is which.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, networkID), DataModel::Field(1, connected)); }
};
struct DecodableType
{
    static constexpr bool kIsFabricScoped = false;
    chip::ByteSpan networkID{};
    bool connected{};
    // Fills the members by tag number, passing them by reference through FieldRef. The error is
    // handed straight back, so callers must check it before using the members.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, networkID), DataModel::FieldRef(1, connected)); }
};
} // namespace NetworkInfoStruct
} // namespace Structs

namespace Attributes {
namespace MaxNetworks {
// Inside this namespace a bare Id means this attribute id and hides the cluster's Id, which is why
// GetClusterId spells out the qualified name.
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxNetworks
namespace Networks {
inline constexpr AttributeId Id = 0x0001;
// Encoding takes a list of const Type and decoding gives a list of DecodableType, so code that
// handles both directions cannot treat the two aliases as one type.
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::NetworkInfoStruct::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::NetworkInfoStruct::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Networks
namespace ScanMaxTimeSeconds {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ScanMaxTimeSeconds
namespace ConnectMaxTimeSeconds {
inline constexpr AttributeId Id = 0x0003;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ConnectMaxTimeSeconds
namespace InterfaceEnabled {
inline constexpr AttributeId Id = 0x0004;
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace InterfaceEnabled
namespace LastNetworkingStatus {
inline constexpr AttributeId Id = 0x0005;
// Nullable keeps "no value" apart from a real status of 0, so test for null before reading the
// number.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LastNetworkingStatus
namespace LastNetworkID {
inline constexpr AttributeId Id = 0x0006;
// Null and an empty span are different values here. A span that is present still does not own the
// bytes it refers to.
struct TypeInfo
{
    using Type             = DataModel::Nullable<chip::ByteSpan>;
    using DecodableType    = DataModel::Nullable<chip::ByteSpan>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LastNetworkID
namespace LastConnectErrorValue {
inline constexpr AttributeId Id = 0x0007;
// The only signed attribute value in this cluster; negative codes survive, and null remains
// distinct from 0.
struct TypeInfo
{
    using Type             = DataModel::Nullable<int32_t>;
    using DecodableType    = DataModel::Nullable<int32_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::NetworkCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LastConnectErrorValue
} // namespace Attributes

} // namespace NetworkCommissioning
} // namespace Clusters
} // namespace app
} // namespace chip
