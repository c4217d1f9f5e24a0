/*
 * Runs the initiator's side of the CASE (Sigma) handshake: it produces Sigma1, checks the
 * responder's Sigma2, answers with Sigma3 and derives the session keys. The calls must come in the
 * order BuildSigma1, HandleSigma2, DeriveSessionKeys, and state flags reject any other. They share
 * the ephemeral key pair, the ECDH secret, the operational IPK and a transcript of the exact
 * message bytes. The transcript is hashed into the salt of each key, so both sides get matching
 * keys only if they saw the same messages.
 */
#include <protocols/secure_channel/CaseHandshake.h>

#include <credentials/CHIPCert.h>
#include <crypto/SessionCrypto.h>
#include <lib/core/TLV.h>

#include <cstring>

namespace chip {
namespace SecureChannel {
namespace {

// These labels and nonces must match the responder's byte for byte. The labels go into HKDF
// without their terminating zero, as Hkdf measures them with strlen.
constexpr char kGroupKeyInfo[]    = "GroupKey v1.0";
constexpr char kSigma2Info[]      = "Sigma2";
constexpr char kSigma3Info[]      = "Sigma3";
constexpr char kSessionKeysInfo[] = "SessionKeys";
constexpr uint8_t kSigma2Nonce[]  = { 'N', 'C', 'A', 'S', 'E', '_', 'S', 'i', 'g', 'm', 'a', '2', 'N' };
constexpr uint8_t kSigma3Nonce[]  = { 'N', 'C', 'A', 'S', 'E', '_', 'S', 'i', 'g', 'm', 'a', '3', 'N' };
constexpr size_t kTagLength       = Crypto::kAES_CCM128_Tag_Length;
// Upper bound for the encrypted part of Sigma2, so that a peer cannot make us copy an arbitrarily
// large field.
constexpr size_t kMaxTbeLength    = 3 * Credentials::kMaxCHIPCertLength + 128;

using Bytes = std::vector<uint8_t>;

// Least significant byte first: 0x0102 is appended as 02 01 followed by six zero bytes.
void AppendLE64(Bytes & out, uint64_t value)
{
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

CHIP_ERROR Sha256(const uint8_t * data, size_t length, uint8_t (&hash)[Crypto::kSHA256_Hash_Length])
{
    return Crypto::Hash_SHA256(data, length, hash);
}

CHIP_ERROR Hkdf(const uint8_t * secret, size_t secretLength, const Bytes & salt, const char * info, uint8_t * out, size_t outLength)
{
    Crypto::HKDF_sha hkdf;
    return hkdf.HKDF_SHA256(secret, secretLength, salt.data(), salt.size(), reinterpret_cast<const uint8_t *>(info), std::strlen(info),
                            out, outLength);
}

// IPK || extra || SHA-256(transcript prefix)
CHIP_ERROR Salt(const IpkKey & ipk, const Bytes & extra, const uint8_t * transcript, size_t transcriptLength, Bytes & salt)
{
    uint8_t hash[Crypto::kSHA256_Hash_Length];
    ReturnErrorOnFailure(Sha256(transcript, transcriptLength, hash));
    salt.assign(ipk.begin(), ipk.end());
    salt.insert(salt.end(), extra.begin(), extra.end());
    salt.insert(salt.end(), hash, hash + sizeof(hash));
    return CHIP_NO_ERROR;
}

// TBSData2/TBSData3: NOC, ICAC when there is one, then the sender's and the receiver's ephemeral keys.
CHIP_ERROR EncodeSignedData(const Bytes & noc, const Bytes & icac, const Crypto::P256PublicKey & senderKey,
                            const Crypto::P256PublicKey & receiverKey, Bytes & out)
{
    // The spare 32 bytes cover the TLV framing: one byte each to open and close the structure, up
    // to 4 per certificate and 3 per key, 16 in total. Finalize and the resize cut the rest,
    // because the signature must cover exactly the encoded bytes.
    out.assign(noc.size() + icac.size() + 2 * Crypto::kP256_PublicKey_Length + 32, 0);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(noc.data(), noc.size())));
    if (!icac.empty())
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), ByteSpan(icac.data(), icac.size())));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(3), ByteSpan(senderKey.ConstBytes(), senderKey.Length())));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(4), ByteSpan(receiverKey.ConstBytes(), receiverKey.Length())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    out.resize(writer.GetLengthWritten());
    return CHIP_NO_ERROR;
}

// Walks the members of one anonymous structure and passes each context-tagged one to the callback
// with the reader placed on it. Other tags are skipped. An error from the callback ends the walk;
// reaching the end of the container is the normal way out.
template <typename F>
CHIP_ERROR ForEachMember(const uint8_t * data, size_t length, F && each)
{
    TLV::TLVReader reader;
    reader.Init(data, length);
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
        if (TLV::IsContextTag(reader.GetTag()))
            ReturnErrorOnFailure(each(TLV::TagNumFromTag(reader.GetTag()), reader));
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

// Copies the bytes, since the span points into the message being read. Only the maximum is
// enforced here; callers that need an exact length check it afterwards.
CHIP_ERROR GetBytes(const TLV::TLVReader & reader, Bytes & out, size_t maxLength)
{
    ByteSpan span;
    ReturnErrorOnFailure(reader.Get(span));
    VerifyOrReturnError(span.size() <= maxLength, CHIP_ERROR_INVALID_CASE_PARAMETER);
    out.assign(span.begin(), span.end());
    return CHIP_NO_ERROR;
}

// Malformed TLV inside a Sigma message is an invalid CASE parameter.
CHIP_ERROR AsCaseError(CHIP_ERROR err)
{
    // Errors that carry a specific meaning pass through unchanged; the rest collapse into one
    // code.
    if (err == CHIP_NO_ERROR || err == CHIP_ERROR_INTEGRITY_CHECK_FAILED || err == CHIP_ERROR_CERT_NOT_TRUSTED ||
        err == CHIP_ERROR_WRONG_NODE_ID || err == CHIP_ERROR_INVALID_SIGNATURE || err == CHIP_ERROR_NO_MEMORY)
        return err;
    return CHIP_ERROR_INVALID_CASE_PARAMETER;
}

} // namespace

// Turns the fabric's epoch key into the key used in the destination id and in the salts. The
// compressed fabric id is salted most significant byte first, so 0x0102030405060708 gives 01 02 up
// to 08, the reverse of the order AppendLE64 uses for the destination id.
CHIP_ERROR DeriveOperationalIpk(const IpkKey & epochKey, CompressedFabricId compressedFabricId, IpkKey & operationalIpk)
{
    Bytes salt;
    for (int i = 7; i >= 0; --i)
        salt.push_back(static_cast<uint8_t>(compressedFabricId >> (8 * i)));
    return Hkdf(epochKey.data(), epochKey.size(), salt, kGroupKeyInfo, operationalIpk.data(), operationalIpk.size());
}

// HMAC over random, root public key, fabric id and node id, in that order. A responder that holds
// the same IPK can recompute it to find which of its fabrics is meant, while the ids do not appear
// in the clear. The fresh random makes the value differ for each handshake.
CHIP_ERROR ComputeDestinationId(const IpkKey & operationalIpk, const uint8_t (&initiatorRandom)[kCaseRandomLength],
                                const Crypto::P256PublicKey & rootPublicKey, FabricId fabricId, NodeId nodeId,
                                uint8_t (&destinationId)[Crypto::kSHA256_Hash_Length])
{
    Bytes message(initiatorRandom, initiatorRandom + kCaseRandomLength);
    message.insert(message.end(), rootPublicKey.ConstBytes(), rootPublicKey.ConstBytes() + rootPublicKey.Length());
    AppendLE64(message, fabricId);
    AppendLE64(message, nodeId);
    return Crypto::HMAC_SHA256(operationalIpk.data(), operationalIpk.size(), message.data(), message.size(), destinationId);
}

CaseInitiatorHandshake::~CaseInitiatorHandshake()
{
    Crypto::ClearSecretData(mSharedSecret, sizeof(mSharedSecret));
    Crypto::ClearSecretData(mIpk);
}

// Starts the handshake and may be called once per object. The credentials are kept by pointer and
// read again in HandleSigma2, so they must outlive that call and stay unchanged.
CHIP_ERROR CaseInitiatorHandshake::BuildSigma1(const CaseFabricCredentials & credentials, NodeId peerNodeId, uint16_t localSessionId,
                                               Bytes & sigma1)
{
    VerifyOrReturnError(mCredentials == nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(credentials.operationalKey != nullptr && !credentials.noc.empty() && !credentials.rcac.empty(),
                        CHIP_ERROR_INVALID_ARGUMENT);
    mCredentials = &credentials;
    mPeerNodeId  = peerNodeId;
    ReturnErrorOnFailure(DeriveOperationalIpk(credentials.ipkEpochKey, credentials.compressedFabricId, mIpk));
    ReturnErrorOnFailure(mEphemeral.Initialize());

    Crypto::P256PublicKeySpan rootKeySpan;
    ReturnErrorOnFailure(Credentials::ExtractPublicKeyFromChipCert(ByteSpan(credentials.rcac.data(), credentials.rcac.size()), rootKeySpan));
    uint8_t random[kCaseRandomLength];
    ReturnErrorOnFailure(Crypto::DRBG_get_bytes(random, sizeof(random)));
    uint8_t destinationId[Crypto::kSHA256_Hash_Length];
    ReturnErrorOnFailure(ComputeDestinationId(mIpk, random, Crypto::P256PublicKey(rootKeySpan), credentials.fabricId, peerNodeId,
                                              destinationId));

    // 256 bytes are enough: the two 32-byte hash-sized fields, the 65-byte key, the session id and
    // the framing stay well below that.
    sigma1.assign(256, 0);
    TLV::TLVWriter writer;
    writer.Init(sigma1.data(), sigma1.size());
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(random, sizeof(random))));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), localSessionId));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(3), ByteSpan(destinationId, sizeof(destinationId))));
    ReturnErrorOnFailure(
        writer.Put(TLV::ContextTag(4), ByteSpan(mEphemeral.Pubkey().ConstBytes(), mEphemeral.Pubkey().Length())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    sigma1.resize(writer.GetLengthWritten());
    // The transcript keeps the bytes as sent, after trimming. Encoding the message again later
    // could give a different hash.
    mTranscript   = sigma1;
    mSigma1Length = sigma1.size();
    return CHIP_NO_ERROR;
}

// Checks Sigma2 in layers: field sizes, decryption, certificate chain, then the signature over
// both ephemeral keys. Only after all of these is Sigma3 built. It can run only after BuildSigma1,
// and not again once a Sigma2 has been verified, because mSigma2Length is then set.
CHIP_ERROR CaseInitiatorHandshake::HandleSigma2(const Bytes & sigma2, Bytes & sigma3)
{
    VerifyOrReturnError(mCredentials != nullptr && mSigma2Length == 0, CHIP_ERROR_INCORRECT_STATE);
    Bytes responderRandom, responderKeyBytes, encrypted;
    bool haveSessionId = false;
    Messaging::ReliableMessageParams params;
    bool haveParams = false;
    CHIP_ERROR err  = ForEachMember(sigma2.data(), sigma2.size(), [&](uint32_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 1:
            return GetBytes(r, responderRandom, kCaseRandomLength);
        case 2:
            haveSessionId = true;
            return r.Get(mPeerSessionId);
        case 3:
            return GetBytes(r, responderKeyBytes, Crypto::kP256_PublicKey_Length);
        case 4:
            return GetBytes(r, encrypted, kMaxTbeLength);
        // Optional session parameters, in milliseconds. Members that are absent or do not read as
        // 32-bit numbers keep the defaults of ReliableMessageParams, and mPeerParams is replaced
        // only if at least one was read.
        case 5: {
            TLV::TLVType inner;
            ReturnErrorOnFailure(r.EnterContainer(inner));
            CHIP_ERROR e;
            while ((e = r.Next()) == CHIP_NO_ERROR)
            {
                uint32_t ms = 0;
                if (r.GetTag() == TLV::ContextTag(1) && r.Get(ms) == CHIP_NO_ERROR)
                    params.idleRetransTimeout = System::Clock::Milliseconds32(ms), haveParams = true;
                else if (r.GetTag() == TLV::ContextTag(2) && r.Get(ms) == CHIP_NO_ERROR)
                    params.activeRetransTimeout = System::Clock::Milliseconds32(ms), haveParams = true;
                else if (r.GetTag() == TLV::ContextTag(3) && r.Get(ms) == CHIP_NO_ERROR)
                    params.activeThreshold = System::Clock::Milliseconds32(ms), haveParams = true;
            }
            VerifyOrReturnError(e == CHIP_ERROR_END_OF_TLV, e);
            return r.ExitContainer(inner);
        }
        default:
            return CHIP_NO_ERROR;
        }
    });
    ReturnErrorOnFailure(AsCaseError(err));
    // GetBytes sets only an upper limit, so short fields are caught here. The encrypted part must
    // be longer than its tag, otherwise the plaintext length below would be zero or wrap around.
    VerifyOrReturnError(haveSessionId && responderRandom.size() == kCaseRandomLength &&
                            responderKeyBytes.size() == Crypto::kP256_PublicKey_Length && encrypted.size() > kTagLength,
                        CHIP_ERROR_INVALID_CASE_PARAMETER);
    if (haveParams)
        mPeerParams = params;
    // The length check above guarantees that this copy reads a full key.
    uint8_t responderKeyRaw[Crypto::kP256_PublicKey_Length];
    std::memcpy(responderKeyRaw, responderKeyBytes.data(), sizeof(responderKeyRaw));
    const Crypto::P256PublicKey responderKey(responderKeyRaw);
    VerifyOrReturnError(mEphemeral.DeriveSecret(responderKey, mSharedSecret) == CHIP_NO_ERROR, CHIP_ERROR_INVALID_CASE_PARAMETER);

    // S2K = HKDF(shared secret, IPK || responder random || responder key || SHA-256(Sigma1), "Sigma2")
    Bytes extra = responderRandom;
    extra.insert(extra.end(), responderKeyBytes.begin(), responderKeyBytes.end());
    Bytes salt;
    // Only Sigma1 is hashed, because the responder derived this key before Sigma2 existed.
    ReturnErrorOnFailure(Salt(mIpk, extra, mTranscript.data(), mSigma1Length, salt));
    uint8_t s2k[Crypto::kAES_CCM128_Key_Length];
    ReturnErrorOnFailure(Hkdf(mSharedSecret, sizeof(mSharedSecret), salt, kSigma2Info, s2k, sizeof(s2k)));
    // The tag sits at the end: of 500 encrypted bytes with a 16-byte tag, 484 are ciphertext.
    Bytes plain(encrypted.size() - kTagLength);
    err = Crypto::AES_CCM_decrypt(encrypted.data(), plain.size(), nullptr, 0, encrypted.data() + plain.size(), kTagLength, s2k,
                                  kSigma2Nonce, sizeof(kSigma2Nonce), plain.data());
    // Wiped before the result is looked at, so the failure path does not leave the key on the
    // stack.
    Crypto::ClearSecretData(s2k, sizeof(s2k));
    ReturnErrorOnFailure(err);

    Bytes noc, icac, signature;
    err = ForEachMember(plain.data(), plain.size(), [&](uint32_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 1)
            return GetBytes(r, noc, Credentials::kMaxCHIPCertLength);
        if (tag == 2)
            return GetBytes(r, icac, Credentials::kMaxCHIPCertLength);
        if (tag == 3)
            return GetBytes(r, signature, Crypto::kP256_ECDSA_Signature_Length_Raw);
        return CHIP_NO_ERROR;
    });
    ReturnErrorOnFailure(AsCaseError(err));
    VerifyOrReturnError(!noc.empty() && signature.size() == Crypto::kP256_ECDSA_Signature_Length_Raw,
                        CHIP_ERROR_INVALID_CASE_PARAMETER);

    Crypto::P256PublicKey nocKey;
    // Has to precede the signature check: nocKey comes from the peer's own certificate and means
    // nothing until that certificate is tied to our root.
    ReturnErrorOnFailure(CheckResponderChain(noc, icac, nocKey));
    Bytes signedData;
    // The responder signed this, so its key goes first and ours second. Covering our fresh
    // ephemeral key ties the signature to this handshake, and a recorded one would not verify.
    ReturnErrorOnFailure(EncodeSignedData(noc, icac, responderKey, mEphemeral.Pubkey(), signedData));
    Crypto::P256ECDSASignature sig;
    std::memcpy(sig.Bytes(), signature.data(), signature.size());
    ReturnErrorOnFailure(sig.SetLength(signature.size()));
    VerifyOrReturnError(nocKey.ECDSA_validate_msg_signature(signedData.data(), signedData.size(), sig) == CHIP_NO_ERROR,
                        CHIP_ERROR_INVALID_SIGNATURE);

    // Sigma2 joins the transcript only once verified, and before S3K is derived, whose salt covers
    // Sigma1 and Sigma2.
    mTranscript.insert(mTranscript.end(), sigma2.begin(), sigma2.end());
    mSigma2Length = sigma2.size();

    // Sigma3: our chain and our signature over both ephemeral keys, under S3K.
    const CaseFabricCredentials & own = *mCredentials;
    // Same layout with the roles exchanged: we are the sender now.
    ReturnErrorOnFailure(EncodeSignedData(own.noc, own.icac, mEphemeral.Pubkey(), responderKey, signedData));
    Crypto::P256ECDSASignature ownSignature;
    ReturnErrorOnFailure(own.operationalKey->ECDSA_sign_msg(signedData.data(), signedData.size(), ownSignature));
    // 128 spare bytes hold the 64-byte signature and the framing.
    Bytes tbe(own.noc.size() + own.icac.size() + 128);
    TLV::TLVWriter writer;
    writer.Init(tbe.data(), tbe.size());
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(own.noc.data(), own.noc.size())));
    if (!own.icac.empty())
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), ByteSpan(own.icac.data(), own.icac.size())));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(3), ByteSpan(ownSignature.ConstBytes(), ownSignature.Length())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    tbe.resize(writer.GetLengthWritten());

    // No extra input this time; the random and the key of the responder are already covered
    // through Sigma2 in the transcript.
    ReturnErrorOnFailure(Salt(mIpk, {}, mTranscript.data(), mTranscript.size(), salt));
    uint8_t s3k[Crypto::kAES_CCM128_Key_Length];
    ReturnErrorOnFailure(Hkdf(mSharedSecret, sizeof(mSharedSecret), salt, kSigma3Info, s3k, sizeof(s3k)));
    // Ciphertext first, tag directly behind it, the layout that decryption of Sigma2 assumes as
    // well.
    Bytes encrypted3(tbe.size() + kTagLength);
    err = Crypto::AES_CCM_encrypt(tbe.data(), tbe.size(), nullptr, 0, s3k, kSigma3Nonce, sizeof(kSigma3Nonce), encrypted3.data(),
                                  encrypted3.data() + tbe.size(), kTagLength);
    Crypto::ClearSecretData(s3k, sizeof(s3k));
    ReturnErrorOnFailure(err);

    sigma3.assign(encrypted3.size() + 16, 0);
    writer.Init(sigma3.data(), sigma3.size());
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(encrypted3.data(), encrypted3.size())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    sigma3.resize(writer.GetLengthWritten());
    // DeriveSessionKeys hashes the whole transcript, so Sigma3 must be in it, and the flag is set
    // only afterwards.
    mTranscript.insert(mTranscript.end(), sigma3.begin(), sigma3.end());
    mSigma3Built = true;
    return CHIP_NO_ERROR;
}

// Checks the chain up to our own root certificate and that the certificate names the expected node
// on our fabric, then returns its public key. With an intermediate, the root must have issued it
// and it must have issued the node certificate; without one, the root must have issued the node
// certificate directly.
CHIP_ERROR CaseInitiatorHandshake::CheckResponderChain(const Bytes & noc, const Bytes & icac, Crypto::P256PublicKey & nocKey) const
{
    const CaseFabricCredentials & own = *mCredentials;
    const ByteSpan rcac(own.rcac.data(), own.rcac.size());
    const ByteSpan nocSpan(noc.data(), noc.size());
    CHIP_ERROR err = icac.empty() ? Credentials::VerifyChipCertIssuedBy(nocSpan, rcac)
                                  : Credentials::VerifyChipCertIssuedBy(ByteSpan(icac.data(), icac.size()), rcac);
    if (err == CHIP_NO_ERROR && !icac.empty())
        err = Credentials::VerifyChipCertIssuedBy(nocSpan, ByteSpan(icac.data(), icac.size()));
    VerifyOrReturnError(err == CHIP_NO_ERROR, CHIP_ERROR_CERT_NOT_TRUSTED);

    NodeId nodeId     = kUndefinedNodeId;
    FabricId fabricId = kUndefinedFabricId;
    VerifyOrReturnError(Credentials::ExtractNodeIdFabricIdFromOpCert(nocSpan, &nodeId, &fabricId) == CHIP_NO_ERROR,
                        CHIP_ERROR_CERT_NOT_TRUSTED);
    // A valid chain shows only that the peer belongs under this root. Without this comparison,
    // another node of the fabric could answer in place of the one addressed.
    VerifyOrReturnError(nodeId == mPeerNodeId && fabricId == own.fabricId, CHIP_ERROR_WRONG_NODE_ID);
    Crypto::P256PublicKeySpan keySpan;
    ReturnErrorOnFailure(Credentials::ExtractPublicKeyFromChipCert(nocSpan, keySpan));
    nocKey = Crypto::P256PublicKey(keySpan);
    return CHIP_NO_ERROR;
}

// Available once Sigma3 is built. On failure keys is left as it was.
CHIP_ERROR CaseInitiatorHandshake::DeriveSessionKeys(CaseSessionKeys & keys) const
{
    VerifyOrReturnError(mSigma3Built, CHIP_ERROR_INCORRECT_STATE);
    Bytes salt;
    ReturnErrorOnFailure(Salt(mIpk, {}, mTranscript.data(), mTranscript.size(), salt));
    // One HKDF output of 48 bytes is split in a fixed order: bytes 0 to 15 encrypt initiator to
    // responder, 16 to 31 the other direction, and 32 to 47 are the attestation challenge.
    // Swapping the first two would leave the sides unable to decrypt each other.
    uint8_t material[3 * Crypto::kAES_CCM128_Key_Length];
    CHIP_ERROR err = Hkdf(mSharedSecret, sizeof(mSharedSecret), salt, kSessionKeysInfo, material, sizeof(material));
    if (err == CHIP_NO_ERROR)
    {
        std::memcpy(keys.i2rKey.data(), material, 16);
        std::memcpy(keys.r2iKey.data(), material + 16, 16);
        std::memcpy(keys.attestationChallenge.data(), material + 32, 16);
        keys.peerSessionId = mPeerSessionId;
        keys.peerParams    = mPeerParams;
    }
    Crypto::ClearSecretData(material, sizeof(material));
    return err;
}

} // namespace SecureChannel
} // namespace chip
