/*
 * Checks atomic file replacement from the outside, by looking at the content, the permissions and
 * the ".tmp" name beside the target after each call. The fixture gives each test its own temporary
 * directory and a strict umask, and Write sends text to one fixed target in it. The tests cover
 * plain replacement, a stale temporary file, objects planted at the temporary name and a missing
 * directory.
 */
#include "utils/AtomicFile.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

class AtomicFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The daemon runs under this mask.
        previousMask_ = ::umask(077);
    }
    // The mask belongs to the whole process, so it is put back for the tests that follow.
    void TearDown() override
    {
        ::umask(previousMask_);
    }

    // A file that cannot be opened gives an empty string, just as an empty file does.
    static std::string Read(const std::string & path)
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream content;
        content << in.rdbuf();
        return content.str();
    }
    // Asks for mode 0644, which the fixture's mask of 077 cuts down to 0600; the permission checks
    // expect that result.
    bool Write(const std::string & text) { return fileutil::WriteFileAtomically(target_, text.data(), text.size(), 0644); }

    mode_t previousMask_ = 0;
    testsupport::TempDir temp_;
    fs::path dir_       = temp_.Path();
    std::string target_ = (dir_ / "data.json").string();
};

TEST_F(AtomicFileTest, ReplacesTheFileAndLeavesNoTemporary)
{
    ASSERT_TRUE(Write("first"));
    ASSERT_TRUE(Write("second"));
    EXPECT_EQ(Read(target_), "second");
    EXPECT_FALSE(fs::exists(target_ + ".tmp"));
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);

    ASSERT_TRUE(fileutil::WriteFileAtomically(target_, "", 0, 0644));
    EXPECT_EQ(Read(target_), "");
}

TEST_F(AtomicFileTest, ReplacesALeftoverTemporaryFile)
{
    ASSERT_TRUE(Write("old"));
    {
        // The leftover is longer than the new text, so a writer that reused it without truncating
        // would leave its tail behind "new". Its wide permissions must not reach the target
        // either.
        std::ofstream leftover(target_ + ".tmp");
        leftover << "a much longer half-written leftover from a crash";
    }
    fs::permissions(target_ + ".tmp", fs::perms::all);

    ASSERT_TRUE(Write("new"));
    EXPECT_EQ(Read(target_), "new");
    EXPECT_FALSE(fs::exists(target_ + ".tmp"));
    EXPECT_EQ(fs::status(target_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(AtomicFileTest, RefusesLinksAtTheTemporaryNameAndKeepsTheTarget)
{
    const std::string victim = (dir_ / "victim").string();
    {
        std::ofstream(victim) << "victim";
    }

    struct Case
    {
        const char * name;
        std::function<void(const std::string &)> plant;
    } cases[] = {
        { "symbolic link to a file", [&](const std::string & tmp) { fs::create_symlink(victim, tmp); } },
        { "dangling symbolic link", [&](const std::string & tmp) { fs::create_symlink(dir_ / "nowhere", tmp); } },
        { "hard link to a file", [&](const std::string & tmp) { fs::create_hard_link(victim, tmp); } },
        { "directory", [&](const std::string & tmp) { fs::create_directory(tmp); } },
    };
    for (const auto & c : cases)
    {
        // Needs the temporary name to be free, which is why each round ends by removing what it
        // planted.
        ASSERT_TRUE(Write("whole")) << c.name;
        const std::string tmp = target_ + ".tmp";
        c.plant(tmp);

        EXPECT_FALSE(Write("replacement")) << c.name;
        EXPECT_EQ(Read(target_), "whole") << c.name;
        EXPECT_EQ(Read(victim), "victim") << c.name;
        // Opening the dangling link for creation would have made this file.
        EXPECT_FALSE(fs::exists(dir_ / "nowhere")) << c.name;
        // Removes the link itself and not what it points to, so the victim is still there for the
        // next case.
        fs::remove(tmp);
    }
}

TEST_F(AtomicFileTest, FailsWithoutTouchingAnythingWhenTheDirectoryIsMissing)
{
    // The parent directory must not be created on the way to the failure.
    const std::string path = (dir_ / "missing" / "file").string();
    EXPECT_FALSE(fileutil::WriteFileAtomically(path, "x", 1, 0644));
    EXPECT_FALSE(fs::exists(dir_ / "missing"));
}

} // namespace
