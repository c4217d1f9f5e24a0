// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace BridgedDeviceBasicInformation {

// Gives generic attribute code the compile-time facts about the Bridged Device Basic Information
// cluster, which describes a device sitting behind a bridge. There are no commands, events or
// structures, so nothing here encodes or decodes by itself. Code is instantiated with an
// attribute's TypeInfo, takes the cluster and attribute ids from its static functions, and uses
// Type when writing out a value or DecodableType when reading one in. The structs hold no data and
// are never needed as objects.
inline constexpr ClusterId Id = 0x0039;
inline constexpr uint16_t kClusterRevision = 4;

namespace Attributes {
namespace VendorName {
// Attribute ids are not consecutive in this cluster, so an id cannot be worked out from the
// position of a declaration.
inline constexpr AttributeId Id = 0x0001;
// CharSpan is a pointer with a length and need not end in a NUL, so print or copy it by its size.
// It does not own the characters: whoever supplies the text keeps it alive while the span is in
// use.
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    // Spelled out from Clusters because an unqualified Id here means the attribute id, 0x0001, and
    // not the cluster id, 0x0039.
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace VendorName
namespace VendorID {
inline constexpr AttributeId Id = 0x0002;
// Uses the VendorId type instead of a bare integer, which keeps the intent visible in signatures
// that take DecodableArgType.
struct TypeInfo
{
    using Type             = chip::VendorId;
    using DecodableType    = chip::VendorId;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace VendorID
namespace ProductName {
inline constexpr AttributeId Id = 0x0003;
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ProductName
namespace NodeLabel {
inline constexpr AttributeId Id = 0x0005;
// A decoded label refers to the characters in the received message. Copy it if it has to last
// beyond the callback or buffer that delivered it.
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NodeLabel
namespace HardwareVersion {
inline constexpr AttributeId Id = 0x0007;
// Sixteen bits wide, against 32 for SoftwareVersion, so code shared by the two version numbers
// should use the wider type: 70000 is valid there but would wrap to 4464 here.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace HardwareVersion
namespace HardwareVersionString {
inline constexpr AttributeId Id = 0x0008;
// Separate from the numeric HardwareVersion; neither is derived from the other here, so a provider
// has to keep both in step.
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace HardwareVersionString
namespace SoftwareVersion {
inline constexpr AttributeId Id = 0x0009;
// The number to use when comparing versions, since integers order properly: 10 is above 9, whereas
// as text "10" sorts before "9".
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SoftwareVersion
namespace SoftwareVersionString {
inline constexpr AttributeId Id = 0x000A;
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SoftwareVersionString
namespace SerialNumber {
inline constexpr AttributeId Id = 0x000F;
// Text, not a number, so leading zeros and letters survive and "007" stays different from "7".
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SerialNumber
namespace Reachable {
inline constexpr AttributeId Id = 0x0011;
// A plain bool without a null state, so a provider has to settle on true or false even before it
// has heard from the device.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Reachable
namespace UniqueID {
inline constexpr AttributeId Id = 0x0012;
// An opaque string to this code: compare it over its whole length, since two ids may share a
// prefix.
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::BridgedDeviceBasicInformation::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UniqueID
} // namespace Attributes

} // namespace BridgedDeviceBasicInformation
} // namespace Clusters
} // namespace app
} // namespace chip
