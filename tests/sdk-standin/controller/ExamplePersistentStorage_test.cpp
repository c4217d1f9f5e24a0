/*
 * Exercises a key-value store that keeps its entries in an INI file, both through the store's own
 * calls and by reading or planting the file. The fixture gives each test its own temporary
 * directory, and a store becomes usable once Init has been given a name and a directory. Small
 * helpers carry values between the test, the store and the file, turning errors into text that can
 * be compared. A test that plants a file does so before Init, since that call parses and judges
 * the contents.
 */
#include <controller/ExamplePersistentStorage.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

class ExamplePersistentStorageTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X's in place, so it needs a writable string, and dir_ can be
        // set only after the call has filled in the real name.
        std::string pattern = (fs::temp_directory_path() / "ini-store-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    // googletest calls this after a failed assertion in the test body too, so a failing test
    // leaves no directory behind.
    void TearDown() override { fs::remove_all(dir_); }

    // The path belongs to the store name "alpha", so a test that uses ReadFile or WriteFile must
    // pass that name to Init.
    fs::path File() const { return fs::path(dir_) / "chip_tool_config.alpha.ini"; }

    std::string ReadFile() const
    {
        std::ifstream in(File(), std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Truncates first, so a short text written in a loop keeps no tail of the longer one before
    // it.
    void WriteFile(const std::string & text) const
    {
        std::ofstream out(File(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    // ASSERT_EQ returns from this helper alone: the failure is recorded with the key, but the
    // calling test goes on.
    static void Set(PersistentStorage & store, const char * key, const std::string & value)
    {
        ASSERT_EQ(store.SyncSetKeyValue(key, value.data(), static_cast<uint16_t>(value.size())), CHIP_NO_ERROR) << key;
    }

    // An error comes back as text in angle brackets, so one EXPECT_EQ covers both the status and
    // the value. Values over 256 bytes do not fit and would read as an error.
    static std::string Get(PersistentStorage & store, const char * key)
    {
        char buf[256];
        uint16_t size = sizeof buf;
        const CHIP_ERROR err = store.SyncGetKeyValue(key, buf, size);
        return err == CHIP_NO_ERROR ? std::string(buf, size) : std::string("<") + chip::ErrorStr(err) + ">";
    }

    std::string dir_;
};

TEST_F(ExamplePersistentStorageTest, EntriesSurviveAReopen)
{
    // The explicit length keeps the NUL bytes; built from the literal alone, the string would end
    // at the first one and be empty.
    const std::string binary("\x00\x01\xff\x00", 4);
    {
        // The inner scope destroys this store before the file is examined and reopened, so the
        // later reads can only come from disk.
        PersistentStorage store;
        ASSERT_EQ(store.Init("alpha", dir_.c_str()), CHIP_NO_ERROR);
        EXPECT_STREQ(store.GetDirectory(), dir_.c_str());
        Set(store, "f/1/n", binary);
        Set(store, "g/lkgt", "");
        Set(store, "key with = and \\", "odd key");
        Set(store, "#leading", "hash");
        Set(store, "gone", "soon");
        ASSERT_EQ(store.SyncDeleteKeyValue("gone"), CHIP_NO_ERROR);
    }
    struct stat st{};
    ASSERT_EQ(stat(File().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(fs::exists(File().string() + ".tmp"));

    PersistentStorage reopened;
    ASSERT_EQ(reopened.Init("alpha", dir_.c_str()), CHIP_NO_ERROR);
    EXPECT_EQ(Get(reopened, "f/1/n"), binary);
    EXPECT_EQ(Get(reopened, "g/lkgt"), "");
    EXPECT_EQ(Get(reopened, "key with = and \\"), "odd key");
    EXPECT_EQ(Get(reopened, "#leading"), "hash");
    EXPECT_FALSE(reopened.SyncDoesKeyExist("gone"));
    EXPECT_TRUE(reopened.SyncDoesKeyExist("g/lkgt"));
}

// The daemon's own reader of this file expects exactly this shape: one
// "[Default]" header, "key=value" lines in key order, a closing blank line.
TEST_F(ExamplePersistentStorageTest, FileHasTheExampleStorageFormat)
{
    PersistentStorage store;
    ASSERT_EQ(store.Init("alpha", dir_.c_str()), CHIP_NO_ERROR);
    EXPECT_EQ(ReadFile(), "[Default]\n\n") << "Init creates the file";
    Set(store, "b", "2");
    Set(store, "a", std::string("\xfb\xff", 2));
    Set(store, "#x y=z\\", "");
    Set(store, "[s;", "abcd");
    // The file is read while the store is still open, so each Set must have reached the disk by
    // the time it returned. In keys, special characters become \x and two hex digits, as '#'
    // becomes \x23; values are Base64, so "2" becomes Mg==.
    EXPECT_EQ(ReadFile(), "[Default]\n"
                          "\\x23x\\x20y\\x3dz\\x5c=\n"
                          "\\x5bs;=YWJjZA==\n"
                          "a=+/8=\n"
                          "b=Mg==\n"
                          "\n");
}

TEST_F(ExamplePersistentStorageTest, ReadsWhatOtherWritersOfTheFormatProduce)
{
    WriteFile("# written elsewhere\r\n"
              "stray=ignored before any section\n"
              "[Other]\n"
              "a=b3RoZXI=\n"
              "[ Default ]\r\n"
              "  f/1/r = AAEC \r\n"
              "\n"
              "; comment\n"
              "dup=Zmlyc3Q=\n"
              "dup=c2Vjb25k\n"
              "\\x23k=aGFzaA==\n");
    PersistentStorage store;
    ASSERT_EQ(store.Init("alpha", dir_.c_str()), CHIP_NO_ERROR);
    EXPECT_EQ(Get(store, "f/1/r"), std::string("\x00\x01\x02", 3));
    EXPECT_EQ(Get(store, "dup"), "second") << "a later line replaces an earlier one";
    EXPECT_EQ(Get(store, "#k"), "hash") << "escaped keys read back as themselves";
    EXPECT_FALSE(store.SyncDoesKeyExist("a")) << "other sections are not the store";
    EXPECT_FALSE(store.SyncDoesKeyExist("stray"));
}

TEST_F(ExamplePersistentStorageTest, DamagedFileFailsInitInsteadOfLosingEntries)
{
    // Each text has one kind of damage under a proper header. The strings with an explicit length
    // hold NUL bytes that would otherwise cut them short.
    const std::pair<const char *, std::string> cases[] = {
        { "value not Base64", "[Default]\nk=not base64!\n" },
        { "truncated Base64", "[Default]\nk=YWJjZA=\n" },
        { "padding inside", "[Default]\nk=YQ==YWJj\n" },
        { "line without '='", "[Default]\nf/1/r\n" },
        { "empty key", "[Default]\n=YWJj\n" },
        { "control byte in key", std::string("[Default]\nk\x01=YWJj\n") },
        { "binary junk", std::string("[Default]\n\x00\xff\x13\x37=\x00\n", 16) },
    };
    for (const auto & [what, text] : cases)
    {
        WriteFile(text);
        PersistentStorage store;
        EXPECT_EQ(store.Init("alpha", dir_.c_str()), CHIP_ERROR_PERSISTED_STORAGE_FAILED) << what;
        // With a loaded store, a null buffer of size 0 would ask for the length of "k"; here the
        // failed Init must be reported instead.
        uint16_t size = 0;
        EXPECT_EQ(store.SyncGetKeyValue("k", nullptr, size), CHIP_ERROR_INCORRECT_STATE) << what;
        EXPECT_EQ(ReadFile(), text) << what << ": a damaged file is left as it is";
    }

    // The file left by the last case must go first, since a directory cannot be created over it.
    fs::remove(File());
    fs::create_directory(File());
    PersistentStorage store;
    EXPECT_EQ(store.Init("alpha", dir_.c_str()), CHIP_ERROR_PERSISTED_STORAGE_FAILED) << "unreadable file";
}

TEST_F(ExamplePersistentStorageTest, GetAndDeleteFollowTheDelegateContract)
{
    PersistentStorage store;
    ASSERT_EQ(store.Init("alpha", dir_.c_str()), CHIP_NO_ERROR);
    Set(store, "k", "12345");

    char buf[8];
    // Size goes in as the capacity and comes out as the length: 3 is too small for "12345", so the
    // call fails and sets it to 5.
    uint16_t size = 3;
    EXPECT_EQ(store.SyncGetKeyValue("k", buf, size), CHIP_ERROR_BUFFER_TOO_SMALL);
    EXPECT_EQ(size, 5u) << "the length needed";
    size = 0;
    EXPECT_EQ(store.SyncGetKeyValue("k", nullptr, size), CHIP_ERROR_BUFFER_TOO_SMALL);
    size = sizeof buf;
    EXPECT_EQ(store.SyncGetKeyValue("k", buf, size), CHIP_NO_ERROR);
    EXPECT_EQ(std::string(buf, size), "12345");

    // The successful read above left size at 5, so the full capacity is restored.
    size = sizeof buf;
    EXPECT_EQ(store.SyncGetKeyValue("missing", buf, size), CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
    EXPECT_EQ(store.SyncDeleteKeyValue("missing"), CHIP_ERROR_PERSISTED_STORAGE_VALUE_NOT_FOUND);
    EXPECT_EQ(store.SyncGetKeyValue(nullptr, buf, size), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(store.SyncSetKeyValue("", "x", 1), CHIP_ERROR_INVALID_ARGUMENT);
    EXPECT_EQ(store.SyncSetKeyValue("k", nullptr, 1), CHIP_ERROR_INVALID_ARGUMENT);
    // A space is escaped to four characters, so these 33 grow to 132 in the file.
    EXPECT_EQ(store.SyncSetKeyValue(std::string(33, ' ').c_str(), "x", 1), CHIP_ERROR_INVALID_ARGUMENT)
        << "escaped, the key would be too long to read back";

    ASSERT_EQ(store.SyncClearAll(), CHIP_NO_ERROR);
    EXPECT_FALSE(store.SyncDoesKeyExist("k"));
    EXPECT_EQ(ReadFile(), "[Default]\n\n");
}

TEST_F(ExamplePersistentStorageTest, FailedWriteKeepsTheOldEntries)
{
    PersistentStorage store;
    ASSERT_EQ(store.Init("alpha", dir_.c_str()), CHIP_NO_ERROR);
    Set(store, "k", "old");
    const std::string before = ReadFile();

    // A directory where the temporary file must go makes every write fail.
    fs::create_directory(File().string() + ".tmp");
    EXPECT_EQ(store.SyncSetKeyValue("k", "new", 3), CHIP_ERROR_PERSISTED_STORAGE_FAILED);
    EXPECT_EQ(store.SyncDeleteKeyValue("k"), CHIP_ERROR_PERSISTED_STORAGE_FAILED);
    // Neither the failed set nor the failed delete may show up in memory or on disk.
    EXPECT_EQ(Get(store, "k"), "old");
    EXPECT_EQ(ReadFile(), before);

    // With the obstacle gone, the same store object must write again without another Init.
    fs::remove(File().string() + ".tmp");
    Set(store, "k", "new");
    EXPECT_EQ(Get(store, "k"), "new");
}

TEST_F(ExamplePersistentStorageTest, InitCreatesAMissingDirectoryAndNamesTheFile)
{
    // Neither "a" nor "b" exists yet, so Init has to create two levels.
    const fs::path nested = fs::path(dir_) / "a" / "b";
    PersistentStorage named;
    ASSERT_EQ(named.Init("alpha", nested.c_str()), CHIP_NO_ERROR);
    EXPECT_TRUE(fs::exists(nested / "chip_tool_config.alpha.ini"));

    // A null name is allowed and drops the name part from the file name.
    PersistentStorage unnamed;
    ASSERT_EQ(unnamed.Init(nullptr, nested.c_str()), CHIP_NO_ERROR);
    EXPECT_TRUE(fs::exists(nested / "chip_tool_config.ini"));

    // A name holding a path separator is refused, not built into a path.
    PersistentStorage escaping;
    EXPECT_EQ(escaping.Init("../alpha", nested.c_str()), CHIP_ERROR_INVALID_ARGUMENT);
}

} // namespace
