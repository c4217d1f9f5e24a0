// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace AirQuality {

inline constexpr ClusterId Id = 0x005B;
inline constexpr uint16_t kClusterRevision = 1;

enum class Feature : uint32_t
{
    kFair = 0x1,
    kModerate = 0x2,
    kVeryPoor = 0x4,
    kExtremelyPoor = 0x8,
};

namespace Attributes {
namespace AirQuality {
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::AirQuality::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AirQuality
} // namespace Attributes

} // namespace AirQuality
} // namespace Clusters
} // namespace app
} // namespace chip
