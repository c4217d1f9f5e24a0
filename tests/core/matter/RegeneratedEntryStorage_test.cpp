/*
 * Checks a storage wrapper that passes entries through to an underlying store and, while a device
 * starts, holds certain refused writes in memory instead. The tests seed the store, put the
 * wrapper on top, then make the store refuse writes and compare what each of the two returns. A
 * value in memory hides the stored one until a write succeeds or the entry is deleted. Ending
 * bring-up stops further values from being held but leaves those already held readable.
 */
#include "core/matter/RegeneratedEntryStorage.h"

#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using matter::core::RegeneratedEntryStorage;

namespace {

// A store whose file stops taking writes when `full` is set.
struct FillableStorage : testsupport::MemoryStorage
{
    // Only writes are refused; reads and deletes still reach the base class. A test therefore has
    // to seed its entries before setting `full`.
    CHIP_ERROR SyncSetKeyValue(const char * key, const void * value, uint16_t size) override
    {
        return full ? CHIP_ERROR_PERSISTED_STORAGE_FAILED : MemoryStorage::SyncSetKeyValue(key, value, size);
    }
    bool full = false;
};

// Gives back the value, or the error text in angle brackets, so a failed read can be compared like
// a value and shows up in the test output. `size` goes in as the buffer's capacity and comes back
// as the value's length, which is needed because values are stored without a terminator.
std::string Read(chip::PersistentStorageDelegate & storage, const char * key)
{
    char buffer[64];
    uint16_t size        = sizeof buffer;
    const CHIP_ERROR err = storage.SyncGetKeyValue(key, buffer, size);
    return err == CHIP_NO_ERROR ? std::string(buffer, size) : "<" + std::string(chip::ErrorStr(err)) + ">";
}

CHIP_ERROR Write(chip::PersistentStorageDelegate & storage, const char * key, const std::string & value)
{
    return storage.SyncSetKeyValue(key, value.data(), static_cast<uint16_t>(value.size()));
}

} // namespace

TEST(RegeneratedEntryStorageTest, OnlyTheEntriesEveryStartWritesAnewAreRegenerated)
{
    // The fabric index is hexadecimal, hence "a" and "fe", and a key under "k" needs a further
    // index.
    for (const char * key : { "f/1/n", "f/1/i", "f/a/n", "f/1/k/0", "f/fe/k/3" })
        EXPECT_TRUE(RegeneratedEntryStorage::IsRegeneratedAtStart(key)) << key;
    // The whole key has to match: a missing index, a tail such as "/x", a leading "x" or the
    // non-hex digit "G" each rule it out.
    for (const char * key : { "f/1/r", "f/1/m", "g/fidx", "ExampleOpCredsCAKey0", "f//n", "f/1/n/x", "f/1/k/", "f/G/n", "xf/1/n" })
        EXPECT_FALSE(RegeneratedEntryStorage::IsRegeneratedAtStart(key)) << key;
}

// A full disk at bring-up: the stored fabric's regenerated entries live on in
// memory (reported once each), everything else fails as the store says.
TEST(RegeneratedEntryStorageTest, KeepsRegeneratedEntriesOfTheStoredFabricInMemoryDuringBringUp)
{
    FillableStorage store;
    ASSERT_EQ(Write(store, "f/1/n", "old noc"), CHIP_NO_ERROR);
    ASSERT_EQ(Write(store, "f/1/r", "root"), CHIP_NO_ERROR);
    std::vector<std::string> reported;
    // The callback holds a reference to `reported`, so that vector is declared first and outlives
    // the wrapper.
    RegeneratedEntryStorage storage(store, [&](const std::string & key) { reported.push_back(key); });
    store.full = true;

    EXPECT_EQ(Write(storage, "f/1/n", "new noc"), CHIP_NO_ERROR);
    EXPECT_EQ(Write(storage, "f/1/n", "newer noc"), CHIP_NO_ERROR);
    EXPECT_EQ(Read(storage, "f/1/n"), "newer noc");
    // The file still has the old value, which shows that the read above was answered from memory.
    EXPECT_EQ(Read(store, "f/1/n"), "old noc");
    EXPECT_TRUE(storage.SyncDoesKeyExist("f/1/n"));
    EXPECT_EQ(reported, std::vector<std::string>{ "f/1/n" });

    EXPECT_EQ(Write(storage, "f/1/r", "other root"), CHIP_ERROR_PERSISTED_STORAGE_FAILED); // not regenerated
    EXPECT_EQ(Write(storage, "f/2/n", "first noc"), CHIP_ERROR_PERSISTED_STORAGE_FAILED);  // nothing stored to start on
    EXPECT_EQ(Read(storage, "f/2/n"), "<" + std::string(chip::ErrorStr(CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND)) + ">");

    storage.EndBringUp();
    // The same key was accepted before EndBringUp(); now the store's error comes through, and the
    // value held earlier is not replaced by "running".
    EXPECT_EQ(Write(storage, "f/1/n", "running"), CHIP_ERROR_PERSISTED_STORAGE_FAILED);
    EXPECT_EQ(Read(storage, "f/1/n"), "newer noc");
    EXPECT_EQ(storage.KeptKeys(), std::vector<std::string>{ "f/1/n" });

    // Room again: the next write reaches the file and memory no longer stands in.
    store.full = false;
    EXPECT_EQ(Write(storage, "f/1/n", "stored"), CHIP_NO_ERROR);
    EXPECT_EQ(Read(store, "f/1/n"), "stored");
    EXPECT_TRUE(storage.KeptKeys().empty());
}

TEST(RegeneratedEntryStorageTest, DeletingAKeptEntryRemovesBothValues)
{
    FillableStorage store;
    ASSERT_EQ(Write(store, "f/1/i", "old icac"), CHIP_NO_ERROR);
    // No callback is given here, so holding an entry has to work with nobody to report to.
    RegeneratedEntryStorage storage(store, {});
    store.full = true;
    ASSERT_EQ(Write(storage, "f/1/i", "new icac"), CHIP_NO_ERROR);
    // Both copies must go: dropping just the one in memory would bring "old icac" back into view.
    // The second delete finds nothing, which confirms that neither is left.
    EXPECT_EQ(storage.SyncDeleteKeyValue("f/1/i"), CHIP_NO_ERROR);
    EXPECT_FALSE(storage.SyncDoesKeyExist("f/1/i"));
    EXPECT_EQ(storage.SyncDeleteKeyValue("f/1/i"), CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
}
