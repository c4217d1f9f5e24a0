/*
 * Checks Base64 encoding and decoding through both the 32-bit and the 16-bit count functions. The
 * Encode and Decode helpers size their buffers with the length macros, call the 32-bit functions
 * and return strings, so a test can compare a value in both directions. The 16-bit functions are
 * called directly, because their narrower count adds a limit of its own.
 */
#include <lib/support/Base64.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

std::string Encode(const std::string & bytes)
{
    // Each started group of 3 bytes takes 4 characters, so 4 bytes need 8. Nothing is trimmed
    // afterwards, so the macro has to give the exact length.
    std::string out(BASE64_ENCODED_LEN(bytes.size()), '?');
    const uint32_t n = chip::Base64Encode32(reinterpret_cast<const uint8_t *>(bytes.data()), static_cast<uint32_t>(bytes.size()), out.data());
    EXPECT_EQ(n, out.size());
    return out;
}

// The decoded text, or "<error>".
std::string Decode(const std::string & text)
{
    // The extra byte keeps the buffer non-empty when the text is empty.
    std::vector<uint8_t> out(BASE64_MAX_DECODED_LEN(text.size()) + 1);
    const uint32_t n = chip::Base64Decode32(text.data(), static_cast<uint32_t>(text.size()), out.data());
    // The error value has to be caught before n is used as a length, or begin() + n would run far
    // past the buffer.
    if (n == UINT32_MAX)
        return "<error>";
    return std::string(out.begin(), out.begin() + n);
}

TEST(Base64, Rfc4648Vectors)
{
    // The byte strings with explicit lengths matter for "\x00\x00", which would otherwise end at
    // its first NUL and become empty. The bytes fb ff bf split into the 6-bit values 62, 63, 62,
    // 63, which covers both '+' and '/'.
    const std::vector<std::pair<std::string, std::string>> vectors = {
        { "", "" },         { "f", "Zg==" },         { "fo", "Zm8=" },         { "foo", "Zm9v" },
        { "foob", "Zm9vYg==" }, { "fooba", "Zm9vYmE=" }, { "foobar", "Zm9vYmFy" },
        { std::string("\xfb\xff\xbf", 3), "+/+/" }, { std::string("\x00\x00", 2), "AAA=" },
    };
    for (const auto & [plain, encoded] : vectors)
    {
        EXPECT_EQ(Encode(plain), encoded);
        EXPECT_EQ(Decode(encoded), plain) << encoded;
    }
}

TEST(Base64, DecodeRejectsWhatIsNotBase64)
{
    // A lone "Z" carries 6 bits, too few for a byte, and "Zm9vY" leaves the same remainder after
    // one full group.
    for (const char * bad : { "Zg=", "Zg===", "Z", "Zm9vY", "Z=g=", "Zm9v!A==", "Zm 9v", "Zm9v\n", "=" })
        EXPECT_EQ(Decode(bad), "<error>") << '"' << bad << '"';
    // Padding may be left out.
    EXPECT_EQ(Decode("Zg"), "f");
    EXPECT_EQ(Decode("Zm9vYmE"), "fooba");
}

TEST(Base64, SixteenBitForms)
{
    const uint8_t in[] = { 'f', 'o', 'o', 'b' };
    char encoded[8];
    ASSERT_EQ(chip::Base64Encode(in, 4, encoded), 8);
    EXPECT_EQ(std::string(encoded, 8), "Zm9vYg==");
    uint8_t decoded[6];
    ASSERT_EQ(chip::Base64Decode(encoded, 8, decoded), 4);
    EXPECT_EQ(std::string(decoded, decoded + 4), "foob");
    EXPECT_EQ(chip::Base64Decode("Zg=", 3, decoded), UINT16_MAX);

    // 49150 bytes encode to 65536 characters, which a 16-bit count cannot hold.
    std::vector<uint8_t> big(49150, 0);
    // The '?' fill shows below that a refused call wrote nothing into the buffer.
    std::string sink(BASE64_ENCODED_LEN(big.size()), '?');
    EXPECT_EQ(chip::Base64Encode(big.data(), static_cast<uint16_t>(big.size()), sink.data()), UINT16_MAX);
    EXPECT_EQ(sink.find_first_not_of('?'), std::string::npos);
    // 49149 / 3 * 4 = 65532, which still fits and stays distinct from the error value 65535.
    EXPECT_EQ(chip::Base64Encode(big.data(), 49149, sink.data()), 65532);
}

} // namespace
