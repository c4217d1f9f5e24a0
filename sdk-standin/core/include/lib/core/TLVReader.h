// chip::TLV::TLVReader: walks Matter TLV bytes element by element. Next()
// moves to the next element of the current container (CHIP_ERROR_END_OF_TLV
// at its end); Get() reads the current element, checking its type and that
// the value fits the asked type. The reader never owns or copies the bytes.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/TLVTags.h>
#include <lib/core/TLVTypes.h>
#include <lib/support/Span.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace chip {
namespace TLV {

class TLVReader
{
public:
    void Init(const uint8_t * data, size_t dataLen);
    void Init(ByteSpan data) { Init(data.data(), data.size()); }
    template <size_t N>
    void Init(const uint8_t (&data)[N])
    {
        Init(data, N);
    }
    // Continues from where `other` stands (same bytes, container and element).
    void Init(const TLVReader & other) { *this = other; }

    // Moves to the next element of the current container.
    CHIP_ERROR Next();
    // Next(), then CHIP_ERROR_UNEXPECTED_TLV_ELEMENT unless the element has `expectedTag`.
    CHIP_ERROR Next(Tag expectedTag);
    // Next(), then CHIP_ERROR_WRONG_TLV_TYPE / CHIP_ERROR_UNEXPECTED_TLV_ELEMENT on a mismatch.
    CHIP_ERROR Next(TLVType expectedType, Tag expectedTag);
    // Checks the current element without moving.
    CHIP_ERROR Expect(Tag expectedTag) const;
    CHIP_ERROR Expect(TLVType expectedType, Tag expectedTag) const;

    // Type of the current element; kTLVType_NotSpecified when there is none.
    TLVType GetType() const;
    Tag GetTag() const { return mElemTag; }
    // Length in bytes of a string element; 0 for every other element.
    uint32_t GetLength() const;
    uint8_t GetControlByte() const { return mControlByte; }
    TLVType GetContainerType() const { return mContainerType; }

    CHIP_ERROR Get(bool & v) const;
    CHIP_ERROR Get(int8_t & v) const;
    CHIP_ERROR Get(int16_t & v) const;
    CHIP_ERROR Get(int32_t & v) const;
    CHIP_ERROR Get(int64_t & v) const;
    CHIP_ERROR Get(uint8_t & v) const;
    CHIP_ERROR Get(uint16_t & v) const;
    CHIP_ERROR Get(uint32_t & v) const;
    CHIP_ERROR Get(uint64_t & v) const;
    // A double element converts only when the float holds it exactly.
    CHIP_ERROR Get(float & v) const;
    CHIP_ERROR Get(double & v) const;
    // An octet string, viewed in place.
    CHIP_ERROR Get(ByteSpan & v) const;
    // A UTF-8 string, viewed in place; bytes that are not valid UTF-8 give
    // CHIP_ERROR_INVALID_TLV_CHAR_STRING.
    CHIP_ERROR Get(CharSpan & v) const;
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    CHIP_ERROR Get(T & v) const
    {
        std::underlying_type_t<T> raw;
        ReturnErrorOnFailure(Get(raw));
        v = static_cast<T>(raw);
        return CHIP_NO_ERROR;
    }

    // Copies a string element (either kind) into `buf`; GetString adds a NUL.
    // CHIP_ERROR_BUFFER_TOO_SMALL when it does not fit.
    CHIP_ERROR GetBytes(uint8_t * buf, size_t bufSize) const;
    CHIP_ERROR GetString(char * buf, size_t bufSize) const;
    // The first byte of a string element's data.
    CHIP_ERROR GetDataPtr(const uint8_t *& data) const;

    // Enters the current container element; its elements follow with Next().
    CHIP_ERROR EnterContainer(TLVType & outerContainerType);
    // Skips what is left of the entered container and returns to `outerContainerType`.
    CHIP_ERROR ExitContainer(TLVType outerContainerType);
    // Skips the current element; a container is skipped whole.
    CHIP_ERROR Skip();
    // Counts the elements left in the current container, without moving.
    CHIP_ERROR CountRemainingInContainer(size_t * count) const;

    size_t GetLengthRead() const { return static_cast<size_t>(mReadPoint - mBufStart); }
    size_t GetRemainingLength() const { return static_cast<size_t>(mBufEnd - mReadPoint); }
    const uint8_t * GetReadPoint() const { return mReadPoint; }

    // Profile id that implicit-profile tags (control 0x80/0xA0) belong to.
    uint32_t ImplicitProfileId = kProfileIdNotSpecified;
    void * AppData             = nullptr;

private:
    friend class TLVWriter; // CopyElement re-encodes the current element as it stands

    static constexpr uint8_t kNoElement = 0xFF; // no control octet uses the reserved type 0x1F

    TLVElementType ElementType() const;
    CHIP_ERROR VerifyElement() const;
    CHIP_ERROR SkipCurrentData();
    CHIP_ERROR GetUnsigned(uint64_t & v) const;
    CHIP_ERROR GetSigned(int64_t & v) const;
    void ClearElement();

    const uint8_t * mBufStart  = nullptr;
    const uint8_t * mBufEnd    = nullptr;
    const uint8_t * mReadPoint = nullptr;
    uint8_t mControlByte       = kNoElement;
    Tag mElemTag               = AnonymousTag();
    // The value of an integer, boolean or floating-point element, or the
    // length of a string element.
    uint64_t mElemLenOrVal   = 0;
    TLVType mContainerType   = kTLVType_NotSpecified;
};

} // namespace TLV
} // namespace chip
