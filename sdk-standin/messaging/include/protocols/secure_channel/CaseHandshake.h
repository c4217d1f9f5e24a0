// The initiator's side of CASE as pure message logic: Sigma1 with the
// destination identifier from the fabric's operational IPK, checking Sigma2
// (the responder's NOC chain to the fabric's root, its node and fabric ids,
// its signature over the ephemeral keys), Sigma3 signed with the fabric's
// operational key, and the session keys by HKDF "SessionKeys" over the
// shared secret. Session resumption is not offered. One handshake per object.
//
// Errors: CHIP_ERROR_INVALID_CASE_PARAMETER for a malformed or unexpected
// Sigma2; CHIP_ERROR_INTEGRITY_CHECK_FAILED when it does not decrypt;
// CHIP_ERROR_CERT_NOT_TRUSTED when its chain does not lead to the root;
// CHIP_ERROR_WRONG_NODE_ID for a NOC of another node or fabric;
// CHIP_ERROR_INVALID_SIGNATURE when its signature does not verify.
#pragma once

#include <crypto/CHIPCryptoPAL.h>
#include <crypto/P256Ecdh.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <messaging/ReliableMessageTiming.h>
#include <transport/raw/SecureMessageCodec.h>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace chip {
namespace SecureChannel {

inline constexpr uint8_t kSigma1Opcode = 0x30;
inline constexpr uint8_t kSigma2Opcode = 0x31;
inline constexpr uint8_t kSigma3Opcode = 0x32;

inline constexpr size_t kCaseRandomLength = 32;
using IpkKey = std::array<uint8_t, Crypto::CHIP_CRYPTO_SYMMETRIC_KEY_LENGTH_BYTES>;

// The controller's identity on the fabric the session is for.
struct CaseFabricCredentials
{
    std::vector<uint8_t> rcac; // Matter TLV form
    std::vector<uint8_t> icac; // Matter TLV form; empty without an intermediate
    std::vector<uint8_t> noc;  // Matter TLV form
    const Crypto::P256Keypair * operationalKey = nullptr; // signs Sigma3; not owned
    IpkKey ipkEpochKey{};                                 // key set 0's epoch key
    FabricId fabricId                     = kUndefinedFabricId;
    NodeId localNodeId                    = kUndefinedNodeId;
    CompressedFabricId compressedFabricId = 0;
};

struct CaseSessionKeys
{
    Transport::SessionKey i2rKey{};
    Transport::SessionKey r2iKey{};
    std::array<uint8_t, 16> attestationChallenge{};
    uint16_t peerSessionId = 0;
    // The responder's MRP intervals, when Sigma2 named them.
    std::optional<Messaging::ReliableMessageParams> peerParams;
};

// The operational IPK: HKDF over the epoch key, salted with the compressed
// fabric id (big-endian), info "GroupKey v1.0".
CHIP_ERROR DeriveOperationalIpk(const IpkKey & epochKey, CompressedFabricId compressedFabricId, IpkKey & operationalIpk);
// HMAC-SHA256 under the operational IPK of initiator random || root public
// key || fabric id || node id (both little-endian).
CHIP_ERROR ComputeDestinationId(const IpkKey & operationalIpk, const uint8_t (&initiatorRandom)[kCaseRandomLength],
                                const Crypto::P256PublicKey & rootPublicKey, FabricId fabricId, NodeId nodeId,
                                uint8_t (&destinationId)[Crypto::kSHA256_Hash_Length]);

class CaseInitiatorHandshake
{
public:
    CaseInitiatorHandshake() = default;
    ~CaseInitiatorHandshake();
    CaseInitiatorHandshake(const CaseInitiatorHandshake &)             = delete;
    CaseInitiatorHandshake & operator=(const CaseInitiatorHandshake &) = delete;

    // `localSessionId`: the id the responder's messages on the new session carry.
    CHIP_ERROR BuildSigma1(const CaseFabricCredentials & credentials, NodeId peerNodeId, uint16_t localSessionId,
                           std::vector<uint8_t> & sigma1);
    CHIP_ERROR HandleSigma2(const std::vector<uint8_t> & sigma2, std::vector<uint8_t> & sigma3);
    // After Sigma3: the keys of the session the responder's success status opens.
    CHIP_ERROR DeriveSessionKeys(CaseSessionKeys & keys) const;

    NodeId PeerNodeId() const { return mPeerNodeId; }

private:
    CHIP_ERROR CheckResponderChain(const std::vector<uint8_t> & noc, const std::vector<uint8_t> & icac,
                                   Crypto::P256PublicKey & nocKey) const;

    const CaseFabricCredentials * mCredentials = nullptr;
    NodeId mPeerNodeId                         = kUndefinedNodeId;
    IpkKey mIpk{};
    Crypto::P256EphemeralKey mEphemeral;
    uint8_t mSharedSecret[Crypto::kP256_ECDH_Secret_Length] = {};
    std::vector<uint8_t> mTranscript; // Sigma1, Sigma2, Sigma3 as sent and received
    size_t mSigma1Length = 0, mSigma2Length = 0;
    uint16_t mPeerSessionId = 0;
    std::optional<Messaging::ReliableMessageParams> mPeerParams;
    bool mSigma3Built = false;
};

} // namespace SecureChannel
} // namespace chip
