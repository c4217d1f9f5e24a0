/*
 * Walks the attributes behind a message's fixed header and returns a view of the first one with
 * the wanted type. The view points into the caller's payload, so it is valid only as long as that
 * buffer.
 */
#include "core/matter/NetlinkAttributes.h"

#include <cstring>

namespace matter {
namespace core {
namespace {

size_t Align4(size_t value)
{
    return (value + 3) & ~size_t{ 3 };
}

uint16_t Read16(const unsigned char * p)
{
    uint16_t value;
    std::memcpy(&value, p, sizeof(value)); // host order, as the kernel writes it
    return value;
}

} // namespace

std::optional<RtAttributeValue> FindRtAttribute(const unsigned char * payload, size_t payloadLength, size_t fixedHeaderLength,
                                                uint16_t attributeType)
{
    if (payload == nullptr)
        return std::nullopt;
    size_t offset = Align4(fixedHeaderLength);
    if (offset >= payloadLength)
        return std::nullopt;
    // A header takes 4 bytes, two for the length and two for the type; the length includes the
    // header.
    while (payloadLength - offset > 3)
    {
        const uint16_t length = Read16(payload + offset);
        const uint16_t type   = Read16(payload + offset + 2);
        if (length < 4 || length > payloadLength - offset)
            return std::nullopt;
        if (type == attributeType)
            return RtAttributeValue{ payload + offset + 4, static_cast<size_t>(length) - 4 };
        // A length of 9 means 5 payload bytes and a step of 12, skipping 3 bytes of padding.
        const size_t step = Align4(length);
        if (step >= payloadLength - offset)
            return std::nullopt;
        offset += step;
    }
    return std::nullopt;
}

} // namespace core
} // namespace matter
