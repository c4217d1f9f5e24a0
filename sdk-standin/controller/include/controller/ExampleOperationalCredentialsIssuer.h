// The example operational credentials issuer: a P-256 root CA and an
// intermediate CA whose key pairs and certificates live in the controller's
// key-value store (created there on the first start), issuing the
// controller's own NOC chain and the NOCs of commissioned devices.
//
// Store entries (index 0 unless constructed with another):
//   ExampleOpCredsCAKey<i>, ExampleOpCredsICAKey<i>   97-byte serialised key pairs
//   ExampleCARootCert<i>, ExampleCAIntermediateCert<i> X.509 DER, issued on first use
// Certificates carry no well-defined expiration, so a long-lived fabric never
// outlives its own root.
#pragma once

#include <controller/OperationalCredentialsDelegate.h>
#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CASEAuthTag.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>

#include <cstdint>

namespace chip {
namespace Controller {

class ExampleOperationalCredentialsIssuer : public OperationalCredentialsDelegate
{
public:
    static constexpr const char * kCAKeyStorage                = "ExampleOpCredsCAKey";
    static constexpr const char * kIntermediateCAKeyStorage    = "ExampleOpCredsICAKey";
    static constexpr const char * kRootCertificateStorage      = "ExampleCARootCert";
    static constexpr const char * kIntermediateCertificateStorage = "ExampleCAIntermediateCert";

    explicit ExampleOperationalCredentialsIssuer(uint32_t index = 0) : mIndex(index) {}
    ~ExampleOperationalCredentialsIssuer() override = default;

    // Loads the CA key pairs from `storage`, creating and storing them when absent.
    // A stored key pair that does not load is an error (nothing is overwritten).
    CHIP_ERROR Initialize(PersistentStorageDelegate & storage);

    CHIP_ERROR GenerateNOCChain(const ByteSpan & csrElements, const ByteSpan & csrNonce, const ByteSpan & attestationSignature,
                                const ByteSpan & attestationChallenge, const ByteSpan & DAC, const ByteSpan & PAI,
                                Callback::Callback<OnNOCChainGeneration> * onCompletion) override;

    void SetNodeIdForNextNOCRequest(NodeId nodeId) override
    {
        mNextRequestedNodeId = nodeId;
        mNodeIdRequested     = true;
    }
    void SetFabricIdForNextNOCRequest(FabricId fabricId) override { mNextFabricId = fabricId; }
    void SetCATValuesForNextNOCRequest(CATValues cats) { mNextCATs = cats; }
    // Recorded only: the stand-in issues certificates of their natural size.
    void SetMaximallyLargeCertsUsed(bool areMaximallyLargeCertsUsed) { mUseMaximallySizedCerts = areMaximallyLargeCertsUsed; }
    bool AreMaximallyLargeCertsUsed() const { return mUseMaximallySizedCerts; }

    // Writes the root, intermediate and a NOC for (nodeId, fabricId, cats,
    // pubkey) as X.509 DER into the three spans and shrinks each to its length.
    // The root and intermediate certificates are issued once and then read
    // from the store.
    CHIP_ERROR GenerateNOCChainAfterValidation(NodeId nodeId, FabricId fabricId, const CATValues & cats,
                                               const Crypto::P256PublicKey & pubkey, MutableByteSpan & rcac, MutableByteSpan & icac,
                                               MutableByteSpan & noc);

private:
    CHIP_ERROR LoadOrCreateKeypair(const char * prefix, Crypto::P256Keypair & keypair);
    CHIP_ERROR LoadOrIssueCaCert(bool root, FabricId fabricId, MutableByteSpan & cert);

    uint32_t mIndex;
    Crypto::P256Keypair mIssuer;
    Crypto::P256Keypair mIntermediateIssuer;
    bool mInitialized                    = false;
    uint32_t mIssuerId                   = 1;
    uint32_t mIntermediateIssuerId       = 2;
    PersistentStorageDelegate * mStorage = nullptr;

    bool mNodeIdRequested        = false;
    NodeId mNextRequestedNodeId  = 1;
    NodeId mNextAvailableNodeId  = 1;
    FabricId mNextFabricId       = 1;
    CATValues mNextCATs          = kUndefinedCATs;
    bool mUseMaximallySizedCerts = false;
};

} // namespace Controller
} // namespace chip
