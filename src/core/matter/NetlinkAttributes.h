// Finds one route attribute (struct rtattr) in a netlink message payload,
// bounds-checked against hostile or truncated input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace matter {
namespace core {

struct RtAttributeValue
{
    const unsigned char * data = nullptr; // the attribute's payload
    size_t length              = 0;       // its payload length
};

// Attributes start at fixedHeaderLength rounded up to 4; none when the type is
// absent or an attribute header is malformed before it.
std::optional<RtAttributeValue> FindRtAttribute(const unsigned char * payload, size_t payloadLength, size_t fixedHeaderLength,
                                                uint16_t attributeType);

} // namespace core
} // namespace matter
