// The SDK's synchronous key-value storage interface. Keys are NUL-terminated
// texts; values are opaque bytes of at most 64 KiB.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstddef>
#include <cstdint>

namespace chip {

class PersistentStorageDelegate
{
public:
    // The longest key the SDK itself builds, without the terminating NUL.
    static constexpr size_t kKeyLengthMax = 32;

    virtual ~PersistentStorageDelegate() = default;

    // Reads the value of `key` into `buffer`; `size` is the buffer size on
    // entry and the value's length on return.
    // CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND: no such key.
    // CHIP_ERROR_BUFFER_TOO_SMALL: the value is longer than the buffer; `size`
    // then holds the length needed and the buffer a meaningless prefix.
    virtual CHIP_ERROR SyncGetKeyValue(const char * key, void * buffer, uint16_t & size) = 0;
    // Stores `size` bytes (`value` may be null when `size` is 0).
    virtual CHIP_ERROR SyncSetKeyValue(const char * key, const void * value, uint16_t size) = 0;
    // CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND when there was no such key.
    virtual CHIP_ERROR SyncDeleteKeyValue(const char * key) = 0;

    virtual bool SyncDoesKeyExist(const char * key)
    {
        uint16_t size  = 0;
        CHIP_ERROR err = SyncGetKeyValue(key, nullptr, size);
        return err == CHIP_NO_ERROR || err == CHIP_ERROR_BUFFER_TOO_SMALL;
    }
};

} // namespace chip
