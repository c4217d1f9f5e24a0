// Known answers for AES-CCM (RFC 3610 packet vector 1, NIST SP 800-38C
// example 1), HMAC-SHA256 (RFC 4231 case 2) and PBKDF2-HMAC-SHA256 (RFC 7914).
#include <crypto/SessionCrypto.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace chip::Crypto;

// Takes the text in pairs of digits; a digit left over at the end is ignored.
std::vector<uint8_t> Hex(const std::string & text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// The upper bound is excluded: Range(0xC0, 0xD0) is the 16 bytes C0 to CF, and Range(8, 0x1F) is
// 23 bytes.
std::vector<uint8_t> Range(uint8_t from, uint8_t to)
{
    std::vector<uint8_t> out;
    for (unsigned v = from; v < to; ++v)
        out.push_back(static_cast<uint8_t>(v));
    return out;
}

// One vector for both directions. The key must have 16 bytes, as the calls pass it without a
// length.
struct CcmCase
{
    const char * name;
    std::vector<uint8_t> key, nonce, aad, plaintext;
    // Ciphertext directly followed by the tag, so its byte count is plaintext size plus tagLength:
    // 23 + 8 = 31 for the first case.
    std::string ciphertextAndTag;
    size_t tagLength;
};

TEST(AesCcm, KnownAnswersEncryptAndDecrypt)
{
    // The nonces of 13 and 7 bytes lead to different CCM length fields, 2 and 8 bytes wide. The
    // first and third cases share key, nonce and plaintext, so their first 23 ciphertext bytes are
    // equal; the tag length enters the authenticated first block and therefore changes the whole
    // tag.
    const std::vector<CcmCase> cases = {
        { "RFC 3610 vector 1", Range(0xC0, 0xD0), Hex("00000003020100a0a1a2a3a4a5"), Range(0, 8), Range(8, 0x1F),
          "588c979a61c663d2f066d0c2c0f989806d5f6b61dac38417e8d12cfdf926e0", 8 },
        { "NIST SP 800-38C example 1", Range(0x40, 0x50), Range(0x10, 0x17), Range(0, 8), Range(0x20, 0x24), "7162015b4dac255d",
          4 },
        // The session form: 13-byte nonce, 16-byte tag (cross-checked with another CCM implementation).
        { "RFC 3610 vector 1 with a 16-byte tag", Range(0xC0, 0xD0), Hex("00000003020100a0a1a2a3a4a5"), Range(0, 8),
          Range(8, 0x1F), "588c979a61c663d2f066d0c2c0f989806d5f6b61dac384509da654e32deac369c2dae7133cb08d", 16 },
    };
    for (const CcmCase & c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = Hex(c.ciphertextAndTag);
        std::vector<uint8_t> out(c.plaintext.size());
        std::vector<uint8_t> tag(c.tagLength);
        ASSERT_EQ(AES_CCM_encrypt(c.plaintext.data(), c.plaintext.size(), c.aad.data(), c.aad.size(), c.key.data(), c.nonce.data(),
                                  c.nonce.size(), out.data(), tag.data(), tag.size()),
                  CHIP_NO_ERROR);
        // Joins both outputs into the layout of the expected string, so one comparison covers
        // them.
        out.insert(out.end(), tag.begin(), tag.end());
        EXPECT_EQ(out, expected);

        // Decrypts the published bytes and not the output from above, so the two directions are
        // checked independently.
        std::vector<uint8_t> plain(c.plaintext.size());
        ASSERT_EQ(AES_CCM_decrypt(expected.data(), c.plaintext.size(), c.aad.data(), c.aad.size(),
                                  expected.data() + c.plaintext.size(), c.tagLength, c.key.data(), c.nonce.data(), c.nonce.size(),
                                  plain.data()),
                  CHIP_NO_ERROR);
        EXPECT_EQ(plain, c.plaintext);
    }
}

// Starts from the 16-byte-tag vector, where 23 bytes of ciphertext and 16 of tag make 39, and
// flips a single bit per pass.
TEST(AesCcm, TamperedCiphertextTagOrHeaderIsRejectedAndOutputWiped)
{
    const std::vector<uint8_t> key = Range(0xC0, 0xD0), nonce = Hex("00000003020100a0a1a2a3a4a5"), aad = Range(0, 8);
    const std::vector<uint8_t> sealed = Hex("588c979a61c663d2f066d0c2c0f989806d5f6b61dac384509da654e32deac369c2dae7133cb08d");
    // 0 and 22 are the first and last ciphertext bytes, 23 and 38 the first and last tag bytes.
    // 100 lies outside the 39 bytes and serves as the marker for changing the header instead.
    for (size_t flip : { size_t{ 0 }, size_t{ 22 }, size_t{ 23 }, size_t{ 38 }, size_t{ 100 } })
    {
        SCOPED_TRACE(flip);
        std::vector<uint8_t> data = sealed, header = aad;
        if (flip == 100)
            header[3] ^= 1;
        else
            data[flip] ^= 1;
        // Filled with a nonzero pattern so that the zeros expected afterwards prove a wipe; a
        // zeroed buffer would pass even if decryption left it alone.
        std::vector<uint8_t> plain(23, 0xAA);
        EXPECT_EQ(AES_CCM_decrypt(data.data(), 23, header.data(), header.size(), data.data() + 23, 16, key.data(), nonce.data(),
                                  nonce.size(), plain.data()),
                  CHIP_ERROR_INTEGRITY_CHECK_FAILED);
        EXPECT_EQ(plain, std::vector<uint8_t>(23, 0));
    }
}

// With no payload, null is passed for input and output alike, and the tag covers the header alone.
// A changed tag must still be rejected, so the empty case cannot be a shortcut to success.
TEST(AesCcm, EmptyPayloadStillAuthenticatesTheHeader)
{
    const std::vector<uint8_t> key(16, 7), nonce(13, 1), aad = { 1, 2, 3 };
    uint8_t tag[16];
    ASSERT_EQ(AES_CCM_encrypt(nullptr, 0, aad.data(), aad.size(), key.data(), nonce.data(), nonce.size(), nullptr, tag, 16),
              CHIP_NO_ERROR);
    EXPECT_EQ(AES_CCM_decrypt(nullptr, 0, aad.data(), aad.size(), tag, 16, key.data(), nonce.data(), nonce.size(), nullptr),
              CHIP_NO_ERROR);
    tag[0] ^= 1;
    EXPECT_EQ(AES_CCM_decrypt(nullptr, 0, aad.data(), aad.size(), tag, 16, key.data(), nonce.data(), nonce.size(), nullptr),
              CHIP_ERROR_INTEGRITY_CHECK_FAILED);
}

// CCM takes nonces of 7 to 13 bytes and even tag lengths from 4 to 16. The calls try a nonce of
// 14, a tag of 17, which is too long, and a tag of 5, which is in range but odd.
TEST(AesCcm, RejectsNonceAndTagLengthsCcmDoesNotAllow)
{
    const std::vector<uint8_t> key(16), nonce(14);
    // Sized for the largest lengths requested below, so the arguments describe real memory and the
    // refusal rests on the lengths alone.
    uint8_t tag[17], out[1], in[1] = { 0 };
    EXPECT_EQ(AES_CCM_encrypt(in, 1, nullptr, 0, key.data(), nonce.data(), 14, out, tag, 16), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(AES_CCM_encrypt(in, 1, nullptr, 0, key.data(), nonce.data(), 13, out, tag, 17), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(AES_CCM_encrypt(in, 1, nullptr, 0, key.data(), nonce.data(), 13, out, tag, 5), CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(HmacSha256, Rfc4231Case2)
{
    // Held as strings so that size() leaves out the terminating zero, which would change the
    // result. The 4-byte key is also shorter than the 64-byte HMAC block.
    const std::string key = "Jefe", data = "what do ya want for nothing?";
    uint8_t out[kHMAC_SHA256_Length];
    ASSERT_EQ(HMAC_SHA256(reinterpret_cast<const uint8_t *>(key.data()), key.size(), reinterpret_cast<const uint8_t *>(data.data()),
                          data.size(), out),
              CHIP_NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(out, out + sizeof(out)), Hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(Pbkdf2Sha256, Rfc7914Vectors)
{
    struct Case
    {
        std::string password, salt;
        uint32_t iterations;
        std::string expected;
    };
    // Each expected value has 64 bytes, two SHA-256 blocks, so the block counter of PBKDF2 is
    // exercised too. One iteration checks the base case and 80000 the repeated chaining.
    const std::vector<Case> cases = {
        { "passwd", "salt", 1,
          "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783" },
        { "Password", "NaCl", 80000,
          "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d" },
    };
    for (const Case & c : cases)
    {
        std::vector<uint8_t> out(64);
        ASSERT_EQ(PBKDF2_SHA256(reinterpret_cast<const uint8_t *>(c.password.data()), c.password.size(),
                                reinterpret_cast<const uint8_t *>(c.salt.data()), c.salt.size(), c.iterations, out.data(),
                                out.size()),
                  CHIP_NO_ERROR);
        EXPECT_EQ(out, Hex(c.expected)) << c.password;
    }
    // An iteration count of zero has no meaning in PBKDF2 and must be refused, even though the
    // other arguments are valid.
    uint8_t out[8];
    EXPECT_EQ(PBKDF2_SHA256(reinterpret_cast<const uint8_t *>("p"), 1, reinterpret_cast<const uint8_t *>("s"), 1, 0, out, 8),
              CHIP_ERROR_INVALID_ARGUMENT);
}

} // namespace
