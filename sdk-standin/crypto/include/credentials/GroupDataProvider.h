// Group key sets of the fabrics the controller belongs to. Key set 0 of a
// fabric holds its identity protection key (IPK), which CASE uses.
#pragma once

#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/support/Span.h>

#include <cstdint>

namespace chip {
namespace Credentials {

class GroupDataProvider
{
public:
    enum class SecurityPolicy : uint8_t
    {
        kTrustFirst   = 0,
        kCacheAndSync = 1,
    };

    struct EpochKey
    {
        static constexpr size_t kLengthBytes = Crypto::CHIP_CRYPTO_SYMMETRIC_KEY_LENGTH_BYTES;
        uint64_t start_time                  = 0;
        uint8_t key[kLengthBytes]            = {};
    };

    struct KeySet
    {
        static constexpr size_t kEpochKeysMax = 3;

        KeySet() = default;
        KeySet(uint16_t id, SecurityPolicy policy_id, uint8_t num_keys) : keyset_id(id), policy(policy_id), num_keys_used(num_keys) {}

        EpochKey epoch_keys[kEpochKeysMax];
        uint16_t keyset_id     = 0;
        SecurityPolicy policy  = SecurityPolicy::kTrustFirst;
        uint8_t num_keys_used  = 0;
    };

    static constexpr uint16_t kIdentityProtectionKeySetId = 0;

    virtual ~GroupDataProvider() = default;

    virtual CHIP_ERROR Init()  = 0;
    virtual void Finish()      = 0;
    // Stores (replacing) a key set of the fabric; `compressed_fabric_id` is the
    // fabric's 8-byte compressed id, from which group operational keys derive.
    virtual CHIP_ERROR SetKeySet(FabricIndex fabric_index, const ByteSpan & compressed_fabric_id, const KeySet & keys) = 0;
    // CHIP_ERROR_NOT_FOUND when the fabric has no such key set.
    virtual CHIP_ERROR GetKeySet(FabricIndex fabric_index, uint16_t keyset_id, KeySet & keys) = 0;
    // Key set 0 of the fabric.
    virtual CHIP_ERROR GetIpkKeySet(FabricIndex fabric_index, KeySet & out_keyset) = 0;
};

// The process's provider; null until one is set. The caller keeps ownership.
GroupDataProvider * GetGroupDataProvider();
void SetGroupDataProvider(GroupDataProvider * provider);

// Stores `ipk_epoch_span` (16 bytes) as the fabric's IPK: key set 0, trust-first
// policy, one epoch key starting at time 0.
CHIP_ERROR SetSingleIpkEpochKey(GroupDataProvider * provider, FabricIndex fabric_index, const ByteSpan & ipk_epoch_span,
                                const ByteSpan & compressed_fabric_id);

} // namespace Credentials
} // namespace chip
