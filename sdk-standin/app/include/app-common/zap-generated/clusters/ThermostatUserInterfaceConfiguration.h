// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace ThermostatUserInterfaceConfiguration {

// Gives generic attribute code compile-time descriptions of three one-byte settings, so that a
// TypeInfo passed as a template argument supplies the value type, the cluster id and the attribute
// id together. The constant below is shadowed by the Id in each attribute namespace, which is why
// GetClusterId() spells out the qualified name: for KeypadLockout it yields 0x0204, while
// GetAttributeId() yields 0x0001.
inline constexpr ClusterId Id = 0x0204;
inline constexpr uint16_t kClusterRevision = 2;

namespace Attributes {
namespace TemperatureDisplayMode {
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThermostatUserInterfaceConfiguration::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    // False means that a write needs no preceding timed request. The answer is fixed at compile
    // time and looks at no value.
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace TemperatureDisplayMode
namespace KeypadLockout {
inline constexpr AttributeId Id = 0x0001;
// Plain uint8_t admits 0 to 255, so this type does not restrict a value to the defined lockout
// levels.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThermostatUserInterfaceConfiguration::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace KeypadLockout
namespace ScheduleProgrammingVisibility {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThermostatUserInterfaceConfiguration::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ScheduleProgrammingVisibility
} // namespace Attributes

} // namespace ThermostatUserInterfaceConfiguration
} // namespace Clusters
} // namespace app
} // namespace chip
