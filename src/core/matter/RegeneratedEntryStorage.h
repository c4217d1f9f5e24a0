// The storage delegate the controller stack uses, in front of the key-value
// store. While bring-up is under way, an entry that every start writes anew
// (the controller's operational certificate and intermediate certificate, the
// fabric's IPK key set) and that the store already holds is kept in memory for
// the run when the file cannot take the new value: the store read at start-up
// stays intact on disk and the start goes on with it (a full disk no longer
// stops every start). Every other write, and every write after bring-up, fails
// as the store reports it. Thread-safe.
#pragma once

#include <lib/core/CHIPPersistentStorageDelegate.h>

#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace matter {
namespace core {

class RegeneratedEntryStorage : public chip::PersistentStorageDelegate
{
public:
    // Called once per key kept in memory, with the key; it logs the failed write.
    using KeptInMemory = std::function<void(const std::string & key)>;

    RegeneratedEntryStorage(chip::PersistentStorageDelegate & store, KeptInMemory onKept);

    // True for "f/<index>/n", "f/<index>/i" and "f/<index>/k/<keyset>" (hexadecimal numbers).
    static bool IsRegeneratedAtStart(const std::string & key);

    // Ends the bring-up: from now on every failed write is reported as such.
    void EndBringUp();
    // Keys whose current value lives only in memory.
    std::vector<std::string> KeptKeys() const;

    CHIP_ERROR SyncGetKeyValue(const char * key, void * buffer, uint16_t & size) override;
    CHIP_ERROR SyncSetKeyValue(const char * key, const void * value, uint16_t size) override;
    CHIP_ERROR SyncDeleteKeyValue(const char * key) override;
    bool SyncDoesKeyExist(const char * key) override;

private:
    chip::PersistentStorageDelegate & store_;
    const KeptInMemory onKept_;
    mutable std::mutex mutex_;
    bool bringUp_ = true;
    std::map<std::string, std::vector<uint8_t>> kept_;
};

} // namespace core
} // namespace matter
