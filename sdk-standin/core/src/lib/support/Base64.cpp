/*
 * Converts between bytes and Base64 text, three bytes to four characters. The 16-bit and 32-bit
 * entry points share one encoder and one decoder and report failure as the largest value of their
 * return type. The encoder pads its output, while the decoder takes padded and unpadded text.
 * Callers provide output buffers that are large enough, and no terminator is written.
 */
#include <lib/support/Base64.h>

#include <cstddef>
#include <limits>

namespace chip {
namespace {

// A character's position is its six-bit value, so CharToVal() must stay the exact inverse of this
// order.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kInvalid = 0xFF;

uint8_t CharToVal(char c)
{
    if (c >= 'A' && c <= 'Z')
        return static_cast<uint8_t>(c - 'A');
    if (c >= 'a' && c <= 'z')
        return static_cast<uint8_t>(c - 'a' + 26);
    if (c >= '0' && c <= '9')
        return static_cast<uint8_t>(c - '0' + 52);
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return kInvalid;
}

// Decoded length, or -1 when the text is not Base64.
int64_t Decode(const char * in, uint64_t inLen, uint8_t * out)
{
    // Up to two "=" may close the text; nothing may follow the first one.
    uint64_t padding = 0;
    // A third "=" is left in the text and later fails as an invalid character.
    while (inLen > 0 && in[inLen - 1] == '=' && padding < 2)
    {
        --inLen;
        ++padding;
    }
    // Padding must complete a group of four: "QQ==" passes, "QQ=" does not.
    if (padding > 0 && (inLen + padding) % 4 != 0)
        return -1;
    // A single leftover character carries six bits, too few for a byte.
    if (inLen % 4 == 1)
        return -1;

    uint64_t written = 0;
    for (uint64_t i = 0; i < inLen; i += 4)
    {
        const uint64_t chunk = (inLen - i < 4) ? inLen - i : 4;
        uint32_t bits = 0;
        // Missing characters count as zero, so the bytes always sit at the same shifts. "QUI"
        // gives 16, 20, 8 and 0, which is 0x414200, and the bytes 0x41 and 0x42 are written.
        for (uint64_t j = 0; j < 4; ++j)
        {
            uint8_t v = 0;
            if (j < chunk)
            {
                v = CharToVal(in[i + j]);
                if (v == kInvalid)
                    return -1;
            }
            bits = (bits << 6) | v;
        }
        out[written++] = static_cast<uint8_t>(bits >> 16);
        if (chunk > 2)
            out[written++] = static_cast<uint8_t>(bits >> 8);
        if (chunk > 3)
            out[written++] = static_cast<uint8_t>(bits);
    }
    return static_cast<int64_t>(written);
}

} // namespace

uint32_t Base64Encode32(const uint8_t * in, uint32_t inLen, char * out)
{
    uint32_t written = 0;
    for (uint32_t i = 0; i < inLen; i += 3)
    {
        const uint32_t chunk = (inLen - i < 3) ? inLen - i : 3;
        // A single byte 0x41 becomes 0x410000, whose top two groups are both 16, giving "QQ==".
        uint32_t bits = static_cast<uint32_t>(in[i]) << 16;
        if (chunk > 1)
            bits |= static_cast<uint32_t>(in[i + 1]) << 8;
        if (chunk > 2)
            bits |= in[i + 2];
        out[written++] = kAlphabet[(bits >> 18) & 0x3F];
        out[written++] = kAlphabet[(bits >> 12) & 0x3F];
        out[written++] = chunk > 1 ? kAlphabet[(bits >> 6) & 0x3F] : '=';
        out[written++] = chunk > 2 ? kAlphabet[bits & 0x3F] : '=';
    }
    return written;
}

uint32_t Base64Decode32(const char * in, uint32_t inLen, uint8_t * out)
{
    const int64_t n = Decode(in, inLen, out);
    return n < 0 ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(n);
}

uint16_t Base64Encode(const uint8_t * in, uint16_t inLen, char * out)
{
    // The encoded length must stay below the error value: 49149 bytes give 65532 characters, but
    // 49150 would need 65536.
    if (BASE64_ENCODED_LEN(static_cast<uint32_t>(inLen)) >= std::numeric_limits<uint16_t>::max())
        return std::numeric_limits<uint16_t>::max();
    return static_cast<uint16_t>(Base64Encode32(in, inLen, out));
}

uint16_t Base64Decode(const char * in, uint16_t inLen, uint8_t * out)
{
    const int64_t n = Decode(in, inLen, out);
    return n < 0 ? std::numeric_limits<uint16_t>::max() : static_cast<uint16_t>(n);
}

} // namespace chip
