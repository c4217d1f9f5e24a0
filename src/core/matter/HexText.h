// Lower-case hexadecimal texts of device data: octet strings (optionally with
// a separator between octets) and fixed-width numbers, without a "0x" prefix.
#pragma once

#include <lib/support/Span.h>

#include <cstdint>
#include <string>

namespace matter {
namespace core {

inline std::string LowerHexOctets(chip::ByteSpan octets, const char * separator = "")
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < octets.size(); ++i)
    {
        if (i > 0)
            text += separator;
        text += kDigits[octets.data()[i] >> 4];
        text += kDigits[octets.data()[i] & 0x0F];
    }
    return text;
}

// At least `digits` digits, zero-padded.
inline std::string LowerHexPadded(uint64_t value, int digits)
{
    std::string text;
    do
    {
        text.insert(text.begin(), "0123456789abcdef"[value & 0x0F]);
        value >>= 4;
    } while (value != 0);
    if (static_cast<int>(text.size()) < digits)
        text.insert(0, static_cast<size_t>(digits) - text.size(), '0');
    return text;
}

} // namespace core
} // namespace matter
