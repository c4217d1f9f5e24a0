// A key-value store in memory for the tests that need the SDK's storage delegate (issuers, CASE credentials).
#pragma once

#include <lib/core/CHIPPersistentStorageDelegate.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// Keeps byte strings in a map by key, reporting absent keys and short buffers through the error
// codes the delegate's callers expect.
class MemoryStorage : public chip::PersistentStorageDelegate
{
public:
    CHIP_ERROR SyncGetKeyValue(const char * key, void * buffer, uint16_t & size) override
    {
        auto it = values.find(key);
        if (it == values.end())
            return CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
        const uint16_t needed = static_cast<uint16_t>(it->second.size());
        // Nothing is copied into a short buffer, but the caller learns the size to retry with: a
        // 32-byte value read with `size` 16 sets it to 32.
        if (size < needed)
        {
            size = needed;
            return CHIP_ERROR_BUFFER_TOO_SMALL;
        }
        // An empty value is found successfully with `size` 0 and no buffer touched.
        if (needed > 0 && buffer != nullptr)
            std::memcpy(buffer, it->second.data(), needed);
        size = needed;
        return CHIP_NO_ERROR;
    }
    CHIP_ERROR SyncSetKeyValue(const char * key, const void * value, uint16_t size) override
    {
        const auto * bytes = static_cast<const uint8_t *>(value);
        // Replaces the whole previous value, so a shorter one leaves no old tail.
        values[key].assign(bytes, bytes + size);
        return CHIP_NO_ERROR;
    }
    CHIP_ERROR SyncDeleteKeyValue(const char * key) override
    {
        return values.erase(key) ? CHIP_NO_ERROR : CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND;
    }
    std::map<std::string, std::vector<uint8_t>> values;
};

} // namespace testsupport
