// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#pragma once

#include <app-common/zap-generated/ClusterObjectsSupport.h>

namespace chip {
namespace app {
namespace Clusters {
namespace GeneralCommissioning {

// Describes one cluster at compile time: its id, its error codes, four attributes and two requests
// with their responses. A TypeInfo holds just type aliases and static constexpr functions, so
// templates can read an attribute's ids and value types without an object. For commands, the
// sender fills a Type and calls Encode, while the receiver calls Decode on the DecodableType of
// the same namespace; the two agree through field numbers. A request's ResponseType names the
// struct that decodes the answer, which is why the response namespaces have to stand before the
// request namespaces. The types share no mutable state.
inline constexpr ClusterId Id = 0x0030;
inline constexpr uint16_t kClusterRevision = 1;

// The fixed uint8_t base lets a variable of this type hold 0 to 255, not just the named 0 to 4, so
// a switch over a decoded errorCode needs a branch for other numbers. Because kOk is 0, a
// value-initialized errorCode reads as success.
enum class CommissioningErrorEnum : uint8_t
{
    kOk = 0,
    kValueOutsideRange = 1,
    kInvalidAuthentication = 2,
    kNoFailSafe = 3,
    kBusyWithOtherAdmin = 4,
};

namespace Attributes {
namespace Breadcrumb {
inline constexpr AttributeId Id = 0x0000;
struct TypeInfo
{
    using Type             = uint64_t;
    using DecodableType    = uint64_t;
    using DecodableArgType = const DecodableType &;
    // The cluster id has to be qualified, since plain Id finds the nearest constant, the
    // attribute's own. Both forms compile, but here one gives 0x0030 and the other 0x0000.
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    // False means that a write need not be preceded by a timed request; it does not tell whether
    // the attribute can be written at all.
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace Breadcrumb
namespace RegulatoryConfig {
inline constexpr AttributeId Id = 0x0002;
// The value is a bare uint8_t with no enum naming its settings, so this type does not narrow the
// range 0 to 255.
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace RegulatoryConfig
namespace LocationCapability {
inline constexpr AttributeId Id = 0x0003;
struct TypeInfo
{
    using Type             = uint8_t;
    using DecodableType    = uint8_t;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace LocationCapability
namespace SupportsConcurrentConnection {
inline constexpr AttributeId Id = 0x0004;
struct TypeInfo
{
    using Type             = bool;
    using DecodableType    = bool;
    using DecodableArgType = const DecodableType &;
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr AttributeId GetAttributeId() { return Id; }
    static constexpr bool MustUseTimedWrite() { return false; }
};
} // namespace SupportsConcurrentConnection
} // namespace Attributes

namespace Commands {
namespace ArmFailSafeResponse {
inline constexpr CommandId Id = 0x01;
// Response structs lack MustUseTimedInvoke and ResponseType, so a template that uses those names
// accepts the request structs and fails to compile with this one.
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    CommissioningErrorEnum errorCode{};
    // A CharSpan is a pointer and a length without ownership, so the text must stay alive until
    // Encode has returned.
    chip::CharSpan debugText{};
    // The number in each Field identifies the value in the TLV structure. Keep 0 and 1 paired with
    // the same members as in Decode, or the receiver looks for the code where the text is.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, errorCode), DataModel::Field(1, debugText)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    CommissioningErrorEnum errorCode{};
    // Refers to characters stored elsewhere; copy them if they are needed after that storage is
    // released.
    chip::CharSpan debugText{};
    // The helper's error goes straight back to the caller. Check it before using the members,
    // because errorCode starts as kOk and would look like success after a failed decode.
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, errorCode), DataModel::FieldRef(1, debugText)); }
};
} // namespace ArmFailSafeResponse
namespace CommissioningCompleteResponse {
inline constexpr CommandId Id = 0x05;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    CommissioningErrorEnum errorCode{};
    chip::CharSpan debugText{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, errorCode), DataModel::Field(1, debugText)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    CommissioningErrorEnum errorCode{};
    chip::CharSpan debugText{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, errorCode), DataModel::FieldRef(1, debugText)); }
};
} // namespace CommissioningCompleteResponse
namespace ArmFailSafe {
inline constexpr CommandId Id = 0x00;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = Commands::ArmFailSafeResponse::DecodableType;
    // Sixteen bits allow at most 65535 seconds, which is 18 h 12 min 15 s. A larger unsigned count
    // wraps on assignment, so 65536 becomes 0.
    uint16_t expiryLengthSeconds{};
    // Has the same width as the Breadcrumb attribute, so a value passes between the two without
    // narrowing.
    uint64_t breadcrumb{};
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag, DataModel::Field(0, expiryLengthSeconds), DataModel::Field(1, breadcrumb)); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    uint16_t expiryLengthSeconds{};
    uint64_t breadcrumb{};
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader, DataModel::FieldRef(0, expiryLengthSeconds), DataModel::FieldRef(1, breadcrumb)); }
};
} // namespace ArmFailSafe
namespace CommissioningComplete {
inline constexpr CommandId Id = 0x04;
struct Type
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    using ResponseType = Commands::CommissioningCompleteResponse::DecodableType;
    // The command has no arguments, so no Field is passed; the method still exists so that generic
    // senders can treat it like other commands.
    CHIP_ERROR Encode(TLV::TLVWriter & aWriter, TLV::Tag aTag) const { return DataModel::EncodeStruct(aWriter, aTag); }
};
struct DecodableType
{
    static constexpr CommandId GetCommandId() { return Id; }
    static constexpr ClusterId GetClusterId() { return Clusters::GeneralCommissioning::Id; }
    static constexpr bool MustUseTimedInvoke() { return false; }
    CHIP_ERROR Decode(TLV::TLVReader & aReader) { return DataModel::DecodeStruct(aReader); }
};
} // namespace CommissioningComplete
} // namespace Commands

} // namespace GeneralCommissioning
} // namespace Clusters
} // namespace app
} // namespace chip
