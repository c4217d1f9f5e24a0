// The SDK's example INI key-value store: "chip_tool_config.<name>.ini" in a
// directory, one "[Default]" section of "key=value" lines, keys escaped
// ("\xNN" for blanks, control and non-ASCII bytes, "=", "\" and a leading
// "#", ";" or "["), values in padded standard Base64, lines in byte order of
// the escaped keys. Every change rewrites the file crash-safe (temporary
// file, fsync, rename, directory fsync) with mode 0600. Thread-safe.
#pragma once

#include <lib/core/CHIPPersistentStorageDelegate.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

class PersistentStorage : public chip::PersistentStorageDelegate
{
public:
    // Loads the store, creating the directory and an empty file when missing.
    // No name gives "chip_tool_config.ini"; no directory gives "/tmp".
    // CHIP_ERROR_PERSISTED_STORAGE_FAILED when the file cannot be read or
    // written, or holds a line of the "Default" section that is not a key and
    // a Base64 value: the store then refuses to start rather than lose entries.
    CHIP_ERROR Init(const char * name = nullptr, const char * directory = nullptr);

    CHIP_ERROR SyncGetKeyValue(const char * key, void * buffer, uint16_t & size) override;
    CHIP_ERROR SyncSetKeyValue(const char * key, const void * value, uint16_t size) override;
    CHIP_ERROR SyncDeleteKeyValue(const char * key) override;
    bool SyncDoesKeyExist(const char * key) override;
    // Removes every entry.
    CHIP_ERROR SyncClearAll();

    // The directory of the file; empty before Init.
    const char * GetDirectory() const;

private:
    using Entries = std::map<std::string, std::vector<uint8_t>>; // escaped key -> value

    // Writes `entries` as the file; `replaced` tells whether the file now holds them.
    CHIP_ERROR Commit(const Entries & entries, bool & replaced) const;
    CHIP_ERROR Apply(Entries && next);
    CHIP_ERROR ResolveKey(const char * key, std::string & escaped) const;

    mutable std::mutex mMutex;
    Entries mEntries;
    std::string mDirectory;
    std::string mFilePath;
    bool mInitialized = false;
};
