// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace ThreadNetworkDiagnostics {

// Describes a cluster whose attributes are mostly nullable scalars, plus two tables whose rows are
// structs with their own TLV encoding. A row goes out through Type::Encode and comes back through
// DecodableType::Decode, and the two halves agree solely through the numeric field tags. The table
// attributes tie the halves together by naming the outgoing struct in Type and the incoming one in
// DecodableType. Inside an attribute namespace the short name Id means the attribute, so the
// cluster id below is reached there by its qualified name.
inline constexpr ClusterId Id = 0x0035;
inline constexpr uint16_t kClusterRevision = 2;

// The numbers are what travels, so renumbering an entry changes its meaning for peers. The fixed
// uint8_t base also lets a received byte above 6 be held without matching an enumerator, so a
// switch over this type needs a path for unlisted values.
enum class RoutingRoleEnum : uint8_t
{
    // Zero is also what value-initialization produces, so a RoutingRoleEnum{} reads as
    // kUnspecified. That is a real value and differs from a null RoutingRole attribute.
    kUnspecified = 0,
    kUnassigned = 1,
    kSleepyEndDevice = 2,
    kEndDevice = 3,
    kReed = 4,
    kRouter = 5,
    kLeader = 6,
};

namespace Structs {
namespace NeighborTableStruct {
// Outgoing form of one neighbor row. The empty braces on its members give a row defined contents
// before anything is assigned, so a partly filled row sends zeros, false or null instead of
// indeterminate memory.
struct Type
{
    // Rows carry no fabric index and are not tied to a particular fabric, so generic list code has
    // no reason to filter them by the accessing fabric.
    static constexpr bool kIsFabricScoped = false;
    uint64_t extAddress{};
    // Four bytes wide and sent under tag 1 here, whereas the route row has an age of one byte
    // under tag 7. Code that copies between the two rows must narrow the value and cannot reuse
    // the tag.
    uint32_t age{};
    uint16_t rloc16{};
    uint32_t linkFrameCounter{};
    uint32_t mleFrameCounter{};
    uint8_t lqi{};
    // Starts as null, which keeps "no reading" apart from a real reading of 0. The signed type
    // matters because received signal strengths are normally negative, for example -70.
    DataModel::Nullable<int8_t> averageRssi{};
    DataModel::Nullable<int8_t> lastRssi{};
    uint8_t frameErrorRate{};
    uint8_t messageErrorRate{};
    bool rxOnWhenIdle{};
    bool fullThreadDevice{};
    bool fullNetworkData{};
    bool isChild{};
    // aTag labels the struct as a whole, while the numbers given to Field label the members inside
    // it: averageRssi goes out under 6 and isChild under 13. A member added above but not listed
    // in this call would never be sent. The result of EncodeStruct is returned unchanged, so the
    // caller has to check it.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, extAddress), DataModel::Field(1, age), DataModel::Field(2, rloc16), DataModel::Field(3, linkFrameCounter), DataModel::Field(4, mleFrameCounter), DataModel::Field(5, lqi), DataModel::Field(6, averageRssi), DataModel::Field(7, lastRssi), DataModel::Field(8, frameErrorRate), DataModel::Field(9, messageErrorRate), DataModel::Field(10, rxOnWhenIdle), DataModel::Field(11, fullThreadDevice), DataModel::Field(12, fullNetworkData), DataModel::Field(13, isChild)); }
};
// Incoming form of the same row. Its members repeat those of Type in name and width, and a change
// to one struct has to be made in the other as well.
struct DecodableType
{
    static constexpr bool kIsFabricScoped = false;
    uint64_t extAddress{};
    uint32_t age{};
    uint16_t rloc16{};
    uint32_t linkFrameCounter{};
    uint32_t mleFrameCounter{};
    uint8_t lqi{};
    DataModel::Nullable<int8_t> averageRssi{};
    DataModel::Nullable<int8_t> lastRssi{};
    uint8_t frameErrorRate{};
    uint8_t messageErrorRate{};
    bool rxOnWhenIdle{};
    bool fullThreadDevice{};
    bool fullNetworkData{};
    bool isChild{};
    // FieldRef binds to the member itself, so decoding writes straight into this object. The tags
    // must match those in Encode: if 8 and 9 were swapped here, the two error rates would trade
    // places without a type error, because both are uint8_t. After a failed return the contents
    // should not be used, as some members may already have been written.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, extAddress), DataModel::FieldRef(1, age), DataModel::FieldRef(2, rloc16), DataModel::FieldRef(3, linkFrameCounter), DataModel::FieldRef(4, mleFrameCounter), DataModel::FieldRef(5, lqi), DataModel::FieldRef(6, averageRssi), DataModel::FieldRef(7, lastRssi), DataModel::FieldRef(8, frameErrorRate), DataModel::FieldRef(9, messageErrorRate), DataModel::FieldRef(10, rxOnWhenIdle), DataModel::FieldRef(11, fullThreadDevice), DataModel::FieldRef(12, fullNetworkData), DataModel::FieldRef(13, isChild)); }
};
} // namespace NeighborTableStruct
namespace RouteTableStruct {
// Outgoing form of one route row. Its tag numbering is independent of the neighbor row: rloc16 is
// tag 1 here and tag 2 there.
struct Type
{
    static constexpr bool kIsFabricScoped = false;
    uint64_t extAddress{};
    uint16_t rloc16{};
    uint8_t routerId{};
    uint8_t nextHop{};
    uint8_t pathCost{};
    // The spelling of a member has no effect on the wire, where just its tag number appears. LQIIn
    // and LQIOut are neighbors of the same type, so their order in the tag list is what keeps the
    // two directions apart.
    uint8_t LQIIn{};
    uint8_t LQIOut{};
    uint8_t age{};
    bool allocated{};
    bool linkEstablished{};
    // Writes ten members under tags 0 to 9. Since five consecutive uint8_t members follow rloc16
    // and age is a sixth, a mix-up among tags 2 to 7 would still compile and would show up as
    // wrong data at the receiver.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, extAddress), DataModel::Field(1, rloc16), DataModel::Field(2, routerId), DataModel::Field(3, nextHop), DataModel::Field(4, pathCost), DataModel::Field(5, LQIIn), DataModel::Field(6, LQIOut), DataModel::Field(7, age), DataModel::Field(8, allocated), DataModel::Field(9, linkEstablished)); }
};
// Kept separate from Type so that list decoding has a struct with a Decode method, while list
// encoding uses the one with Encode.
struct DecodableType
{
    static constexpr bool kIsFabricScoped = false;
    uint64_t extAddress{};
    uint16_t rloc16{};
    uint8_t routerId{};
    uint8_t nextHop{};
    uint8_t pathCost{};
    uint8_t LQIIn{};
    uint8_t LQIOut{};
    uint8_t age{};
    bool allocated{};
    bool linkEstablished{};
    // Mirrors the tag list of Encode one for one. A row with pathCost 3 leaves under tag 4 and has
    // to be read back through tag 4 to land in pathCost again.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, extAddress), DataModel::FieldRef(1, rloc16), DataModel::FieldRef(2, routerId), DataModel::FieldRef(3, nextHop), DataModel::FieldRef(4, pathCost), DataModel::FieldRef(5, LQIIn), DataModel::FieldRef(6, LQIOut), DataModel::FieldRef(7, age), DataModel::FieldRef(8, allocated), DataModel::FieldRef(9, linkEstablished)); }
};
} // namespace RouteTableStruct
} // namespace Structs

namespace Attributes {
namespace Channel {
inline constexpr AttributeId Id = 0x0000;
// Null is distinct from channel 0, so a reader must test for null before taking the value. Type
// and DecodableType are the same because a scalar needs no separate decoding form.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Channel
namespace RoutingRole {
inline constexpr AttributeId Id = 0x0001;
// Two layers of absence meet here: null says that there is no role to report, while kUnspecified
// is a role value. Code that prints or compares the role has to handle both.
struct TypeInfo
{
    using Type             = DataModel::Nullable<RoutingRoleEnum>;
    using DecodableType    = DataModel::Nullable<RoutingRoleEnum>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RoutingRole
namespace NetworkName {
inline constexpr AttributeId Id = 0x0002;
// CharSpan is a pointer with a length and owns nothing. The characters must outlive the use of the
// value, and they need not end in a NUL, so the length has to be used instead of C string
// functions. A null name also differs from a present name of length zero.
struct TypeInfo
{
    using Type             = DataModel::Nullable<chip::CharSpan>;
    using DecodableType    = DataModel::Nullable<chip::CharSpan>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NetworkName
namespace PanId {
inline constexpr AttributeId Id = 0x0003;
// Sixteen bits wide, unlike the 64-bit ExtendedPanId, so the two identifiers cannot stand in for
// each other.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PanId
namespace ExtendedPanId {
inline constexpr AttributeId Id = 0x0004;
// The full 64-bit range is representable beside null, so no number has to be set aside in this
// type to mean "unknown".
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint64_t>;
    using DecodableType    = DataModel::Nullable<uint64_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace ExtendedPanId
namespace MeshLocalPrefix {
inline constexpr AttributeId Id = 0x0005;
// Raw bytes with an explicit length, borrowed from a buffer that must stay valid while the span is
// used. Zero bytes inside the prefix are ordinary data and do not end it.
struct TypeInfo
{
    using Type             = DataModel::Nullable<chip::ByteSpan>;
    using DecodableType    = DataModel::Nullable<chip::ByteSpan>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace MeshLocalPrefix
namespace OverrunCount {
inline constexpr AttributeId Id = 0x0006;
// Not nullable, unlike the network parameters above, so a counter with nothing to report is
// expressed as 0.
struct TypeInfo
{
    using Type             = uint64_t;
    using DecodableType    = uint64_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace OverrunCount
namespace NeighborTable {
inline constexpr AttributeId Id = 0x0007;
// The two aliases differ because lists are handled differently in each direction. List is a
// non-owning view over an array of rows that must stay alive until encoding has finished.
// DecodableList walks the received TLV row by row, so the received buffer must stay valid during
// iteration, and a malformed row shows up while iterating; check the iterator's status after the
// loop.
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::NeighborTableStruct::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::NeighborTableStruct::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace NeighborTable
namespace RouteTable {
inline constexpr AttributeId Id = 0x0008;
// Follows the same borrowing and lazy decoding rules as NeighborTable, with route rows in place of
// neighbor rows.
struct TypeInfo
{
    using Type             = DataModel::List<const Structs::RouteTableStruct::Type>;
    using DecodableType    = DataModel::DecodableList<Structs::RouteTableStruct::DecodableType>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RouteTable
namespace PartitionId {
inline constexpr AttributeId Id = 0x0009;
// A 32-bit value, wider than the other nullable integers nearby, so holding it in a uint16_t would
// cut it: 0x00012345 would become 0x2345.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint32_t>;
    using DecodableType    = DataModel::Nullable<uint32_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace PartitionId
namespace Weighting {
inline constexpr AttributeId Id = 0x000A;
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Weighting
namespace DataVersion {
inline constexpr AttributeId Id = 0x000B;
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace DataVersion
namespace StableDataVersion {
inline constexpr AttributeId Id = 0x000C;
// Has the same type as DataVersion, so the compiler cannot catch one being used for the other. The
// attribute id, 0x000C against 0x000B, is what separates them.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint16_t>;
    using DecodableType    = DataModel::Nullable<uint16_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace StableDataVersion
namespace LeaderRouterId {
inline constexpr AttributeId Id = 0x000D;
// Router id 0 is a usable id, so testing the value for zero is no substitute for testing for null.
struct TypeInfo
{
    using Type             = DataModel::Nullable<uint8_t>;
    using DecodableType    = DataModel::Nullable<uint8_t>;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::ThreadNetworkDiagnostics::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LeaderRouterId
} // namespace Attributes

} // namespace ThreadNetworkDiagnostics
} // namespace Clusters
} // namespace app
} // namespace chip
