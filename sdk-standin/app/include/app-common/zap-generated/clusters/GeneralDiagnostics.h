// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace GeneralDiagnostics {

// Describes a diagnostics cluster that has attributes but no commands. Five attributes are single
// numbers or flags, and the sixth, NetworkInterfaces, is a list of structs. That list is where the
// sending and receiving sides differ: a server builds an array of NetworkInterface::Type and
// encodes it, while a client gets a DecodableList and takes out NetworkInterface::DecodableType
// entries one by one. Both structs use field numbers 0 to 7, and those numbers must stay in step.
inline constexpr ClusterId Id = 0x0033;
inline constexpr uint16_t kClusterRevision = 2;

enum class InterfaceTypeEnum : uint8_t
{
    kUnspecified = 0,
    kWiFi = 1,
    kEthernet = 2,
    kCellular = 3,
    kThread = 4,
};

namespace Structs {
namespace NetworkInterface {
struct Type
{
    // False means that entries do not belong to a particular fabric, so the struct carries no
    // fabric index.
    static constexpr bool kIsFabricScoped = false;
    chip::CharSpan name{};
    bool isOperational{};
    // Three states are possible: null, false and true. The default is null, so an unset member
    // reports no answer and not false; test for null before taking the value.
    DataModel::Nullable<bool> offPremiseServicesReachableIPv4{};
    DataModel::Nullable<bool> offPremiseServicesReachableIPv6{};
    // The span carries its own length, so addresses of different sizes fit, for instance 6 or 8
    // bytes.
    chip::ByteSpan hardwareAddress{};
    // Storage is borrowed at two levels: the list refers to an array of spans, and each span
    // refers to address bytes. Both the array and the bytes must outlive the encoding.
    DataModel::List<const chip::ByteSpan> IPv4Addresses{};
    DataModel::List<const chip::ByteSpan> IPv6Addresses{};
    InterfaceTypeEnum type{};
    // Numbers follow the declaration order here, but they are what the receiver matches on. Moving
    // a member is harmless; changing its number breaks peers that use the old one.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, name), DataModel::Field(1, isOperational), DataModel::Field(2, offPremiseServicesReachableIPv4), DataModel::Field(3, offPremiseServicesReachableIPv6), DataModel::Field(4, hardwareAddress), DataModel::Field(5, IPv4Addresses), DataModel::Field(6, IPv6Addresses), DataModel::Field(7, type)); }
};
struct DecodableType
{
    static constexpr bool kIsFabricScoped = false;
    chip::CharSpan name{};
    bool isOperational{};
    DataModel::Nullable<bool> offPremiseServicesReachableIPv4{};
    DataModel::Nullable<bool> offPremiseServicesReachableIPv6{};
    chip::ByteSpan hardwareAddress{};
    // Unlike the List in Type, this is not an array: entries are parsed from the encoded data
    // while iterating. A bad entry can therefore show up after Decode has succeeded, so check the
    // iterator's status after the loop and keep the message buffer alive until then.
    DataModel::DecodableList<chip::ByteSpan> IPv4Addresses{};
    DataModel::DecodableList<chip::ByteSpan> IPv6Addresses{};
    InterfaceTypeEnum type{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, name), DataModel::FieldRef(1, isOperational), DataModel::FieldRef(2, offPremiseServicesReachableIPv4), DataModel::FieldRef(3, offPremiseServicesReachableIPv6), DataModel::FieldRef(4, hardwareAddress), DataModel::FieldRef(5, IPv4Addresses), DataModel::FieldRef(6, IPv6Addresses), DataModel::FieldRef(7, type)); }
};
} // namespace NetworkInterface
} // namespace Structs

namespace Attributes {
namespace NetworkInterfaces {
inline constexpr AttributeId Id = 0x0000;
// Type and DecodableType are different here, so code that handles attributes generically must pick
// the one for its direction and not assume that they are interchangeable.
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::NetworkInterface::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::NetworkInterface::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NetworkInterfaces
namespace RebootCount {
inline constexpr AttributeId Id = 0x0001;
// The count stops fitting after 65535; an unsigned 16-bit increment from there gives 0.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RebootCount
namespace UpTime {
inline constexpr AttributeId Id = 0x0002;
// The value is 64 bits wide, so storing it in a uint32_t would lose everything above 4294967295.
struct TypeInfo
{
    using Type             = uint64_t;
    using DecodableType    = uint64_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UpTime
namespace TotalOperationalHours {
inline constexpr AttributeId Id = 0x0003;
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TotalOperationalHours
namespace BootReason {
inline constexpr AttributeId Id = 0x0004;
// The reason travels as a plain uint8_t without named values, so code that interprets it has to
// cope with numbers it does not know.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BootReason
namespace TestEventTriggersEnabled {
inline constexpr AttributeId Id = 0x0008;
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TestEventTriggersEnabled
} // namespace Attributes

} // namespace GeneralDiagnostics
} // namespace Clusters
} // namespace app
} // namespace chip
