/*
 * Runs either side of the SPAKE2+ password-authenticated exchange on P-256. The free functions
 * turn a passcode into w0 and w1, and w1 into the point L that the verifier holds in place of w1.
 * A Spake2pP256 object then moves strictly through Init, ComputeRoundOne and ComputeRoundTwo,
 * after which confirmations can be produced and checked. Each round stores its points in shared
 * members, and round two hashes them all into the transcript hash from which the confirmation keys
 * are derived. Both sides reach the same hash only if their passcode data, identities and context
 * agree.
 */
#include <crypto/Spake2p.h>

#include <crypto/SessionCrypto.h>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/obj_mac.h>

#include <cstring>

namespace chip {
namespace Crypto {

// These encodings serve twice, as the blinding points and as transcript input, so both peers need
// identical bytes.
const uint8_t kSpake2p_M_P256[kSpake2p_Point_Length] = {
    0x04, 0x88, 0x6e, 0x2f, 0x97, 0xac, 0xe4, 0x6e, 0x55, 0xba, 0x9d, 0xd7, 0x24, 0x25, 0x79, 0xf2, 0x99,
    0x3b, 0x64, 0xe1, 0x6e, 0xf3, 0xdc, 0xab, 0x95, 0xaf, 0xd4, 0x97, 0x33, 0x3d, 0x8f, 0xa1, 0x2f,
    0x5f, 0xf3, 0x55, 0x16, 0x3e, 0x43, 0xce, 0x22, 0x4e, 0x0b, 0x0e, 0x65, 0xff, 0x02, 0xac, 0x8e,
    0x5c, 0x7b, 0xe0, 0x94, 0x19, 0xc7, 0x85, 0xe0, 0xca, 0x54, 0x7d, 0x55, 0xa1, 0x2e, 0x2d, 0x20,
};
const uint8_t kSpake2p_N_P256[kSpake2p_Point_Length] = {
    0x04, 0xd8, 0xbb, 0xd6, 0xc6, 0x39, 0xc6, 0x29, 0x37, 0xb0, 0x4d, 0x99, 0x7f, 0x38, 0xc3, 0x77, 0x07,
    0x19, 0xc6, 0x29, 0xd7, 0x01, 0x4d, 0x49, 0xa2, 0x4b, 0x4f, 0x98, 0xba, 0xa1, 0x29, 0x2b, 0x49,
    0x07, 0xd6, 0x0a, 0xa6, 0xbf, 0xad, 0xe4, 0x50, 0x08, 0xa6, 0x36, 0x33, 0x7f, 0x51, 0x68, 0xc6,
    0x4d, 0x9b, 0xd3, 0x60, 0x34, 0x80, 0x8c, 0xd5, 0x64, 0x49, 0x0b, 0x1e, 0x65, 0x6e, 0xdb, 0xe7,
};

namespace {

// One deleter serves all OpenSSL types through overloads. Points and big numbers use the clearing
// variants because they can hold w0, w1, the private scalar or unblinded values.
struct Free
{
    void operator()(EC_GROUP * p) const { EC_GROUP_free(p); }
    void operator()(EC_POINT * p) const { EC_POINT_clear_free(p); }
    void operator()(BIGNUM * p) const { BN_clear_free(p); }
    void operator()(BN_CTX * p) const { BN_CTX_free(p); }
};
template <typename T>
using Own = std::unique_ptr<T, Free>;

Own<EC_GROUP> NewGroup()
{
    return Own<EC_GROUP>(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1));
}

// Pads on the left with zeros to a fixed width, so a value of 5 becomes zero bytes followed by
// 0x05. A number too large for the width makes OpenSSL return -1 and this return false.
bool ToFixed(const BIGNUM * n, uint8_t * out, size_t length)
{
    return BN_bn2binpad(n, out, static_cast<int>(length)) == static_cast<int>(length);
}

// The point at infinity encodes as a single byte, so the length comparison also rejects it.
bool PointToBytes(const EC_GROUP * group, const EC_POINT * point, uint8_t * out, BN_CTX * ctx)
{
    return EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out, kSpake2p_Point_Length, ctx) ==
        kSpake2p_Point_Length;
}

// A point from its uncompressed form; null unless it lies on the curve and
// is not the point at infinity.
Own<EC_POINT> PointFromBytes(const EC_GROUP * group, const uint8_t * bytes, BN_CTX * ctx)
{
    // The 0x04 test comes first so that compressed or hybrid forms are refused whatever OpenSSL
    // would accept. Exactly kSpake2p_Point_Length bytes are read, so the caller must provide that
    // many.
    Own<EC_POINT> point(EC_POINT_new(group));
    if (!point || bytes[0] != 0x04 || EC_POINT_oct2point(group, point.get(), bytes, kSpake2p_Point_Length, ctx) != 1 ||
        EC_POINT_is_on_curve(group, point.get(), ctx) != 1 || EC_POINT_is_at_infinity(group, point.get()) == 1)
        return nullptr;
    return point;
}

// Writes the length as eight little-endian bytes before the data: 65 becomes 0x41 followed by
// seven zeros. The prefix keeps field boundaries unambiguous, so "ab","c" and "a","bc" hash
// differently; an empty field still adds eight zero bytes.
void AppendWithLength(std::vector<uint8_t> & out, const uint8_t * data, size_t length)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>((static_cast<uint64_t>(length) >> (8 * i)) & 0xFF));
    out.insert(out.end(), data, data + length);
}

} // namespace

// ws holds two halves of kSpake2p_WS_Length bytes, the first giving w0 and the second w1. Each is
// reduced modulo the group order and written as kP256_FE_Length bytes.
CHIP_ERROR ReduceSpake2pWs(const uint8_t * ws, uint8_t * w0, uint8_t * w1)
{
    Own<EC_GROUP> group = NewGroup();
    Own<BN_CTX> ctx(BN_CTX_new());
    Own<BIGNUM> value(BN_new());
    VerifyOrReturnError(group && ctx && value, CHIP_ERROR_NO_MEMORY);
    const BIGNUM * order = EC_GROUP_get0_order(group.get());
    uint8_t * outs[2]    = { w0, w1 };
    for (int i = 0; i < 2; ++i)
    {
        if (BN_bin2bn(ws + i * kSpake2p_WS_Length, kSpake2p_WS_Length, value.get()) == nullptr ||
            BN_nnmod(value.get(), value.get(), order, ctx.get()) != 1 || !ToFixed(value.get(), outs[i], kP256_FE_Length))
            return CHIP_ERROR_INTERNAL;
    }
    return CHIP_NO_ERROR;
}

CHIP_ERROR ComputeSpake2pW0W1(uint32_t passcode, const ByteSpan & salt, uint32_t iterations, uint8_t * w0, uint8_t * w1)
{
    // The passcode is hashed as four little-endian bytes on any host, so 258 becomes 02 01 00 00.
    // A different byte order would give different w0 and w1.
    const uint8_t password[4] = { static_cast<uint8_t>(passcode), static_cast<uint8_t>(passcode >> 8),
                                  static_cast<uint8_t>(passcode >> 16), static_cast<uint8_t>(passcode >> 24) };
    uint8_t ws[2 * kSpake2p_WS_Length];
    CHIP_ERROR err = PBKDF2_SHA256(password, sizeof(password), salt.data(), salt.size(), iterations, ws, sizeof(ws));
    if (err == CHIP_NO_ERROR)
        err = ReduceSpake2pWs(ws, w0, w1);
    // Runs on success and failure alike, since ws determines both secrets.
    ClearSecretData(ws, sizeof(ws));
    return err;
}

// Computes L = w1*G. A zero w1 would give infinity, which PointToBytes refuses, so the call fails
// instead of writing an unusable L.
CHIP_ERROR ComputeSpake2pL(const uint8_t * w1, uint8_t * L)
{
    Own<EC_GROUP> group = NewGroup();
    Own<BN_CTX> ctx(BN_CTX_new());
    Own<BIGNUM> scalar(BN_bin2bn(w1, kP256_FE_Length, nullptr));
    VerifyOrReturnError(group && ctx && scalar, CHIP_ERROR_NO_MEMORY);
    Own<EC_POINT> point(EC_POINT_new(group.get()));
    VerifyOrReturnError(point && EC_POINT_mul(group.get(), point.get(), scalar.get(), nullptr, nullptr, ctx.get()) == 1 &&
                            PointToBytes(group.get(), point.get(), L, ctx.get()),
                        CHIP_ERROR_INTERNAL);
    return CHIP_NO_ERROR;
}

// Holds the parsed OpenSSL objects for one exchange. Init fills w1 or L according to the role and
// leaves the other null; scalar stays null until ComputeRoundOne.
struct Spake2pP256::Impl
{
    Own<EC_GROUP> group = NewGroup();
    Own<BN_CTX> ctx{ BN_CTX_new() };
    Own<BIGNUM> w0;
    Own<BIGNUM> w1;     // prover
    Own<EC_POINT> L;    // verifier
    Own<BIGNUM> scalar; // x or y
    Own<EC_POINT> M, N;
};

Spake2pP256::Spake2pP256() = default;

// Only the plain byte arrays need wiping here; the big numbers and points in mImpl are cleared by
// their deleter.
Spake2pP256::~Spake2pP256()
{
    ClearSecretData(mW0);
    ClearSecretData(mZ);
    ClearSecretData(mV);
    ClearSecretData(mTranscriptHash);
}

// The meaning of secret depends on the role: w1 for the prover, the encoded point L for the
// verifier. Its size is checked against the role, while w0 must point to kP256_FE_Length readable
// bytes.
CHIP_ERROR Spake2pP256::Init(Role role, const ByteSpan & context, const ByteSpan & proverIdentity,
                             const ByteSpan & verifierIdentity, const uint8_t * w0, const ByteSpan & secret)
{
    VerifyOrReturnError(w0 != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(secret.size() == (role == Role::kProver ? kP256_FE_Length : kSpake2p_Point_Length),
                        CHIP_ERROR_INVALID_ARGUMENT);
    auto impl = std::make_unique<Impl>();
    VerifyOrReturnError(impl->group && impl->ctx, CHIP_ERROR_NO_MEMORY);
    impl->M = PointFromBytes(impl->group.get(), kSpake2p_M_P256, impl->ctx.get());
    impl->N = PointFromBytes(impl->group.get(), kSpake2p_N_P256, impl->ctx.get());
    impl->w0.reset(BN_bin2bn(w0, kP256_FE_Length, nullptr));
    VerifyOrReturnError(impl->M && impl->N && impl->w0, CHIP_ERROR_INTERNAL);
    if (role == Role::kProver)
    {
        impl->w1.reset(BN_bin2bn(secret.data(), kP256_FE_Length, nullptr));
        VerifyOrReturnError(impl->w1 != nullptr, CHIP_ERROR_NO_MEMORY);
    }
    else
    {
        impl->L = PointFromBytes(impl->group.get(), secret.data(), impl->ctx.get());
        VerifyOrReturnError(impl->L != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    }
    // Members change only after every check has passed, so a failed Init leaves an earlier
    // exchange as it was. A successful repeat replaces it and resets both round flags.
    mImpl = std::move(impl);
    mRole = role;
    mContext.assign(context.begin(), context.end());
    mProverId.assign(proverIdentity.begin(), proverIdentity.end());
    mVerifierId.assign(verifierIdentity.begin(), verifierIdentity.end());
    // The byte form is kept beside the big number because the transcript hashes w0 as its last
    // field.
    std::memcpy(mW0.data(), w0, kP256_FE_Length);
    mRoundOne = mRoundTwo = false;
    return CHIP_NO_ERROR;
}

// Writes kSpake2p_Point_Length bytes to share. With a null scalar a random one is drawn; otherwise
// the caller's value is used as given, which makes the share reproducible. After success a second
// call is refused until Init runs again.
CHIP_ERROR Spake2pP256::ComputeRoundOne(uint8_t * share, const uint8_t * scalar)
{
    VerifyOrReturnError(mImpl != nullptr && !mRoundOne, CHIP_ERROR_INCORRECT_STATE);
    Impl & s             = *mImpl;
    const BIGNUM * order = EC_GROUP_get0_order(s.group.get());
    s.scalar.reset(BN_secure_new());
    VerifyOrReturnError(s.scalar != nullptr, CHIP_ERROR_NO_MEMORY);
    if (scalar != nullptr)
        VerifyOrReturnError(BN_bin2bn(scalar, kP256_FE_Length, s.scalar.get()) != nullptr, CHIP_ERROR_INTERNAL);
    else
    {
        // A uniform scalar in [1, n-1].
        do
            VerifyOrReturnError(BN_priv_rand_range(s.scalar.get(), order) == 1, CHIP_ERROR_INTERNAL);
        while (BN_is_zero(s.scalar.get()));
    }
    // X = x*G + w0*M, Y = y*G + w0*N
    const EC_POINT * blind = mRole == Role::kProver ? s.M.get() : s.N.get();
    Own<EC_POINT> point(EC_POINT_new(s.group.get()));
    VerifyOrReturnError(point != nullptr, CHIP_ERROR_NO_MEMORY);
    // A single call computes scalar*G + w0*blind, hiding the ephemeral point behind the
    // password-derived term.
    VerifyOrReturnError(EC_POINT_mul(s.group.get(), point.get(), s.scalar.get(), blind, s.w0.get(), s.ctx.get()) == 1 &&
                            PointToBytes(s.group.get(), point.get(), share, s.ctx.get()),
                        CHIP_ERROR_INTERNAL);
    // mX always holds the prover's share and mY the verifier's, whichever side this object plays,
    // so both ends build the transcript in the same order.
    std::memcpy(mRole == Role::kProver ? mX.data() : mY.data(), share, kSpake2p_Point_Length);
    mRoundOne = true;
    return CHIP_NO_ERROR;
}

// Needs round one's scalar and runs once per exchange. Success does not prove that the peer knows
// the passcode: a wrong w0 merely produces a different Z, which shows up when confirmations are
// compared.
CHIP_ERROR Spake2pP256::ComputeRoundTwo(const uint8_t * peerShare)
{
    VerifyOrReturnError(mImpl != nullptr && mRoundOne && !mRoundTwo, CHIP_ERROR_INCORRECT_STATE);
    Impl & s = *mImpl;
    // The share comes from the peer, so off-curve, infinite or wrongly encoded points are turned
    // away before the secret scalar touches them.
    Own<EC_POINT> peer = PointFromBytes(s.group.get(), peerShare, s.ctx.get());
    VerifyOrReturnError(peer != nullptr, CHIP_ERROR_INVALID_PASE_PARAMETER);
    std::memcpy(mRole == Role::kProver ? mY.data() : mX.data(), peerShare, kSpake2p_Point_Length);

    // unblinded = peer - w0*(N for the prover, M for the verifier)
    const EC_POINT * blind = mRole == Role::kProver ? s.N.get() : s.M.get();
    Own<EC_POINT> unblinded(EC_POINT_new(s.group.get()));
    Own<EC_POINT> z(EC_POINT_new(s.group.get()));
    Own<EC_POINT> v(EC_POINT_new(s.group.get()));
    VerifyOrReturnError(unblinded && z && v, CHIP_ERROR_NO_MEMORY);
    // The null generator scalar leaves just w0*blind, which is negated and added to the peer's
    // share. For the prover, Y - w0*N = y*G, so Z = x*y*G; the verifier gets the same Z from X -
    // w0*M = x*G.
    bool ok = EC_POINT_mul(s.group.get(), unblinded.get(), nullptr, blind, s.w0.get(), s.ctx.get()) == 1 &&
        EC_POINT_invert(s.group.get(), unblinded.get(), s.ctx.get()) == 1 &&
        EC_POINT_add(s.group.get(), unblinded.get(), unblinded.get(), peer.get(), s.ctx.get()) == 1 &&
        EC_POINT_mul(s.group.get(), z.get(), nullptr, unblinded.get(), s.scalar.get(), s.ctx.get()) == 1;
    // Both roles reach the same V by different routes: the prover computes w1*(y*G), the verifier
    // y*L = y*(w1*G). The verifier therefore never needs w1.
    if (ok && mRole == Role::kProver)
        ok = EC_POINT_mul(s.group.get(), v.get(), nullptr, unblinded.get(), s.w1.get(), s.ctx.get()) == 1;
    else if (ok)
        ok = EC_POINT_mul(s.group.get(), v.get(), nullptr, s.L.get(), s.scalar.get(), s.ctx.get()) == 1;
    VerifyOrReturnError(ok, CHIP_ERROR_INTERNAL);
    // The cofactor of P-256 is 1, so a small-order Z or V can only be infinity.
    VerifyOrReturnError(EC_POINT_is_at_infinity(s.group.get(), z.get()) != 1 && EC_POINT_is_at_infinity(s.group.get(), v.get()) != 1,
                        CHIP_ERROR_INVALID_PASE_PARAMETER);
    VerifyOrReturnError(PointToBytes(s.group.get(), z.get(), mZ.data(), s.ctx.get()) &&
                            PointToBytes(s.group.get(), v.get(), mV.data(), s.ctx.get()),
                        CHIP_ERROR_INTERNAL);

    // Field order and length prefixes must match the peer's exactly, since any difference changes
    // the hash and makes confirmation fail.
    std::vector<uint8_t> tt;
    AppendWithLength(tt, mContext.data(), mContext.size());
    AppendWithLength(tt, mProverId.data(), mProverId.size());
    AppendWithLength(tt, mVerifierId.data(), mVerifierId.size());
    AppendWithLength(tt, kSpake2p_M_P256, kSpake2p_Point_Length);
    AppendWithLength(tt, kSpake2p_N_P256, kSpake2p_Point_Length);
    AppendWithLength(tt, mX.data(), mX.size());
    AppendWithLength(tt, mY.data(), mY.size());
    AppendWithLength(tt, mZ.data(), mZ.size());
    AppendWithLength(tt, mV.data(), mV.size());
    AppendWithLength(tt, mW0.data(), mW0.size());
    CHIP_ERROR err = Hash_SHA256(tt.data(), tt.size(), mTranscriptHash.data());
    // The buffer contains Z, V and w0, so it is wiped before a hash error can return.
    ClearSecretData(tt.data(), tt.size());
    ReturnErrorOnFailure(err);
    mRoundTwo = true;
    return CHIP_NO_ERROR;
}

// Derives the keys afresh on each call, so it can serve our value and the peer's in either order
// once round two is done.
CHIP_ERROR Spake2pP256::Confirmation(bool ours, uint8_t * out) const
{
    VerifyOrReturnError(mRoundTwo, CHIP_ERROR_INCORRECT_STATE);
    // Ka is the first half of SHA-256(TT); KcA || KcB = HKDF(Ka, "ConfirmationKeys").
    static const char kInfo[] = "ConfirmationKeys";
    uint8_t keys[2 * kSpake2p_SharedKey_Length];
    HKDF_sha hkdf;
    // The info length leaves out the terminating zero, giving 16 bytes; including it would derive
    // different keys from the peer's.
    CHIP_ERROR err = hkdf.HKDF_SHA256(mTranscriptHash.data(), kSpake2p_SharedKey_Length, nullptr, 0,
                                      reinterpret_cast<const uint8_t *>(kInfo), sizeof(kInfo) - 1, keys, sizeof(keys));
    if (err == CHIP_NO_ERROR)
    {
        // cA = HMAC(KcA, Y) from the prover, cB = HMAC(KcB, X) from the verifier.
        const bool prover = (mRole == Role::kProver) == ours;
        // The flag is true for a prover making its own value and for a verifier checking the
        // peer's, both of which need cA. The other two cases select the second key and X for cB.
        // Each side authenticates the share it received.
        err = HMAC_SHA256(prover ? keys : keys + kSpake2p_SharedKey_Length, kSpake2p_SharedKey_Length,
                          prover ? mY.data() : mX.data(), kSpake2p_Point_Length, out);
    }
    ClearSecretData(keys, sizeof(keys));
    return err;
}

CHIP_ERROR Spake2pP256::GetConfirmation(uint8_t * confirmation) const
{
    return Confirmation(true, confirmation);
}

// Recomputes what the peer should have sent and compares kSpake2p_Confirmation_Length bytes, so
// confirmation must be at least that long. Until this succeeds, the peer has not shown that it
// derived the same keys.
CHIP_ERROR Spake2pP256::VerifyPeerConfirmation(const uint8_t * confirmation) const
{
    uint8_t expected[kSpake2p_Confirmation_Length];
    ReturnErrorOnFailure(Confirmation(false, expected));
    // Constant-time comparison keeps the running time from revealing how many leading bytes
    // matched.
    const bool match = IsBufferContentEqualConstantTime(expected, confirmation, sizeof(expected));
    ClearSecretData(expected, sizeof(expected));
    return match ? CHIP_NO_ERROR : CHIP_ERROR_INVALID_PASE_PARAMETER;
}

} // namespace Crypto
} // namespace chip
