// Matter TLV element types: the public TLVType of a value and the 5-bit
// element types of the control octet they are encoded with.
#pragma once

#include <cstdint>

namespace chip {
namespace TLV {

// Splits a TLV control octet into an element type and a tag form, and groups the element types
// into the value types callers work with. A TLVType of 0 or more equals the lowest element type of
// its family, so the widths of one kind share one TLVType. The predicates at the end sort those
// types into containers and strings.
enum TLVType : int8_t
{
    // Negative, so it cannot equal an encoded element type, which runs from 0x00 to 0x18.
    kTLVType_NotSpecified       = -1,
    kTLVType_UnknownContainer   = -2,
    kTLVType_SignedInteger      = 0x00,
    kTLVType_UnsignedInteger    = 0x04,
    kTLVType_Boolean            = 0x08,
    kTLVType_FloatingPointNumber = 0x0A,
    kTLVType_UTF8String         = 0x0C,
    kTLVType_ByteString         = 0x10,
    kTLVType_Null               = 0x14,
    kTLVType_Structure          = 0x15,
    kTLVType_Array              = 0x16,
    kTLVType_List               = 0x17,
};

// Low five bits of the control octet.
enum class TLVElementType : int8_t
{
    NotSpecified         = -1,
    Int8                 = 0x00,
    Int16                = 0x01,
    Int32                = 0x02,
    Int64                = 0x03,
    // For integers and strings the low two bits give the width of the value or length field as a
    // power of two: UInt32 is 0x06, low bits 2, so 4 bytes.
    UInt8                = 0x04,
    UInt16               = 0x05,
    UInt32               = 0x06,
    UInt64               = 0x07,
    BooleanFalse         = 0x08,
    BooleanTrue          = 0x09,
    FloatingPointNumber32 = 0x0A,
    FloatingPointNumber64 = 0x0B,
    UTF8String_1ByteLength = 0x0C,
    UTF8String_2ByteLength = 0x0D,
    UTF8String_4ByteLength = 0x0E,
    UTF8String_8ByteLength = 0x0F,
    ByteString_1ByteLength = 0x10,
    ByteString_2ByteLength = 0x11,
    ByteString_4ByteLength = 0x12,
    ByteString_8ByteLength = 0x13,
    Null                 = 0x14,
    Structure            = 0x15,
    Array                = 0x16,
    List                 = 0x17,
    EndOfContainer       = 0x18,
};

// The two masks cover the octet without overlap: 0x24 splits into UInt8 (0x04) and ContextSpecific
// (0x20).
inline constexpr uint8_t kTLVTypeMask    = 0x1F;
inline constexpr uint8_t kTLVTagControlMask = 0xE0;

// Upper three bits of the control octet.
enum class TLVTagControl : uint8_t
{
    Anonymous              = 0x00,
    ContextSpecific        = 0x20,
    CommonProfile_2Bytes   = 0x40,
    CommonProfile_4Bytes   = 0x60,
    ImplicitProfile_2Bytes = 0x80,
    ImplicitProfile_4Bytes = 0xA0,
    FullyQualified_6Bytes  = 0xC0,
    FullyQualified_8Bytes  = 0xE0,
};

// kTLVType_UnknownContainer gives false here.
constexpr bool TLVTypeIsContainer(TLVType type)
{
    return type == kTLVType_Structure || type == kTLVType_Array || type == kTLVType_List;
}

constexpr bool TLVTypeIsString(TLVType type)
{
    return type == kTLVType_UTF8String || type == kTLVType_ByteString;
}

} // namespace TLV
} // namespace chip
