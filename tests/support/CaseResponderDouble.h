// Test double of CASE's responder side, written from the Sigma message
// layouts, with the identities it needs issued by the controller's example
// issuer into memory. For tests of the stand-in's CASE initiator only.
#pragma once

#include <controller/ExampleOperationalCredentialsIssuer.h>
#include <credentials/CHIPCert.h>
#include <crypto/P256Ecdh.h>
#include <crypto/SessionCrypto.h>
#include <lib/core/TLV.h>
#include <protocols/secure_channel/CaseHandshake.h>

#include <gtest/gtest.h>

#include "support/MemoryStorage.h"

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace chip {
namespace Testing {
namespace CaseDouble {

using namespace chip::SecureChannel;
using Bytes = std::vector<uint8_t>;

using MemoryStorage = testsupport::MemoryStorage;

// Converts a DER X.509 certificate to the CHIP form that the handshake carries. The buffer starts
// at the largest size; the conversion shrinks the span to the bytes written, and the vector is cut
// to match.
inline Bytes ToChip(const uint8_t * der, size_t length)
{
    Bytes out(Credentials::kMaxCHIPCertLength);
    MutableByteSpan span(out.data(), out.size());
    EXPECT_EQ(Credentials::ConvertX509CertToChipCert(ByteSpan(der, length), span), CHIP_NO_ERROR);
    out.resize(span.size());
    return out;
}

// One node's identity on a fabric, issued by `issuer`.
struct Identity
{
    Crypto::P256Keypair key;
    CaseFabricCredentials credentials;

    // Makes a fresh key pair and has the issuer certify it. A failed ASSERT leaves this method
    // only, so the caller carries on with a partly filled identity unless it checks for fatal
    // failures.
    void Issue(Controller::ExampleOperationalCredentialsIssuer & issuer, NodeId node, FabricId fabric, const IpkKey & ipk)
    {
        ASSERT_EQ(key.Initialize(Crypto::ECPKeyTarget::ECDSA), CHIP_NO_ERROR);
        uint8_t rcac[Credentials::kMaxDERCertLength], icac[Credentials::kMaxDERCertLength], noc[Credentials::kMaxDERCertLength];
        MutableByteSpan rcacSpan(rcac), icacSpan(icac), nocSpan(noc);
        ASSERT_EQ(issuer.GenerateNOCChainAfterValidation(node, fabric, kUndefinedCATs, key.Pubkey(), rcacSpan, icacSpan, nocSpan),
                  CHIP_NO_ERROR);
        credentials.rcac           = ToChip(rcacSpan.data(), rcacSpan.size());
        credentials.icac           = ToChip(icacSpan.data(), icacSpan.size());
        credentials.noc            = ToChip(nocSpan.data(), nocSpan.size());
        // Points into this object, so the Identity must stay at its address while the credentials
        // are in use.
        credentials.operationalKey = &key;
        credentials.ipkEpochKey    = ipk;
        credentials.fabricId       = fabric;
        credentials.localNodeId    = node;
        Crypto::P256PublicKeySpan root;
        // The compressed fabric ID depends on the root's public key as well as the fabric ID, so
        // this step has to follow the storing of the RCAC.
        ASSERT_EQ(Credentials::ExtractPublicKeyFromChipCert(ByteSpan(credentials.rcac.data(), credentials.rcac.size()), root),
                  CHIP_NO_ERROR);
        ASSERT_EQ(Crypto::GenerateCompressedFabricId(Crypto::P256PublicKey(root), fabric, credentials.compressedFabricId),
                  CHIP_NO_ERROR);
    }
};

// Calls each(tag, bytes, number) for byte strings and for integers that fit 16 bits, with the
// unused argument empty or zero. Other members, such as a nested structure, match neither Get and
// are passed over, as Next steps past a container that was not entered.
template <typename F>
void ForEachMember(const Bytes & data, F && each)
{
    TLV::TLVReader reader;
    reader.Init(data.data(), data.size());
    ASSERT_EQ(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()), CHIP_NO_ERROR);
    TLV::TLVType outer;
    ASSERT_EQ(reader.EnterContainer(outer), CHIP_NO_ERROR);
    while (reader.Next() == CHIP_NO_ERROR)
    {
        ByteSpan bytes;
        uint16_t number = 0;
        if (reader.Get(bytes) == CHIP_NO_ERROR)
            each(TLV::TagNumFromTag(reader.GetTag()), Bytes(bytes.begin(), bytes.end()), 0);
        else if (reader.Get(number) == CHIP_NO_ERROR)
            each(TLV::TagNumFromTag(reader.GetTag()), Bytes(), number);
    }
}

// Writes a structure of byte strings, tagged and ordered as given; together they must fit 2048
// bytes. Order counts, because the signed structures must come out byte for byte the same on both
// sides.
inline Bytes Struct(std::initializer_list<std::pair<uint8_t, Bytes>> members)
{
    Bytes out(2048);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    TLV::TLVType outer;
    writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
    for (const auto & [tag, value] : members)
        writer.Put(TLV::ContextTag(tag), ByteSpan(value.data(), value.size()));
    writer.EndContainer(outer);
    writer.Finalize();
    out.resize(writer.GetLengthWritten());
    return out;
}

// Joins the parts without separators or lengths, so both sides of the handshake must agree on
// their order.
inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes & part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes Sha(const Bytes & data)
{
    Bytes hash(32);
    Crypto::Hash_SHA256(data.data(), data.size(), hash.data());
    return hash;
}

// `secret` must point at 32 bytes, the length of a P-256 shared secret. The label goes in without
// its terminating null, so "Sigma2" counts as 6 bytes.
inline Bytes Hkdf(const uint8_t * secret, const Bytes & salt, const char * info, size_t length)
{
    Bytes out(length);
    Crypto::HKDF_sha hkdf;
    EXPECT_EQ(hkdf.HKDF_SHA256(secret, 32, salt.data(), salt.size(), reinterpret_cast<const uint8_t *>(info), std::strlen(info),
                               out.data(), length),
              CHIP_NO_ERROR);
    return out;
}

inline Bytes KeyBytes(const Crypto::P256PublicKey & key)
{
    return Bytes(key.ConstBytes(), key.ConstBytes() + key.Length());
}

// The responder's side, as a device runs it.
struct ResponderDouble
{
    // Held by reference, so the identity must outlive this object.
    const Identity & self;
    // Faults to inject.
    bool corruptSignature = false;
    bool corruptCiphertext = false;
    bool ignoreDestination = false; // answers whatever node the initiator asked for

    Crypto::P256EphemeralKey ephemeral;
    // The ECDH result from HandleSigma1, which feeds the Sigma2, Sigma3 and session key
    // derivations alike.
    uint8_t secret[32] = {};
    Bytes sigma1, sigma2, ipk, initiatorKey;
    Bytes sessionKeys;

    explicit ResponderDouble(const Identity & identity) : self(identity) {}

    // Empty when the destination is not this node.
    Bytes HandleSigma1(const Bytes & message)
    {
        // Kept exactly as received, because hashes over the raw message go into the salts of the
        // later keys.
        sigma1 = message;
        Bytes random, destination;
        uint16_t initiatorSession = 0;
        ForEachMember(message, [&](uint32_t tag, const Bytes & bytes, uint16_t number) {
            if (tag == 1)
                random = bytes;
            else if (tag == 2)
                initiatorSession = number;
            else if (tag == 3)
                destination = bytes;
            else if (tag == 4)
                initiatorKey = bytes;
        });
        // Zero is also what remains when tag 2 is absent or its value does not fit 16 bits.
        EXPECT_NE(initiatorSession, 0u);
        IpkKey operational;
        EXPECT_EQ(DeriveOperationalIpk(self.credentials.ipkEpochKey, self.credentials.compressedFabricId, operational), CHIP_NO_ERROR);
        // The salts below start with this derived key, not with the epoch key it comes from.
        ipk.assign(operational.begin(), operational.end());
        Crypto::P256PublicKeySpan root;
        Credentials::ExtractPublicKeyFromChipCert(ByteSpan(self.credentials.rcac.data(), self.credentials.rcac.size()), root);
        uint8_t initiatorRandom[kCaseRandomLength];
        std::memcpy(initiatorRandom, random.data(), sizeof(initiatorRandom));
        uint8_t expected[32];
        // Sigma1 does not name the wanted node in clear but carries an identifier computed from
        // these same inputs. Recomputing it for this node and comparing tells whether the message
        // is meant for it.
        ComputeDestinationId(operational, initiatorRandom, Crypto::P256PublicKey(root), self.credentials.fabricId,
                             self.credentials.localNodeId, expected);
        // A mismatch ends the exchange before an ephemeral key is made. With ignoreDestination
        // set, a request for another node still gets a Sigma2 with this node's NOC, which leaves
        // it to the initiator to notice.
        if (!ignoreDestination && destination != Bytes(expected, expected + 32))
            return {};

        EXPECT_EQ(ephemeral.Initialize(), CHIP_NO_ERROR);
        uint8_t raw[65];
        std::memcpy(raw, initiatorKey.data(), sizeof(raw));
        EXPECT_EQ(ephemeral.DeriveSecret(Crypto::P256PublicKey(raw), secret), CHIP_NO_ERROR);

        const Bytes ownKey = KeyBytes(ephemeral.Pubkey());
        // The sender's ephemeral key comes before the receiver's; HandleSigma3 has the two the
        // other way round, since there the initiator signs.
        const Bytes tbs    = Struct({ { 1, self.credentials.noc }, { 2, self.credentials.icac }, { 3, ownKey }, { 4, initiatorKey } });
        Crypto::P256ECDSASignature signature;
        EXPECT_EQ(self.key.ECDSA_sign_msg(tbs.data(), tbs.size(), signature), CHIP_NO_ERROR);
        // Flipped before encryption, so the ciphertext still authenticates and the damage shows
        // only when the signature is verified.
        if (corruptSignature)
            signature.Bytes()[10] ^= 1;
        Bytes tbe = Struct({ { 1, self.credentials.noc },
                             { 2, self.credentials.icac },
                             { 3, Bytes(signature.ConstBytes(), signature.ConstBytes() + 64) },
                             { 4, Bytes(16, 0x5A) } });
        Bytes responderRandom(32, 0x42);
        // The random and the public key used here also travel in clear in Sigma2, as the initiator
        // needs them to rebuild this salt before it can decrypt.
        const Bytes s2k = Hkdf(secret, Concat({ ipk, responderRandom, ownKey, Sha(sigma1) }), "Sigma2", 16);
        // The 16-byte tag sits right behind the ciphertext: 700 bytes of plaintext give 716, with
        // the tag from offset 700.
        Bytes encrypted(tbe.size() + 16);
        Crypto::AES_CCM_encrypt(tbe.data(), tbe.size(), nullptr, 0, s2k.data(), reinterpret_cast<const uint8_t *>("NCASE_Sigma2N"), 13,
                                encrypted.data(), encrypted.data() + tbe.size(), 16);
        // Changed after the tag was computed, so decryption itself fails and the signature is
        // never reached.
        if (corruptCiphertext)
            encrypted[3] ^= 1;

        // Written member by member because Struct takes byte strings only, while Sigma2 also holds
        // a number and a nested structure.
        sigma2.assign(1024, 0);
        TLV::TLVWriter writer;
        writer.Init(sigma2.data(), sigma2.size());
        TLV::TLVType outer, params;
        writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
        writer.Put(TLV::ContextTag(1), ByteSpan(responderRandom.data(), responderRandom.size()));
        writer.Put(TLV::ContextTag(2), static_cast<uint16_t>(0x4321));
        writer.Put(TLV::ContextTag(3), ByteSpan(ownKey.data(), ownKey.size()));
        writer.Put(TLV::ContextTag(4), ByteSpan(encrypted.data(), encrypted.size()));
        writer.StartContainer(TLV::ContextTag(5), TLV::kTLVType_Structure, params);
        writer.Put(TLV::ContextTag(1), static_cast<uint32_t>(800));
        writer.EndContainer(params);
        writer.EndContainer(outer);
        writer.Finalize();
        // Cut to the encoded length, since HandleSigma3 hashes sigma2 and trailing zeros would
        // lead to other keys than the initiator's.
        sigma2.resize(writer.GetLengthWritten());
        return sigma2;
    }

    // True when the initiator proved its identity; the session keys are then set.
    bool HandleSigma3(const Bytes & sigma3, const Identity & expectedPeer)
    {
        // Needs a HandleSigma1 that got past the destination check, as it works with the secret,
        // ephemeral key and messages stored there. A failed check returns false and leaves
        // sessionKeys as they were.
        Bytes encrypted;
        ForEachMember(sigma3, [&](uint32_t tag, const Bytes & bytes, uint16_t) {
            if (tag == 1)
                encrypted = bytes;
        });
        // Leaves room for the tag and at least one byte of content; with 10 bytes the subtraction
        // below would wrap to a huge size.
        if (encrypted.size() <= 16)
            return false;
        // Both earlier messages go into this key, so decryption fails if the two sides saw
        // different bytes of either.
        const Bytes s3k = Hkdf(secret, Concat({ ipk, Sha(Concat({ sigma1, sigma2 })) }), "Sigma3", 16);
        Bytes tbe(encrypted.size() - 16);
        if (Crypto::AES_CCM_decrypt(encrypted.data(), tbe.size(), nullptr, 0, encrypted.data() + tbe.size(), 16, s3k.data(),
                                    reinterpret_cast<const uint8_t *>("NCASE_Sigma3N"), 13, tbe.data()) != CHIP_NO_ERROR)
            return false;
        Bytes noc, icac, signature;
        ForEachMember(tbe, [&](uint32_t tag, const Bytes & bytes, uint16_t) {
            if (tag == 1)
                noc = bytes;
            else if (tag == 2)
                icac = bytes;
            else if (tag == 3)
                signature = bytes;
        });
        const ByteSpan rcac(self.credentials.rcac.data(), self.credentials.rcac.size());
        // Works down from this node's own root: first the ICAC against the RCAC, then the NOC
        // against that ICAC. A peer from another root fails at the first step.
        if (Credentials::VerifyChipCertIssuedBy(ByteSpan(icac.data(), icac.size()), rcac) != CHIP_NO_ERROR ||
            Credentials::VerifyChipCertIssuedBy(ByteSpan(noc.data(), noc.size()), ByteSpan(icac.data(), icac.size())) != CHIP_NO_ERROR)
            return false;
        // A valid chain shows membership only, so this pins the one node expected. The NOC is no
        // secret, hence the signature check below, which shows that the peer holds its private
        // key.
        if (noc != expectedPeer.credentials.noc)
            return false;
        Crypto::P256PublicKeySpan nocKey;
        Credentials::ExtractPublicKeyFromChipCert(ByteSpan(noc.data(), noc.size()), nocKey);
        const Bytes tbs = Struct({ { 1, noc }, { 2, icac }, { 3, initiatorKey }, { 4, KeyBytes(ephemeral.Pubkey()) } });
        Crypto::P256ECDSASignature sig;
        std::memcpy(sig.Bytes(), signature.data(), 64);
        sig.SetLength(64);
        if (Crypto::P256PublicKey(nocKey).ECDSA_validate_msg_signature(tbs.data(), tbs.size(), sig) != CHIP_NO_ERROR)
            return false;
        // Reached only after the checks above have passed. The 48 bytes are three 16-byte values:
        // an encryption key for each direction and the attestation challenge.
        sessionKeys = Hkdf(secret, Concat({ ipk, Sha(Concat({ sigma1, sigma2, sigma3 })) }), "SessionKeys", 48);
        return true;
    }
};

} // namespace CaseDouble
} // namespace Testing
} // namespace chip
