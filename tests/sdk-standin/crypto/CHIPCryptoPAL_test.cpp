/*
 * Checks hashing, key derivation, P-256 keys, signing requests and random bytes, partly against
 * published answers and partly by round trips. The known-answer tests use the two hex helpers to
 * turn strings into input and output into comparable text. The key tests generate new pairs on
 * each run, so they compare properties, such as a signature from a restored key verifying under
 * the original, instead of fixed bytes. Several tests finish with spoilt or wrongly sized input
 * and expect a specific error code.
 */
#include <crypto/CHIPCryptoPAL.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

using namespace chip;
using namespace chip::Crypto;

namespace {

// Reads two digits per byte. The loop condition needs a full pair, so an odd last digit is
// dropped: "abc" gives the single byte 0xab.
std::vector<uint8_t> FromHex(const std::string & hex)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Emits lowercase, high half first, so 0x4a becomes "4a". The expected strings must be lowercase
// too, as they are compared as text.
std::string ToHex(const uint8_t * data, size_t len)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < len; ++i)
    {
        out += kDigits[data[i] >> 4];
        out += kDigits[data[i] & 0xF];
    }
    return out;
}

TEST(Crypto, Sha256KnownAnswers)
{
    // The messages cover padding edges. The empty one consists of padding alone. The last has 56
    // bytes, and the 9 bytes SHA-256 needs for its marker and length make 65, which spills into a
    // second 64-byte block.
    const std::pair<std::string, const char *> cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
          "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };
    for (const auto & [message, digest] : cases)
    {
        uint8_t out[kSHA256_Hash_Length];
        ASSERT_EQ(Hash_SHA256(reinterpret_cast<const uint8_t *>(message.data()), message.size(), out), CHIP_NO_ERROR);
        EXPECT_EQ(ToHex(out, sizeof out), digest) << '"' << message << '"';
    }
}

TEST(Crypto, HkdfSha256Rfc5869)
{
    const std::vector<uint8_t> ikm(22, 0x0b);
    const auto salt = FromHex("000102030405060708090a0b0c");
    const auto info = FromHex("f0f1f2f3f4f5f6f7f8f9");
    // 42 bytes is one whole 32-byte HKDF block plus 10 bytes of a second, so both the chaining of
    // blocks and the cut of the last one are exercised.
    uint8_t okm[42];
    HKDF_sha hkdf;
    // Test case 1.
    ASSERT_EQ(hkdf.HKDF_SHA256(ikm.data(), ikm.size(), salt.data(), salt.size(), info.data(), info.size(), okm, sizeof okm),
              CHIP_NO_ERROR);
    EXPECT_EQ(ToHex(okm, sizeof okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
    // Test case 3: no salt, no info.
    ASSERT_EQ(hkdf.HKDF_SHA256(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, okm, sizeof okm), CHIP_NO_ERROR);
    EXPECT_EQ(ToHex(okm, sizeof okm), "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");

    // HKDF numbers its blocks with one byte, so the most it can produce is 255 * 32 = 8160 bytes.
    // This asks for 8161.
    std::vector<uint8_t> tooLong(255 * kSHA256_Hash_Length + 1);
    EXPECT_EQ(hkdf.HKDF_SHA256(ikm.data(), ikm.size(), nullptr, 0, nullptr, 0, tooLong.data(), tooLong.size()),
              CHIP_ERROR_INVALID_ARGUMENT);
    // Salt and info may be empty, as test case 3 shows, but empty input key material is refused.
    EXPECT_EQ(hkdf.HKDF_SHA256(ikm.data(), 0, nullptr, 0, nullptr, 0, okm, sizeof okm), CHIP_ERROR_INVALID_ARGUMENT);
}

TEST(Crypto, CompressedFabricIdOfTheMatterSpecificationExample)
{
    const auto root = FromHex("044a9f42b1ca4840d37292bbc7f6a7e11e22200c976fc900dbc98a7a383a641cb8254a2e56d4e295a847943b4e3897c4"
                              "a773e930277b4d9fbede8a052686bfacfa");
    // The span below is built from a bare pointer and takes its length from its type, so the size
    // has to be checked first or a short string would be read past its end.
    ASSERT_EQ(root.size(), kP256_PublicKey_Length);
    const P256PublicKey key(P256PublicKeySpan(root.data()));

    uint64_t compressed = 0;
    ASSERT_EQ(GenerateCompressedFabricId(key, 0x2906C908D115D362, compressed), CHIP_NO_ERROR);
    EXPECT_EQ(compressed, 0x87E1B004E235A130u);

    // One byte less than the 8 that a compressed fabric id takes.
    uint8_t small[7];
    MutableByteSpan tooSmall(small);
    EXPECT_EQ(GenerateCompressedFabricId(key, 1, tooSmall), CHIP_ERROR_BUFFER_TOO_SMALL);
}

// Signs with the restored pair and verifies with the original public key, which proves that the
// private half survived as well as the public one.
TEST(Crypto, KeypairSurvivesSerialisationAndSigns)
{
    P256Keypair original;
    ASSERT_EQ(original.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    EXPECT_TRUE(original.Pubkey().IsUncompressed());

    P256SerializedKeypair serialized;
    ASSERT_EQ(original.Serialize(serialized), CHIP_NO_ERROR);
    // 65 bytes of uncompressed public key followed by 32 bytes of private key.
    ASSERT_EQ(serialized.Length(), 97u);
    EXPECT_EQ(std::memcmp(serialized.ConstBytes(), original.Pubkey().ConstBytes(), kP256_PublicKey_Length), 0)
        << "the public key comes first";

    P256Keypair restored;
    ASSERT_EQ(restored.Deserialize(serialized), CHIP_NO_ERROR);
    EXPECT_TRUE(restored.Pubkey().Matches(original.Pubkey()));

    // The array includes the terminating zero, so sizeof gives 13 for these 12 characters. The
    // check with sizeof - 1 drops that zero and thereby verifies a different message.
    const uint8_t message[] = "fabric label";
    P256ECDSASignature signature;
    ASSERT_EQ(restored.ECDSA_sign_msg(message, sizeof message, signature), CHIP_NO_ERROR);
    EXPECT_EQ(signature.Length(), kP256_ECDSA_Signature_Length_Raw);
    EXPECT_EQ(original.Pubkey().ECDSA_validate_msg_signature(message, sizeof message, signature), CHIP_NO_ERROR);
    EXPECT_EQ(original.Pubkey().ECDSA_validate_msg_signature(message, sizeof message - 1, signature),
              CHIP_ERROR_INVALID_SIGNATURE);
    // The message signature is made over the SHA-256 digest, so verifying that digest directly
    // must accept the same signature.
    uint8_t hash[kSHA256_Hash_Length];
    ASSERT_EQ(Hash_SHA256(message, sizeof message, hash), CHIP_NO_ERROR);
    EXPECT_EQ(original.Pubkey().ECDSA_validate_hash_signature(hash, sizeof hash, signature), CHIP_NO_ERROR);

    P256Keypair other;
    ASSERT_EQ(other.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    EXPECT_FALSE(other.Pubkey().Matches(original.Pubkey())) << "every Initialize generates a new key";
    EXPECT_EQ(other.Pubkey().ECDSA_validate_msg_signature(message, sizeof message, signature), CHIP_ERROR_INVALID_SIGNATURE);
}

// Each case damages one aspect of a valid serialized pair. Besides the error, the test checks that
// the target is left without a usable key.
TEST(Crypto, DeserializeRefusesWhatIsNotOneKeyPair)
{
    P256Keypair a, b;
    ASSERT_EQ(a.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    ASSERT_EQ(b.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    P256SerializedKeypair good;
    ASSERT_EQ(a.Serialize(good), CHIP_NO_ERROR);

    struct Case
    {
        const char * what;
        // Applied to a copy of the valid pair whose length is already set.
        std::function<void(P256SerializedKeypair &)> spoil;
    };
    // Offsets follow the serialized layout: byte 0 is the point prefix, bytes 1 to 64 are X and Y,
    // and bytes 65 to 96 the private key. Index 64 is thus the last byte of Y. The second case
    // keeps both halves valid on their own, so it is caught only by checking that they belong
    // together.
    const Case cases[] = {
        { "96 bytes", [](P256SerializedKeypair & s) { (void) s.SetLength(96); } },
        { "public key of another pair",
          [&](P256SerializedKeypair & s) { std::memcpy(s.Bytes(), b.Pubkey().ConstBytes(), kP256_PublicKey_Length); } },
        { "compressed-point prefix", [](P256SerializedKeypair & s) { s.Bytes()[0] = 0x02; } },
        { "point off the curve", [](P256SerializedKeypair & s) { s.Bytes()[64] ^= 0x01; } },
        { "private key zero",
          [](P256SerializedKeypair & s) { std::memset(s.Bytes() + kP256_PublicKey_Length, 0, kP256_PrivateKey_Length); } },
    };
    for (const auto & c : cases)
    {
        // Copied afresh from the good pair on each pass, so damage from one case does not carry
        // into the next. The length is set before spoiling, otherwise the 96-byte case would be
        // undone.
        P256SerializedKeypair bad;
        std::memcpy(bad.Bytes(), good.ConstBytes(), good.Length());
        ASSERT_EQ(bad.SetLength(good.Length()), CHIP_NO_ERROR);
        c.spoil(bad);
        P256Keypair target;
        EXPECT_EQ(target.Deserialize(bad), CHIP_ERROR_INVALID_ARGUMENT) << c.what;
        P256ECDSASignature signature;
        // A target that refused its input must behave like one that was never initialized.
        EXPECT_EQ(target.ECDSA_sign_msg(nullptr, 0, signature), CHIP_ERROR_INCORRECT_STATE) << c.what;
    }
}

TEST(Crypto, CertificateSigningRequestCarriesTheKey)
{
    P256Keypair keypair;
    ASSERT_EQ(keypair.Initialize(ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
    uint8_t csr[kMIN_CSR_Buffer_Size];
    // Goes in as the capacity of the buffer and comes back as the length written.
    size_t csrLength = sizeof csr;
    ASSERT_EQ(keypair.NewCertificateSigningRequest(csr, csrLength), CHIP_NO_ERROR);
    ASSERT_GT(csrLength, 0u);
    ASSERT_LE(csrLength, sizeof csr);

    P256PublicKey fromCsr;
    ASSERT_EQ(VerifyCertificateSigningRequest(csr, csrLength, fromCsr), CHIP_NO_ERROR);
    EXPECT_TRUE(fromCsr.Matches(keypair.Pubkey()));

    // The signature's last byte spoilt: parsed, but not signed by the key it names.
    csr[csrLength - 1] ^= 0x01;
    // Flipping a bit of the signature may break its encoding or just its value, so any error is
    // accepted here. A request cut in half is structurally incomplete, which gives the definite
    // format error below.
    EXPECT_NE(VerifyCertificateSigningRequest(csr, csrLength, fromCsr), CHIP_NO_ERROR);
    EXPECT_EQ(VerifyCertificateSigningRequest(csr, csrLength / 2, fromCsr), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);

    // A capacity of 10 bytes cannot hold a request, and the call must say so although the array
    // itself is larger.
    size_t tiny = 10;
    EXPECT_EQ(keypair.NewCertificateSigningRequest(csr, tiny), CHIP_ERROR_BUFFER_TOO_SMALL);
}

TEST(Crypto, RandomBytesAndWiping)
{
    uint8_t a[32] = {}, b[32] = {};
    ASSERT_EQ(DRBG_get_bytes(a, sizeof a), CHIP_NO_ERROR);
    ASSERT_EQ(DRBG_get_bytes(b, sizeof b), CHIP_NO_ERROR);
    // Two independent 32-byte draws agree with probability 2^-256, so equality here would mean a
    // broken generator.
    EXPECT_FALSE(IsBufferContentEqualConstantTime(a, b, sizeof a));
    EXPECT_EQ(DRBG_get_bytes(a, 0), CHIP_ERROR_INVALID_ARGUMENT);

    // The buffer still holds random bytes at this point, so the zeros found below come from the
    // wipe and not from its initializer.
    ClearSecretData(a, sizeof a);
    const uint8_t zeros[32] = {};
    EXPECT_TRUE(IsBufferContentEqualConstantTime(a, zeros, sizeof a));
}

} // namespace
