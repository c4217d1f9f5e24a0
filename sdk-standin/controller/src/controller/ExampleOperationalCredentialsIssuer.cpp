/*
 * Acts as a small certificate authority that turns a node's signing request into a chain of root,
 * intermediate and operational certificates. Initialize must come first: it loads the two CA key
 * pairs from storage or creates them. GenerateNOCChain then checks the request, picks a node id,
 * has the chain issued as X.509 DER, converts it to the Matter format and hands it to the
 * callback. CA keys and CA certificates are stored and reused, while the operational certificate
 * is issued afresh on every successful run.
 */
#include <controller/ExampleOperationalCredentialsIssuer.h>

#include <credentials/CHIPCert.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>

#include <credentials/MatterX509.h>

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace chip {
namespace Controller {

namespace {

using namespace Credentials::MatterX509;

// The index keeps issuers that share one storage apart: index 2 gives the prefix followed by "2".
std::string StorageKey(const char * prefix, uint32_t index)
{
    return std::string(prefix) + std::to_string(index);
}

// An OpenSSL key for signing with `keypair`, through its serialised form.
EvpKey SigningKeyOf(const Crypto::P256Keypair & keypair)
{
    // Returns null when the key pair cannot be serialised, so callers have to check the result
    // before signing.
    Crypto::P256SerializedKeypair serialized;
    if (keypair.Serialize(serialized) != CHIP_NO_ERROR)
        return nullptr;
    EvpKey key = DeserializeKey(std::span<const uint8_t>(serialized.ConstBytes(), serialized.Length()));
    return key;
}

PublicKey PublicKeyOf(const Crypto::P256PublicKey & key)
{
    PublicKey out;
    // The length comes from the destination, so this relies on both types holding the same
    // uncompressed P-256 point.
    std::memcpy(out.data(), key.ConstBytes(), out.size());
    return out;
}

DistinguishedName CaName(bool root, uint32_t id, FabricId fabricId)
{
    // Subject and issuer names are both built here, which makes them match along the chain: the
    // intermediate's issuer equals the root's subject.
    return { { root ? DnAttribute::RcacId : DnAttribute::IcacId, id }, { DnAttribute::FabricId, fabricId } };
}

CHIP_ERROR CopyOut(const std::vector<uint8_t> & der, MutableByteSpan & out)
{
    return CopySpanToMutableSpan(ByteSpan(der.data(), der.size()), out);
}

} // namespace

CHIP_ERROR ExampleOperationalCredentialsIssuer::LoadOrCreateKeypair(const char * prefix, Crypto::P256Keypair & keypair)
{
    const std::string key = StorageKey(prefix, mIndex);
    Crypto::P256SerializedKeypair serialized;
    // Capacity goes in and the stored length comes back in the same variable, which SetLength then
    // applies.
    uint16_t size  = static_cast<uint16_t>(serialized.Capacity());
    CHIP_ERROR err = mStorage->SyncGetKeyValue(key.c_str(), serialized.Bytes(), size);
    if (err == CHIP_NO_ERROR)
    {
        ReturnErrorOnFailure(serialized.SetLength(size));
        return keypair.Deserialize(serialized);
    }
    // Only a missing entry leads to a new key. Any other storage error stops here, because a fresh
    // key would overwrite the CA key that earlier certificates were signed with.
    if (err != CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
        return err;

    ChipLogProgress(Controller, "Creating the operational credentials issuer key %s", key.c_str());
    ReturnErrorOnFailure(keypair.Initialize(Crypto::ECPKeyTarget::ECDSA));
    ReturnErrorOnFailure(keypair.Serialize(serialized));
    return mStorage->SyncSetKeyValue(key.c_str(), serialized.ConstBytes(), static_cast<uint16_t>(serialized.Length()));
}

CHIP_ERROR ExampleOperationalCredentialsIssuer::Initialize(PersistentStorageDelegate & storage)
{
    // Has to be set before the keys are loaded, since loading reads through it. Only the pointer
    // is kept, so the storage must outlive this issuer.
    mStorage = &storage;
    ReturnErrorOnFailure(LoadOrCreateKeypair(kCAKeyStorage, mIssuer));
    ReturnErrorOnFailure(LoadOrCreateKeypair(kIntermediateCAKeyStorage, mIntermediateIssuer));
    mInitialized = true;
    return CHIP_NO_ERROR;
}

// Returns the stored CA certificate if there is one, otherwise issues and stores it. The root key
// signs in both cases: with root set, subject and signer are the same key and the result is
// self-signed; without it, the root vouches for the intermediate key.
CHIP_ERROR ExampleOperationalCredentialsIssuer::LoadOrIssueCaCert(bool root, FabricId fabricId, MutableByteSpan & cert)
{
    const std::string key = StorageKey(root ? kRootCertificateStorage : kIntermediateCertificateStorage, mIndex);
    const Crypto::P256Keypair & subjectKeypair = root ? mIssuer : mIntermediateIssuer;

    std::vector<uint8_t> der(Credentials::kMaxDERCertLength);
    uint16_t size  = static_cast<uint16_t>(der.size());
    CHIP_ERROR err = mStorage->SyncGetKeyValue(key.c_str(), der.data(), size);
    if (err == CHIP_NO_ERROR)
    {
        // Cut to the stored length, so that the parser and the copy don't see the unused rest of
        // the buffer.
        der.resize(size);
        // A stored certificate must still be the one of the stored CA key.
        const auto parsed = Parse(der);
        VerifyOrReturnError(parsed.has_value(), CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
        // Fails if the key was lost and created again while the old certificate stayed in storage;
        // a chain built on that pair would not verify.
        VerifyOrReturnError(parsed->publicKey == PublicKeyOf(subjectKeypair.Pubkey()), CHIP_ERROR_INTERNAL);
        return CopyOut(der, cert);
    }
    if (err != CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
        return err;

    IssueParams params;
    params.type      = root ? CertType::Root : CertType::Intermediate;
    params.subject   = CaName(root, root ? mIssuerId : mIntermediateIssuerId, fabricId);
    params.issuer    = CaName(true, mIssuerId, fabricId);
    params.notBefore = static_cast<int64_t>(std::time(nullptr));
    EvpKey signer    = SigningKeyOf(mIssuer);
    VerifyOrReturnError(signer != nullptr, CHIP_ERROR_INTERNAL);
    auto issued = Issue(params, PublicKeyOf(subjectKeypair.Pubkey()), signer.get());
    VerifyOrReturnError(issued.has_value(), CHIP_ERROR_INTERNAL);
    // Stored before it is copied out: if the caller's buffer is too small, the next call finds
    // this certificate and does not issue another.
    ReturnErrorOnFailure(mStorage->SyncSetKeyValue(key.c_str(), issued->data(), static_cast<uint16_t>(issued->size())));
    return CopyOut(*issued, cert);
}

CHIP_ERROR ExampleOperationalCredentialsIssuer::GenerateNOCChainAfterValidation(NodeId nodeId, FabricId fabricId,
                                                                                const CATValues & cats,
                                                                                const Crypto::P256PublicKey & pubkey,
                                                                                MutableByteSpan & rcac, MutableByteSpan & icac,
                                                                                MutableByteSpan & noc)
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsOperationalNodeId(nodeId) && fabricId != kUndefinedFabricId, CHIP_ERROR_INVALID_ARGUMENT);
    // The root comes first, as the chain is built from the top down. The spans must arrive with
    // their full buffer size and leave with the certificate's length.
    ReturnErrorOnFailure(LoadOrIssueCaCert(true, fabricId, rcac));
    ReturnErrorOnFailure(LoadOrIssueCaCert(false, fabricId, icac));

    IssueParams params;
    params.type    = CertType::Operational;
    params.subject = { { DnAttribute::NodeId, nodeId }, { DnAttribute::FabricId, fabricId } };
    // Unused tag slots hold kUndefinedCAT and are left out of the subject.
    for (CASEAuthTag tag : cats.values)
        if (tag != kUndefinedCAT)
            params.subject.push_back({ DnAttribute::NocCat, tag });
    params.issuer    = CaName(false, mIntermediateIssuerId, fabricId);
    params.notBefore = static_cast<int64_t>(std::time(nullptr));

    // The operational certificate is signed by the intermediate key, in line with the issuer name
    // set above.
    EvpKey signer = SigningKeyOf(mIntermediateIssuer);
    VerifyOrReturnError(signer != nullptr, CHIP_ERROR_INTERNAL);
    const auto issued = Issue(params, PublicKeyOf(pubkey), signer.get());
    VerifyOrReturnError(issued.has_value(), CHIP_ERROR_INVALID_ARGUMENT);
    return CopyOut(*issued, noc);
}

CHIP_ERROR ExampleOperationalCredentialsIssuer::GenerateNOCChain(const ByteSpan & csrElements, const ByteSpan & csrNonce,
                                                                 const ByteSpan & attestationSignature,
                                                                 const ByteSpan & attestationChallenge, const ByteSpan & DAC,
                                                                 const ByteSpan & PAI,
                                                                 Callback::Callback<OnNOCChainGeneration> * onCompletion)
{
    // Errors are reported by the return value alone; the callback runs only for a finished chain.
    VerifyOrReturnError(onCompletion != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);

    // NOCSRElements: { 1: csr, 2: CSRNonce, ... }
    TLV::TLVReader reader;
    reader.Init(csrElements);
    TLV::TLVType outer;
    // The reader only moves forward, so the elements have to come in this order: the structure,
    // then tag 1, then tag 2.
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_ByteString, TLV::ContextTag(1)));
    ByteSpan csr;
    ReturnErrorOnFailure(reader.Get(csr));
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_ByteString, TLV::ContextTag(2)));
    ByteSpan nonce;
    ReturnErrorOnFailure(reader.Get(nonce));
    // An empty csrNonce skips the comparison. Otherwise the nonce must match, which ties the
    // request to this exchange and rejects an older one.
    VerifyOrReturnError(csrNonce.empty() || nonce.data_equal(csrNonce), CHIP_ERROR_INVALID_ARGUMENT);

    Crypto::P256PublicKey pubkey;
    // Checks the request's own signature, which shows that the node holds the private key, and
    // yields the public key to certify.
    ReturnErrorOnFailure(Crypto::VerifyCertificateSigningRequest(csr.data(), csr.size(), pubkey));

    NodeId assignedId;
    // A requested id counts for one run and leaves the counter alone. With 9 requested and the
    // counter at 5, this run gets 9, the next 5, then 6. The id is used up even if a later step
    // fails.
    if (mNodeIdRequested)
    {
        assignedId       = mNextRequestedNodeId;
        mNodeIdRequested = false;
    }
    else
        assignedId = mNextAvailableNodeId++;

    std::vector<uint8_t> rcacDer(Credentials::kMaxDERCertLength), icacDer(Credentials::kMaxDERCertLength),
        nocDer(Credentials::kMaxDERCertLength);
    MutableByteSpan rcacSpan(rcacDer.data(), rcacDer.size()), icacSpan(icacDer.data(), icacDer.size()),
        nocSpan(nocDer.data(), nocDer.size());
    ReturnErrorOnFailure(GenerateNOCChainAfterValidation(assignedId, mNextFabricId, mNextCATs, pubkey, rcacSpan, icacSpan, nocSpan));

    std::vector<uint8_t> rcac(Credentials::kMaxCHIPCertLength), icac(Credentials::kMaxCHIPCertLength),
        noc(Credentials::kMaxCHIPCertLength);
    MutableByteSpan rcacOut(rcac.data(), rcac.size()), icacOut(icac.data(), icac.size()), nocOut(noc.data(), noc.size());
    // The DER spans have shrunk to the real certificate lengths by now, so the conversion reads no
    // padding.
    ReturnErrorOnFailure(Credentials::ConvertX509CertToChipCert(rcacSpan, rcacOut));
    ReturnErrorOnFailure(Credentials::ConvertX509CertToChipCert(icacSpan, icacOut));
    ReturnErrorOnFailure(Credentials::ConvertX509CertToChipCert(nocSpan, nocOut));

    // Runs before this method returns, with spans into the local vectors above. A callback that
    // needs the certificates later must copy them.
    onCompletion->mCall(onCompletion->mContext, CHIP_NO_ERROR, nocOut, icacOut, rcacOut, Optional<Crypto::IdentityProtectionKeySpan>(),
                        Optional<NodeId>());
    return CHIP_NO_ERROR;
}

} // namespace Controller
} // namespace chip
