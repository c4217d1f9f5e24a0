// SPAKE2+ on P-256: the RFC 9383 test vector (P256-SHA256-HKDF-HMAC: shares,
// Z, V and the transcript hash), the M and N points, and PASE's key schedule
// between a prover and a verifier, including a wrong passcode.
#include <crypto/Spake2p.h>

#include <crypto/CHIPCryptoPAL.h>

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

using namespace chip;
using namespace chip::Crypto;

// Converts pairs of digits and drops an unpaired last one, so a constant with a missing digit
// would come out one byte short.
std::vector<uint8_t> Hex(const std::string & text)
{
    std::vector<uint8_t> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Turns a fixed array of any size into a vector, so that the accessors' results can be compared
// with the constants below.
template <size_t N>
std::vector<uint8_t> Vec(const std::array<uint8_t, N> & a)
{
    return std::vector<uint8_t>(a.begin(), a.end());
}

// Takes the characters without the terminating zero and only borrows them. Where a test passes a
// temporary string, the span is valid until the end of that statement.
ByteSpan Span(const std::string & s)
{
    return ByteSpan(reinterpret_cast<const uint8_t *>(s.data()), s.size());
}

ByteSpan Span(const std::vector<uint8_t> & v)
{
    return ByteSpan(v.data(), v.size());
}

// RFC 9383 appendix C.
const std::string kContext = "SPAKE2+-P256-SHA256-HKDF-SHA256-HMAC-SHA256 Test Vectors";
// kW0 is the secret scalar both sides hold. kW1 goes to the prover alone, while the verifier gets
// the point kL computed from it.
const auto kW0 = Hex("bb8e1bbcf3c48f62c08db243652ae55d3e5586053fca77102994f23ad95491b3");
const auto kW1 = Hex("7e945f34d78785b8a3ef44d0df5a1a97d6b3b460409a345ca7830387a74b1dba");
const auto kL  = Hex("04eb7c9db3d9a9eb1f8adab81b5794c1f13ae3e225efbe91ea487425854c7fc00f00bfedcbd09b2400142d40a14f2064ef31dfaa9"
                    "03b91d1faea7093d835966efd");
// The prover's round-one scalar, fixed here so that its share comes out as kShareP. kY does the
// same for the verifier and kShareV.
const auto kX  = Hex("d1232c8e8693d02368976c174e2088851b8365d0d79a9eee709c6a05a2fad539");
const auto kShareP = Hex("04ef3bd051bf78a2234ec0df197f7828060fe9856503579bb1733009042c15c0c1de127727f418b5966afadfdd95a6e4591d1710"
                         "56b333dab97a79c7193e341727");
const auto kY      = Hex("717a72348a182085109c8d3917d6c43d59b224dc6a7fc4f0483232fa6516d8b3");
const auto kShareV = Hex("04c0f65da0d11927bdf5d560c69e1d7d939a05b0e88291887d679fcadea75810fb5cc1ca7494db39e82ff2f50665255d76173e09"
                         "986ab46742c798a9a68437b048");
// Both kZ and kV are uncompressed points of 65 bytes: the prefix 04, then X and Y with 32 bytes
// each.
const auto kZ = Hex("04bbfce7dd7f277819c8da21544afb7964705569bdf12fb92aa388059408d50091a0c5f1d3127f56813b5337f9e4e67e2ca633117a4fb"
                    "d559946ab474356c41839");
const auto kV = Hex("0458bf27c6bca011c9ce1930e8984a797a3419797b936629a5a937cf2f11c8b9514b82b993da8a46e664f23db7c01edc87faa530db0"
                    "1c2ee405230b18997f16b68");
// Compared with TranscriptHash(), so it covers the context, the identities, the points and kW0 as
// they were fed into the hash.
const auto kKMain = Hex("4c59e1ccf2cfb961aa31bd9434478a1089b56cd11542f53d3576fb6c2a438a29");

// A compressed point stores X and a prefix that tells the parity of Y: 02 for even, 03 for odd.
// Bytes 1 to 32 of the uncompressed constants are X, and the lowest bit of byte 64, the last of Y,
// gives the parity.
TEST(Spake2p, MAndNAreTheCompressedPointsOfTheDefinition)
{
    // The definition gives M = 02886e2f..., N = 03d8bbd6...: the same x and
    // the y of that parity.
    EXPECT_EQ(std::vector<uint8_t>(kSpake2p_M_P256 + 1, kSpake2p_M_P256 + 33),
              Hex("886e2f97ace46e55ba9dd7242579f2993b64e16ef3dcab95afd497333d8fa12f"));
    EXPECT_EQ(kSpake2p_M_P256[64] & 1, 0);
    EXPECT_EQ(std::vector<uint8_t>(kSpake2p_N_P256 + 1, kSpake2p_N_P256 + 33),
              Hex("d8bbd6c639c62937b04d997f38c3770719c629d7014d49a24b4f98baa1292b49"));
    EXPECT_EQ(kSpake2p_N_P256[64] & 1, 1);
}

// Runs both roles with the fixed scalars. Each side reaches Z and V by a different calculation, so
// equal values on both sides check the two code paths against each other as well as against the
// vector.
TEST(Spake2p, Rfc9383VectorOnBothSides)
{
    uint8_t L[kSpake2p_Point_Length];
    ASSERT_EQ(ComputeSpake2pL(kW1.data(), L), CHIP_NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(L, L + sizeof(L)), kL);

    Spake2pP256 prover, verifier;
    // The last argument depends on the role: the prover passes the 32-byte w1, the verifier the
    // 65-byte point L. Context and identities must be the same on both sides, since they enter the
    // transcript.
    ASSERT_EQ(prover.Init(Spake2pP256::Role::kProver, Span(kContext), Span(std::string("client")), Span(std::string("server")),
                          kW0.data(), Span(kW1)),
              CHIP_NO_ERROR);
    ASSERT_EQ(verifier.Init(Spake2pP256::Role::kVerifier, Span(kContext), Span(std::string("client")), Span(std::string("server")),
                            kW0.data(), Span(kL)),
              CHIP_NO_ERROR);
    uint8_t shareP[kSpake2p_Point_Length], shareV[kSpake2p_Point_Length];
    ASSERT_EQ(prover.ComputeRoundOne(shareP, kX.data()), CHIP_NO_ERROR);
    ASSERT_EQ(verifier.ComputeRoundOne(shareV, kY.data()), CHIP_NO_ERROR);
    EXPECT_EQ(std::vector<uint8_t>(shareP, shareP + sizeof(shareP)), kShareP);
    EXPECT_EQ(std::vector<uint8_t>(shareV, shareV + sizeof(shareV)), kShareV);
    // The shares cross over here: each side completes round two with what the other produced in
    // round one.
    ASSERT_EQ(prover.ComputeRoundTwo(shareV), CHIP_NO_ERROR);
    ASSERT_EQ(verifier.ComputeRoundTwo(shareP), CHIP_NO_ERROR);
    for (const Spake2pP256 * side : { &prover, &verifier })
    {
        EXPECT_EQ(Vec(side->Z()), kZ);
        EXPECT_EQ(Vec(side->V()), kV);
        EXPECT_EQ(Vec(side->TranscriptHash()), kKMain);
    }
}

// Round one gets no fixed scalar here, so there are no known bytes to compare with; the test looks
// at whether the two sides agree.
TEST(Spake2p, PaseConfirmationsAgreeOnlyWithTheSamePasscode)
{
    const std::vector<uint8_t> salt(16, 0x53);
    const std::vector<uint8_t> context(32, 0xC7);
    struct Case
    {
        uint32_t proverPasscode;
        bool agree;
    };
    for (const Case c : { Case{ 20202021, true }, Case{ 20202022, false } })
    {
        SCOPED_TRACE(c.proverPasscode);
        // w0 and w1 belong to the prover. dw0 and dw1 come from the verifier's passcode with the
        // same salt and iteration count, so a difference between the sides can stem only from the
        // passcode.
        uint8_t w0[32], w1[32], dw0[32], dw1[32], L[kSpake2p_Point_Length];
        ASSERT_EQ(ComputeSpake2pW0W1(c.proverPasscode, Span(salt), 1000, w0, w1), CHIP_NO_ERROR);
        ASSERT_EQ(ComputeSpake2pW0W1(20202021, Span(salt), 1000, dw0, dw1), CHIP_NO_ERROR);
        ASSERT_EQ(ComputeSpake2pL(dw1, L), CHIP_NO_ERROR);

        Spake2pP256 prover, verifier;
        ASSERT_EQ(prover.Init(Spake2pP256::Role::kProver, Span(context), ByteSpan(), ByteSpan(), w0, ByteSpan(w1, 32)),
                  CHIP_NO_ERROR);
        ASSERT_EQ(verifier.Init(Spake2pP256::Role::kVerifier, Span(context), ByteSpan(), ByteSpan(), dw0,
                                ByteSpan(L, sizeof(L))),
                  CHIP_NO_ERROR);
        uint8_t pA[kSpake2p_Point_Length], pB[kSpake2p_Point_Length], cA[32], cB[32];
        ASSERT_EQ(prover.ComputeRoundOne(pA), CHIP_NO_ERROR);
        ASSERT_EQ(verifier.ComputeRoundOne(pB), CHIP_NO_ERROR);
        // Round two must succeed even with the wrong passcode: the peer's share is still a valid
        // point, and the mismatch first shows in the confirmations.
        ASSERT_EQ(verifier.ComputeRoundTwo(pA), CHIP_NO_ERROR);
        ASSERT_EQ(prover.ComputeRoundTwo(pB), CHIP_NO_ERROR);
        ASSERT_EQ(verifier.GetConfirmation(cB), CHIP_NO_ERROR);
        ASSERT_EQ(prover.GetConfirmation(cA), CHIP_NO_ERROR);
        const CHIP_ERROR expected = c.agree ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_PASE_PARAMETER;
        // Both directions are checked, because with different passcodes neither side may accept
        // the other.
        EXPECT_EQ(prover.VerifyPeerConfirmation(cB), expected);
        EXPECT_EQ(verifier.VerifyPeerConfirmation(cA), expected);
        EXPECT_EQ(prover.SharedKey().size(), 16u);
        // Besides matching when the passcodes match, the session keys must differ when they do
        // not.
        EXPECT_EQ(std::equal(prover.SharedKey().begin(), prover.SharedKey().end(), verifier.SharedKey().begin()), c.agree);
    }
}

// Tries the steps before their turn: round one before Init, then round two before round one. Each
// is refused, and the prover can still go on in the right order afterwards.
TEST(Spake2p, RejectsAPeerShareOffTheCurveAndStepsOutOfOrder)
{
    Spake2pP256 prover;
    uint8_t share[kSpake2p_Point_Length];
    EXPECT_EQ(prover.ComputeRoundOne(share), CHIP_ERROR_INCORRECT_STATE);
    ASSERT_EQ(prover.Init(Spake2pP256::Role::kProver, ByteSpan(), ByteSpan(), ByteSpan(), kW0.data(), Span(kW1)), CHIP_NO_ERROR);
    EXPECT_EQ(prover.ComputeRoundTwo(kShareV.data()), CHIP_ERROR_INCORRECT_STATE);
    ASSERT_EQ(prover.ComputeRoundOne(share), CHIP_NO_ERROR);
    std::vector<uint8_t> bad = kShareV;
    // Changes the last byte of Y while X stays, which takes the point off the curve.
    bad[64] ^= 1;
    EXPECT_EQ(prover.ComputeRoundTwo(bad.data()), CHIP_ERROR_INVALID_PASE_PARAMETER);
    uint8_t confirmation[32];
    // After the rejected share, round two has not been completed, so there must be no confirmation
    // to hand out.
    EXPECT_EQ(prover.GetConfirmation(confirmation), CHIP_ERROR_INCORRECT_STATE);
}

TEST(Spake2p, W0W1AreThePbkdf2OutputReducedModTheOrder)
{
    // w0s all 0xFF exceeds n, so the reduction shows; w1s below n stays as is.
    uint8_t ws[2 * kSpake2p_WS_Length] = {};
    // The buffer holds w0s and then w1s, 40 bytes each and big-endian. The first half becomes
    // 2^320 - 1, and the 5 in the very last byte makes the second half the number 5.
    std::fill(ws, ws + kSpake2p_WS_Length, 0xFF);
    ws[2 * kSpake2p_WS_Length - 1] = 5;
    uint8_t w0[32], w1[32];
    ASSERT_EQ(ReduceSpake2pWs(ws, w0, w1), CHIP_NO_ERROR);
    // (2^320 - 1) mod n, cross-checked with arbitrary-precision arithmetic.
    EXPECT_EQ(std::vector<uint8_t>(w0, w0 + 32), Hex("fffffffe00000001431905529c0166cd22159165b6faae70f756a571fc632550"));
    // The result has a fixed width of 32 bytes, so a small value keeps its leading zeros and the 5
    // sits at index 31.
    std::vector<uint8_t> five(32, 0);
    five[31] = 5;
    EXPECT_EQ(std::vector<uint8_t>(w1, w1 + 32), five);
}

} // namespace
