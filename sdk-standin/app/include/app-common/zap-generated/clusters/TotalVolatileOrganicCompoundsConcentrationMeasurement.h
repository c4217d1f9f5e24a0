// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace TotalVolatileOrganicCompoundsConcentrationMeasurement {

// Describes a concentration sensor to generic attribute code, with numeric readings as floats and
// a coarse level as a byte. The attributes depend on each other when read: a float needs
// MeasurementUnit and MeasurementMedium to be meaningful, and a peak or average needs its window
// attribute. The Feature bits tell which of these groups a device offers. There are no structs or
// commands here, so the content is types and constants without any runtime state.
inline constexpr ClusterId Id = 0x042E;
inline constexpr uint16_t kClusterRevision = 3;

// Each entry is a single bit, so a set of features is an OR of entries: numeric plus peak
// measurement is 0x1 | 0x10 = 0x11. Being an enum class, it does not convert to an integer by
// itself, so combining entries takes a cast or a flag wrapper.
enum class Feature : uint32_t
{
    kNumericMeasurement = 0x1,
    kLevelIndication = 0x2,
    // A separate bit that does not contain kLevelIndication. A device with level indication and
    // both extra levels has 0x2 | 0x4 | 0x8 = 0xE, and a test for 0x2 alone says nothing about the
    // medium or critical level.
    kMediumLevel = 0x4,
    kCriticalLevel = 0x8,
    kPeakMeasurement = 0x10,
    kAverageMeasurement = 0x20,
};

namespace Attributes {
namespace MeasuredValue {
inline constexpr AttributeId Id = 0x0000;
// Null means that no reading is available, which 0.0 could not express because it is a valid
// concentration. Test for null before doing arithmetic.
struct TypeInfo
{
    using Type             = DataModel::Nullable<float>;
    using DecodableType    = DataModel::Nullable<float>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MeasuredValue
namespace MinMeasuredValue {
inline constexpr AttributeId Id = 0x0001;
// A null bound gives no limit to compare with. Code that checks a reading against the range has to
// skip this side of the test when it is null.
struct TypeInfo
{
    using Type             = DataModel::Nullable<float>;
    using DecodableType    = DataModel::Nullable<float>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MinMeasuredValue
namespace MaxMeasuredValue {
inline constexpr AttributeId Id = 0x0002;
// Nullable independently of the minimum, so the type allows one bound to be present without the
// other.
struct TypeInfo
{
    using Type             = DataModel::Nullable<float>;
    using DecodableType    = DataModel::Nullable<float>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MaxMeasuredValue
namespace PeakMeasuredValue {
inline constexpr AttributeId Id = 0x0003;
// The peak applies to the period in PeakMeasuredValueWindow and not to all time, so the two are
// best read together.
struct TypeInfo
{
    using Type             = DataModel::Nullable<float>;
    using DecodableType    = DataModel::Nullable<float>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PeakMeasuredValue
namespace PeakMeasuredValueWindow {
inline constexpr AttributeId Id = 0x0004;
// Never null, even while the peak it belongs to is null. The window being present is therefore no
// sign that there is a peak value.
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PeakMeasuredValueWindow
namespace AverageMeasuredValue {
inline constexpr AttributeId Id = 0x0005;
// Same type as the peak and the current reading; just the attribute id tells the three apart once
// a value has been extracted.
struct TypeInfo
{
    using Type             = DataModel::Nullable<float>;
    using DecodableType    = DataModel::Nullable<float>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AverageMeasuredValue
namespace AverageMeasuredValueWindow {
inline constexpr AttributeId Id = 0x0006;
// Held separately from the peak window, so the two periods may differ and one must not be used to
// interpret the other.
struct TypeInfo
{
    using Type             = uint32_t;
    using DecodableType    = uint32_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace AverageMeasuredValueWindow
namespace Uncertainty {
inline constexpr AttributeId Id = 0x0007;
// A plain float in contrast to the readings around it: there is no null state, and generic code
// must not call nullable helpers on it.
struct TypeInfo
{
    using Type             = float;
    using DecodableType    = float;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Uncertainty
namespace MeasurementUnit {
inline constexpr AttributeId Id = 0x0008;
// Carries the unit as a raw number and applies to the float readings. Comparing concentrations
// from two devices without comparing this byte first can mix scales.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MeasurementUnit
namespace MeasurementMedium {
inline constexpr AttributeId Id = 0x0009;
// Also a raw byte, with the same type as MeasurementUnit, so swapping the two compiles without
// complaint.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MeasurementMedium
namespace LevelValue {
inline constexpr AttributeId Id = 0x000A;
// A coarse level that stands apart from MeasuredValue: it is not nullable, and it belongs to the
// kLevelIndication feature and not to kNumericMeasurement.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::TotalVolatileOrganicCompoundsConcentrationMeasurement::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LevelValue
} // namespace Attributes

} // namespace TotalVolatileOrganicCompoundsConcentrationMeasurement
} // namespace Clusters
} // namespace app
} // namespace chip
