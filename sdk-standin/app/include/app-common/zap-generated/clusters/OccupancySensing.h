// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace OccupancySensing {

// Compile-time description of the Occupancy Sensing cluster, made of ids and the value types that
// belong to them. Generic read or report code takes a TypeInfo as a template argument and gets the
// addressing ids and the C++ type from it together. The attributes are plain bytes, so the encode
// and decode types are the same and no struct helpers are needed.
inline constexpr ClusterId Id = 0x0406;
inline constexpr uint16_t kClusterRevision = 4;

namespace Attributes {
namespace Occupancy {
inline constexpr AttributeId Id = 0x0000;
// The value is a uint8_t, not a bool, so code that wants a yes or no must test the bits it needs.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OccupancySensing::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Occupancy
namespace OccupancySensorType {
inline constexpr AttributeId Id = 0x0001;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OccupancySensing::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OccupancySensorType
namespace OccupancySensorTypeBitmap {
inline constexpr AttributeId Id = 0x0002;
// Shares its uint8_t type with the other two attributes, so the compiler cannot catch a mix-up of
// their values; only the TypeInfo chosen tells them apart.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::OccupancySensing::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OccupancySensorTypeBitmap
} // namespace Attributes

} // namespace OccupancySensing
} // namespace Clusters
} // namespace app
} // namespace chip
