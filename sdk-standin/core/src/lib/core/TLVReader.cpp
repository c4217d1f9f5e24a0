/*
 * Pulls elements one at a time out of a TLV-encoded buffer that stays with the caller. Next()
 * passes over whatever is left of the current element, decodes the head that follows, checks its
 * tag against the surrounding container and leaves mReadPoint just behind that head. The getters
 * work from the stored head fields and, for strings, from the bytes at mReadPoint, and none of
 * them moves the reader. EnterContainer() and ExitContainer() must be paired, because the reader
 * remembers one container type and the caller keeps the outer one.
 */
#include <lib/core/TLVReader.h>

#include "TLVElementHead.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace chip {
namespace TLV {

namespace {

// Decodes each sequence to its code point, so overlong forms, surrogates and values above 0x10FFFF
// are refused as well as broken byte patterns. An empty string is valid.
bool IsValidUtf8(const uint8_t * s, size_t len)
{
    size_t i = 0;
    while (i < len)
    {
        const uint8_t c = s[i];
        size_t extra;
        uint32_t cp;
        if (c < 0x80)
        {
            ++i;
            continue;
        }
        if ((c & 0xE0) == 0xC0)
        {
            extra = 1;
            cp    = c & 0x1F;
        }
        else if ((c & 0xF0) == 0xE0)
        {
            extra = 2;
            cp    = c & 0x0F;
        }
        else if ((c & 0xF8) == 0xF0)
        {
            extra = 3;
            cp    = c & 0x07;
        }
        else
        {
            return false;
        }
        // len - i still counts the lead byte, so it must exceed extra. A three-byte lead with only
        // two bytes left gives 2 <= 2 and fails here, before the loop can read past the end.
        if (len - i <= extra)
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            if ((s[i + k] & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        // Indexed by extra, this is the smallest code point that needs the length. The bytes C0 80
        // decode to 0, which is below 0x80, so this overlong form is refused.
        static constexpr uint32_t kMinForLength[] = { 0, 0x80, 0x800, 0x10000 };
        if (cp < kMinForLength[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += extra + 1;
    }
    return true;
}

// Skips the rest of a container whose head has been consumed, up to and
// including its end marker. Iterative, so deep nesting cannot exhaust the stack.
CHIP_ERROR SkipContainerBody(const uint8_t *& readPoint, const uint8_t * end, uint32_t implicitProfileId)
{
    const uint8_t * p = readPoint;
    // The caller has consumed the opening head, so one end marker is already owed.
    size_t depth      = 1;
    while (depth > 0)
    {
        // Running out of bytes while a container is still open means the encoding was cut short.
        if (p == end)
            return CHIP_ERROR_TLV_UNDERRUN;
        internal::ElementHead head;
        ReturnErrorOnFailure(internal::DecodeElementHead(p, end, implicitProfileId, head));
        p += head.headLen;
        if (head.type == TLVElementType::EndOfContainer)
        {
            if (head.tag != AnonymousTag())
                return CHIP_ERROR_INVALID_TLV_TAG;
            --depth;
        }
        else if (internal::IsContainerElement(head.type))
        {
            ++depth;
        }
        else if (internal::HasLengthField(head.type))
        {
            // Only strings need this extra step, because headLen already covers the value of a
            // number.
            p += head.lenOrVal; // DecodeElementHead checked that the data is there
        }
    }
    // The caller's position changes only on success, so a failed skip can be repeated with the
    // same result.
    readPoint = p;
    return CHIP_NO_ERROR;
}

} // namespace

// A null buffer is treated as empty whatever dataLen says, so the first Next() reports
// CHIP_ERROR_END_OF_TLV.
void TLVReader::Init(const uint8_t * data, size_t dataLen)
{
    mBufStart         = data;
    mBufEnd           = data == nullptr ? data : data + dataLen;
    mReadPoint        = data;
    mContainerType    = kTLVType_NotSpecified;
    ImplicitProfileId = kProfileIdNotSpecified;
    ClearElement();
}

// Forgets the element but not the position. With no element set, SkipCurrentData() moves nothing
// and Next() decodes straight from mReadPoint.
void TLVReader::ClearElement()
{
    mControlByte  = kNoElement;
    mElemTag      = AnonymousTag();
    mElemLenOrVal = 0;
}

// The marker has to be tested before masking, since the mask keeps only the type bits and would
// turn it into some element type.
TLVElementType TLVReader::ElementType() const
{
    if (mControlByte == kNoElement)
        return TLVElementType::NotSpecified;
    return static_cast<TLVElementType>(mControlByte & kTLVTypeMask);
}

TLVType TLVReader::GetType() const
{
    return internal::TypeOfElement(ElementType());
}

uint32_t TLVReader::GetLength() const
{
    return internal::HasLengthField(ElementType()) ? static_cast<uint32_t>(mElemLenOrVal) : 0;
}

// Relies on mReadPoint standing just behind the head: a string moves on by its length, a container
// is walked to behind its end marker, and other elements have nothing left to pass. If the walk
// fails, the element stays current.
CHIP_ERROR TLVReader::SkipCurrentData()
{
    const TLVElementType type = ElementType();
    if (internal::HasLengthField(type))
    {
        mReadPoint += mElemLenOrVal;
    }
    else if (internal::IsContainerElement(type))
    {
        ReturnErrorOnFailure(SkipContainerBody(mReadPoint, mBufEnd, ImplicitProfileId));
    }
    ClearElement();
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::VerifyElement() const
{
    if (ElementType() == TLVElementType::EndOfContainer)
    {
        // An end marker is valid only while a container is open.
        if (mContainerType == kTLVType_NotSpecified)
            return CHIP_ERROR_INVALID_TLV_ELEMENT;
        if (mElemTag != AnonymousTag())
            return CHIP_ERROR_INVALID_TLV_TAG;
        return CHIP_NO_ERROR;
    }
    switch (mContainerType)
    {
    case kTLVType_NotSpecified:
        // Context tags only have a meaning inside a structure or list.
        return IsContextTag(mElemTag) ? CHIP_ERROR_INVALID_TLV_TAG : CHIP_NO_ERROR;
    // Structure members need a tag and array members must have none, while the default branch lets
    // a list hold both kinds.
    case kTLVType_Structure:
        return mElemTag == AnonymousTag() ? CHIP_ERROR_INVALID_TLV_TAG : CHIP_NO_ERROR;
    case kTLVType_Array:
        return mElemTag != AnonymousTag() ? CHIP_ERROR_INVALID_TLV_TAG : CHIP_NO_ERROR;
    default:
        return CHIP_NO_ERROR;
    }
}

CHIP_ERROR TLVReader::Next()
{
    // Once the end marker is current, further calls keep giving this answer without moving, until
    // ExitContainer() is called.
    if (ElementType() == TLVElementType::EndOfContainer)
        return CHIP_ERROR_END_OF_TLV;
    ReturnErrorOnFailure(SkipCurrentData());
    // The end of the buffer is a normal end only at the outermost level. Inside a container the
    // end marker must come first.
    if (mReadPoint == mBufEnd)
        return mContainerType == kTLVType_NotSpecified ? CHIP_ERROR_END_OF_TLV : CHIP_ERROR_TLV_UNDERRUN;

    internal::ElementHead head;
    ReturnErrorOnFailure(internal::DecodeElementHead(mReadPoint, mBufEnd, ImplicitProfileId, head));
    // The fields are filled before the check because VerifyElement() reads them rather than the
    // decoded head.
    mControlByte  = head.controlByte;
    mElemTag      = head.tag;
    mElemLenOrVal = head.lenOrVal;
    CHIP_ERROR err = VerifyElement();
    if (!err.IsSuccess())
    {
        // Stay in front of the bad element, so every further call reports it too.
        ClearElement();
        return err;
    }
    // From here mReadPoint is at a string's data, at a container's first member, or at the next
    // element.
    mReadPoint += head.headLen;
    // The end marker stays recorded as the current element, which tells ExitContainer() that the
    // body is already used up.
    return head.type == TLVElementType::EndOfContainer ? CHIP_ERROR_END_OF_TLV : CHIP_NO_ERROR;
}

// On a mismatch the element has still been read and stays current, so the caller can inspect it.
// Another Next() would go past it.
CHIP_ERROR TLVReader::Next(Tag expectedTag)
{
    ReturnErrorOnFailure(Next());
    return Expect(expectedTag);
}

CHIP_ERROR TLVReader::Next(TLVType expectedType, Tag expectedTag)
{
    ReturnErrorOnFailure(Next());
    return Expect(expectedType, expectedTag);
}

CHIP_ERROR TLVReader::Expect(Tag expectedTag) const
{
    VerifyOrReturnError(mControlByte != kNoElement, CHIP_ERROR_INCORRECT_STATE);
    return mElemTag == expectedTag ? CHIP_NO_ERROR : CHIP_ERROR_UNEXPECTED_TLV_ELEMENT;
}

// The tag is compared first, so an element with both a wrong tag and a wrong type reports the tag
// error.
CHIP_ERROR TLVReader::Expect(TLVType expectedType, Tag expectedTag) const
{
    ReturnErrorOnFailure(Expect(expectedTag));
    return GetType() == expectedType ? CHIP_NO_ERROR : CHIP_ERROR_WRONG_TLV_TYPE;
}

// Signed elements are refused even when their value is not negative.
CHIP_ERROR TLVReader::GetUnsigned(uint64_t & v) const
{
    switch (ElementType())
    {
    case TLVElementType::UInt8:
    case TLVElementType::UInt16:
    case TLVElementType::UInt32:
    case TLVElementType::UInt64:
        v = mElemLenOrVal;
        return CHIP_NO_ERROR;
    default:
        return CHIP_ERROR_WRONG_TLV_TYPE;
    }
}

// The head holds the value zero-extended, so each width is cut back to its own signed type before
// widening. A one-byte 0xFE is stored as 254, becomes -2 as int8_t, and stays -2 in 64 bits.
CHIP_ERROR TLVReader::GetSigned(int64_t & v) const
{
    switch (ElementType())
    {
    case TLVElementType::Int8:
        v = static_cast<int8_t>(static_cast<uint8_t>(mElemLenOrVal));
        return CHIP_NO_ERROR;
    case TLVElementType::Int16:
        v = static_cast<int16_t>(static_cast<uint16_t>(mElemLenOrVal));
        return CHIP_NO_ERROR;
    case TLVElementType::Int32:
        v = static_cast<int32_t>(static_cast<uint32_t>(mElemLenOrVal));
        return CHIP_NO_ERROR;
    case TLVElementType::Int64:
        v = static_cast<int64_t>(mElemLenOrVal);
        return CHIP_NO_ERROR;
    default:
        return CHIP_ERROR_WRONG_TLV_TYPE;
    }
}

namespace {

// The value decides, not the encoded width: a UInt16 element holding 200 can be read into a
// uint8_t, while 300 fails and leaves v untouched.
template <typename T>
CHIP_ERROR NarrowUnsigned(uint64_t wide, T & v)
{
    VerifyOrReturnError(wide <= std::numeric_limits<T>::max(), CHIP_ERROR_INVALID_INTEGER_VALUE);
    v = static_cast<T>(wide);
    return CHIP_NO_ERROR;
}

template <typename T>
CHIP_ERROR NarrowSigned(int64_t wide, T & v)
{
    VerifyOrReturnError(wide >= std::numeric_limits<T>::min() && wide <= std::numeric_limits<T>::max(),
                        CHIP_ERROR_INVALID_INTEGER_VALUE);
    v = static_cast<T>(wide);
    return CHIP_NO_ERROR;
}

} // namespace

CHIP_ERROR TLVReader::Get(bool & v) const
{
    switch (ElementType())
    {
    case TLVElementType::BooleanFalse:
        v = false;
        return CHIP_NO_ERROR;
    case TLVElementType::BooleanTrue:
        v = true;
        return CHIP_NO_ERROR;
    default:
        return CHIP_ERROR_WRONG_TLV_TYPE;
    }
}

CHIP_ERROR TLVReader::Get(int8_t & v) const
{
    int64_t wide;
    ReturnErrorOnFailure(GetSigned(wide));
    return NarrowSigned(wide, v);
}

CHIP_ERROR TLVReader::Get(int16_t & v) const
{
    int64_t wide;
    ReturnErrorOnFailure(GetSigned(wide));
    return NarrowSigned(wide, v);
}

CHIP_ERROR TLVReader::Get(int32_t & v) const
{
    int64_t wide;
    ReturnErrorOnFailure(GetSigned(wide));
    return NarrowSigned(wide, v);
}

CHIP_ERROR TLVReader::Get(int64_t & v) const
{
    return GetSigned(v);
}

CHIP_ERROR TLVReader::Get(uint8_t & v) const
{
    uint64_t wide;
    ReturnErrorOnFailure(GetUnsigned(wide));
    return NarrowUnsigned(wide, v);
}

CHIP_ERROR TLVReader::Get(uint16_t & v) const
{
    uint64_t wide;
    ReturnErrorOnFailure(GetUnsigned(wide));
    return NarrowUnsigned(wide, v);
}

CHIP_ERROR TLVReader::Get(uint32_t & v) const
{
    uint64_t wide;
    ReturnErrorOnFailure(GetUnsigned(wide));
    return NarrowUnsigned(wide, v);
}

CHIP_ERROR TLVReader::Get(uint64_t & v) const
{
    return GetUnsigned(v);
}

// Both widths are accepted, since each float has an exact double.
CHIP_ERROR TLVReader::Get(double & v) const
{
    switch (ElementType())
    {
    case TLVElementType::FloatingPointNumber32: {
        const uint32_t bits = static_cast<uint32_t>(mElemLenOrVal);
        float f;
        std::memcpy(&f, &bits, sizeof f);
        v = f;
        return CHIP_NO_ERROR;
    }
    case TLVElementType::FloatingPointNumber64:
        std::memcpy(&v, &mElemLenOrVal, sizeof v);
        return CHIP_NO_ERROR;
    default:
        return CHIP_ERROR_WRONG_TLV_TYPE;
    }
}

CHIP_ERROR TLVReader::Get(float & v) const
{
    double d;
    ReturnErrorOnFailure(Get(d));
    const float f = static_cast<float>(d);
    // Only values that survive the round trip are accepted: 0.5 passes, but a double 0.1 does not.
    // NaN needs its own test because it never equals itself.
    VerifyOrReturnError(std::isnan(d) || static_cast<double>(f) == d, CHIP_ERROR_WRONG_TLV_TYPE);
    v = f;
    return CHIP_NO_ERROR;
}

// The span points into the reader's buffer, so it is valid only as long as that buffer is.
CHIP_ERROR TLVReader::Get(ByteSpan & v) const
{
    VerifyOrReturnError(GetType() == kTLVType_ByteString, CHIP_ERROR_WRONG_TLV_TYPE);
    v = ByteSpan(mReadPoint, GetLength());
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Get(CharSpan & v) const
{
    VerifyOrReturnError(GetType() == kTLVType_UTF8String, CHIP_ERROR_WRONG_TLV_TYPE);
    VerifyOrReturnError(IsValidUtf8(mReadPoint, GetLength()), CHIP_ERROR_INVALID_TLV_CHAR_STRING);
    v = CharSpan(reinterpret_cast<const char *>(mReadPoint), GetLength());
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::GetBytes(uint8_t * buf, size_t bufSize) const
{
    VerifyOrReturnError(TLVTypeIsString(GetType()), CHIP_ERROR_WRONG_TLV_TYPE);
    // An exact fit is enough here, as no terminator is added.
    VerifyOrReturnError(mElemLenOrVal <= bufSize, CHIP_ERROR_BUFFER_TOO_SMALL);
    if (mElemLenOrVal > 0)
        std::memcpy(buf, mReadPoint, mElemLenOrVal);
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::GetString(char * buf, size_t bufSize) const
{
    VerifyOrReturnError(TLVTypeIsString(GetType()), CHIP_ERROR_WRONG_TLV_TYPE);
    // The strict comparison leaves room for the terminator: four bytes of text need a buffer of
    // five.
    VerifyOrReturnError(bufSize > 0 && mElemLenOrVal < bufSize, CHIP_ERROR_BUFFER_TOO_SMALL);
    if (mElemLenOrVal > 0)
        std::memcpy(buf, mReadPoint, mElemLenOrVal);
    buf[mElemLenOrVal] = '\0';
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::GetDataPtr(const uint8_t *& data) const
{
    VerifyOrReturnError(TLVTypeIsString(GetType()), CHIP_ERROR_WRONG_TLV_TYPE);
    data = mReadPoint;
    return CHIP_NO_ERROR;
}

// Nothing has to be skipped, as mReadPoint is already at the first member. The outer type must be
// saved before it is overwritten, and GetType() read before the element is cleared.
CHIP_ERROR TLVReader::EnterContainer(TLVType & outerContainerType)
{
    VerifyOrReturnError(internal::IsContainerElement(ElementType()), CHIP_ERROR_INCORRECT_STATE);
    outerContainerType = mContainerType;
    mContainerType     = GetType();
    ClearElement();
    return CHIP_NO_ERROR;
}

// Can be called at any point in the container. The current member is finished first, so that the
// walk starts on an element boundary.
CHIP_ERROR TLVReader::ExitContainer(TLVType outerContainerType)
{
    VerifyOrReturnError(mContainerType != kTLVType_NotSpecified, CHIP_ERROR_INCORRECT_STATE);
    // With the end marker already read, another walk would run on into the parent's elements.
    if (ElementType() != TLVElementType::EndOfContainer)
    {
        ReturnErrorOnFailure(SkipCurrentData());
        ReturnErrorOnFailure(SkipContainerBody(mReadPoint, mBufEnd, ImplicitProfileId));
    }
    mContainerType = outerContainerType;
    ClearElement();
    return CHIP_NO_ERROR;
}

CHIP_ERROR TLVReader::Skip()
{
    VerifyOrReturnError(ElementType() != TLVElementType::EndOfContainer, CHIP_ERROR_END_OF_TLV);
    VerifyOrReturnError(mControlByte != kNoElement, CHIP_ERROR_INCORRECT_STATE);
    return SkipCurrentData();
}

// Counts on a copy, so this reader does not move. The current element is not included, and count
// is written only when the end is reached without error.
CHIP_ERROR TLVReader::CountRemainingInContainer(size_t * count) const
{
    VerifyOrReturnError(count != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    TLVReader probe(*this);
    size_t n = 0;
    CHIP_ERROR err;
    while ((err = probe.Next()) == CHIP_NO_ERROR)
        ++n;
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    *count = n;
    return CHIP_NO_ERROR;
}

} // namespace TLV
} // namespace chip
