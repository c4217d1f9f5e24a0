// The storage directory restriction on real folders: what it changes, what it
// leaves alone (links, other users' files, shared folders) and what it reports.
#include "core/matter/StorageDirectoryPermissions.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <cstdio>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

using matter::core::DescribeDirectory;
using matter::core::RestrictStorageDirectory;
using matter::core::StorageRestriction;
using Directory = StorageRestriction::Directory;
namespace fs   = std::filesystem;

namespace {

// Only the number is passed to chown, which does not need an account with that id to exist.
constexpr uid_t kOtherUser = 65534;

// lstat looks at the path itself and does not follow a link. The mask drops the file type but
// keeps the sticky bit, so a shared directory reads as 01777 and not 0777.
mode_t ModeOf(const std::string & path)
{
    struct stat st;
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The temporary stream closes at the end of its statement, then chmod sets the exact mode. The
// mode at creation would depend on the umask of whoever runs the tests.
void MakeFile(const std::string & path, mode_t mode)
{
    std::ofstream(path) << "x";
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

// One row of the table: build makes the tree, the call under test runs on the returned path, the
// outcome and both file lists are compared, and check then looks at the modes on disk.
struct Case
{
    const char * name;
    // Builds the tree under `root` and returns the path to restrict.
    std::function<std::string(const std::string & root)> build;
    Directory directory;
    // Both lists hold bare file names, not paths, and must be written in sorted order because the
    // results are sorted before the comparison.
    std::vector<std::string> restricted;
    std::vector<std::string> failed;
    // Checked afterwards.
    std::function<void(const std::string & root)> check;
    bool needsRoot = false;
};

TEST(StorageDirectoryPermissions, WhatIsRestrictedAndWhatIsLeftAlone)
{
    const std::vector<Case> cases = {
        { "missing", [](const std::string & r) { return r + "/absent"; }, Directory::Missing, {}, {}, nullptr },
        { "0755 with a 0644 file, a 0600 file, a subdirectory and a link",
          [](const std::string & r) {
              const std::string d = r + "/store";
              fs::create_directory(d);
              ::chmod(d.c_str(), 0755);
              MakeFile(d + "/kvs.ini", 0644);
              // Already 0600, so there is nothing to change and the expected list does not name
              // it.
              MakeFile(d + "/private", 0600);
              fs::create_directory(d + "/sub");
              ::chmod((d + "/sub").c_str(), 0755);
              // Lies outside the directory and is reachable only through the link, so a chmod that
              // followed links would show up here as 0600.
              MakeFile(r + "/outside", 0644);
              fs::create_symlink(r + "/outside", d + "/link");
              return d;
          },
          Directory::Restricted, { "kvs.ini" }, {},
          [](const std::string & r) {
              EXPECT_EQ(ModeOf(r + "/store"), 0700u);
              EXPECT_EQ(ModeOf(r + "/store/kvs.ini"), 0600u);
              EXPECT_EQ(ModeOf(r + "/store/sub"), 0755u);
              EXPECT_EQ(ModeOf(r + "/outside"), 0644u) << "a link's target is never changed";
          } },
        { "already 0700: its files are still examined",
          [](const std::string & r) {
              const std::string d = r + "/store";
              fs::create_directory(d);
              ::chmod(d.c_str(), 0700);
              // Group read access alone is enough for the file to be restricted and reported.
              MakeFile(d + "/kvs.ini", 0640);
              return d;
          },
          Directory::AlreadyRestricted, { "kvs.ini" }, {}, nullptr },
        { "a link to a directory",
          [](const std::string & r) {
              // Both the target and the file in it start out too open, so either one would show a
              // change if the link were followed.
              fs::create_directory(r + "/target");
              ::chmod((r + "/target").c_str(), 0755);
              MakeFile(r + "/target/kvs.ini", 0644);
              fs::create_directory_symlink(r + "/target", r + "/link");
              return r + "/link";
          },
          Directory::Symlink, {}, {},
          [](const std::string & r) {
              EXPECT_EQ(ModeOf(r + "/target"), 0755u);
              EXPECT_EQ(ModeOf(r + "/target/kvs.ini"), 0644u);
          } },
        { "a plain file", [](const std::string & r) { MakeFile(r + "/file", 0644); return r + "/file"; }, Directory::Symlink, {}, {},
          nullptr },
        { "a shared (sticky) directory of this user",
          [](const std::string & r) {
              // The directory belongs to the user running the test, so it is the sticky bit and
              // not the owner that stops the change. The file inside has to keep its mode as well.
              const std::string d = r + "/shared";
              fs::create_directory(d);
              ::chmod(d.c_str(), 01777);
              MakeFile(d + "/kvs.ini", 0644);
              return d;
          },
          Directory::Shared, {}, {},
          [](const std::string & r) {
              EXPECT_EQ(ModeOf(r + "/shared"), 01777u);
              EXPECT_EQ(ModeOf(r + "/shared/kvs.ini"), 0644u);
          } },
        { "a directory of another user",
          [](const std::string & r) {
              const std::string d = r + "/foreign";
              fs::create_directory(d);
              ::chmod(d.c_str(), 0755);
              // Root could change this mode, so the unchanged 0755 shows that ownership is checked
              // and not that chmod was refused.
              EXPECT_EQ(::chown(d.c_str(), kOtherUser, kOtherUser), 0);
              return d;
          },
          Directory::NotOwned, {}, {}, [](const std::string & r) { EXPECT_EQ(ModeOf(r + "/foreign"), 0755u); }, true },
        { "a file of another user fails and is left alone",
          [](const std::string & r) {
              const std::string d = r + "/store";
              fs::create_directory(d);
              MakeFile(d + "/a-mine", 0644);
              MakeFile(d + "/b-theirs", 0644);
              // One foreign file does not stop the run: "a-mine" is still restricted, and the
              // directory still counts as restricted.
              EXPECT_EQ(::chown((d + "/b-theirs").c_str(), kOtherUser, kOtherUser), 0);
              return d;
          },
          Directory::Restricted, { "a-mine" }, { "b-theirs" },
          [](const std::string & r) { EXPECT_EQ(ModeOf(r + "/store/b-theirs"), 0644u); }, true },
    };
    for (const Case & c : cases)
    {
        // Only these rows are skipped without root. GTEST_SKIP would end the whole test and lose
        // the rows after them.
        if (c.needsRoot && ::geteuid() != 0)
        {
            std::printf("skipped \"%s\": giving a file to another user needs root\n", c.name);
            continue;
        }
        // A new directory for each row, since several rows create the same name, such as "store".
        testsupport::TempDir dir;
        const std::string path        = c.build(dir.Path());
        const StorageRestriction result = RestrictStorageDirectory(path);
        EXPECT_EQ(result.directory, c.directory) << c.name << ": " << DescribeDirectory(result.directory);
        // Directory entries come in no fixed order, so a sorted copy is compared.
        auto sorted = [](std::vector<std::string> v) {
            std::sort(v.begin(), v.end());
            return v;
        };
        EXPECT_EQ(sorted(result.restrictedFiles), c.restricted) << c.name;
        EXPECT_EQ(sorted(result.failedFiles), c.failed) << c.name;
        // Stays empty even where a single file failed, which is reported through failedFiles
        // instead.
        EXPECT_EQ(result.error, "") << c.name;
        if (c.check)
            c.check(dir.Path());
    }
}

TEST(StorageDirectoryPermissions, EveryOutcomeHasItsText)
{
    EXPECT_STREQ(DescribeDirectory(Directory::Restricted), "restricted to 0700");
    EXPECT_STREQ(DescribeDirectory(Directory::AlreadyRestricted), "already 0700");
    EXPECT_STREQ(DescribeDirectory(Directory::Missing), "does not exist");
    EXPECT_STREQ(DescribeDirectory(Directory::Symlink), "is a symlink, left alone");
    EXPECT_STREQ(DescribeDirectory(Directory::NotOwned), "is not owned by this user, left alone");
    EXPECT_STREQ(DescribeDirectory(Directory::Shared), "is a shared directory, left alone");
    EXPECT_STREQ(DescribeDirectory(Directory::Failed), "could not be restricted");
    // A value outside the enum gets the same text as Failed, so callers can print the result
    // without checking for null.
    EXPECT_STREQ(DescribeDirectory(static_cast<Directory>(42)), "could not be restricted");
}

} // namespace
