// Operational key pairs of fabrics kept in the key-value store under
// "f/<index hex>/o". The controller hands its own key pair to the fabric table
// directly, so this store only answers for and removes stored keys.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/DataModelTypes.h>

#include <string>

namespace chip {
namespace Crypto {

class OperationalKeystore
{
public:
    virtual ~OperationalKeystore() = default;
    virtual bool HasOpKeypairForFabric(FabricIndex fabricIndex) const = 0;
    virtual CHIP_ERROR RemoveOpKeypairForFabric(FabricIndex fabricIndex) = 0;
};

} // namespace Crypto

class PersistentStorageOperationalKeystore : public Crypto::OperationalKeystore
{
public:
    PersistentStorageOperationalKeystore() = default;
    ~PersistentStorageOperationalKeystore() override { Finish(); }

    CHIP_ERROR Init(PersistentStorageDelegate * storage);
    void Finish() { mStorage = nullptr; }

    bool HasOpKeypairForFabric(FabricIndex fabricIndex) const override;
    // CHIP_ERROR_INVALID_FABRIC_INDEX when the fabric has no stored key.
    CHIP_ERROR RemoveOpKeypairForFabric(FabricIndex fabricIndex) override;

    static std::string StorageKey(FabricIndex fabricIndex);

private:
    PersistentStorageDelegate * mStorage = nullptr;
};

} // namespace chip
