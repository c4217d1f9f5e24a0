// chip::TLV::TLVWriter: encodes Matter TLV into a caller's buffer. Integers
// take their shortest encoding unless asked to keep their size; every open
// container reserves its end-of-container byte, so EndContainer cannot run
// out of room. A failed Put writes nothing.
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

class TLVReader;

class TLVWriter
{
public:
    void Init(uint8_t * buf, size_t maxLen);
    void Init(MutableByteSpan buf) { Init(buf.data(), buf.size()); }
    template <size_t N>
    void Init(uint8_t (&buf)[N])
    {
        Init(buf, N);
    }

    CHIP_ERROR Put(Tag tag, int8_t v);
    CHIP_ERROR Put(Tag tag, int16_t v);
    CHIP_ERROR Put(Tag tag, int32_t v);
    CHIP_ERROR Put(Tag tag, int64_t v);
    CHIP_ERROR Put(Tag tag, uint8_t v);
    CHIP_ERROR Put(Tag tag, uint16_t v);
    CHIP_ERROR Put(Tag tag, uint32_t v);
    CHIP_ERROR Put(Tag tag, uint64_t v);
    // With preserveSize the integer keeps the width of its C++ type.
    CHIP_ERROR Put(Tag tag, int8_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, int16_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, int32_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, int64_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, uint8_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, uint16_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, uint32_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, uint64_t v, bool preserveSize);
    CHIP_ERROR Put(Tag tag, bool v) { return PutBoolean(tag, v); }
    CHIP_ERROR Put(Tag tag, float v);
    CHIP_ERROR Put(Tag tag, double v);
    CHIP_ERROR Put(Tag tag, ByteSpan data);
    CHIP_ERROR Put(Tag tag, CharSpan data) { return PutString(tag, data); }
    template <typename T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
    CHIP_ERROR Put(Tag tag, T v)
    {
        return Put(tag, static_cast<std::underlying_type_t<T>>(v));
    }

    // A text would otherwise convert to bool; texts go through PutString.
    CHIP_ERROR Put(Tag tag, const char * v) = delete;

    CHIP_ERROR PutBoolean(Tag tag, bool v);
    CHIP_ERROR PutBytes(Tag tag, const uint8_t * buf, uint32_t len);
    CHIP_ERROR PutString(Tag tag, const char * buf);
    CHIP_ERROR PutString(Tag tag, const char * buf, uint32_t len);
    CHIP_ERROR PutString(Tag tag, CharSpan str);
    CHIP_ERROR PutNull(Tag tag);

    // Opens a structure, array or list; `outerContainerType` receives what
    // EndContainer needs to close it again.
    CHIP_ERROR StartContainer(Tag tag, TLVType containerType, TLVType & outerContainerType);
    CHIP_ERROR EndContainer(TLVType outerContainerType);

    // Copies the reader's current element (a container with all it holds),
    // keeping its tag or giving it `tag`.
    CHIP_ERROR CopyElement(TLVReader & reader);
    CHIP_ERROR CopyElement(Tag tag, TLVReader & reader);

    // CHIP_ERROR_TLV_CONTAINER_OPEN while a container is still open.
    CHIP_ERROR Finalize();

    size_t GetLengthWritten() const { return mLenWritten; }
    size_t GetRemainingFreeLength() const { return mRemainingLen; }
    TLVType GetContainerType() const { return mContainerType; }

    // Profile tags of this profile are written in the shorter implicit form.
    uint32_t ImplicitProfileId = kProfileIdNotSpecified;
    void * AppData             = nullptr;

private:
    CHIP_ERROR WriteElementHead(TLVElementType elemType, Tag tag, uint64_t lenOrVal, size_t dataLen);
    CHIP_ERROR PutUnsigned(Tag tag, uint64_t v, int minBytes);
    CHIP_ERROR PutSigned(Tag tag, int64_t v, int minBytes);
    CHIP_ERROR PutStringOrBytes(TLVElementType oneByteLengthType, Tag tag, const uint8_t * data, uint64_t len);

    uint8_t * mWritePoint  = nullptr;
    size_t mRemainingLen   = 0; // free bytes, the reserved end-of-container bytes excluded
    size_t mLenWritten     = 0;
    TLVType mContainerType = kTLVType_NotSpecified;
    bool mInitialized      = false;
};

} // namespace TLV
} // namespace chip
