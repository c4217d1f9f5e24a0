// Storage of the controller's registrations with intermittently connected
// devices, on the key-value store.
#pragma once

#include <crypto/SessionKeystore.h>
#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>

namespace chip {
namespace app {

// Keeps two borrowed pointers that Init sets together and Shutdown clears together without freeing
// them, so both objects stay the caller's to manage, and a non-null mClientInfoStore marks the
// initialized state.
class DefaultICDClientStorage
{
public:
    CHIP_ERROR Init(PersistentStorageDelegate * clientInfoStore, Crypto::SessionKeystore * keyStore)
    {
        VerifyOrReturnError(clientInfoStore != nullptr && keyStore != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
        // A second Init without a Shutdown in between fails and leaves the first pair of pointers
        // in place.
        VerifyOrReturnError(mClientInfoStore == nullptr, CHIP_ERROR_INCORRECT_STATE);
        mClientInfoStore = clientInfoStore;
        mKeyStore        = keyStore;
        return CHIP_NO_ERROR;
    }
    void Shutdown()
    {
        mClientInfoStore = nullptr;
        mKeyStore        = nullptr;
    }
    bool IsInitialized() const { return mClientInfoStore != nullptr; }

private:
    PersistentStorageDelegate * mClientInfoStore = nullptr;
    Crypto::SessionKeystore * mKeyStore          = nullptr;
};

} // namespace app
} // namespace chip
