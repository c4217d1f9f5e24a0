// The fabrics this node belongs to, kept in the key-value store: the fabric
// index list "g/fidx", per fabric its certificates (through the operational
// certificate store, Matter TLV form) and its metadata "f/<index hex>/m"
// (vendor id, label). Matter thread only, except while the event loop does
// not run.
#pragma once

#include <credentials/PersistentStorageOpCertStore.h>
#include <crypto/CHIPCryptoPAL.h>
#include <crypto/PersistentStorageOperationalKeystore.h>
#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/ScopedNodeId.h>
#include <lib/support/Span.h>

#include <map>
#include <memory>
#include <string>

namespace chip {

class FabricInfo
{
public:
    static constexpr size_t kFabricLabelMaxLengthInBytes = 32;

    FabricIndex GetFabricIndex() const { return mFabricIndex; }
    FabricId GetFabricId() const { return mFabricId; }
    NodeId GetNodeId() const { return mNodeId; }
    ScopedNodeId GetScopedNodeId() const { return ScopedNodeId(mNodeId, mFabricIndex); }
    CompressedFabricId GetCompressedFabricId() const { return mCompressedFabricId; }
    // The compressed fabric id as 8 bytes, most significant first.
    CHIP_ERROR GetCompressedFabricIdBytes(MutableByteSpan & compressedFabricId) const;
    VendorId GetVendorId() const { return mVendorId; }
    CharSpan GetFabricLabel() const { return CharSpan(mFabricLabel.data(), mFabricLabel.size()); }
    CHIP_ERROR FetchRootPubkey(Crypto::P256PublicKey & outPublicKey) const;
    bool IsInitialized() const { return mFabricIndex != kUndefinedFabricIndex && IsOperationalNodeId(mNodeId); }
    // An operational key pair of this run (the fabric table's own copy, or the
    // caller's when it stays externally owned).
    bool HasOperationalKey() const { return mOperationalKey != nullptr; }
    // That key pair, for signing as this node (CASE); null without one.
    const Crypto::P256Keypair * GetOperationalKey() const { return mOperationalKey; }

private:
    friend class FabricTable;

    FabricIndex mFabricIndex               = kUndefinedFabricIndex;
    FabricId mFabricId                     = kUndefinedFabricId;
    NodeId mNodeId                         = kUndefinedNodeId;
    CompressedFabricId mCompressedFabricId = 0;
    VendorId mVendorId                     = 0;
    std::string mFabricLabel;
    Crypto::P256PublicKey mRootPublicKey;
    Crypto::P256Keypair * mOperationalKey = nullptr;
    std::shared_ptr<Crypto::P256Keypair> mOwnedOperationalKey;
};

class FabricTable
{
public:
    struct InitParams
    {
        PersistentStorageDelegate * storage                     = nullptr;
        Crypto::OperationalKeystore * operationalKeystore       = nullptr;
        Credentials::OperationalCertificateStore * opCertStore = nullptr;
    };

    static constexpr const char * kFabricIndexInfoKey = "g/fidx";

    FabricTable() = default;
    FabricTable(const FabricTable &)             = delete;
    FabricTable & operator=(const FabricTable &) = delete;
    ~FabricTable() { Shutdown(); }

    // Loads the stored fabrics. A stored fabric whose certificates do not
    // decode is skipped (and logged), not dropped from storage.
    CHIP_ERROR Init(const InitParams & initParams);
    // Forgets every fabric in memory; storage is left as it is.
    void Shutdown();
    bool IsInitialized() const { return mStorage != nullptr; }

    const FabricInfo * FindFabricWithIndex(FabricIndex fabricIndex) const;
    uint8_t FabricCount() const { return static_cast<uint8_t>(mFabrics.size()); }

    // The stand-in's form of the SDK's pending-fabric sequence (pending root,
    // pending fabric with a provided operational key, commit): when a fabric
    // with the same root key, fabric id and node id exists its NOC chain and
    // key are replaced, otherwise a new fabric takes the next free index. The
    // certificates are in the Matter TLV form; the NOC must be issued for
    // `operationalKey`. A key that is not externally owned is copied.
    CHIP_ERROR AddOrUpdateFabricWithProvidedOpKey(const ByteSpan & rcac, const ByteSpan & icac, const ByteSpan & noc,
                                                  VendorId vendorId, Crypto::P256Keypair * operationalKey,
                                                  bool isExistingOpKeyExternallyOwned, FabricIndex & outFabricIndex);

    // Drops the fabric from memory only (a controller leaving its fabric at shutdown).
    void Forget(FabricIndex fabricIndex);
    // Removes the fabric from memory and storage (certificates, metadata,
    // operational key, index list).
    CHIP_ERROR Delete(FabricIndex fabricIndex);

    static std::string MetadataKey(FabricIndex fabricIndex);

private:
    CHIP_ERROR LoadFabric(FabricIndex fabricIndex, FabricInfo & info) const;
    CHIP_ERROR StoreIndexInfo() const;
    CHIP_ERROR StoreMetadata(const FabricInfo & info) const;
    static CHIP_ERROR DescribeChain(const ByteSpan & rcac, const ByteSpan & noc, FabricInfo & info);

    PersistentStorageDelegate * mStorage                     = nullptr;
    Crypto::OperationalKeystore * mOperationalKeystore       = nullptr;
    Credentials::OperationalCertificateStore * mOpCertStore = nullptr;
    std::map<FabricIndex, FabricInfo> mFabrics;
    // Indexes stored in "g/fidx", including fabrics that did not load.
    std::map<FabricIndex, bool> mStoredIndexes;
    FabricIndex mNextAvailableFabricIndex = 1;
};

} // namespace chip
