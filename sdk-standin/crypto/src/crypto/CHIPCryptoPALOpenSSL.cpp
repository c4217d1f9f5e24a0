/*
 * Implements P-256 keys, ECDSA, certificate signing requests, SHA-256, HKDF and random bytes on
 * top of OpenSSL 3. Keys are held as raw bytes, and MakeKey builds an OpenSSL key from them for
 * each operation that needs one. ExportPublicKey goes the other way, while RawToDer and DerToRaw
 * convert signatures between the fixed-width form used by callers and OpenSSL's DER. A key pair
 * must be initialized or deserialized before it can sign, be serialized or produce a request.
 */
#include <crypto/CHIPCryptoPAL.h>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/x509.h>

#include <climits>
#include <memory>
#include <vector>

namespace chip {
namespace Crypto {

namespace {

// OpenSSL's name for P-256. Keys are built with it, and ExportPublicKey compares against it.
constexpr char kCurveName[] = "prime256v1";

// One deleter for the OpenSSL types used here, so that early returns free what was allocated so
// far.
struct Deleter
{
    void operator()(EVP_PKEY * p) const { EVP_PKEY_free(p); }
    void operator()(EVP_PKEY_CTX * p) const { EVP_PKEY_CTX_free(p); }
    void operator()(EVP_MD_CTX * p) const { EVP_MD_CTX_free(p); }
    void operator()(EVP_KDF * p) const { EVP_KDF_free(p); }
    void operator()(EVP_KDF_CTX * p) const { EVP_KDF_CTX_free(p); }
    void operator()(OSSL_PARAM_BLD * p) const { OSSL_PARAM_BLD_free(p); }
    void operator()(OSSL_PARAM * p) const { OSSL_PARAM_free(p); }
    // Clears the number before freeing it, since some of them hold private keys.
    void operator()(BIGNUM * p) const { BN_clear_free(p); }
    void operator()(ECDSA_SIG * p) const { ECDSA_SIG_free(p); }
    void operator()(X509_REQ * p) const { X509_REQ_free(p); }
    void operator()(X509_NAME * p) const { X509_NAME_free(p); }
};
template <typename T>
using Owned = std::unique_ptr<T, Deleter>;

// An OpenSSL key from raw bytes; with `privateKey` null, a public key only.
// The public point is checked to lie on the curve.
Owned<EVP_PKEY> MakeKey(const uint8_t * publicKey, const uint8_t * privateKey)
{
    Owned<OSSL_PARAM_BLD> builder(OSSL_PARAM_BLD_new());
    if (!builder)
        return nullptr;
    // The builder keeps only a pointer to this number, so it must live until
    // OSSL_PARAM_BLD_to_param has run.
    Owned<BIGNUM> priv;
    if (privateKey != nullptr)
    {
        // Taken from OpenSSL's secure heap where one is set up.
        priv.reset(BN_secure_new());
        if (!priv || BN_bin2bn(privateKey, kP256_PrivateKey_Length, priv.get()) == nullptr)
            return nullptr;
    }
    if (OSSL_PARAM_BLD_push_utf8_string(builder.get(), OSSL_PKEY_PARAM_GROUP_NAME, kCurveName, 0) != 1 ||
        OSSL_PARAM_BLD_push_octet_string(builder.get(), OSSL_PKEY_PARAM_PUB_KEY, publicKey, kP256_PublicKey_Length) != 1 ||
        (priv && OSSL_PARAM_BLD_push_BN(builder.get(), OSSL_PKEY_PARAM_PRIV_KEY, priv.get()) != 1))
        return nullptr;
    Owned<OSSL_PARAM> params(OSSL_PARAM_BLD_to_param(builder.get()));
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr));
    if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1)
        return nullptr;
    EVP_PKEY * key = nullptr;
    // The selection has to fit the parameters: a key pair when a private number was pushed,
    // otherwise the public half alone.
    if (EVP_PKEY_fromdata(ctx.get(), &key, priv ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
        return nullptr;
    return Owned<EVP_PKEY>(key);
}

// The uncompressed public key of a P-256 OpenSSL key.
CHIP_ERROR ExportPublicKey(const EVP_PKEY * key, P256PublicKey & out)
{
    // Another key type or curve is refused before its bytes are read, so `out` can only receive a
    // P-256 point.
    char group[32] = {};
    size_t groupLen = 0;
    VerifyOrReturnError(EVP_PKEY_is_a(key, "EC") &&
                            EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &groupLen) == 1 &&
                            std::strcmp(group, kCurveName) == 0,
                        CHIP_ERROR_WRONG_KEY_TYPE);
    uint8_t buf[kP256_PublicKey_Length + 1];
    size_t len = 0;
    VerifyOrReturnError(EVP_PKEY_get_octet_string_param(key, OSSL_PKEY_PARAM_PUB_KEY, buf, sizeof buf, &len) == 1, CHIP_ERROR_INTERNAL);
    // 0x04 marks an uncompressed point: the marker and two 32-byte coordinates, 65 bytes in all. A
    // compressed point has 33 and fails.
    VerifyOrReturnError(len == kP256_PublicKey_Length && buf[0] == 0x04, CHIP_ERROR_INTERNAL);
    std::memcpy(out.Bytes(), buf, len);
    return CHIP_NO_ERROR;
}

// ECDSA signatures travel raw (r || s); OpenSSL speaks DER.
bool RawToDer(const P256ECDSASignature & raw, std::vector<uint8_t> & der)
{
    // DER length varies, raw length does not. An integer with its top bit set needs a leading zero
    // byte, so 64 raw bytes can grow to 72 in DER: 33 for each number and 6 of headers.
    if (raw.Length() != kP256_ECDSA_Signature_Length_Raw)
        return false;
    Owned<ECDSA_SIG> sig(ECDSA_SIG_new());
    BIGNUM * r = BN_bin2bn(raw.ConstBytes(), kP256_FE_Length, nullptr);
    BIGNUM * s = BN_bin2bn(raw.ConstBytes() + kP256_FE_Length, kP256_FE_Length, nullptr);
    // On success the signature object owns r and s. On failure they are still ours and are freed
    // below, where BN_free accepts null.
    if (!sig || r == nullptr || s == nullptr || ECDSA_SIG_set0(sig.get(), r, s) != 1)
    {
        BN_free(r);
        BN_free(s);
        return false;
    }
    // The first call only measures. The second writes and moves `p` forward, so a copy of the
    // pointer is passed.
    const int len = i2d_ECDSA_SIG(sig.get(), nullptr);
    if (len <= 0)
        return false;
    der.resize(static_cast<size_t>(len));
    uint8_t * p = der.data();
    return i2d_ECDSA_SIG(sig.get(), &p) == len;
}

// The reverse of RawToDer. It writes into `raw` directly, so its bytes may have changed even when
// false is returned.
bool DerToRaw(const uint8_t * der, size_t derLen, P256ECDSASignature & raw)
{
    const uint8_t * p = der;
    Owned<ECDSA_SIG> sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(derLen)));
    if (!sig)
        return false;
    // Borrowed from `sig`; they must not be freed here.
    const BIGNUM * r = ECDSA_SIG_get0_r(sig.get());
    const BIGNUM * s = ECDSA_SIG_get0_s(sig.get());
    // Pads with zeros on the left, so s keeps its fixed offset: an r of 31 bytes is stored as one
    // zero byte and the 31. A number too large for the field makes the call fail.
    if (BN_bn2binpad(r, raw.Bytes(), kP256_FE_Length) != kP256_FE_Length ||
        BN_bn2binpad(s, raw.Bytes() + kP256_FE_Length, kP256_FE_Length) != kP256_FE_Length)
        return false;
    return raw.SetLength(kP256_ECDSA_Signature_Length_Raw).IsSuccess();
}

} // namespace

void ClearSecretData(uint8_t * buf, size_t len)
{
    // Unlike a plain memset, OPENSSL_cleanse is not dropped by the optimizer when the buffer is
    // not read again.
    if (buf != nullptr && len > 0)
        OPENSSL_cleanse(buf, len);
}

bool IsBufferContentEqualConstantTime(const void * a, const void * b, size_t n)
{
    // The running time depends on n, not on where the bytes differ. Zero length counts as equal
    // and never touches the pointers.
    return n == 0 || CRYPTO_memcmp(a, b, n) == 0;
}

CHIP_ERROR P256PublicKey::ECDSA_validate_msg_signature(const uint8_t * msg, size_t msgLength,
                                                       const P256ECDSASignature & signature) const
{
    VerifyOrReturnError(msg != nullptr || msgLength == 0, CHIP_ERROR_INVALID_ARGUMENT);
    uint8_t hash[kSHA256_Hash_Length];
    // The signature is made over the SHA-256 hash, so the message is hashed first and the hash
    // variant does the rest.
    ReturnErrorOnFailure(Hash_SHA256(msg, msgLength, hash));
    return ECDSA_validate_hash_signature(hash, sizeof hash, signature);
}

CHIP_ERROR P256PublicKey::ECDSA_validate_hash_signature(const uint8_t * hash, size_t hashLength,
                                                        const P256ECDSASignature & signature) const
{
    VerifyOrReturnError(hash != nullptr && hashLength == kSHA256_Hash_Length, CHIP_ERROR_INVALID_ARGUMENT);
    Owned<EVP_PKEY> key = MakeKey(ConstBytes(), nullptr);
    // Null here usually means the stored bytes are not a point on the curve, hence an argument
    // error rather than an internal one.
    VerifyOrReturnError(key != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    std::vector<uint8_t> der;
    // A signature that is not exactly the raw length is reported as invalid, like one that does
    // not match.
    VerifyOrReturnError(RawToDer(signature, der), CHIP_ERROR_INVALID_SIGNATURE);
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    VerifyOrReturnError(ctx && EVP_PKEY_verify_init(ctx.get()) == 1, CHIP_ERROR_INTERNAL);
    // Only 1 means the signature matches; 0 and negative error values both end as invalid.
    return EVP_PKEY_verify(ctx.get(), der.data(), der.size(), hash, hashLength) == 1 ? CHIP_NO_ERROR
                                                                                     : CHIP_ERROR_INVALID_SIGNATURE;
}

// Wipes the private key and makes the pair refuse use until it is filled again.
void P256Keypair::Clear()
{
    ClearSecretData(mPrivateKey);
    mPublicKey   = P256PublicKey();
    mInitialized = false;
}

CHIP_ERROR P256Keypair::Initialize(ECPKeyTarget)
{
    // The old key is gone from here on, even if generation fails. mInitialized is set last, so a
    // failure halfway leaves a pair that refuses to sign.
    Clear();
    Owned<EVP_PKEY> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    VerifyOrReturnError(key != nullptr, CHIP_ERROR_INTERNAL);
    ReturnErrorOnFailure(ExportPublicKey(key.get(), mPublicKey));
    // Starting from null makes OpenSSL allocate the number; ownedPriv then clears and frees it.
    BIGNUM * priv = nullptr;
    VerifyOrReturnError(EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_PRIV_KEY, &priv) == 1, CHIP_ERROR_INTERNAL);
    Owned<BIGNUM> ownedPriv(priv);
    // Fixed width matters: a private key with leading zero bytes would otherwise come out shorter
    // and shift its digits.
    VerifyOrReturnError(BN_bn2binpad(priv, mPrivateKey.data(), kP256_PrivateKey_Length) == kP256_PrivateKey_Length,
                        CHIP_ERROR_INTERNAL);
    mInitialized = true;
    return CHIP_NO_ERROR;
}

CHIP_ERROR P256Keypair::Serialize(P256SerializedKeypair & output) const
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    // The layout is the public key followed by the private key, 65 + 32 = 97 bytes, and
    // Deserialize reads it the same way. The output holds the private key in the clear.
    std::memcpy(output.Bytes(), mPublicKey.ConstBytes(), kP256_PublicKey_Length);
    std::memcpy(output.Bytes() + kP256_PublicKey_Length, mPrivateKey.data(), kP256_PrivateKey_Length);
    return output.SetLength(kP256_PublicKey_Length + kP256_PrivateKey_Length);
}

CHIP_ERROR P256Keypair::Deserialize(P256SerializedKeypair & input)
{
    // Input is checked completely before Clear, so a rejected one leaves the present key pair
    // usable.
    VerifyOrReturnError(input.Length() == kP256_PublicKey_Length + kP256_PrivateKey_Length, CHIP_ERROR_INVALID_ARGUMENT);
    const uint8_t * publicKey  = input.ConstBytes();
    const uint8_t * privateKey = input.ConstBytes() + kP256_PublicKey_Length;
    VerifyOrReturnError(publicKey[0] == 0x04, CHIP_ERROR_INVALID_ARGUMENT);
    // A stored pair whose halves do not belong together would sign with a key
    // nobody can verify; refuse it here rather than at the first signature.
    Owned<EVP_PKEY> key = MakeKey(publicKey, privateKey);
    VerifyOrReturnError(key != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    Owned<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
    // Building the key does not compare the halves; this check does, by deriving the public point
    // from the private number.
    VerifyOrReturnError(ctx && EVP_PKEY_check(ctx.get()) == 1, CHIP_ERROR_INVALID_ARGUMENT);

    Clear();
    std::memcpy(mPublicKey.Bytes(), publicKey, kP256_PublicKey_Length);
    std::memcpy(mPrivateKey.data(), privateKey, kP256_PrivateKey_Length);
    mInitialized = true;
    return CHIP_NO_ERROR;
}

CHIP_ERROR P256Keypair::ECDSA_sign_msg(const uint8_t * msg, size_t msgLength, P256ECDSASignature & outSignature) const
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(msg != nullptr || msgLength == 0, CHIP_ERROR_INVALID_ARGUMENT);
    // Rebuilt from the raw bytes for this one signature and freed on return.
    Owned<EVP_PKEY> key = MakeKey(mPublicKey.ConstBytes(), mPrivateKey.data());
    Owned<EVP_MD_CTX> md(EVP_MD_CTX_new());
    VerifyOrReturnError(key && md, CHIP_ERROR_INTERNAL);
    // Gives OpenSSL a valid address when an empty message comes with a null pointer; its value is
    // never hashed, as the length is 0.
    const uint8_t empty = 0;
    // A P-256 signature takes at most 72 bytes in DER, so 80 is enough.
    uint8_t der[80];
    size_t derLen = sizeof der;
    VerifyOrReturnError(EVP_DigestSignInit(md.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                            EVP_DigestSign(md.get(), der, &derLen, msg != nullptr ? msg : &empty, msgLength) == 1,
                        CHIP_ERROR_INTERNAL);
    return DerToRaw(der, derLen, outSignature) ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

// csrLength is the buffer's capacity on entry and the request's size on success. It is left
// unchanged on failure.
CHIP_ERROR P256Keypair::NewCertificateSigningRequest(uint8_t * csr, size_t & csrLength) const
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(csr != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    Owned<EVP_PKEY> key = MakeKey(mPublicKey.ConstBytes(), mPrivateKey.data());
    Owned<X509_REQ> req(X509_REQ_new());
    Owned<X509_NAME> subject(X509_NAME_new());
    VerifyOrReturnError(key && req && subject, CHIP_ERROR_INTERNAL);
    // The subject carries no meaning: the issuer takes only the key.
    VerifyOrReturnError(X509_REQ_set_version(req.get(), X509_REQ_VERSION_1) == 1 &&
                            X509_NAME_add_entry_by_txt(subject.get(), "O", MBSTRING_ASC,
                                                       reinterpret_cast<const unsigned char *>("CSR"), -1, -1, 0) == 1 &&
                            X509_REQ_set_subject_name(req.get(), subject.get()) == 1 &&
                            X509_REQ_set_pubkey(req.get(), key.get()) == 1 && X509_REQ_sign(req.get(), key.get(), EVP_sha256()) > 0,
                        CHIP_ERROR_INTERNAL);
    // i2d does not know the size of the target, so the length is measured and compared with the
    // capacity before anything is written.
    const int len = i2d_X509_REQ(req.get(), nullptr);
    VerifyOrReturnError(len > 0, CHIP_ERROR_INTERNAL);
    VerifyOrReturnError(static_cast<size_t>(len) <= csrLength, CHIP_ERROR_BUFFER_TOO_SMALL);
    uint8_t * p = csr;
    VerifyOrReturnError(i2d_X509_REQ(req.get(), &p) == len, CHIP_ERROR_INTERNAL);
    csrLength = static_cast<size_t>(len);
    return CHIP_NO_ERROR;
}

// Shows that the requester holds the private key, since the request is signed with the key it
// carries. `pubkey` is written only after that signature has been verified.
CHIP_ERROR VerifyCertificateSigningRequest(const uint8_t * csr, size_t csrLength, P256PublicKey & pubkey)
{
    // The parser takes the length as a long, so larger values would not survive the cast.
    VerifyOrReturnError(csr != nullptr && csrLength > 0 && csrLength <= LONG_MAX, CHIP_ERROR_INVALID_ARGUMENT);
    const uint8_t * p = csr;
    Owned<X509_REQ> req(d2i_X509_REQ(nullptr, &p, static_cast<long>(csrLength)));
    // The parser stops after one request; comparing `p` with the end refuses trailing bytes.
    VerifyOrReturnError(req != nullptr && p == csr + csrLength, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    // Borrowed from the request, so it is neither freed nor used after `req` is gone.
    EVP_PKEY * key = X509_REQ_get0_pubkey(req.get());
    VerifyOrReturnError(key != nullptr, CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
    P256PublicKey found;
    // Also limits requests to P-256 keys, before the signature is looked at.
    ReturnErrorOnFailure(ExportPublicKey(key, found));
    VerifyOrReturnError(X509_REQ_verify(req.get(), key) == 1, CHIP_ERROR_INVALID_SIGNATURE);
    pubkey = found;
    return CHIP_NO_ERROR;
}

CHIP_ERROR Hash_SHA256(const uint8_t * data, size_t dataLength, uint8_t * outBuffer)
{
    VerifyOrReturnError((data != nullptr || dataLength == 0) && outBuffer != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // As in signing, an address for empty input given as null; the result is the hash of the empty
    // string.
    const uint8_t empty = 0;
    unsigned int len    = 0;
    VerifyOrReturnError(EVP_Digest(data != nullptr ? data : &empty, dataLength, outBuffer, &len, EVP_sha256(), nullptr) == 1 &&
                            len == kSHA256_Hash_Length,
                        CHIP_ERROR_INTERNAL);
    return CHIP_NO_ERROR;
}

CHIP_ERROR HKDF_sha::HKDF_SHA256(const uint8_t * secret, size_t secretLength, const uint8_t * salt, size_t saltLength,
                                 const uint8_t * info, size_t infoLength, uint8_t * outBuffer, size_t outLength)
{
    // Salt and info may be empty, the secret may not.
    VerifyOrReturnError(secret != nullptr && secretLength > 0, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(salt != nullptr || saltLength == 0, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(info != nullptr || infoLength == 0, CHIP_ERROR_INVALID_ARGUMENT);
    // RFC 5869 caps the output at 255 hash lengths.
    VerifyOrReturnError(outBuffer != nullptr && outLength > 0 && outLength <= 255 * kSHA256_Hash_Length, CHIP_ERROR_INVALID_ARGUMENT);

    Owned<EVP_KDF> kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
    VerifyOrReturnError(kdf != nullptr, CHIP_ERROR_INTERNAL);
    Owned<EVP_KDF_CTX> ctx(EVP_KDF_CTX_new(kdf.get()));
    VerifyOrReturnError(ctx != nullptr, CHIP_ERROR_INTERNAL);
    // A writable array, because the parameter constructor takes a non-const pointer.
    char digest[] = "SHA256";
    // Room for digest, key, salt, info and the end marker; a further parameter needs a larger
    // array.
    OSSL_PARAM params[5];
    size_t n    = 0;
    // Length 0 tells OpenSSL to measure the string itself.
    params[n++] = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    // The constructors take non-const pointers, but the derivation only reads these inputs.
    params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<uint8_t *>(secret), secretLength);
    // Leaving the salt out equals an empty one: HKDF then uses a hash length of zero bytes.
    if (saltLength > 0)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<uint8_t *>(salt), saltLength);
    if (infoLength > 0)
        params[n++] = OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<uint8_t *>(info), infoLength);
    params[n] = OSSL_PARAM_construct_end();
    VerifyOrReturnError(EVP_KDF_derive(ctx.get(), outBuffer, outLength, params) == 1, CHIP_ERROR_INTERNAL);
    return CHIP_NO_ERROR;
}

CHIP_ERROR DRBG_get_bytes(uint8_t * outBuffer, size_t outLength)
{
    VerifyOrReturnError(outBuffer != nullptr && outLength > 0, CHIP_ERROR_INVALID_ARGUMENT);
    while (outLength > 0)
    {
        // RAND_bytes takes an int, so large requests are split: 3221225472 bytes become 2147483647
        // and then 1073741825.
        const int chunk = outLength > INT_MAX ? INT_MAX : static_cast<int>(outLength);
        // A failure may leave the start of the buffer filled, so the output must be used only on
        // success.
        VerifyOrReturnError(RAND_bytes(outBuffer, chunk) == 1, CHIP_ERROR_INTERNAL);
        outBuffer += chunk;
        outLength -= static_cast<size_t>(chunk);
    }
    return CHIP_NO_ERROR;
}

// Derives the id with HKDF: the root public key is the secret, the fabric id the salt and a fixed
// text the info. The same inputs always give the same id.
CHIP_ERROR GenerateCompressedFabricId(const P256PublicKey & rootPublicKey, uint64_t fabricId,
                                      MutableByteSpan & outCompressedFabricId)
{
    VerifyOrReturnError(rootPublicKey.IsUncompressed(), CHIP_ERROR_INVALID_ARGUMENT);
    // A larger buffer is accepted and the span is cut to the id's size at the end; on failure it
    // keeps its size.
    VerifyOrReturnError(outCompressedFabricId.size() >= kCompressedFabricIdentifierSize, CHIP_ERROR_BUFFER_TOO_SMALL);
    uint8_t salt[sizeof(uint64_t)];
    // Most significant byte first, whatever the machine's byte order: fabric id 1 gives seven zero
    // bytes and then 0x01.
    for (size_t i = 0; i < sizeof salt; ++i)
        salt[i] = static_cast<uint8_t>(fabricId >> (8 * (sizeof salt - 1 - i)));
    static constexpr char kInfo[] = "CompressedFabric";
    HKDF_sha hkdf;
    // Skips the 0x04 marker, leaving the 64 coordinate bytes. `sizeof kInfo - 1` drops the closing
    // zero, so 16 characters go in; counting it would change the id.
    ReturnErrorOnFailure(hkdf.HKDF_SHA256(rootPublicKey.ConstBytes() + 1, rootPublicKey.Length() - 1, salt, sizeof salt,
                                          reinterpret_cast<const uint8_t *>(kInfo), sizeof kInfo - 1,
                                          outCompressedFabricId.data(), kCompressedFabricIdentifierSize));
    outCompressedFabricId.reduce_size(kCompressedFabricIdentifierSize);
    return CHIP_NO_ERROR;
}

CHIP_ERROR GenerateCompressedFabricId(const P256PublicKey & rootPublicKey, uint64_t fabricId, uint64_t & compressedFabricId)
{
    uint8_t bytes[kCompressedFabricIdentifierSize];
    MutableByteSpan span(bytes);
    ReturnErrorOnFailure(GenerateCompressedFabricId(rootPublicKey, fabricId, span));
    uint64_t value = 0;
    // Reads the bytes most significant first: six zero bytes followed by 0x01 0x02 give 258. The
    // caller's variable is set only after the derivation succeeded.
    for (uint8_t b : bytes)
        value = (value << 8) | b;
    compressedFabricId = value;
    return CHIP_NO_ERROR;
}

} // namespace Crypto
} // namespace chip
