// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace TemperatureMeasurement {

// Describes the temperature measurement cluster as four attribute traits, with no commands, events
// or feature bits. Generic read and report code takes the ids and value types from a TypeInfo and
// needs no object of it. The reading and its two limits may be null, while the tolerance always
// has a number.
inline constexpr ClusterId Id = 0x0402;
inline constexpr uint16_t kClusterRevision = 3;

namespace Attributes {
namespace MeasuredValue {
inline constexpr AttributeId Id = 0x0000;
// Null means that no reading is available and differs from 0, which is a real temperature, so test
// for null before using the value. Matter expresses it in hundredths of a degree Celsius: 2150 is
// 21.50 degrees.
struct TypeInfo
{
    using Type             = DataModel::Nullable<int16_t>;
    using DecodableType    = DataModel::Nullable<int16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TemperatureMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MeasuredValue
namespace MinMeasuredValue {
inline constexpr AttributeId Id = 0x0001;
// Nullable as well, because a limit may be unknown. A range check must first make sure that both
// the limit and the reading hold values.
struct TypeInfo
{
    using Type             = DataModel::Nullable<int16_t>;
    using DecodableType    = DataModel::Nullable<int16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TemperatureMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinMeasuredValue
namespace MaxMeasuredValue {
inline constexpr AttributeId Id = 0x0002;
struct TypeInfo
{
    using Type             = DataModel::Nullable<int16_t>;
    using DecodableType    = DataModel::Nullable<int16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TemperatureMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxMeasuredValue
namespace Tolerance {
inline constexpr AttributeId Id = 0x0003;
// Unsigned and not nullable, unlike the other three: a margin around the reading has no sign.
// Widen before adding it to an int16_t reading, since the sum can exceed 16 bits.
struct TypeInfo
{
    using Type             = uint16_t;
    using DecodableType    = uint16_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TemperatureMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Tolerance
} // namespace Attributes

} // namespace TemperatureMeasurement
} // namespace Clusters
} // namespace app
} // namespace chip
