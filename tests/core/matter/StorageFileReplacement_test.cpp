/*
 * Exercises the replacement of a storage file on a real temporary directory: the new content goes
 * to a private temp file, the old file is kept under a time-stamped name, and the temp file then
 * takes its place. The steps are tested alone and through the commit that joins them, with a fixed
 * clock so that the copy names are known in advance. Failures are provoked with real obstacles,
 * such as a directory in the way, a file-size limit or taken names. After each one the tests look
 * at the error text and at what is left on disk.
 */
#include "core/matter/StorageFileReplacement.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace matter::core;
namespace {

namespace fs = std::filesystem;

// A missing file reads as an empty string, so tests that compare content write something that is
// not empty.
std::string ReadFileOrEmpty(const std::string & path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string & path, const std::string & content)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// 2025-03-14T09:27:05Z
const auto kNow = std::chrono::system_clock::from_time_t(1741944425);
// The same instant in UTC, in the form used for copy names. It must be changed together with kNow.
constexpr const char * kStamp = "20250314T092705Z";

std::set<std::string> FileNames(const std::string & dir)
{
    std::set<std::string> names;
    for (const auto & entry : fs::directory_iterator(dir))
        names.insert(entry.path().filename().string());
    return names;
}

class StorageFileReplacementTest : public ::testing::Test
{
protected:
    spdlog::logger & Logger() { return *spdlog::default_logger(); }
    bool Logged(const std::string & fragment) { return log_.Has(spdlog::level::info, fragment); }

    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
    // Initialized from dir_, which therefore has to be declared before it.
    std::string final_ = dir_.Sub("store.ini");
    std::string error_;
};

} // namespace

TEST_F(StorageFileReplacementTest, TempFileIsPrivateAndReplacesALeftover)
{
    const std::string temp = final_ + kImportTempSuffix;
    WriteFile(temp, "leftover of a crash");
    // Under a permissive mask only the writer itself can make the file private.
    const mode_t previousMask = ::umask(0);
    // The result is stored first so that the umask is restored before an ASSERT can leave the
    // test.
    const bool written        = WriteStorageTempFile(temp, "[Default]\na=1\n\n", error_);
    ::umask(previousMask);
    ASSERT_TRUE(written) << error_;
    EXPECT_EQ(ReadFileOrEmpty(temp), "[Default]\na=1\n\n");
    struct stat st{};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(StorageFileReplacementTest, TempFileFailuresNameTheCallAndLeaveNoFile)
{
    // A directory in the way cannot be unlinked, so the exclusive create fails.
    const std::string blocked = dir_.Sub("blocked");
    fs::create_directory(blocked);
    EXPECT_FALSE(WriteStorageTempFile(blocked, "x", error_));
    // rfind at position 0 tests for a prefix, so the call and path are fixed while the system's
    // own wording stays open.
    EXPECT_EQ(error_.rfind("open(" + blocked + "): ", 0), 0u) << error_;

    // A file-size limit makes the write itself fail half way.
    const std::string temp = dir_.Sub("store.ini.import-tmp");
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // The default action of SIGXFSZ ends the process. Once it is ignored, a write over the limit
    // returns an error instead.
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small  = old;
    // Only the soft limit is lowered. The hard limit stays, so the old value can be set again
    // without privileges.
    small.rlim_cur = 16;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = WriteStorageTempFile(temp, std::string(4096, 'x'), error_);
    // The limit covers every file this process writes, test reports included, so it is lifted
    // before any result is checked.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error_.rfind("write(" + temp + "): ", 0), 0u) << error_;
    // Part of the content had room under the limit, so this checks that a partly written file is
    // removed.
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(StorageFileReplacementTest, CommitKeepsTheOldFileAsACopyAndMovesTheNewOneIn)
{
    WriteFile(final_, "old");
    const std::string temp = final_ + kImportTempSuffix;
    ASSERT_TRUE(WriteStorageTempFile(temp, "new", error_));
    ASSERT_TRUE(CommitStorageTempFile(temp, final_, Logger(), error_, kNow)) << error_;

    EXPECT_EQ(ReadFileOrEmpty(final_), "new");
    const std::string copy = final_ + ".replaced-" + kStamp;
    EXPECT_EQ(ReadFileOrEmpty(copy), "old");
    // The full listing also proves that the temp name is gone: the new file was moved, not copied.
    EXPECT_EQ(FileNames(dir_.Path()), (std::set<std::string>{ "store.ini", std::string("store.ini.replaced-") + kStamp }));
    EXPECT_TRUE(Logged("MatterCommissioner: previous credentials file kept as " + copy));
}

TEST_F(StorageFileReplacementTest, CommitFailureRemovesTheTempFileAndKeepsTheOldFile)
{
    WriteFile(final_, "old");
    // Every copy name of this second is taken, so no copy can be kept.
    WriteFile(final_ + ".replaced-" + kStamp, "c");
    // With the plain name, this takes all 100 names, and the error below names the last one tried,
    // "-99". A link never overwrites an existing name, so the older copies are not lost.
    for (int n = 1; n <= 99; ++n)
        WriteFile(final_ + ".replaced-" + kStamp + "-" + std::to_string(n), "c");
    const std::string temp = final_ + kImportTempSuffix;
    ASSERT_TRUE(WriteStorageTempFile(temp, "new", error_));

    EXPECT_FALSE(CommitStorageTempFile(temp, final_, Logger(), error_, kNow));
    EXPECT_EQ(error_, "link(" + final_ + ".replaced-" + kStamp + "-99): File exists");
    EXPECT_EQ(ReadFileOrEmpty(final_), "old");
    EXPECT_FALSE(fs::exists(temp));
}

TEST_F(StorageFileReplacementTest, CopiesOfOneSecondTakeNumberedNames)
{
    WriteFile(final_, "v");
    const std::string stamped = final_ + ".replaced-" + kStamp;
    // All three calls get the same time, so the names run from the plain stamp to "-1" and "-2".
    ASSERT_TRUE(KeepReplacedStorageFile(final_, Logger(), error_, kNow));
    EXPECT_TRUE(fs::exists(stamped));
    ASSERT_TRUE(KeepReplacedStorageFile(final_, Logger(), error_, kNow));
    EXPECT_TRUE(fs::exists(stamped + "-1"));
    ASSERT_TRUE(KeepReplacedStorageFile(final_, Logger(), error_, kNow));
    EXPECT_TRUE(fs::exists(stamped + "-2"));
    // Three kept: the plain name, -1 and -2.
    EXPECT_EQ(FileNames(dir_.Path()).size(), 4u);
}

TEST_F(StorageFileReplacementTest, NothingToKeepWhenTheFileIsMissing)
{
    // A missing file counts as success, so a first import with nothing to replace is not an error
    // and logs nothing.
    EXPECT_TRUE(KeepReplacedStorageFile(final_, Logger(), error_, kNow));
    EXPECT_TRUE(FileNames(dir_.Path()).empty());
    EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(StorageFileReplacementTest, PruningKeepsTheThreeNewestByTimeAndSequence)
{
    WriteFile(final_, "v");
    const std::string base = "store.ini.replaced-";
    // By name "-10" sorts before "-9" and a later second after every
    // sequence; by time and sequence the newest are -9, -10 and the new copy.
    for (const std::string suffix : { "20250314T092704Z", "20250314T092705Z-8", "20250314T092705Z-9", "20250314T092705Z-10" })
        WriteFile(dir_.Sub(base + suffix), "old");
    // Names this code never writes are not its copies and stay.
    for (const std::string suffix : { "notes", "20250314T092705Z-01", "20250314T092705Z-x" })
        WriteFile(dir_.Sub(base + suffix), "foreign");

    // One second later the new copy ends in 092706Z, which makes five copies. The three newest
    // stay, so 092704Z and 092705Z-8 are removed. The three foreign names are neither counted nor
    // deleted; "-01" is one of them because of its leading zero.
    ASSERT_TRUE(KeepReplacedStorageFile(final_, Logger(), error_, kNow + std::chrono::seconds(1)));
    EXPECT_EQ(FileNames(dir_.Path()),
              (std::set<std::string>{ "store.ini", base + "20250314T092705Z-9", base + "20250314T092705Z-10",
                                      base + "20250314T092706Z", base + "notes", base + "20250314T092705Z-01",
                                      base + "20250314T092705Z-x" }));
}

TEST_F(StorageFileReplacementTest, SyncDirectoryNamesAMissingDirectory)
{
    // The argument is the path of a file, and it is the parent directory that is opened and named
    // in the error.
    const std::string missing = dir_.Sub("gone/store.ini");
    EXPECT_FALSE(SyncDirectory(missing, error_));
    EXPECT_EQ(error_, "open(" + dir_.Sub("gone") + "): No such file or directory");
    // final_ was never created in this test, so only its directory has to exist.
    EXPECT_TRUE(SyncDirectory(final_, error_));
}
