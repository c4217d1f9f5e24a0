// The head of one TLV element (control octet, tag, length or value), shared
// by the reader and the writer of the stand-in; not part of the SDK's API.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/TLVTags.h>
#include <lib/core/TLVTypes.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace TLV {
namespace internal {

struct ElementHead
{
    uint8_t controlByte   = 0;
    TLVElementType type   = TLVElementType::NotSpecified;
    Tag tag               = AnonymousTag();
    uint64_t lenOrVal     = 0; // integer/boolean/float value, or string length
    size_t headLen        = 0; // bytes of control octet, tag and length or value
};

// Decodes the element head at `p`; a string's data must also lie before `end`.
// Errors: CHIP_ERROR_INVALID_TLV_ELEMENT (reserved type), CHIP_ERROR_TLV_UNDERRUN
// (truncated), CHIP_ERROR_UNKNOWN_IMPLICIT_TLV_TAG (implicit tag, no profile).
CHIP_ERROR DecodeElementHead(const uint8_t * p, const uint8_t * end, uint32_t implicitProfileId, ElementHead & head);

// Bytes of the value or length field that follows the tag.
size_t ValueFieldSize(TLVElementType type);

constexpr bool HasLengthField(TLVElementType type)
{
    return type >= TLVElementType::UTF8String_1ByteLength && type <= TLVElementType::ByteString_8ByteLength;
}

constexpr bool IsContainerElement(TLVElementType type)
{
    return type == TLVElementType::Structure || type == TLVElementType::Array || type == TLVElementType::List;
}

TLVType TypeOfElement(TLVElementType type);

inline uint64_t ReadLittleEndian(const uint8_t * p, size_t n)
{
    uint64_t v = 0;
    for (size_t i = n; i > 0; --i)
        v = (v << 8) | p[i - 1];
    return v;
}

inline void WriteLittleEndian(uint8_t * p, uint64_t v, size_t n)
{
    for (size_t i = 0; i < n; ++i, v >>= 8)
        p[i] = static_cast<uint8_t>(v);
}

} // namespace internal
} // namespace TLV
} // namespace chip
