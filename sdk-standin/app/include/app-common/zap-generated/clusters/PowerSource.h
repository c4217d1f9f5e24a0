// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace PowerSource {

// Compile-time description of the Power Source cluster, which consists of readable state with no
// commands or structs. Generic attribute code takes a TypeInfo and learns from it which ids to ask
// for and which C++ type the answer has. In this cluster the encode and decode types are identical
// throughout, so a value can be handled the same way in both directions. The main difference
// between attributes is whether they can be null, which decides if a caller must test the value
// before use.
inline constexpr ClusterId Id = 0x002F;
// A plain constant that the TypeInfo traits do not expose, so generic code that needs it must name
// it directly.
inline constexpr uint16_t kClusterRevision = 3;

// Each source property has its own bit, so a replaceable battery is 0x2 | 0x8 = 0xA. Test a single
// bit with a mask rather than comparing the whole value, since several may be set at once.
enum class Feature : uint32_t
{
    kWired = 0x1,
    kBattery = 0x2,
    kRechargeable = 0x4,
    kReplaceable = 0x8,
};

namespace Attributes {
namespace Status {
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Status
namespace Order {
inline constexpr AttributeId Id = 0x0001;
// A bare uint8_t that cannot express "unknown", so 0 is an ordinary value here.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Order
namespace Description {
inline constexpr AttributeId Id = 0x0002;
// The span does not own its text and gives the length separately, so keep the source buffer alive
// and do not count on a closing zero byte.
struct TypeInfo
{
    using Type             = chip::CharSpan;
    using DecodableType    = chip::CharSpan;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Description
namespace BatVoltage {
// Ids jump from 0x0002 to 0x000B here, so the numbering has gaps and looping from the first id to
// the last would hit ids that have no TypeInfo.
inline constexpr AttributeId Id = 0x000B;
// Null stands for no reading, which must not be shown as 0. The inner type is 32 bits wide, so
// copying it into a 16-bit variable could cut off high bits.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint32_t>;
    using DecodableType    = DataModel::Nullable<uint32_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatVoltage
namespace BatPercentRemaining {
inline constexpr AttributeId Id = 0x000C;
// Null and 0 need different handling: 0 is a reading of nothing left, while null gives no reading
// at all. Treating null as 0 would raise a false low battery alarm.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatPercentRemaining
namespace BatTimeRemaining {
inline constexpr AttributeId Id = 0x000D;
// Has the same type as BatVoltage, so the compiler would accept one in place of the other; the
// attribute id is what separates them.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint32_t>;
    using DecodableType    = DataModel::Nullable<uint32_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatTimeRemaining
namespace BatChargeLevel {
inline constexpr AttributeId Id = 0x000E;
// Not nullable, unlike the three battery readings before it, so there is no null check to make and
// no way to signal a missing level through this type.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatChargeLevel
namespace BatReplacementNeeded {
inline constexpr AttributeId Id = 0x000F;
// A ready-made yes or no, so callers need not derive it from the level or percentage.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatReplacementNeeded
namespace BatReplaceability {
inline constexpr AttributeId Id = 0x0010;
// A uint8_t rather than a bool, so it can hold more than two states and should be compared with
// specific values instead of being tested as true or false.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatReplaceability
namespace BatPresent {
inline constexpr AttributeId Id = 0x0011;
// A separate flag from the nullable readings: a null BatVoltage says only that no voltage is
// given, not that the battery is absent.
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::PowerSource::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace BatPresent
} // namespace Attributes

} // namespace PowerSource
} // namespace Clusters
} // namespace app
} // namespace chip
