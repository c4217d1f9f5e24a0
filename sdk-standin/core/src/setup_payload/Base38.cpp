/*
 * Converts bytes to base-38 text and back in independent groups: three bytes become five
 * characters, and a final one or two bytes become two or four. Bytes and characters both run least
 * significant first within a group. The decoder derives the byte count from the group's length, so
 * both directions must keep the same table.
 */
#include <setup_payload/Base38.h>

namespace chip {
namespace {

constexpr uint32_t kRadix = 38;

// Characters per group of 1, 2 or 3 bytes.
constexpr size_t kCharsForBytes[] = { 0, 2, 4, 5 };

int CharToVal(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'Z')
        return c - 'A' + 10;
    if (c == '-')
        return 36;
    if (c == '.')
        return 37;
    return -1;
}

} // namespace

std::string base38Encode(const uint8_t * data, size_t length)
{
    std::string out;
    out.reserve((length / 3) * 5 + 4);
    for (size_t i = 0; i < length; i += 3)
    {
        const size_t bytes = (length - i < 3) ? length - i : 3;
        uint32_t value = 0;
        // The single byte 255 gives 27 and then 6, since 255 = 6 * 38 + 27, and is written as R6.
        for (size_t j = 0; j < bytes; ++j)
            value |= static_cast<uint32_t>(data[i + j]) << (8 * j);
        for (size_t k = 0; k < kCharsForBytes[bytes]; ++k)
        {
            out.push_back(kBase38CharacterSet[value % kRadix]);
            value /= kRadix;
        }
    }
    return out;
}

CHIP_ERROR base38Decode(const std::string & base38, std::vector<uint8_t> & result)
{
    // Cleared first and filled only at the end, so a failed decode leaves the result empty.
    result.clear();
    std::vector<uint8_t> out;
    out.reserve((base38.size() / 5) * 3 + 2);
    for (size_t i = 0; i < base38.size(); i += 5)
    {
        const size_t chars = (base38.size() - i < 5) ? base38.size() - i : 5;
        size_t bytes;
        switch (chars)
        {
        case 5: bytes = 3; break;
        case 4: bytes = 2; break;
        case 2: bytes = 1; break;
        // One or three characters left over match no byte count.
        default: return CHIP_ERROR_INVALID_STRING_LENGTH;
        }
        uint64_t value = 0;
        // Runs backwards because the last character is the most significant.
        for (size_t k = chars; k-- > 0;)
        {
            const int v = CharToVal(base38[i + k]);
            if (v < 0)
                return CHIP_ERROR_INVALID_INTEGER_VALUE;
            value = value * kRadix + static_cast<uint64_t>(v);
        }
        // Characters can hold more than their bytes: ZZ is 35 * 38 + 35 = 1365, too big for one
        // byte, so it is refused.
        if (value >> (8 * bytes) != 0)
            return CHIP_ERROR_INVALID_ARGUMENT;
        for (size_t j = 0; j < bytes; ++j)
            out.push_back(static_cast<uint8_t>(value >> (8 * j)));
    }
    result = std::move(out);
    return CHIP_NO_ERROR;
}

} // namespace chip
