/*
 * Keeps up to three certificates per fabric in key-value storage and stages changes in memory
 * until they are committed. After Init, a new fabric goes through AddNewTrustedRootCertForFabric,
 * AddNewOpCertsForFabric and CommitOpCertsForFabric, while an existing one goes through
 * UpdateOpCertsForFabric and the commit. mPending holds a single change for one fabric at a time,
 * and RevertPendingOpCerts discards it. Reads look at mPending before storage, so a staged change
 * is visible before it is committed.
 */
#include <credentials/PersistentStorageOpCertStore.h>

#include <cstdio>

namespace chip {
namespace Credentials {

namespace {

// Besides limiting storage use, this bound keeps the casts to uint16_t in CommitOpCertsForFabric
// lossless.
constexpr uint16_t kMaxStoredCertLength = 600;

bool IsValidIndex(FabricIndex index)
{
    return index != kUndefinedFabricIndex && index != 0xFF;
}

} // namespace

// Fabric 0x1A gives "f/1a/r", "f/1a/i" and "f/1a/n". The format is what finds certificates already
// in storage, so changing it would make them unreachable. Even eight hex digits need only 12
// characters and the terminator.
std::string PersistentStorageOpCertStore::StorageKey(FabricIndex fabricIndex, CertChainElement element)
{
    char key[16];
    const char letter = element == CertChainElement::kRcac ? 'r' : element == CertChainElement::kIcac ? 'i' : 'n';
    std::snprintf(key, sizeof(key), "f/%x/%c", static_cast<unsigned>(fabricIndex), letter);
    return key;
}

// A second Init is refused until Finish has run. The storage pointer is borrowed and must stay
// valid until then.
CHIP_ERROR PersistentStorageOpCertStore::Init(PersistentStorageDelegate * storage)
{
    VerifyOrReturnError(storage != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(mStorage == nullptr, CHIP_ERROR_INCORRECT_STATE);
    RevertPendingOpCerts();
    mStorage = storage;
    return CHIP_NO_ERROR;
}

// Drops an uncommitted change but leaves stored certificates alone. The other operations then fail
// until Init is called again.
void PersistentStorageOpCertStore::Finish()
{
    RevertPendingOpCerts();
    mStorage = nullptr;
}

// On entry the size of out is its capacity; on success it shrinks to the length read. Callers must
// have checked mStorage, which is used here without a test.
CHIP_ERROR PersistentStorageOpCertStore::ReadStored(FabricIndex fabricIndex, CertChainElement element, MutableByteSpan & out) const
{
    const std::string key = StorageKey(fabricIndex, element);
    // The storage interface counts in 16 bits, so a larger buffer is capped; a plain cast would
    // turn 65536 into 0.
    uint16_t size         = static_cast<uint16_t>(out.size() > UINT16_MAX ? UINT16_MAX : out.size());
    CHIP_ERROR err        = mStorage->SyncGetKeyValue(key.c_str(), out.data(), size);
    // Translated so that a certificate missing from storage reports the same error as one missing
    // from a staged chain.
    if (err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
        return CHIP_ERROR_NOT_FOUND;
    ReturnErrorOnFailure(err);
    out.reduce_size(size);
    return CHIP_NO_ERROR;
}

// Answers as if the staged change were already committed, and gives false rather than an error for
// a bad index or before Init.
bool PersistentStorageOpCertStore::HasCertificateForFabric(FabricIndex fabricIndex, CertChainElement element) const
{
    if (mStorage == nullptr || !IsValidIndex(fabricIndex))
        return false;
    if (mPending.fabricIndex == fabricIndex)
    {
        if (element == CertChainElement::kRcac && mPending.root)
            return true;
        // A staged chain settles the answer for the intermediate too: if it has none, the result
        // is false even when storage holds an old one, which the commit will delete.
        if (element != CertChainElement::kRcac && mPending.chain)
            return element == CertChainElement::kNoc || !mPending.icac.empty();
    }
    return mStorage->SyncDoesKeyExist(StorageKey(fabricIndex, element).c_str());
}

// First step for a new fabric; nothing is written to storage yet.
CHIP_ERROR PersistentStorageOpCertStore::AddNewTrustedRootCertForFabric(FabricIndex fabricIndex, const ByteSpan & rcac)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidIndex(fabricIndex), CHIP_ERROR_INVALID_FABRIC_INDEX);
    VerifyOrReturnError(!rcac.empty() && rcac.size() <= kMaxStoredCertLength, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(!mPending.root && !mPending.chain, CHIP_ERROR_INCORRECT_STATE);
    // A stored root is not overwritten: the fabric has to be removed before it can get another.
    VerifyOrReturnError(!mStorage->SyncDoesKeyExist(StorageKey(fabricIndex, CertChainElement::kRcac).c_str()),
                        CHIP_ERROR_INCORRECT_STATE);
    mPending.fabricIndex = fabricIndex;
    mPending.root        = true;
    // Copies the bytes, so the caller's buffer need not survive until the commit.
    mPending.rcac.assign(rcac.begin(), rcac.end());
    return CHIP_NO_ERROR;
}

// Completes the change begun by AddNewTrustedRootCertForFabric, which also set the pending fabric
// index.
CHIP_ERROR PersistentStorageOpCertStore::AddNewOpCertsForFabric(FabricIndex fabricIndex, const ByteSpan & noc, const ByteSpan & icac)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidIndex(fabricIndex), CHIP_ERROR_INVALID_FABRIC_INDEX);
    // An empty icac is allowed and means the chain has no intermediate; an empty noc is refused.
    VerifyOrReturnError(!noc.empty() && noc.size() <= kMaxStoredCertLength && icac.size() <= kMaxStoredCertLength,
                        CHIP_ERROR_INVALID_ARGUMENT);
    // A new fabric's chain follows its pending root.
    VerifyOrReturnError(mPending.root && mPending.fabricIndex == fabricIndex && !mPending.chain, CHIP_ERROR_INCORRECT_STATE);
    mPending.chain    = true;
    mPending.isUpdate = false;
    mPending.noc.assign(noc.begin(), noc.end());
    mPending.icac.assign(icac.begin(), icac.end());
    return CHIP_NO_ERROR;
}

// Stages a replacement chain under the root already stored. As no root is staged, the commit
// leaves the stored one untouched.
CHIP_ERROR PersistentStorageOpCertStore::UpdateOpCertsForFabric(FabricIndex fabricIndex, const ByteSpan & noc, const ByteSpan & icac)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidIndex(fabricIndex), CHIP_ERROR_INVALID_FABRIC_INDEX);
    VerifyOrReturnError(!noc.empty() && noc.size() <= kMaxStoredCertLength && icac.size() <= kMaxStoredCertLength,
                        CHIP_ERROR_INVALID_ARGUMENT);
    // Another pending change, for this fabric or a different one, has to be committed or reverted
    // first.
    VerifyOrReturnError(!mPending.root && !mPending.chain, CHIP_ERROR_INCORRECT_STATE);
    // Only a fabric that already has its root can be updated.
    VerifyOrReturnError(mStorage->SyncDoesKeyExist(StorageKey(fabricIndex, CertChainElement::kRcac).c_str()),
                        CHIP_ERROR_INCORRECT_STATE);
    mPending.fabricIndex = fabricIndex;
    mPending.chain       = true;
    mPending.isUpdate    = true;
    mPending.noc.assign(noc.begin(), noc.end());
    mPending.icac.assign(icac.begin(), icac.end());
    return CHIP_NO_ERROR;
}

// Writes the staged change to storage and needs a staged chain, so a root alone cannot be
// committed. An error returns early with mPending intact, which lets the caller commit again or
// revert.
CHIP_ERROR PersistentStorageOpCertStore::CommitOpCertsForFabric(FabricIndex fabricIndex)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mPending.chain && mPending.fabricIndex == fabricIndex, CHIP_ERROR_INCORRECT_STATE);
    if (mPending.root)
        ReturnErrorOnFailure(mStorage->SyncSetKeyValue(StorageKey(fabricIndex, CertChainElement::kRcac).c_str(),
                                                       mPending.rcac.data(), static_cast<uint16_t>(mPending.rcac.size())));
    const std::string icacKey = StorageKey(fabricIndex, CertChainElement::kIcac);
    // An update may move from a chain with an intermediate to one without, so the old entry must
    // go or it would be served with the new chain. Finding nothing to delete is fine.
    if (mPending.icac.empty())
    {
        CHIP_ERROR err = mStorage->SyncDeleteKeyValue(icacKey.c_str());
        VerifyOrReturnError(err == CHIP_NO_ERROR || err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND, err);
    }
    else
        ReturnErrorOnFailure(mStorage->SyncSetKeyValue(icacKey.c_str(), mPending.icac.data(), static_cast<uint16_t>(mPending.icac.size())));
    ReturnErrorOnFailure(mStorage->SyncSetKeyValue(StorageKey(fabricIndex, CertChainElement::kNoc).c_str(), mPending.noc.data(),
                                                   static_cast<uint16_t>(mPending.noc.size())));
    // Cleared only after the last write has succeeded.
    RevertPendingOpCerts();
    return CHIP_NO_ERROR;
}

// Resets flags, index and buffers together, in memory only; with nothing pending it has no effect.
void PersistentStorageOpCertStore::RevertPendingOpCerts()
{
    mPending = Pending{};
}

// Deletes all three entries and discards a change staged for the same fabric. Missing entries are
// tolerated, and another storage error stops the loop. The result counts stored entries only:
// NOT_FOUND means none of the three existed.
CHIP_ERROR PersistentStorageOpCertStore::RemoveOpCertsForFabric(FabricIndex fabricIndex)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidIndex(fabricIndex), CHIP_ERROR_INVALID_FABRIC_INDEX);
    if (mPending.fabricIndex == fabricIndex)
        RevertPendingOpCerts();
    bool removed = false;
    for (auto element : { CertChainElement::kRcac, CertChainElement::kIcac, CertChainElement::kNoc })
    {
        CHIP_ERROR err = mStorage->SyncDeleteKeyValue(StorageKey(fabricIndex, element).c_str());
        if (err == CHIP_NO_ERROR)
            removed = true;
        else if (err != CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
            return err;
    }
    return removed ? CHIP_NO_ERROR : CHIP_ERROR_NOT_FOUND;
}

// Copies the certificate into the caller's span, preferring the staged version over the stored
// one.
CHIP_ERROR PersistentStorageOpCertStore::GetCertificate(FabricIndex fabricIndex, CertChainElement element,
                                                        MutableByteSpan & outCertificate) const
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidIndex(fabricIndex), CHIP_ERROR_INVALID_FABRIC_INDEX);
    if (mPending.fabricIndex == fabricIndex)
    {
        // Stays null when the staged change does not cover the element, as with the root during an
        // update, and the read then goes to storage.
        const std::vector<uint8_t> * pending = nullptr;
        if (element == CertChainElement::kRcac && mPending.root)
            pending = &mPending.rcac;
        else if (element != CertChainElement::kRcac && mPending.chain)
            pending = element == CertChainElement::kNoc ? &mPending.noc : &mPending.icac;
        if (pending != nullptr)
        {
            // Only the intermediate can be empty here, as the other two are checked when staged.
            // Storage is not consulted, because it may still hold the intermediate being replaced.
            VerifyOrReturnError(!pending->empty(), CHIP_ERROR_NOT_FOUND);
            return CopySpanToMutableSpan(ByteSpan(pending->data(), pending->size()), outCertificate);
        }
    }
    return ReadStored(fabricIndex, element, outCertificate);
}

} // namespace Credentials
} // namespace chip
