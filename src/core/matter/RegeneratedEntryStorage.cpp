/*
 * Passes storage calls through to the underlying store and overlays them with a map of values that
 * the store failed to take. A failed write enters the map only during bring-up, for a key of the
 * regenerated kind that already has a value. Reads and existence checks look in the map first, so
 * the newer value hides the stale one on disk, and a later successful write or delete removes the
 * entry. The mutex guards the map and the bring-up flag and is released before the store or the
 * callback is called.
 */
#include "core/matter/RegeneratedEntryStorage.h"

#include <cstring>

namespace matter {
namespace core {

namespace {

// Accepts one to four digits, lower case only: "2a" passes, "2A" and "12345" do not.
bool IsHexNumber(const std::string & text)
{
    if (text.empty() || text.size() > 4)
        return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

RegeneratedEntryStorage::RegeneratedEntryStorage(chip::PersistentStorageDelegate & store, KeptInMemory onKept) :
    store_(store), onKept_(std::move(onKept))
{}

bool RegeneratedEntryStorage::IsRegeneratedAtStart(const std::string & key)
{
    if (key.rfind("f/", 0) != 0)
        return false;
    // The search starts after "f/", so for "f/1/k/2a" it finds the slash at 3, the index is "1"
    // and the rest is "k/2a".
    const size_t slash = key.find('/', 2);
    if (slash == std::string::npos || !IsHexNumber(key.substr(2, slash - 2)))
        return false;
    const std::string rest = key.substr(slash + 1);
    if (rest == "n" || rest == "i")
        return true;
    return rest.rfind("k/", 0) == 0 && IsHexNumber(rest.substr(2));
}

void RegeneratedEntryStorage::EndBringUp()
{
    std::lock_guard<std::mutex> lock(mutex_);
    bringUp_ = false;
}

std::vector<std::string> RegeneratedEntryStorage::KeptKeys() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> keys;
    for (const auto & entry : kept_)
        keys.push_back(entry.first);
    return keys;
}

CHIP_ERROR RegeneratedEntryStorage::SyncGetKeyValue(const char * key, void * buffer, uint16_t & size)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = key != nullptr ? kept_.find(key) : kept_.end();
        if (it != kept_.end())
        {
            const std::vector<uint8_t> & value = it->second;
            const size_t copied                = std::min<size_t>(size, value.size());
            if (buffer != nullptr && copied > 0)
                std::memcpy(buffer, value.data(), copied);
            // Must be worked out before size is overwritten with the full length. A 10-byte value
            // read into a 4-byte buffer copies 4 bytes, sets size to 10 and returns
            // CHIP_ERROR_BUFFER_TOO_SMALL.
            const bool fits = value.size() <= size && (buffer != nullptr || value.empty());
            size            = static_cast<uint16_t>(value.size());
            return fits ? CHIP_NO_ERROR : CHIP_ERROR_BUFFER_TOO_SMALL;
        }
    }
    return store_.SyncGetKeyValue(key, buffer, size);
}

CHIP_ERROR RegeneratedEntryStorage::SyncSetKeyValue(const char * key, const void * value, uint16_t size)
{
    // The store is never called holding the lock: its failure may be logged,
    // and a log line must not wait on storage.
    const CHIP_ERROR err = store_.SyncSetKeyValue(key, value, size);
    if (err == CHIP_NO_ERROR)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The store now holds the newest value, so an older one in memory must no longer hide it.
        kept_.erase(key);
        return err;
    }
    if (err != CHIP_ERROR_PERSISTED_STORAGE_FAILED || key == nullptr || !IsRegeneratedAtStart(key))
        return err;
    // Only a value the store already holds is replaced: a first start that
    // cannot write its fabric has nothing to start on.
    const bool stored = store_.SyncDoesKeyExist(key);
    bool first        = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A key already kept qualifies without the store's answer, so repeated failed writes in
        // one bring-up go on replacing the value in memory.
        if (!bringUp_ || (!kept_.count(key) && !stored))
            return err;
        const auto * bytes = static_cast<const uint8_t *>(value);
        first              = kept_.count(key) == 0;
        kept_[key].assign(bytes, bytes + size);
    }
    // Called after the lock is released, so the callback may itself use this storage, and not
    // called again while the key stays kept.
    if (first && onKept_)
        onKept_(key);
    return CHIP_NO_ERROR;
}

CHIP_ERROR RegeneratedEntryStorage::SyncDeleteKeyValue(const char * key)
{
    const CHIP_ERROR err = store_.SyncDeleteKeyValue(key);
    // A key missing from the store may still live in memory; removing it there counts as a
    // successful delete. After any other store error the kept value stays.
    if (err == CHIP_NO_ERROR || err == CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (kept_.erase(key) > 0)
            return CHIP_NO_ERROR;
    }
    return err;
}

bool RegeneratedEntryStorage::SyncDoesKeyExist(const char * key)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (key != nullptr && kept_.count(key))
            return true;
    }
    return store_.SyncDoesKeyExist(key);
}

} // namespace core
} // namespace matter
