/*
 * Maps a fabric index to a storage key and uses it to test for or delete that fabric's stored
 * operational key entry. Init must supply the storage delegate first; until then the lookup
 * answers false and removal returns an error.
 */
#include <crypto/PersistentStorageOperationalKeystore.h>

#include <cstdio>

namespace chip {

std::string PersistentStorageOperationalKeystore::StorageKey(FabricIndex fabricIndex)
{
    // Index 10 gives "f/a/o". Even eight hex digits need 13 bytes with the terminator, so 16 is
    // enough.
    char key[16];
    std::snprintf(key, sizeof(key), "f/%x/o", static_cast<unsigned>(fabricIndex));
    return key;
}

CHIP_ERROR PersistentStorageOperationalKeystore::Init(PersistentStorageDelegate * storage)
{
    VerifyOrReturnError(storage != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // A second Init is refused, so the delegate cannot be swapped while in use.
    VerifyOrReturnError(mStorage == nullptr, CHIP_ERROR_INCORRECT_STATE);
    mStorage = storage;
    return CHIP_NO_ERROR;
}

bool PersistentStorageOperationalKeystore::HasOpKeypairForFabric(FabricIndex fabricIndex) const
{
    return mStorage != nullptr && fabricIndex != kUndefinedFabricIndex && mStorage->SyncDoesKeyExist(StorageKey(fabricIndex).c_str());
}

CHIP_ERROR PersistentStorageOperationalKeystore::RemoveOpKeypairForFabric(FabricIndex fabricIndex)
{
    VerifyOrReturnError(mStorage != nullptr, CHIP_ERROR_INCORRECT_STATE);
    CHIP_ERROR err = mStorage->SyncDeleteKeyValue(StorageKey(fabricIndex).c_str());
    // A missing entry means the fabric has no key here, so it is reported as a bad index; other
    // storage errors pass through unchanged.
    return err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND ? CHIP_ERROR_INVALID_FABRIC_INDEX : err;
}

} // namespace chip
