// SPAKE2+ on P-256 with SHA-256, as PASE uses it: the prover (commissioner)
// holds w0 and w1, the verifier (device) w0 and L = w1*G; each sends its
// share, both derive Z and V and hash the transcript TT. The key schedule
// on top of SHA-256(TT) is PASE's own (Ka || Ke, confirmation keys from Ka
// with HKDF "ConfirmationKeys", HMAC confirmations over the peer's share).
// One object runs one exchange on one thread.
#pragma once

#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPError.h>
#include <lib/support/Span.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace chip {
namespace Crypto {

inline constexpr size_t kSpake2p_WS_Length           = kP256_FE_Length + 8; // w0s, w1s before the reduction mod n
inline constexpr size_t kSpake2p_Point_Length        = kP256_PublicKey_Length;
inline constexpr size_t kSpake2p_Confirmation_Length = kSHA256_Hash_Length;
inline constexpr size_t kSpake2p_SharedKey_Length    = kSHA256_Hash_Length / 2;

// The fixed points M and N of SPAKE2+ on P-256 (uncompressed).
extern const uint8_t kSpake2p_M_P256[kSpake2p_Point_Length];
extern const uint8_t kSpake2p_N_P256[kSpake2p_Point_Length];

// w0 and w1 (32 bytes each, big-endian) from the passcode: PBKDF2-HMAC-SHA256
// over the passcode as 4 little-endian bytes gives w0s || w1s, each reduced mod n.
CHIP_ERROR ComputeSpake2pW0W1(uint32_t passcode, const ByteSpan & salt, uint32_t iterations, uint8_t * w0, uint8_t * w1);
// The same from a given w0s || w1s.
CHIP_ERROR ReduceSpake2pWs(const uint8_t * ws /* 2 * kSpake2p_WS_Length */, uint8_t * w0, uint8_t * w1);
// L = w1*G (uncompressed).
CHIP_ERROR ComputeSpake2pL(const uint8_t * w1, uint8_t * L);

class Spake2pP256
{
public:
    enum class Role : uint8_t
    {
        kProver,
        kVerifier,
    };

    Spake2pP256();
    ~Spake2pP256();
    Spake2pP256(const Spake2pP256 &)             = delete;
    Spake2pP256 & operator=(const Spake2pP256 &) = delete;

    // Prover: `secret` is w1. Verifier: `secret` is L. The identities are empty in PASE.
    CHIP_ERROR Init(Role role, const ByteSpan & context, const ByteSpan & proverIdentity, const ByteSpan & verifierIdentity,
                    const uint8_t * w0, const ByteSpan & secret);
    // This side's share (X for the prover, Y for the verifier). `scalar`
    // (32 bytes) fixes x or y for known-answer tests; null draws it at random.
    CHIP_ERROR ComputeRoundOne(uint8_t * share, const uint8_t * scalar = nullptr);
    // Takes the peer's share and derives Z, V and SHA-256(TT).
    CHIP_ERROR ComputeRoundTwo(const uint8_t * peerShare);

    // After round two: this side's confirmation (cA for the prover, cB for
    // the verifier), and the check of the peer's in constant time
    // (CHIP_ERROR_INVALID_PASE_PARAMETER when it does not match).
    CHIP_ERROR GetConfirmation(uint8_t * confirmation) const;
    CHIP_ERROR VerifyPeerConfirmation(const uint8_t * confirmation) const;
    // Ke, the input of the session keys.
    ByteSpan SharedKey() const { return ByteSpan(mTranscriptHash.data() + kSpake2p_SharedKey_Length, kSpake2p_SharedKey_Length); }

    const std::array<uint8_t, kSHA256_Hash_Length> & TranscriptHash() const { return mTranscriptHash; }
    const std::array<uint8_t, kSpake2p_Point_Length> & Z() const { return mZ; }
    const std::array<uint8_t, kSpake2p_Point_Length> & V() const { return mV; }

private:
    struct Impl;
    CHIP_ERROR Confirmation(bool ours, uint8_t * out) const;

    std::unique_ptr<Impl> mImpl;
    Role mRole = Role::kProver;
    std::vector<uint8_t> mContext, mProverId, mVerifierId;
    std::array<uint8_t, kP256_FE_Length> mW0{};
    std::array<uint8_t, kSpake2p_Point_Length> mX{}, mY{}, mZ{}, mV{};
    std::array<uint8_t, kSHA256_Hash_Length> mTranscriptHash{};
    bool mRoundOne = false;
    bool mRoundTwo = false;
};

} // namespace Crypto
} // namespace chip
