/*
 * Keeps the table of fabrics in memory and mirrors it to persistent storage. mStoredIndexes
 * records which indexes storage lists, while mFabrics holds the fabrics that can be used now, so
 * an index can be in the first and missing from the second. A fabric's identity is derived from
 * its root and node certificates in the certificate store; key-value storage holds just the index
 * list and a small metadata record for each fabric. Init has to succeed before fabrics are added
 * or deleted, and a non-null mStorage marks that state. Loading sets no operational key;
 * AddOrUpdateFabricWithProvidedOpKey attaches one.
 */
#include <credentials/FabricTable.h>

#include <credentials/CHIPCert.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>

#include <cstdio>
#include <vector>

namespace chip {

namespace {

using Credentials::OperationalCertificateStore;
using CertChainElement = OperationalCertificateStore::CertChainElement;

// These values are part of the stored format, so changing one makes index lists already in storage
// unreadable.
enum IndexInfoTag : uint8_t
{
    kTagNextAvailableFabricIndex = 1,
    kTagFabricIndexes            = 2,
};

// Tags of the per-fabric record. LoadFabric expects them in the order StoreMetadata writes them,
// vendor id first.
enum MetadataTag : uint8_t
{
    kTagVendorId    = 0,
    kTagFabricLabel = 1,
};

constexpr FabricIndex kMaxValidFabricIndex = 0xFE;

// Accepts 1 to 0xFE. Zero means no fabric and 0xFF lies above the range, which is why the code
// that steps to the next index wraps from 0xFE to 1.
bool IsValidFabricIndex(FabricIndex index)
{
    return index != kUndefinedFabricIndex && index <= kMaxValidFabricIndex;
}

// Offers the store a buffer of the largest certificate size, then cuts the vector to the length
// the store left in the span. On failure the vector still has its full zero-filled size, so its
// contents must not be used.
CHIP_ERROR ReadCert(Credentials::OperationalCertificateStore & store, FabricIndex index, CertChainElement element,
                    std::vector<uint8_t> & out)
{
    out.assign(Credentials::kMaxCHIPCertLength, 0);
    MutableByteSpan span(out.data(), out.size());
    ReturnErrorOnFailure(store.GetCertificate(index, element, span));
    out.resize(span.size());
    return CHIP_NO_ERROR;
}

} // namespace

// Writes the id most significant byte first, whatever the byte order of the host. For
// 0x0102030405060708 the first pass shifts by 56 and yields 0x01, the last shifts by 0 and yields
// 0x08. A larger span is accepted and reduced to 8 bytes.
CHIP_ERROR FabricInfo::GetCompressedFabricIdBytes(MutableByteSpan & compressedFabricId) const
{
    VerifyOrReturnError(compressedFabricId.size() >= sizeof(uint64_t), CHIP_ERROR_BUFFER_TOO_SMALL);
    for (size_t i = 0; i < sizeof(uint64_t); ++i)
        compressedFabricId[i] = static_cast<uint8_t>(mCompressedFabricId >> (8 * (7 - i)));
    compressedFabricId.reduce_size(sizeof(uint64_t));
    return CHIP_NO_ERROR;
}

CHIP_ERROR FabricInfo::FetchRootPubkey(Crypto::P256PublicKey & outPublicKey) const
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    outPublicKey = mRootPublicKey;
    return CHIP_NO_ERROR;
}

// Builds the storage key with the index in lowercase hex, so index 26 gives "f/1a/m".
// StoreMetadata, LoadFabric and Delete must all use this key to reach the same record.
std::string FabricTable::MetadataKey(FabricIndex fabricIndex)
{
    char key[16];
    std::snprintf(key, sizeof(key), "f/%x/m", static_cast<unsigned>(fabricIndex));
    return key;
}

// Fills in the node id, fabric id, root key and compressed id from the two certificates. The
// fields are written as they are found, so after an error info may be half filled; callers pass a
// temporary and drop it.
CHIP_ERROR FabricTable::DescribeChain(const ByteSpan & rcac, const ByteSpan & noc, FabricInfo & info)
{
    Crypto::P256PublicKeySpan rootKey;
    ReturnErrorOnFailure(Credentials::ExtractPublicKeyFromChipCert(rcac, rootKey));
    ReturnErrorOnFailure(Credentials::ExtractNodeIdFabricIdFromOpCert(noc, &info.mNodeId, &info.mFabricId));
    // An undefined fabric id is reported with the same error as a node id outside the operational
    // range.
    VerifyOrReturnError(IsOperationalNodeId(info.mNodeId) && info.mFabricId != kUndefinedFabricId, CHIP_ERROR_WRONG_NODE_ID);
    // rootKey is a view into the rcac bytes, so the key is copied to outlive the caller's
    // certificate buffer.
    info.mRootPublicKey = Crypto::P256PublicKey(rootKey);
    return Crypto::GenerateCompressedFabricId(info.mRootPublicKey, info.mFabricId, info.mCompressedFabricId);
}

// Rebuilds one fabric from the certificate store, then adds the vendor id and label from its
// metadata record. Both certificates are required, but a missing record is not an error and leaves
// those two fields as they were.
CHIP_ERROR FabricTable::LoadFabric(FabricIndex fabricIndex, FabricInfo & info) const
{
    std::vector<uint8_t> rcac, noc;
    ReturnErrorOnFailure(ReadCert(*mOpCertStore, fabricIndex, CertChainElement::kRcac, rcac));
    ReturnErrorOnFailure(ReadCert(*mOpCertStore, fabricIndex, CertChainElement::kNoc, noc));
    info.mFabricIndex = fabricIndex;
    ReturnErrorOnFailure(DescribeChain(ByteSpan(rcac.data(), rcac.size()), ByteSpan(noc.data(), noc.size()), info));

    uint8_t buffer[64];
    uint16_t size  = sizeof(buffer);
    CHIP_ERROR err = mStorage->SyncGetKeyValue(MetadataKey(fabricIndex).c_str(), buffer, size);
    if (err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
        return CHIP_NO_ERROR;
    ReturnErrorOnFailure(err);
    TLV::TLVReader reader;
    reader.Init(buffer, size);
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    ReturnErrorOnFailure(reader.Next(TLV::ContextTag(kTagVendorId)));
    ReturnErrorOnFailure(reader.Get(info.mVendorId));
    ReturnErrorOnFailure(reader.Next(TLV::ContextTag(kTagFabricLabel)));
    CharSpan label;
    ReturnErrorOnFailure(reader.Get(label));
    // The length is checked before the label is copied out of the local buffer that the span
    // points into.
    VerifyOrReturnError(label.size() <= FabricInfo::kFabricLabelMaxLengthInBytes, CHIP_ERROR_INVALID_STRING_LENGTH);
    info.mFabricLabel.assign(label.data(), label.size());
    return CHIP_NO_ERROR;
}

// Reads the index list first and then loads each listed fabric. A second call is refused until
// Shutdown. The operational keystore may be null, and Delete allows for that.
CHIP_ERROR FabricTable::Init(const InitParams & initParams)
{
    VerifyOrReturnError(initParams.storage != nullptr && initParams.opCertStore != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(mStorage == nullptr, CHIP_ERROR_INCORRECT_STATE);
    mStorage             = initParams.storage;
    mOperationalKeystore = initParams.operationalKeystore;
    mOpCertStore         = initParams.opCertStore;
    mFabrics.clear();
    mStoredIndexes.clear();
    mNextAvailableFabricIndex = 1;

    uint8_t buffer[300];
    uint16_t size  = sizeof(buffer);
    CHIP_ERROR err = mStorage->SyncGetKeyValue(kFabricIndexInfoKey, buffer, size);
    // No list means nothing has been stored yet, so the table starts empty with 1 as the next
    // index.
    if (err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
        return CHIP_NO_ERROR;
    if (err == CHIP_NO_ERROR)
    {
        TLV::TLVReader reader;
        reader.Init(buffer, size);
        TLV::TLVType outer, arrayOuter;
        err = reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag());
        if (err == CHIP_NO_ERROR)
            err = reader.EnterContainer(outer);
        if (err == CHIP_NO_ERROR)
            err = reader.Next(TLV::ContextTag(kTagNextAvailableFabricIndex));
        if (err == CHIP_NO_ERROR)
            err = reader.Get(mNextAvailableFabricIndex);
        if (err == CHIP_NO_ERROR)
            err = reader.Next(TLV::kTLVType_Array, TLV::ContextTag(kTagFabricIndexes));
        if (err == CHIP_NO_ERROR)
            err = reader.EnterContainer(arrayOuter);
        // Reaching the end of the array shows up as CHIP_ERROR_END_OF_TLV, which is turned into
        // success below. Values such as 0 or 0xFF are dropped without failing the load.
        while (err == CHIP_NO_ERROR && (err = reader.Next()) == CHIP_NO_ERROR)
        {
            FabricIndex index;
            err = reader.Get(index);
            if (err == CHIP_NO_ERROR && IsValidFabricIndex(index))
                mStoredIndexes[index] = true;
        }
        if (err == CHIP_ERROR_END_OF_TLV)
            err = CHIP_NO_ERROR;
    }
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(FabricProvisioning, "The fabric index list in storage does not decode: %s", ErrorStr(err));
        // Clearing mStorage puts the table back in its uninitialised state, so Init can be called
        // again.
        mStorage = nullptr;
        return CHIP_ERROR_PERSISTED_STORAGE_FAILED;
    }

    for (const auto & stored : mStoredIndexes)
    {
        FabricInfo info;
        err = LoadFabric(stored.first, info);
        if (err != CHIP_NO_ERROR)
        {
            // One fabric that fails to load does not stop the others or fail Init. Its index stays
            // in mStoredIndexes, so it is not handed to a new fabric and Delete can still remove
            // it.
            ChipLogError(FabricProvisioning, "Fabric index 0x%x in storage does not load: %s", static_cast<unsigned>(stored.first),
                         ErrorStr(err));
            continue;
        }
        mFabrics.emplace(stored.first, std::move(info));
    }
    return CHIP_NO_ERROR;
}

// Drops the in-memory state and leaves storage untouched. Pointers returned by FindFabricWithIndex
// and keys owned solely by the table are invalid afterwards.
void FabricTable::Shutdown()
{
    mFabrics.clear();
    mStoredIndexes.clear();
    mStorage             = nullptr;
    mOperationalKeystore = nullptr;
    mOpCertStore         = nullptr;
}

// Returns a pointer to the table's own entry, which Forget, Delete and Shutdown invalidate. A
// fabric that is listed in storage but not loaded gives null.
const FabricInfo * FabricTable::FindFabricWithIndex(FabricIndex fabricIndex) const
{
    auto it = mFabrics.find(fabricIndex);
    return it == mFabrics.end() ? nullptr : &it->second;
}

// Writes the list from mStoredIndexes, not mFabrics, so fabrics that were forgotten or failed to
// load stay listed. Callers must update mStoredIndexes and mNextAvailableFabricIndex first.
CHIP_ERROR FabricTable::StoreIndexInfo() const
{
    uint8_t buffer[300];
    TLV::TLVWriter writer;
    writer.Init(buffer);
    TLV::TLVType outer, arrayOuter;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTagNextAvailableFabricIndex), mNextAvailableFabricIndex));
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTagFabricIndexes), TLV::kTLVType_Array, arrayOuter));
    for (const auto & stored : mStoredIndexes)
        ReturnErrorOnFailure(writer.Put(TLV::AnonymousTag(), stored.first));
    ReturnErrorOnFailure(writer.EndContainer(arrayOuter));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    return mStorage->SyncSetKeyValue(kFabricIndexInfoKey, buffer, static_cast<uint16_t>(writer.GetLengthWritten()));
}

CHIP_ERROR FabricTable::StoreMetadata(const FabricInfo & info) const
{
    uint8_t buffer[64];
    TLV::TLVWriter writer;
    writer.Init(buffer);
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTagVendorId), info.mVendorId));
    ReturnErrorOnFailure(writer.PutString(TLV::ContextTag(kTagFabricLabel), CharSpan(info.mFabricLabel.data(), info.mFabricLabel.size())));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    return mStorage->SyncSetKeyValue(MetadataKey(info.mFabricIndex).c_str(), buffer, static_cast<uint16_t>(writer.GetLengthWritten()));
}

// Installs a certificate chain together with its operational key, either refreshing a matching
// fabric or taking a new index. outFabricIndex is set on success alone.
CHIP_ERROR FabricTable::AddOrUpdateFabricWithProvidedOpKey(const ByteSpan & rcac, const ByteSpan & icac, const ByteSpan & noc,
                                                          VendorId vendorId, Crypto::P256Keypair * operationalKey,
                                                          bool isExistingOpKeyExternallyOwned, FabricIndex & outFabricIndex)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(operationalKey != nullptr, CHIP_ERROR_INVALID_ARGUMENT);

    FabricInfo candidate;
    ReturnErrorOnFailure(DescribeChain(rcac, noc, candidate));
    Crypto::P256PublicKeySpan nocKey;
    ReturnErrorOnFailure(Credentials::ExtractPublicKeyFromChipCert(noc, nocKey));
    // The node certificate must certify the supplied key. This is checked before the certificate
    // store is touched, so a mismatch changes nothing.
    VerifyOrReturnError(Crypto::P256PublicKey(nocKey).Matches(operationalKey->Pubkey()), CHIP_ERROR_INVALID_ARGUMENT);

    std::shared_ptr<Crypto::P256Keypair> ownedKey;
    // Without external ownership the table makes its own copy through serialization, and the
    // caller may destroy the original. Otherwise just the pointer is kept, and the caller's key
    // must outlive the entry.
    if (!isExistingOpKeyExternallyOwned)
    {
        ownedKey = std::make_shared<Crypto::P256Keypair>();
        Crypto::P256SerializedKeypair serialized;
        ReturnErrorOnFailure(operationalKey->Serialize(serialized));
        ReturnErrorOnFailure(ownedKey->Deserialize(serialized));
    }

    FabricInfo * existing = nullptr;
    // A match needs the same root key, fabric id and node id. The same fabric with a different
    // node id therefore gets an index of its own.
    for (auto & [index, info] : mFabrics)
        if (info.mRootPublicKey.Matches(candidate.mRootPublicKey) && info.mFabricId == candidate.mFabricId &&
            info.mNodeId == candidate.mNodeId)
            existing = &info;

    // An update replaces the node and intermediate certificates and the key. Index, vendor id and
    // label stay the same, so neither the metadata nor the index list is rewritten.
    if (existing != nullptr)
    {
        ReturnErrorOnFailure(mOpCertStore->UpdateOpCertsForFabric(existing->mFabricIndex, noc, icac));
        CHIP_ERROR err = mOpCertStore->CommitOpCertsForFabric(existing->mFabricIndex);
        if (err != CHIP_NO_ERROR)
        {
            mOpCertStore->RevertPendingOpCerts();
            return err;
        }
        existing->mOwnedOperationalKey = ownedKey;
        existing->mOperationalKey      = ownedKey ? ownedKey.get() : operationalKey;
        outFabricIndex                 = existing->mFabricIndex;
        return CHIP_NO_ERROR;
    }

    // The next index that is neither loaded nor listed in storage.
    FabricIndex index = mNextAvailableFabricIndex;
    // Steps forward past taken indexes and wraps at the top. If the next index is 0xFE and both
    // 0xFE and 1 are taken, it tries 1 and then settles on 2. The 254 tries cover the whole range,
    // and the check after the loop catches a full table.
    for (int tries = 0; tries < kMaxValidFabricIndex && (!IsValidFabricIndex(index) || mStoredIndexes.count(index)); ++tries)
        index = IsValidFabricIndex(static_cast<FabricIndex>(index + 1)) ? static_cast<FabricIndex>(index + 1) : 1;
    VerifyOrReturnError(IsValidFabricIndex(index) && !mStoredIndexes.count(index), CHIP_ERROR_NO_MEMORY);

    ReturnErrorOnFailure(mOpCertStore->AddNewTrustedRootCertForFabric(index, rcac));
    CHIP_ERROR err = mOpCertStore->AddNewOpCertsForFabric(index, noc, icac);
    if (err == CHIP_NO_ERROR)
        err = mOpCertStore->CommitOpCertsForFabric(index);
    if (err != CHIP_NO_ERROR)
    {
        // Takes back the pending root as well as the node certificates, so the failed index
        // remains free.
        mOpCertStore->RevertPendingOpCerts();
        return err;
    }
    candidate.mFabricIndex         = index;
    candidate.mVendorId            = vendorId;
    candidate.mOwnedOperationalKey = ownedKey;
    candidate.mOperationalKey      = ownedKey ? ownedKey.get() : operationalKey;
    // Metadata goes in before the index list, so an index is listed only once its certificates and
    // record are stored.
    ReturnErrorOnFailure(StoreMetadata(candidate));
    mStoredIndexes[index]     = true;
    mNextAvailableFabricIndex = IsValidFabricIndex(static_cast<FabricIndex>(index + 1)) ? static_cast<FabricIndex>(index + 1) : 1;
    ReturnErrorOnFailure(StoreIndexInfo());
    // Moving the candidate keeps mOperationalKey valid, because an owned key lives on the heap
    // behind the shared pointer.
    mFabrics.emplace(index, std::move(candidate));
    outFabricIndex = index;
    return CHIP_NO_ERROR;
}

// Removes the fabric from memory alone. Its index stays reserved and the next Init loads it again
// from storage.
void FabricTable::Forget(FabricIndex fabricIndex)
{
    mFabrics.erase(fabricIndex);
}

// Removes a fabric from memory, the certificate store, the keystore and storage. It also accepts
// an index that is listed but never loaded.
CHIP_ERROR FabricTable::Delete(FabricIndex fabricIndex)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mStoredIndexes.count(fabricIndex) || mFabrics.count(fabricIndex), CHIP_ERROR_NOT_FOUND);
    mFabrics.erase(fabricIndex);
    mStoredIndexes.erase(fabricIndex);
    CHIP_ERROR err = mOpCertStore->RemoveOpCertsForFabric(fabricIndex);
    // Certificates that are already gone do not stop the deletion, so an incomplete fabric can
    // still be cleaned up.
    VerifyOrReturnError(err == CHIP_NO_ERROR || err == CHIP_ERROR_NOT_FOUND, err);
    if (mOperationalKeystore != nullptr && mOperationalKeystore->HasOpKeypairForFabric(fabricIndex))
        ReturnErrorOnFailure(mOperationalKeystore->RemoveOpKeypairForFabric(fabricIndex));
    err = mStorage->SyncDeleteKeyValue(MetadataKey(fabricIndex).c_str());
    VerifyOrReturnError(err == CHIP_NO_ERROR || err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND, err);
    // The list is rewritten last, so when an earlier step fails the stored list still names the
    // index.
    return StoreIndexInfo();
}

} // namespace chip
