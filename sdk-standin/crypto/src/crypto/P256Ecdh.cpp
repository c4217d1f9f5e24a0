/*
 * Makes a one-use style P-256 key pair and agrees a shared secret with a peer's public key through
 * OpenSSL 3 parameter calls. Initialize must succeed before DeriveSecret, which turns the peer's
 * raw bytes into a checked OpenSSL key and runs the derivation against the private key held in
 * mKey. OpenSSL handles sit in owning wrappers, so early error returns release them.
 */
#include <crypto/P256Ecdh.h>

#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <cstring>

namespace chip {
namespace Crypto {
namespace {

struct PkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX * ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using PkeyCtx = std::unique_ptr<EVP_PKEY_CTX, PkeyCtxDeleter>;

// The caller owns the returned key; null covers both a malformed encoding and an OpenSSL failure,
// which DeriveSecret reports alike.
EVP_PKEY * PeerKey(const P256PublicKey & peer)
{
    if (!peer.IsUncompressed())
        return nullptr;
    char group[] = "prime256v1";
    // The array only borrows the group name and the peer's bytes, so both must outlive the
    // fromdata call. A size of 0 makes OpenSSL measure the string itself.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_PKEY_PARAM_GROUP_NAME, group, 0),
        OSSL_PARAM_construct_octet_string(OSSL_PKEY_PARAM_PUB_KEY, const_cast<uint8_t *>(peer.ConstBytes()), P256PublicKey::Length()),
        OSSL_PARAM_construct_end(),
    };
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    EVP_PKEY * key = nullptr;
    if (!ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 || EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params) != 1)
        return nullptr;
    // fromdata accepts any octets; a point off the curve must not reach the agreement.
    PkeyCtx check(EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr));
    if (!check || EVP_PKEY_public_check(check.get()) != 1)
    {
        EVP_PKEY_free(key);
        return nullptr;
    }
    return key;
}

} // namespace

struct P256EphemeralKey::Key
{
    EVP_PKEY * pkey = nullptr;
    ~Key() { EVP_PKEY_free(pkey); }
};

P256EphemeralKey::P256EphemeralKey()  = default;
P256EphemeralKey::~P256EphemeralKey() = default;

CHIP_ERROR P256EphemeralKey::Initialize()
{
    auto key  = std::make_unique<Key>();
    key->pkey = EVP_EC_gen("P-256");
    VerifyOrReturnError(key->pkey != nullptr, CHIP_ERROR_INTERNAL);
    size_t length = 0;
    // The exported point must fill the public key exactly, because PeerKey on the other side takes
    // the uncompressed form only.
    VerifyOrReturnError(EVP_PKEY_get_octet_string_param(key->pkey, OSSL_PKEY_PARAM_PUB_KEY, mPublicKey.Bytes(), P256PublicKey::Length(),
                                                        &length) == 1 &&
                            length == P256PublicKey::Length() && mPublicKey.IsUncompressed(),
                        CHIP_ERROR_INTERNAL);
    // Stored last, so a failed first call leaves mKey null and DeriveSecret keeps refusing.
    mKey = std::move(key);
    return CHIP_NO_ERROR;
}

CHIP_ERROR P256EphemeralKey::DeriveSecret(const P256PublicKey & peer, uint8_t (&secret)[kP256_ECDH_Secret_Length]) const
{
    VerifyOrReturnError(mKey != nullptr, CHIP_ERROR_INCORRECT_STATE);
    // Borrowing the Key struct frees the peer key on each return path.
    Key peerKey;
    peerKey.pkey = PeerKey(peer);
    VerifyOrReturnError(peerKey.pkey != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    PkeyCtx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, mKey->pkey, nullptr));
    size_t length = sizeof(secret);
    VerifyOrReturnError(ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peerKey.pkey) == 1 &&
                            EVP_PKEY_derive(ctx.get(), secret, &length) == 1 && length == sizeof(secret),
                        CHIP_ERROR_INTERNAL);
    return CHIP_NO_ERROR;
}

} // namespace Crypto
} // namespace chip
