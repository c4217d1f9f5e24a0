// The group data provider over the key-value store: each key set of a fabric
// is one TLV entry "f/<index hex>/k/<key set id hex>".
#pragma once

#include <credentials/GroupDataProvider.h>
#include <crypto/SessionKeystore.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>

#include <string>

namespace chip {
namespace Credentials {

// Works on a storage delegate and a session keystore that it borrows, and keeps no key sets in its
// own members. Both pointers have to be set before Init(), which fails without them. Finish()
// clears just the initialized flag and leaves the pointers in place.
class GroupDataProviderImpl : public GroupDataProvider
{
public:
    static constexpr uint16_t kDefaultMaxGroupsPerFabric    = 4;
    static constexpr uint16_t kDefaultMaxGroupKeysPerFabric = 3;

    // Both limits are const members, so they are fixed for the life of the provider.
    GroupDataProviderImpl(uint16_t maxGroupsPerFabric = kDefaultMaxGroupsPerFabric,
                          uint16_t maxGroupKeysPerFabric = kDefaultMaxGroupKeysPerFabric) :
        mMaxGroupsPerFabric(maxGroupsPerFabric),
        mMaxGroupKeysPerFabric(maxGroupKeysPerFabric)
    {}
    // During destruction the virtual call resolves to this class's Finish(), so an override in a
    // derived class would not run.
    ~GroupDataProviderImpl() override { Finish(); }

    void SetStorageDelegate(PersistentStorageDelegate * storage) { mStorage = storage; }
    void SetSessionKeystore(Crypto::SessionKeystore * keystore) { mSessionKeystore = keystore; }

    // CHIP_ERROR_INCORRECT_STATE without a storage delegate and a session keystore.
    CHIP_ERROR Init() override;
    void Finish() override { mInitialized = false; }

    CHIP_ERROR SetKeySet(FabricIndex fabric_index, const ByteSpan & compressed_fabric_id, const KeySet & keys) override;
    CHIP_ERROR GetKeySet(FabricIndex fabric_index, uint16_t keyset_id, KeySet & keys) override;
    CHIP_ERROR GetIpkKeySet(FabricIndex fabric_index, KeySet & out_keyset) override;

    uint16_t GetMaxGroupsPerFabric() const { return mMaxGroupsPerFabric; }
    uint16_t GetMaxGroupKeysPerFabric() const { return mMaxGroupKeysPerFabric; }

    // Static, so a storage key can be built without a provider instance.
    static std::string KeySetStorageKey(FabricIndex fabric_index, uint16_t keyset_id);

private:
    const uint16_t mMaxGroupsPerFabric;
    const uint16_t mMaxGroupKeysPerFabric;
    // The destructor frees neither this nor the keystore; their owner must keep them alive while
    // the provider uses them.
    PersistentStorageDelegate * mStorage       = nullptr;
    Crypto::SessionKeystore * mSessionKeystore = nullptr;
    bool mInitialized                          = false;
};

} // namespace Credentials
} // namespace chip
