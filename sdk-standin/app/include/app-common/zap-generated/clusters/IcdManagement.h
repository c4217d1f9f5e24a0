// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace IcdManagement {

// Describes a cluster made of feature flags and nine attributes, with no commands or structs.
// Eight attributes are unsigned integers of 8, 16 or 32 bits and one is text. In all of them the
// encoding and decoding types are the same, so a single variable type serves both directions.
// Generic code gets the cluster id, attribute id and value type from a TypeInfo alone, which makes
// the pairing of id and type the thing to preserve.
inline constexpr ClusterId Id = 0x0046;
inline constexpr uint16_t kClusterRevision = 3;

// The values are single bits meant to be combined: check-in support with long idle time is 0x1 |
// 0x4 = 0x5. Being an enum class, it has no built-in | or &, so combining needs a flag wrapper or
// casts to uint32_t. Test a feature with a mask and not with ==, since 0x5 equals neither flag.
enum class Feature : uint32_t
{
    kCheckInProtocolSupport = 0x1,
    kUserActiveModeTrigger = 0x2,
    kLongIdleTimeSupport = 0x4,
    kDynamicSitLitSupport = 0x8,
};

namespace Attributes {
namespace IdleModeDuration {
inline constexpr AttributeId Id = 0x0000;
// DecodableArgType is a const reference even for a small integer like this one, so that callbacks
// can be declared the same way for scalars, spans and lists.
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace IdleModeDuration
namespace ActiveModeDuration {
inline constexpr AttributeId Id = 0x0001;
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ActiveModeDuration
namespace ActiveModeThreshold {
inline constexpr AttributeId Id = 0x0002;
// This is 16 bits wide while ActiveModeDuration is 32, so a duration above 65535 cannot be copied
// here unchanged: 70000 would become 4464.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ActiveModeThreshold
namespace ICDCounter {
// Ids are not consecutive (0x0002 is followed by 0x0004), so do not work them out from an
// attribute's position.
inline constexpr AttributeId Id = 0x0004;
// An unsigned 32-bit counter goes from 4294967295 back to 0, so a plain greater-than test gives
// the wrong order across that step.
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ICDCounter
namespace ClientsSupportedPerFabric {
inline constexpr AttributeId Id = 0x0005;
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ClientsSupportedPerFabric
namespace UserActiveModeTriggerHint {
inline constexpr AttributeId Id = 0x0006;
// The hint is a bare number with no names for its values or bits, and nothing in the type links it
// to the instruction text below.
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UserActiveModeTriggerHint
namespace UserActiveModeTriggerInstruction {
inline constexpr AttributeId Id = 0x0007;
// The one attribute here whose value does not hold its own data. A CharSpan refers to characters
// stored elsewhere and need not end in a zero byte, so use its size and copy the text to keep it.
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace UserActiveModeTriggerInstruction
namespace OperatingMode {
inline constexpr AttributeId Id = 0x0008;
// No enum backs this uint8_t, so numbers without a known meaning can arrive and need handling.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OperatingMode
namespace MaximumCheckInBackOff {
inline constexpr AttributeId Id = 0x0009;
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::IcdManagement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaximumCheckInBackOff
} // namespace Attributes

} // namespace IcdManagement
} // namespace Clusters
} // namespace app
} // namespace chip
