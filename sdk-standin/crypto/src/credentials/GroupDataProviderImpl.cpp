/*
 * Saves and loads group key sets as one TLV record per fabric and key set id, and holds the
 * process-wide provider pointer. SetKeySet and GetKeySet mirror each other, so a change to the
 * element order or tags in one must be made in the other. Nothing is cached, and each read goes to
 * storage. The storage and session keystore must be in place before Init, and Init must succeed
 * before key sets are read or written.
 */
#include <credentials/GroupDataProviderImpl.h>

#include <lib/core/TLV.h>

#include <cstdio>

namespace chip {
namespace Credentials {

namespace {

GroupDataProvider * gGroupDataProvider = nullptr;

// The values repeat because a context tag has meaning only inside its own structure: policy and
// epoch keys belong to the outer record, start time and key to each array entry.
enum KeySetTag : uint8_t
{
    kTagPolicy    = 1,
    kTagEpochKeys = 2,
    kTagStartTime = 1,
    kTagKey       = 2,
};

// Large enough for three epoch keys with their tags.
constexpr size_t kKeySetEncodedMax = 128;

bool IsValidFabricIndex(FabricIndex index)
{
    return index != kUndefinedFabricIndex && index != 0xFF;
}

} // namespace

GroupDataProvider * GetGroupDataProvider()
{
    return gGroupDataProvider;
}

// Stores the bare pointer without taking ownership, so the provider must outlive its use here.
// Passing null clears it.
void SetGroupDataProvider(GroupDataProvider * provider)
{
    gGroupDataProvider = provider;
}

// Both numbers are in hex, so fabric 1 with key set 0x1a2 gives "f/1/k/1a2". The longest result,
// "f/ff/k/ffff", fits the buffer with room to spare.
std::string GroupDataProviderImpl::KeySetStorageKey(FabricIndex fabric_index, uint16_t keyset_id)
{
    char key[24];
    std::snprintf(key, sizeof(key), "f/%x/k/%x", static_cast<unsigned>(fabric_index), static_cast<unsigned>(keyset_id));
    return key;
}

CHIP_ERROR GroupDataProviderImpl::Init()
{
    VerifyOrReturnError(mStorage != nullptr && mSessionKeystore != nullptr, CHIP_ERROR_INCORRECT_STATE);
    mInitialized = true;
    return CHIP_NO_ERROR;
}

// Encodes the whole set into a local buffer and writes it with one storage call, replacing a
// record already held under the same fabric and id.
CHIP_ERROR GroupDataProviderImpl::SetKeySet(FabricIndex fabric_index, const ByteSpan & compressed_fabric_id, const KeySet & keys)
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidFabricIndex(fabric_index), CHIP_ERROR_INVALID_FABRIC_INDEX);
    VerifyOrReturnError(compressed_fabric_id.size() == Crypto::kCompressedFabricIdentifierSize, CHIP_ERROR_INVALID_ARGUMENT);
    // The count also bounds the loop over epoch_keys, so it must be checked before encoding
    // starts.
    VerifyOrReturnError(keys.num_keys_used >= 1 && keys.num_keys_used <= KeySet::kEpochKeysMax, CHIP_ERROR_INVALID_ARGUMENT);

    uint8_t buffer[kKeySetEncodedMax];
    TLV::TLVWriter writer;
    writer.Init(buffer);
    TLV::TLVType outer, keysOuter, keyOuter;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTagPolicy), static_cast<uint8_t>(keys.policy)));
    ReturnErrorOnFailure(writer.StartContainer(TLV::ContextTag(kTagEpochKeys), TLV::kTLVType_Array, keysOuter));
    for (uint8_t i = 0; i < keys.num_keys_used; ++i)
    {
        ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, keyOuter));
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTagStartTime), keys.epoch_keys[i].start_time));
        ReturnErrorOnFailure(writer.Put(TLV::ContextTag(kTagKey), ByteSpan(keys.epoch_keys[i].key, EpochKey::kLengthBytes)));
        ReturnErrorOnFailure(writer.EndContainer(keyOuter));
    }
    ReturnErrorOnFailure(writer.EndContainer(keysOuter));
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    const CHIP_ERROR err = mStorage->SyncSetKeyValue(KeySetStorageKey(fabric_index, keys.keyset_id).c_str(), buffer,
                                                     static_cast<uint16_t>(writer.GetLengthWritten()));
    // The buffer holds epoch keys in the clear. It is wiped after the write whether or not that
    // succeeded, with the result kept in err.
    Crypto::ClearSecretData(buffer, sizeof(buffer));
    return err;
}

// Decodes into a local set and copies it to keys at the very end, so the caller's object is
// unchanged on failure.
CHIP_ERROR GroupDataProviderImpl::GetKeySet(FabricIndex fabric_index, uint16_t keyset_id, KeySet & keys)
{
    VerifyOrReturnError(mInitialized, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsValidFabricIndex(fabric_index), CHIP_ERROR_INVALID_FABRIC_INDEX);

    uint8_t buffer[kKeySetEncodedMax];
    uint16_t size  = sizeof(buffer);
    CHIP_ERROR err = mStorage->SyncGetKeyValue(KeySetStorageKey(fabric_index, keyset_id).c_str(), buffer, size);
    // Callers see a missing key set as CHIP_ERROR_NOT_FOUND rather than as a storage error.
    if (err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
        return CHIP_ERROR_NOT_FOUND;
    ReturnErrorOnFailure(err);

    // Starts with zero keys because num_keys_used serves as both the running count and the next
    // slot to fill.
    KeySet decoded(keyset_id, SecurityPolicy::kTrustFirst, 0);
    TLV::TLVReader reader;
    reader.Init(buffer, size);
    TLV::TLVType outer, keysOuter, keyOuter;
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    ReturnErrorOnFailure(reader.Next(TLV::ContextTag(kTagPolicy)));
    uint8_t policy;
    ReturnErrorOnFailure(reader.Get(policy));
    // The range is checked before the cast so that an unknown number never becomes a
    // SecurityPolicy.
    VerifyOrReturnError(policy <= static_cast<uint8_t>(SecurityPolicy::kCacheAndSync), CHIP_ERROR_INVALID_ARGUMENT);
    decoded.policy = static_cast<SecurityPolicy>(policy);
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Array, TLV::ContextTag(kTagEpochKeys)));
    ReturnErrorOnFailure(reader.EnterContainer(keysOuter));
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        // Tested before the slot is used: with room for three keys, a fourth entry is refused
        // instead of being written past the array.
        VerifyOrReturnError(decoded.num_keys_used < KeySet::kEpochKeysMax, CHIP_ERROR_INVALID_ARGUMENT);
        EpochKey & key = decoded.epoch_keys[decoded.num_keys_used];
        ReturnErrorOnFailure(reader.EnterContainer(keyOuter));
        ReturnErrorOnFailure(reader.Next(TLV::ContextTag(kTagStartTime)));
        ReturnErrorOnFailure(reader.Get(key.start_time));
        ReturnErrorOnFailure(reader.Next(TLV::kTLVType_ByteString, TLV::ContextTag(kTagKey)));
        // GetBytes accepts a value shorter than its buffer, so the exact length is required here
        // to avoid a partly filled key.
        VerifyOrReturnError(reader.GetLength() == EpochKey::kLengthBytes, CHIP_ERROR_INVALID_ARGUMENT);
        ReturnErrorOnFailure(reader.GetBytes(key.key, sizeof(key.key)));
        ReturnErrorOnFailure(reader.ExitContainer(keyOuter));
        ++decoded.num_keys_used;
    }
    // Wiped before err is examined, so this happens both at a normal end of the array and on a
    // read error.
    Crypto::ClearSecretData(buffer, sizeof(buffer));
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    // An empty array is rejected, matching the minimum of one key that SetKeySet enforces.
    VerifyOrReturnError(decoded.num_keys_used > 0, CHIP_ERROR_INVALID_ARGUMENT);
    keys = decoded;
    return CHIP_NO_ERROR;
}

CHIP_ERROR GroupDataProviderImpl::GetIpkKeySet(FabricIndex fabric_index, KeySet & out_keyset)
{
    return GetKeySet(fabric_index, kIdentityProtectionKeySetId, out_keyset);
}

// Wraps one epoch key in a key set under the identity protection id and stores it through the
// provider, which replaces the fabric's earlier set. GetIpkKeySet reads it back.
CHIP_ERROR SetSingleIpkEpochKey(GroupDataProvider * provider, FabricIndex fabric_index, const ByteSpan & ipk_epoch_span,
                                const ByteSpan & compressed_fabric_id)
{
    VerifyOrReturnError(provider != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // The copy below always reads kLengthBytes, so a span of another length must be turned away
    // first.
    VerifyOrReturnError(ipk_epoch_span.size() == GroupDataProvider::EpochKey::kLengthBytes, CHIP_ERROR_INVALID_ARGUMENT);
    GroupDataProvider::KeySet ipkKeySet(GroupDataProvider::kIdentityProtectionKeySetId,
                                        GroupDataProvider::SecurityPolicy::kTrustFirst, 1);
    ipkKeySet.epoch_keys[0].start_time = 0;
    std::memcpy(ipkKeySet.epoch_keys[0].key, ipk_epoch_span.data(), GroupDataProvider::EpochKey::kLengthBytes);
    const CHIP_ERROR err = provider->SetKeySet(fabric_index, compressed_fabric_id, ipkKeySet);
    // Wipes the local copy of the key after success or failure. The caller's own bytes are left
    // for the caller to clear.
    Crypto::ClearSecretData(ipkKeySet.epoch_keys[0].key, GroupDataProvider::EpochKey::kLengthBytes);
    return err;
}

} // namespace Credentials
} // namespace chip
