/*
 * Decodes the head of one TLV element: the control byte, the tag and the value or length field
 * that follow it. DecodeElementHead derives the size of each part from the control byte, checks
 * that they all fit in the input, and only then reads them. ValueFieldSize and TypeOfElement sort
 * the encoded element types by field width and by general type. The contents of strings and
 * containers are not read here.
 */
#include "TLVElementHead.h"

namespace chip {
namespace TLV {
namespace internal {

// For strings this is the width of the length field, not the length of the string. Booleans, null,
// containers and the end marker have no such field and give 0.
size_t ValueFieldSize(TLVElementType type)
{
    switch (type)
    {
    case TLVElementType::Int8:
    case TLVElementType::UInt8:
    case TLVElementType::UTF8String_1ByteLength:
    case TLVElementType::ByteString_1ByteLength:
        return 1;
    case TLVElementType::Int16:
    case TLVElementType::UInt16:
    case TLVElementType::UTF8String_2ByteLength:
    case TLVElementType::ByteString_2ByteLength:
        return 2;
    case TLVElementType::Int32:
    case TLVElementType::UInt32:
    case TLVElementType::FloatingPointNumber32:
    case TLVElementType::UTF8String_4ByteLength:
    case TLVElementType::ByteString_4ByteLength:
        return 4;
    case TLVElementType::Int64:
    case TLVElementType::UInt64:
    case TLVElementType::FloatingPointNumber64:
    case TLVElementType::UTF8String_8ByteLength:
    case TLVElementType::ByteString_8ByteLength:
        return 8;
    default:
        return 0;
    }
}

// Drops the encoded width, so an Int8 and an Int64 are both signed integers. The end-of-container
// marker has no type of its own and falls to the default.
TLVType TypeOfElement(TLVElementType type)
{
    switch (type)
    {
    case TLVElementType::Int8:
    case TLVElementType::Int16:
    case TLVElementType::Int32:
    case TLVElementType::Int64:
        return kTLVType_SignedInteger;
    case TLVElementType::UInt8:
    case TLVElementType::UInt16:
    case TLVElementType::UInt32:
    case TLVElementType::UInt64:
        return kTLVType_UnsignedInteger;
    case TLVElementType::BooleanFalse:
    case TLVElementType::BooleanTrue:
        return kTLVType_Boolean;
    case TLVElementType::FloatingPointNumber32:
    case TLVElementType::FloatingPointNumber64:
        return kTLVType_FloatingPointNumber;
    case TLVElementType::UTF8String_1ByteLength:
    case TLVElementType::UTF8String_2ByteLength:
    case TLVElementType::UTF8String_4ByteLength:
    case TLVElementType::UTF8String_8ByteLength:
        return kTLVType_UTF8String;
    case TLVElementType::ByteString_1ByteLength:
    case TLVElementType::ByteString_2ByteLength:
    case TLVElementType::ByteString_4ByteLength:
    case TLVElementType::ByteString_8ByteLength:
        return kTLVType_ByteString;
    case TLVElementType::Null:
        return kTLVType_Null;
    case TLVElementType::Structure:
        return kTLVType_Structure;
    case TLVElementType::Array:
        return kTLVType_Array;
    case TLVElementType::List:
        return kTLVType_List;
    default:
        return kTLVType_NotSpecified;
    }
}

CHIP_ERROR DecodeElementHead(const uint8_t * p, const uint8_t * end, uint32_t implicitProfileId, ElementHead & head)
{
    VerifyOrReturnError(p != nullptr && p < end, CHIP_ERROR_TLV_UNDERRUN);
    const size_t available = static_cast<size_t>(end - p);
    const uint8_t control  = p[0];
    const uint8_t elemBits = control & kTLVTypeMask;
    // The types are numbered without gaps up to EndOfContainer, so this one comparison rejects the
    // undefined values before the cast.
    VerifyOrReturnError(elemBits <= static_cast<uint8_t>(TLVElementType::EndOfContainer), CHIP_ERROR_INVALID_TLV_ELEMENT);
    const auto type = static_cast<TLVElementType>(elemBits);

    // Indexed by the top three bits of the control byte, so the eight entries cover every case.
    // For the bytes 24 01 05, 0x24 >> 5 is 1, a one-byte tag; the low bits, 4, mean UInt8, a
    // one-byte value; the head is 1 + 1 + 1 = 3 bytes, with context tag 1 and value 5.
    static constexpr size_t kTagSizes[] = { 0, 1, 2, 4, 2, 4, 6, 8 };
    const size_t tagSize   = kTagSizes[control >> 5];
    const size_t valueSize = ValueFieldSize(type);
    const size_t headLen   = 1 + tagSize + valueSize;
    // Must stay ahead of the reads below, which do no bounds checks of their own.
    VerifyOrReturnError(headLen <= available, CHIP_ERROR_TLV_UNDERRUN);

    const uint8_t * t = p + 1;
    Tag tag           = AnonymousTag();
    switch (static_cast<TLVTagControl>(control & kTLVTagControlMask))
    {
    case TLVTagControl::Anonymous:
        break;
    case TLVTagControl::ContextSpecific:
        tag = ContextTag(t[0]);
        break;
    case TLVTagControl::CommonProfile_2Bytes:
    case TLVTagControl::CommonProfile_4Bytes:
        tag = CommonTag(static_cast<uint32_t>(ReadLittleEndian(t, tagSize)));
        break;
    case TLVTagControl::ImplicitProfile_2Bytes:
    case TLVTagControl::ImplicitProfile_4Bytes:
        // An implicit tag leaves out its profile, so it cannot be resolved unless the caller
        // supplied one.
        VerifyOrReturnError(implicitProfileId != kProfileIdNotSpecified, CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG);
        tag = ProfileTag(implicitProfileId, static_cast<uint32_t>(ReadLittleEndian(t, tagSize)));
        break;
    case TLVTagControl::FullyQualified_6Bytes:
    case TLVTagControl::FullyQualified_8Bytes:
        // Vendor and profile take two bytes each, and the tag number takes the rest: two bytes of
        // the 6-byte form, four of the 8-byte form.
        tag = ProfileTag(static_cast<uint16_t>(ReadLittleEndian(t, 2)), static_cast<uint16_t>(ReadLittleEndian(t + 2, 2)),
                         static_cast<uint32_t>(ReadLittleEndian(t + 4, tagSize - 4)));
        break;
    }

    // Holds the value, or the length for a string. Signed and floating-point values stay as raw
    // bits: an Int8 of -1 is stored as 0xFF, so whoever uses it must convert by type.
    uint64_t lenOrVal = 0;
    if (type == TLVElementType::BooleanTrue)
        lenOrVal = 1;
    else if (valueSize > 0)
        lenOrVal = ReadLittleEndian(p + 1 + tagSize, valueSize);
    if (HasLengthField(type))
        VerifyOrReturnError(lenOrVal <= available - headLen, CHIP_ERROR_TLV_UNDERRUN);

    // The output is written only once everything has passed, so a failed call leaves the caller's
    // head unchanged.
    head.controlByte = control;
    head.type        = type;
    head.tag         = tag;
    head.lenOrVal    = lenOrVal;
    head.headLen     = headLen;
    return CHIP_NO_ERROR;
}

} // namespace internal
} // namespace TLV
} // namespace chip
