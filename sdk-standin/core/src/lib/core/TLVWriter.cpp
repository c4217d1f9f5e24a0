/*
 * Encodes TLV elements into a buffer supplied by the caller. The Put methods choose an element
 * type and pass it to WriteElementHead(), which checks the tag against the open container and the
 * space needed before it writes; string data and copied container bodies are then appended behind
 * the head. mWritePoint, mRemainingLen and mLenWritten have to advance together, except that the
 * end marker of an open container is taken from mRemainingLen in advance. Init() must come first,
 * and each StartContainer() needs an EndContainer() that is given back the saved outer type.
 */
#include <lib/core/TLVWriter.h>

#include <lib/core/TLVReader.h>

#include "TLVElementHead.h"

#include <cstring>

namespace chip {
namespace TLV {

using internal::ValueFieldSize;
using internal::WriteLittleEndian;

// A null buffer counts as having no room, so the first write fails with
// CHIP_ERROR_BUFFER_TOO_SMALL instead of touching memory.
void TLVWriter::Init(uint8_t * buf, size_t maxLen)
{
    mWritePoint       = buf;
    mRemainingLen     = buf == nullptr ? 0 : maxLen;
    mLenWritten       = 0;
    mContainerType    = kTLVType_NotSpecified;
    mInitialized      = true;
    ImplicitProfileId = kProfileIdNotSpecified;
}

// Writes one element: control octet, tag, value or length field, then `data`.
// `lenOrVal` is the value (integers, floats) or the data length (strings).
// Nothing is written unless everything fits.
CHIP_ERROR TLVWriter::WriteElementHead(TLVElementType elemType, Tag tag, uint64_t lenOrVal, size_t dataLen)
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);

    // Where a tag may stand: structures need tags, arrays forbid them, and
    // context tags need a structure or list to give them a meaning.
    if (tag == AnonymousTag())
    {
        VerifyOrReturnError(mContainerType != kTLVType_Structure, CHIP_ERROR_INVALID_TLV_TAG);
    }
    else
    {
        VerifyOrReturnError(mContainerType != kTLVType_Array, CHIP_ERROR_INVALID_TLV_TAG);
        if (IsContextTag(tag))
            VerifyOrReturnError(mContainerType == kTLVType_Structure || mContainerType == kTLVType_List,
                                CHIP_ERROR_INVALID_TLV_TAG);
    }

    // Eight bytes hold the longest form: vendor, profile number and a four-byte tag number.
    uint8_t tagBytes[8];
    size_t tagSize = 0;
    TLVTagControl tagControl;
    if (tag == AnonymousTag())
    {
        tagControl = TLVTagControl::Anonymous;
    }
    else if (IsContextTag(tag))
    {
        tagControl  = TLVTagControl::ContextSpecific;
        tagBytes[0] = static_cast<uint8_t>(TagNumFromTag(tag));
        tagSize     = 1;
    }
    else
    {
        const uint32_t profileId = ProfileIdFromTag(tag);
        const uint32_t tagNum    = TagNumFromTag(tag);
        const bool shortNum      = tagNum <= 0xFFFF;
        // Common and implicit profiles leave the profile out of the encoding. The common form wins
        // if both match, so such a tag can be read without knowing the implicit profile.
        if (profileId == kCommonProfileId || profileId == ImplicitProfileId)
        {
            const bool common = profileId == kCommonProfileId;
            tagControl        = shortNum ? (common ? TLVTagControl::CommonProfile_2Bytes : TLVTagControl::ImplicitProfile_2Bytes)
                                         : (common ? TLVTagControl::CommonProfile_4Bytes : TLVTagControl::ImplicitProfile_4Bytes);
            tagSize           = shortNum ? 2 : 4;
            WriteLittleEndian(tagBytes, tagNum, tagSize);
        }
        else
        {
            // The tag number alone sets the size: 0xFFFF still fits the six-byte form, 0x10000
            // needs eight.
            tagControl = shortNum ? TLVTagControl::FullyQualified_6Bytes : TLVTagControl::FullyQualified_8Bytes;
            WriteLittleEndian(tagBytes, VendorIdFromTag(tag), 2);
            WriteLittleEndian(tagBytes + 2, ProfileNumFromTag(tag), 2);
            WriteLittleEndian(tagBytes + 4, tagNum, shortNum ? 2 : 4);
            tagSize = shortNum ? 6 : 8;
        }
    }

    const size_t valueSize = ValueFieldSize(elemType);
    const size_t reserve   = internal::IsContainerElement(elemType) ? 1 : 0; // for the end-of-container byte
    const size_t total     = 1 + tagSize + valueSize;
    // Testing dataLen first keeps the subtraction from wrapping. With 10 bytes left, a
    // context-tagged string of 5 bytes has a head of 3, and 3 <= 5 passes.
    VerifyOrReturnError(dataLen <= mRemainingLen && total + reserve <= mRemainingLen - dataLen, CHIP_ERROR_BUFFER_TOO_SMALL);

    mWritePoint[0] = static_cast<uint8_t>(static_cast<uint8_t>(tagControl) | static_cast<uint8_t>(elemType));
    std::memcpy(mWritePoint + 1, tagBytes, tagSize);
    WriteLittleEndian(mWritePoint + 1 + tagSize, lenOrVal, valueSize);
    mWritePoint += total;
    // The reserved byte leaves the free space now but is not yet counted as written;
    // EndContainer() does that. The dataLen bytes were only checked, so the caller must copy them
    // and update the three fields.
    mRemainingLen -= total + reserve;
    mLenWritten += total;
    return CHIP_NO_ERROR;
}

// Picks the narrowest type that holds v and has at least minBytes bytes: 300 with a minimum of 1
// becomes UInt16, and 5 with a minimum of 4 becomes UInt32.
CHIP_ERROR TLVWriter::PutUnsigned(Tag tag, uint64_t v, int minBytes)
{
    TLVElementType type;
    if (v <= UINT8_MAX && minBytes <= 1)
        type = TLVElementType::UInt8;
    else if (v <= UINT16_MAX && minBytes <= 2)
        type = TLVElementType::UInt16;
    else if (v <= UINT32_MAX && minBytes <= 4)
        type = TLVElementType::UInt32;
    else
        type = TLVElementType::UInt64;
    return WriteElementHead(type, tag, v, 0);
}

// The lower bounds matter as much as the upper ones: -128 still fits Int8, but -129 takes Int16.
CHIP_ERROR TLVWriter::PutSigned(Tag tag, int64_t v, int minBytes)
{
    TLVElementType type;
    if (v >= INT8_MIN && v <= INT8_MAX && minBytes <= 1)
        type = TLVElementType::Int8;
    else if (v >= INT16_MIN && v <= INT16_MAX && minBytes <= 2)
        type = TLVElementType::Int16;
    else if (v >= INT32_MIN && v <= INT32_MAX && minBytes <= 4)
        type = TLVElementType::Int32;
    else
        type = TLVElementType::Int64;
    // Two's complement, cut to the field width by WriteLittleEndian.
    return WriteElementHead(type, tag, static_cast<uint64_t>(v), 0);
}

// Without preserveSize the width follows the value and not the C++ type, so an int64_t of 7 takes
// one value byte.
CHIP_ERROR TLVWriter::Put(Tag tag, int8_t v) { return PutSigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, int16_t v) { return PutSigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, int32_t v) { return PutSigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, int64_t v) { return PutSigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint8_t v) { return PutUnsigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint16_t v) { return PutUnsigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint32_t v) { return PutUnsigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint64_t v) { return PutUnsigned(tag, v, 1); }
// The flag has no effect for 8-bit values, as one byte is already the narrowest field.
CHIP_ERROR TLVWriter::Put(Tag tag, int8_t v, bool) { return PutSigned(tag, v, 1); }
// preserveSize makes the width of the argument's type the minimum, so the element's size does not
// depend on the value.
CHIP_ERROR TLVWriter::Put(Tag tag, int16_t v, bool preserveSize) { return PutSigned(tag, v, preserveSize ? 2 : 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, int32_t v, bool preserveSize) { return PutSigned(tag, v, preserveSize ? 4 : 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, int64_t v, bool preserveSize) { return PutSigned(tag, v, preserveSize ? 8 : 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint8_t v, bool) { return PutUnsigned(tag, v, 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint16_t v, bool preserveSize) { return PutUnsigned(tag, v, preserveSize ? 2 : 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint32_t v, bool preserveSize) { return PutUnsigned(tag, v, preserveSize ? 4 : 1); }
CHIP_ERROR TLVWriter::Put(Tag tag, uint64_t v, bool preserveSize) { return PutUnsigned(tag, v, preserveSize ? 8 : 1); }

// The bit pattern travels as an integer, so WriteLittleEndian() gives the same byte order on every
// host. memcpy avoids a pointer cast that would break the aliasing rules.
CHIP_ERROR TLVWriter::Put(Tag tag, float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return WriteElementHead(TLVElementType::FloatingPointNumber32, tag, bits, 0);
}

CHIP_ERROR TLVWriter::Put(Tag tag, double v)
{
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return WriteElementHead(TLVElementType::FloatingPointNumber64, tag, bits, 0);
}

// The element type itself carries the value, so no value bytes follow the tag.
CHIP_ERROR TLVWriter::PutBoolean(Tag tag, bool v)
{
    return WriteElementHead(v ? TLVElementType::BooleanTrue : TLVElementType::BooleanFalse, tag, 0, 0);
}

CHIP_ERROR TLVWriter::PutNull(Tag tag)
{
    return WriteElementHead(TLVElementType::Null, tag, 0, 0);
}

CHIP_ERROR TLVWriter::PutStringOrBytes(TLVElementType oneByteLengthType, Tag tag, const uint8_t * data, uint64_t len)
{
    // A null pointer is accepted only for an empty string.
    VerifyOrReturnError(data != nullptr || len == 0, CHIP_ERROR_INVALID_ARGUMENT);
    int lengthStep = 0; // 1, 2, 4 or 8 length bytes
    if (len > UINT32_MAX)
        lengthStep = 3;
    else if (len > UINT16_MAX)
        lengthStep = 2;
    else if (len > UINT8_MAX)
        lengthStep = 1;
    // Relies on the four length variants of a string type having consecutive values. A length of
    // 300 gives step 1 and so the type with a two-byte length.
    const auto type = static_cast<TLVElementType>(static_cast<int>(oneByteLengthType) + lengthStep);
    // The head is written only if the data fits too, so the copy below needs no check of its own.
    ReturnErrorOnFailure(WriteElementHead(type, tag, len, static_cast<size_t>(len)));
    if (len > 0)
        std::memcpy(mWritePoint, data, static_cast<size_t>(len));
    mWritePoint += len;
    mRemainingLen -= static_cast<size_t>(len);
    mLenWritten += static_cast<size_t>(len);
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVWriter::Put(Tag tag, ByteSpan data)
{
    return PutStringOrBytes(TLVElementType::ByteString_1ByteLength, tag, data.data(), data.size());
}

CHIP_ERROR TLVWriter::PutBytes(Tag tag, const uint8_t * buf, uint32_t len)
{
    return PutStringOrBytes(TLVElementType::ByteString_1ByteLength, tag, buf, len);
}

CHIP_ERROR TLVWriter::PutString(Tag tag, const char * buf)
{
    // Must come before strlen, which may not be given a null pointer.
    VerifyOrReturnError(buf != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    return PutString(tag, CharSpan(buf, std::strlen(buf)));
}

CHIP_ERROR TLVWriter::PutString(Tag tag, const char * buf, uint32_t len)
{
    return PutStringOrBytes(TLVElementType::UTF8String_1ByteLength, tag, reinterpret_cast<const uint8_t *>(buf), len);
}

CHIP_ERROR TLVWriter::PutString(Tag tag, CharSpan str)
{
    return PutStringOrBytes(TLVElementType::UTF8String_1ByteLength, tag, reinterpret_cast<const uint8_t *>(str.data()),
                            str.size());
}

CHIP_ERROR TLVWriter::StartContainer(Tag tag, TLVType containerType, TLVType & outerContainerType)
{
    VerifyOrReturnError(TLVTypeIsContainer(containerType), CHIP_ERROR_WRONG_TLV_TYPE);
    // The head is written while mContainerType still names the parent, because the new container's
    // tag has to obey the parent's rules. On failure neither container type changes.
    ReturnErrorOnFailure(WriteElementHead(static_cast<TLVElementType>(containerType), tag, 0, 0));
    outerContainerType = mContainerType;
    mContainerType     = containerType;
    return CHIP_NO_ERROR;
}

// mRemainingLen is left alone because opening the container already paid for this byte. In a
// two-byte buffer an untagged structure takes one byte and reserves the other, so closing it still
// succeeds with nothing left.
CHIP_ERROR TLVWriter::EndContainer(TLVType outerContainerType)
{
    VerifyOrReturnError(mInitialized && TLVTypeIsContainer(mContainerType), CHIP_ERROR_INCORRECT_STATE);
    // The byte was reserved when the container was opened.
    *mWritePoint++ = static_cast<uint8_t>(TLVElementType::EndOfContainer);
    mLenWritten += 1;
    mContainerType = outerContainerType;
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVWriter::CopyElement(TLVReader & reader)
{
    return CopyElement(reader.GetTag(), reader);
}

// The reader is only looked at and keeps its position, so the caller still has to move it on with
// Next().
CHIP_ERROR TLVWriter::CopyElement(Tag tag, TLVReader & reader)
{
    const TLVElementType type = reader.ElementType();
    VerifyOrReturnError(type != TLVElementType::NotSpecified && type != TLVElementType::EndOfContainer,
                        CHIP_ERROR_INCORRECT_STATE);
    // Strings are encoded afresh, so the copy gets the shortest length field even if the source
    // used a longer one.
    if (internal::HasLengthField(type))
    {
        const auto oneByteLength = internal::TypeOfElement(type) == kTLVType_UTF8String ? TLVElementType::UTF8String_1ByteLength
                                                                              : TLVElementType::ByteString_1ByteLength;
        return PutStringOrBytes(oneByteLength, tag, reader.mReadPoint, reader.mElemLenOrVal);
    }
    // Other simple elements keep their type, and with it their encoded width.
    if (!internal::IsContainerElement(type))
        return WriteElementHead(type, tag, reader.mElemLenOrVal, 0);

    // A container is copied as its encoded body, once the reader has checked
    // that the body is well formed.
    TLVReader probe(reader);
    TLVType outer;
    // Entering and leaving at once walks the copy over the whole body, which puts its read point
    // just behind the matching end marker while the caller's reader stays at the start.
    ReturnErrorOnFailure(probe.EnterContainer(outer));
    ReturnErrorOnFailure(probe.ExitContainer(outer));
    const uint8_t * body = reader.mReadPoint;
    const size_t bodyLen = static_cast<size_t>(probe.mReadPoint - body); // includes the end-of-container byte
    // The head reserves one byte for the end marker, which the body carries.
    ReturnErrorOnFailure(WriteElementHead(type, tag, 0, bodyLen - 1));
    std::memcpy(mWritePoint, body, bodyLen);
    mWritePoint += bodyLen;
    // For an untagged container with a body of 4 bytes and 5 bytes free, the head takes 1 and
    // reserves 1, leaving 3. Subtracting 4 - 1 then gives 0, and mLenWritten has grown by 1 + 4.
    mRemainingLen -= bodyLen - 1; // the reserved byte holds the end marker
    mLenWritten += bodyLen;
    return CHIP_NO_ERROR;
}

// Writes nothing; it only confirms that each opened container has been closed.
CHIP_ERROR TLVWriter::Finalize()
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mContainerType == kTLVType_NotSpecified, CHIP_ERROR_TLV_CONTAINER_OPEN);
    return CHIP_NO_ERROR;
}

} // namespace TLV
} // namespace chip
