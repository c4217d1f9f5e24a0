/*
 * Checks how a JSON configuration document turns into settings: defaults, range checks, warnings
 * and the choice of writable folders. Most tests build a Fixture, put a document straight into the
 * manager, call an accessor, and compare both its result and the captured log lines. The table
 * tests build a fresh Fixture for each case, so log counts start from zero. The directory tests
 * first lay out files, links and permissions in the Fixture's temporary folder, because asking for
 * a path can create and probe folders. The last test runs several readers against one writer on a
 * shared document.
 */
#include "config/ConfigManager.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <thread>

using json = nlohmann::json;
using testsupport::LogCapture;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

constexpr auto kWarn  = spdlog::level::warn;
constexpr auto kError = spdlog::level::err;
constexpr auto kInfo  = spdlog::level::info;

// Creates or overwrites the file. The parent folder has to exist already, since an output stream
// makes no folders, and a failure to open is not reported here.
void WriteFile(const std::string & path, const std::string & text)
{
    std::ofstream out(path);
    out << text;
}

// A ConfigManager whose fall-back roots live inside a test folder.
struct Fixture
{
    // Members are built in this order and destroyed in reverse, so the folder outlives the manager
    // that was given paths inside it.
    TempDir dir;
    LogCapture log; // before the manager, which keeps the default logger it finds
    // The first location takes the place of the /data root and the second that of the shared
    // last-resort root, so a test can spoil or inspect either one.
    ConfigManager config{ ConfigManager::Locations{ dir.Sub("data"), dir.Sub("tmp-root") } };

    // Replaces the whole document through the reference, without updateDocument, so call it only
    // while no other thread reads the configuration.
    void Set(const json & document) { config.getConfig() = document; }
};

// Asks lstat, so a symbolic link would show its own mode and not that of its target. The mask
// drops the file type and keeps the permission, set-id and sticky bits, so a private folder
// compares equal to 0700.
mode_t ModeOf(const std::string & path)
{
    struct stat st
    {};
    // An ASSERT cannot be used in a function that returns a value. After a failure here the zeroed
    // struct gives mode 0, which does not match the 0700 that callers expect.
    EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

} // namespace

TEST(ConfigManagerTest, EveryAccessorHasItsDefaultWithoutAFile)
{
    Fixture f;
    const ConfigManager & c = f.config;
    EXPECT_EQ(ConfigManager::versionOf(c.getConfig()), "0.0.0");
    // The two server ports take their default from the caller; the other settings below bring
    // their own.
    EXPECT_EQ(c.getHttpPort(18510), 18510);
    EXPECT_EQ(c.getWebsocketPort(18520), 18520);
    EXPECT_EQ(c.getLogLevel(), "info");
    EXPECT_EQ(c.getLogFolder(), "./logs");
    EXPECT_FALSE(c.isChipLogEnabled());
    EXPECT_EQ(c.getCallerPolicyMode(), "enforce");
    EXPECT_TRUE(c.getCallerPolicyAllowedUsers().empty());
    EXPECT_EQ(c.getListenPort(), 18615);
    EXPECT_EQ(c.getMdnsInterfacePatterns(), std::vector<std::string>{ "br*" });
    EXPECT_FALSE(c.isAttestationBypassEnabled());
    EXPECT_EQ(c.getAttributeReadTimeout(), 10);
    EXPECT_EQ(c.getCommandTimeoutSeconds(), 3);
    EXPECT_EQ(c.getNetworkInterfacesRefreshIntervalSeconds(), 21600);
    EXPECT_EQ(c.getNetworkInterfacesMinPushIntervalSeconds(), 30);
    EXPECT_EQ(c.getDeviceSessionCountCheckTimeout(), 5);
    // With no storage folder configured, storage goes to the last-resort root, not to the data
    // root, although nothing blocks the data root here.
    EXPECT_EQ(c.getMatterStorageDirectory(), f.dir.Sub("tmp-root/cred"));
    EXPECT_EQ(c.getPAAStorePath(), f.dir.Sub("tmp-root/attestation/paa-trust-store"));
    EXPECT_EQ(c.getRevocationSetPath(), f.dir.Sub("tmp-root/attestation/dac-revocation/revocation_set.json"));
    EXPECT_EQ(f.log.Count(kInfo, "Using default HTTP port: 18510"), 1u);
    EXPECT_EQ(f.log.Count(kInfo, "Using default Websocket port: 18520"), 1u);
    // Absent settings count as normal: they may be mentioned at info level, but nothing at warning
    // level or above may appear.
    EXPECT_EQ(f.log.CountAtLeast(kWarn), 0u);
}

TEST(ConfigManagerTest, LoadFromFile)
{
    struct Case
    {
        const char * name;
        const char * text; // nullptr: no file at all
        bool loads;
        const char * message;
        json document;
    };
    // Loading judges syntax, not shape: an array loads although no setting can be found in it, and
    // text after the first complete value is ignored. A comment or an empty file is a parse error.
    const std::vector<Case> cases = {
        { "missing", nullptr, false, "Could not open config file: ", json::object() },
        { "comment", "// note\n{\"log\": {}}", false, "Error parsing JSON config file: ", json::object() },
        { "empty", "", false, "Error parsing JSON config file: ", json::object() },
        { "array", "[1, 2]", true, "Successfully loaded configuration from: ", json::array({ 1, 2 }) },
        { "trailing text", "{\"version\": \"2.1\"} trailing", true, "Successfully loaded", json{ { "version", "2.1" } } },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        const std::string path = f.dir.Sub("config.json");
        // Without a text the path stays absent, which leads to the could-not-open message instead
        // of a parse error.
        if (c.text != nullptr)
            WriteFile(path, c.text);
        EXPECT_EQ(f.config.loadFromFile(path), c.loads);
        EXPECT_TRUE(f.log.Has(c.loads ? kInfo : kError, c.message));
        if (c.loads)
        {
            EXPECT_EQ(f.config.getConfig(), c.document);
        }
    }
}

TEST(ConfigManagerTest, ANonObjectDocumentGivesEveryDefault)
{
    Fixture f;
    // The object with the port sits one level down, inside an array. A lookup that searched the
    // elements would find port 1; the accessors look at the top level only and so give their
    // defaults.
    f.Set(json::array({ json{ { "https", { { "port", 1 } } } } }));
    EXPECT_EQ(ConfigManager::versionOf(f.config.getConfig()), "0.0.0");
    EXPECT_EQ(f.config.getHttpPort(18510), 18510);
    EXPECT_EQ(f.config.getLogFolder(), "./logs");
    EXPECT_EQ(f.config.getListenPort(), 18615);
    EXPECT_EQ(ConfigManager::versionOf(json(nullptr)), "0.0.0");
    // An empty text and a number both count as no version, so a caller gets a non-empty string for
    // each of these.
    EXPECT_EQ(ConfigManager::versionOf(json{ { "version", "" } }), "0.0.0");
    EXPECT_EQ(ConfigManager::versionOf(json{ { "version", 3 } }), "0.0.0");
    EXPECT_EQ(ConfigManager::versionOf(json{ { "version", "1.4.2" } }), "1.4.2");
}

// Ports are range-checked before they are narrowed: nothing outside 1-65535
// reaches a cast, whatever its JSON type.
TEST(ConfigManagerTest, ServerPortsAreRangeChecked)
{
    struct Case
    {
        json value;
        int expected;
        bool warns;
    };
    // A fraction is dropped before the limits apply: 65535.5 counts as 65535 and passes, while 0.5
    // counts as 0 and is refused. Numbers out of range warn. Values that are not numbers, such as
    // the text "8080", give the default without a warning.
    const std::vector<Case> cases = {
        { 8080, 8080, false },
        { 1, 1, false },
        { 65535, 65535, false },
        { 8080.9, 8080, false },
        { 0, 18510, true },
        { -1, 18510, true },
        { 65536, 18510, true },
        { 0.5, 18510, true },
        { 65535.5, 65535, false },
        { 1e10, 18510, true },
        { -1e300, 18510, true },
        { json(18446744073709551615ull), 18510, true },
        { 4294985806ll, 18510, true }, // 18510 + 2^32: would wrap to a valid port if narrowed first
        { "8080", 18510, false },
        { nullptr, 18510, false },
        { json::object(), 18510, false },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.value.dump());
        Fixture f;
        // Both sections get the same value, so one table covers both accessors.
        f.Set({ { "https", { { "port", c.value } } }, { "websocket", { { "port", c.value } } } });
        EXPECT_EQ(f.config.getHttpPort(18510), c.expected);
        EXPECT_EQ(f.config.getWebsocketPort(18510), c.expected);
        // Each accessor warns once for itself, which makes two lines for a refused value.
        EXPECT_EQ(f.log.Count(kWarn, "is not in 1-65535; using 18510"), c.warns ? 2u : 0u);
        // Every fall-back reports the port in use at info level, including the rows with a wrong
        // type that raise no warning.
        if (c.expected == 18510)
        {
            EXPECT_TRUE(f.log.Has(kInfo, "Using default HTTP port: 18510"));
        }
    }
}

TEST(ConfigManagerTest, NumericSettingsTruncateAndStayInIntRange)
{
    struct Case
    {
        json value;
        int expected;
        bool warns;
    };
    // Fractions are cut towards zero, so -2.9 gives -2. Negative numbers pass, because the one
    // bound here is the range of int: 4294967296 is 2^32, which a plain narrowing to 32 bits would
    // turn into 0. Text and booleans are not numbers and give the default 3 silently.
    const std::vector<Case> cases = {
        { 2.9, 2, false }, { -1, -1, false }, { -2.9, -2, false }, { 7, 7, false },
        { "5", 3, false }, { true, 3, false }, { 1e300, 3, true }, { 4294967296ll, 3, true },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.value.dump());
        Fixture f;
        f.Set({ { "matter", { { "commandTimeout", { { "seconds", c.value } } } } } });
        EXPECT_EQ(f.config.getCommandTimeoutSeconds(), c.expected);
        // The match includes the dotted path, so the warning has to name the setting it is about.
        EXPECT_EQ(f.log.Count(kWarn, "matter.commandTimeout.seconds = "), c.warns ? 1u : 0u);
    }
    // A single document now checks the paths of the other numeric settings. A refresh interval of
    // 0 is passed on and not replaced by its default of 21600, and 12.5 is cut to 12.
    Fixture f;
    f.Set({ { "matter",
              { { "attributeRead", { { "timeoutSeconds", 4 } } },
                { "networkInterfaces", { { "refreshIntervalSeconds", 0 }, { "minPushIntervalSeconds", 12.5 } } },
                { "timeouts", { { "deviceConnectivity", { { "sessionCountCheck", 9 } } } } } } } });
    EXPECT_EQ(f.config.getAttributeReadTimeout(), 4);
    EXPECT_EQ(f.config.getNetworkInterfacesRefreshIntervalSeconds(), 0);
    EXPECT_EQ(f.config.getNetworkInterfacesMinPushIntervalSeconds(), 12);
    EXPECT_EQ(f.config.getDeviceSessionCountCheckTimeout(), 9);
}

TEST(ConfigManagerTest, SimpleTypedSettings)
{
    Fixture f;
    f.Set({ { "log", { { "level", "debug" }, { "chipLog", true } } },
            { "matter", { { "attestation", { { "bypass", true } } } } },
            { "api", { { "callerPolicy", { { "mode", "AUDIT" } } } } } });
    EXPECT_EQ(f.config.getLogLevel(), "debug");
    EXPECT_TRUE(f.config.isChipLogEnabled());
    EXPECT_TRUE(f.config.isAttestationBypassEnabled());
    EXPECT_EQ(f.config.getCallerPolicyMode(), "AUDIT"); // judged by the process entry

    // Wrong types are not converted: the text "yes" and the number 1 do not switch anything on,
    // and a level or mode that is a number gives the default.
    f.Set({ { "log", { { "level", 2 }, { "chipLog", "yes" } } },
            { "matter", { { "attestation", { { "bypass", 1 } } } } },
            { "api", { { "callerPolicy", { { "mode", 5 } } } } } });
    EXPECT_EQ(f.config.getLogLevel(), "info");
    EXPECT_FALSE(f.config.isChipLogEnabled());
    EXPECT_FALSE(f.config.isAttestationBypassEnabled());
    EXPECT_EQ(f.config.getCallerPolicyMode(), "enforce");
    // The Fixture is the same as for the first document, so a count of 1 also shows that "AUDIT"
    // raised no such warning.
    EXPECT_EQ(f.log.Count(kWarn, "api.callerPolicy.mode must be a string, using \"enforce\""), 1u);
}

TEST(ConfigManagerTest, ListenPort)
{
    struct Case
    {
        // Holds the whole section, so that a section of the wrong type can be tried too; it is
        // treated like an absent one, without a warning.
        json matter;
        uint16_t expected;
        const char * warning; // nullptr: none
    };
    // The type is checked before the range, and by JSON type, not by value: 1023.0 is too low as
    // well, yet it gets the must-be-an-integer message. This is stricter than the server ports,
    // where 8080.9 is accepted. An explicit null warns, whereas a missing key does not.
    const std::vector<Case> cases = {
        { json::object(), 18615, nullptr },
        { "not an object", 18615, nullptr },
        { { { "listenPort", 0 } }, 0, nullptr },
        { { { "listenPort", 1024 } }, 1024, nullptr },
        { { { "listenPort", 65535 } }, 65535, nullptr },
        { { { "listenPort", 80 } }, 18615, "matter.listenPort = 80 is not 0 or in 1024-65535; using 18615" },
        { { { "listenPort", 65536 } }, 18615, "is not 0 or in 1024-65535" },
        { { { "listenPort", -5 } }, 18615, "is not 0 or in 1024-65535" },
        { { { "listenPort", 1023.0 } }, 18615, "matter.listenPort must be an integer; using 18615" },
        { { { "listenPort", "5540" } }, 18615, "must be an integer" },
        { { { "listenPort", nullptr } }, 18615, "must be an integer" },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.matter.dump());
        Fixture f;
        f.Set({ { "matter", c.matter } });
        EXPECT_EQ(f.config.getListenPort(), c.expected);
        // Counts every level from warning up, so the expected message must also be the only one.
        EXPECT_EQ(f.log.CountAtLeast(kWarn), c.warning != nullptr ? 1u : 0u);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(f.log.Has(kWarn, c.warning));
        }
    }
}

TEST(ConfigManagerTest, DefaultIpk)
{
    struct Case
    {
        json matter;
        // Empty both when the key is absent and when it is refused; the warning alone tells the
        // two apart.
        std::optional<std::string> expected;
        bool warns;
    };
    // The length is counted in bytes and must be exactly 16, with spaces allowed. The rows with
    // the tab and with the bytes c3 a9 are both 16 bytes long, 14 plain characters and two more,
    // so they fail on their content and not on their length.
    const std::vector<Case> cases = {
        { json::object(), std::nullopt, false },
        { { { "defaultIpk", "0123456789abcdef" } }, "0123456789abcdef", false },
        { { { "defaultIpk", "with spaces  ok!" } }, "with spaces  ok!", false },
        { { { "defaultIpk", "0123456789abcde" } }, std::nullopt, true },
        { { { "defaultIpk", "0123456789abcdefg" } }, std::nullopt, true },
        { { { "defaultIpk", "0123456789abcd\te" } }, std::nullopt, true },
        { { { "defaultIpk", "0123456789abcd\xc3\xa9" } }, std::nullopt, true },
        { { { "defaultIpk", 16 } }, std::nullopt, true },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.matter.dump());
        Fixture f;
        f.Set({ { "matter", c.matter } });
        EXPECT_EQ(f.config.getDefaultIpk(), c.expected);
        EXPECT_EQ(f.log.Count(kWarn, "matter.defaultIpk must be a text of 16 printable ASCII characters"), c.warns ? 1u : 0u);
        // The key itself never reaches a log line.
        if (c.matter.contains("defaultIpk") && c.matter["defaultIpk"].is_string())
        {
            // Refused texts are searched for as well: the warning may state the rule but must not
            // quote the value.
            for (const auto & line : f.log.Lines())
                EXPECT_EQ(line.text.find(c.matter["defaultIpk"].get<std::string>()), std::string::npos);
        }
    }
}

TEST(ConfigManagerTest, MdnsInterfacePatterns)
{
    using V = std::vector<std::string>;
    struct Case
    {
        json interfaces;
        V expected;
        const char * warning;
    };
    // An empty array is a valid choice and stays empty, but an array in which no entry is usable
    // falls back to br*. A bad entry beside good ones, like the 3 in the second row, is skipped
    // without a warning. A single text is not taken as a list of one.
    const std::vector<Case> cases = {
        { json::array(), V{}, nullptr },
        { json::array({ "br-lan", 3, "eth*" }), V{ "br-lan", "eth*" }, nullptr },
        { json::array({ "" }), V{ "br*" }, "matter.mdns.interfaces contains no valid interface name patterns; using default br*" },
        { "br0", V{ "br*" }, "matter.mdns.interfaces must be an array of interface name patterns; using default br*" },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.interfaces.dump());
        Fixture f;
        f.Set({ { "matter", { { "mdns", { { "interfaces", c.interfaces } } } } } });
        EXPECT_EQ(f.config.getMdnsInterfacePatterns(), c.expected);
        EXPECT_EQ(f.log.CountAtLeast(kWarn), c.warning != nullptr ? 1u : 0u);
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(f.log.Has(kWarn, c.warning));
        }
    }
}

TEST(ConfigManagerTest, CallerPolicyAllowedUsers)
{
    Fixture f;
    json names = json::array();
    // Twenty names against a limit of 16: user0 to user15 are kept in order, and the other four
    // are dropped with one warning for them all.
    for (int i = 0; i < 20; ++i)
        names.push_back("user" + std::to_string(i));
    f.Set({ { "api", { { "callerPolicy", { { "allowedUsers", names } } } } } });
    auto users = f.config.getCallerPolicyAllowedUsers();
    // Has to stop the test on failure, since front and back of an empty vector are undefined.
    ASSERT_EQ(users.size(), 16u);
    EXPECT_EQ(users.front(), "user0");
    EXPECT_EQ(users.back(), "user15");
    EXPECT_EQ(f.log.Count(kWarn, "api.callerPolicy.allowedUsers: only the first 16 names are used"), 1u);

    Fixture g;
    // Of these eight entries five are refused, each with its own warning: the one with a space,
    // the one of 33 characters, the number, the empty text and the one with a non-ASCII letter. A
    // name of 32 characters still fits, and the repeated name stays twice because duplicates are
    // not removed.
    g.Set({ { "api",
              { { "callerPolicy",
                  { { "allowedUsers",
                      json::array({ "svc.hub_1-a", "two words", std::string(33, 'a'), std::string(32, 'b'), 7, "", "svc.hub_1-a",
                                    "caf\xc3\xa9" }) } } } } } });
    EXPECT_EQ(g.config.getCallerPolicyAllowedUsers(),
              (std::vector<std::string>{ "svc.hub_1-a", std::string(32, 'b'), "svc.hub_1-a" }));
    EXPECT_EQ(g.log.Count(kWarn, "ignoring an entry that is not a plausible account name"), 5u);

    Fixture h;
    // A single text is not taken as a list of one name, so root is not allowed by this document.
    h.Set({ { "api", { { "callerPolicy", { { "allowedUsers", "root" } } } } } });
    EXPECT_TRUE(h.config.getCallerPolicyAllowedUsers().empty());
    EXPECT_TRUE(h.log.Has(kWarn, "api.callerPolicy.allowedUsers must be an array of account names, ignoring it"));
}

TEST(ConfigManagerTest, LogRotationDefaultsAndBounds)
{
    // The setting is in megabytes but the accessor answers in bytes, so 10 comes back as 10485760.
    constexpr size_t MiB = 1048576;
    {
        Fixture f;
        // Each row is the log's name, its size limit in megabytes and its number of backup files,
        // as they apply without a document.
        const std::vector<std::tuple<std::string, size_t, size_t>> defaults = {
            { "chip", 10, 2 },   { "websocket", 10, 1 },    { "matter", 5, 2 },          { "audit", 2, 4 },
            { "mdns", 2, 1 },    { "subscription", 2, 1 },  { "device-type-detector", 2, 1 },
            { "error", 5, 1 },   { "http", 5, 1 },          { "general", 5, 1 },         { "commission-flow", 5, 1 },
        };
        for (const auto & [name, mb, backups] : defaults)
        {
            const LogRotation r = f.config.getLogRotation(name);
            EXPECT_EQ(r.maxFileSizeBytes, mb * MiB) << name;
            EXPECT_EQ(r.maxBackupFiles, backups) << name;
        }
    }
    struct Case
    {
        json settings;
        size_t sizeMB;
        size_t backups;
        size_t warnings;
    };
    // The two settings are judged apart: sizes from 1 to 100 and backups from 0 to 10. Each
    // refused value costs one warning and gives the default for this log, 10 and 2. A size of 20.0
    // is refused although it is whole, because the JSON type must be an integer. A missing key, or
    // settings that are not an object, give the defaults silently.
    const std::vector<Case> cases = {
        { { { "maxFileSizeMB", 1 }, { "maxBackupFiles", 0 } }, 1, 0, 0 },
        { { { "maxFileSizeMB", 100 }, { "maxBackupFiles", 10 } }, 100, 10, 0 },
        { { { "maxFileSizeMB", 0 }, { "maxBackupFiles", 11 } }, 10, 2, 2 },
        { { { "maxFileSizeMB", 101 }, { "maxBackupFiles", -1 } }, 10, 2, 2 },
        { { { "maxFileSizeMB", 20.0 }, { "maxBackupFiles", "3" } }, 10, 2, 2 },
        { { { "maxFileSizeMB", 30 } }, 30, 2, 0 },
        { "not an object", 10, 2, 0 },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.settings.dump());
        Fixture f;
        f.Set({ { "log", { { "rotation", { { "chip", c.settings } } } } } });
        const LogRotation r = f.config.getLogRotation("chip");
        EXPECT_EQ(r.maxFileSizeBytes, c.sizeMB * MiB);
        EXPECT_EQ(r.maxBackupFiles, c.backups);
        EXPECT_EQ(f.log.CountAtLeast(kWarn), c.warnings);
    }
    // The table only counts warnings. This repeats its third row to fix their wording, with the
    // log's name, the range and the default.
    Fixture f;
    f.Set({ { "log", { { "rotation", { { "chip", { { "maxFileSizeMB", 0 }, { "maxBackupFiles", 11 } } } } } } } });
    f.config.getLogRotation("chip");
    EXPECT_TRUE(f.log.Has(kWarn, "log.rotation.chip.maxFileSizeMB must be an integer 1-100, using 10"));
    EXPECT_TRUE(f.log.Has(kWarn, "log.rotation.chip.maxBackupFiles must be an integer 0-10, using 2"));
}

// ---- directories ----------------------------------------------------------

TEST(ConfigManagerDirectoriesTest, LastResortFoldersArePrivate)
{
    Fixture f;
    ::umask(022);
    EXPECT_EQ(f.config.getMatterStorageDirectory(), f.dir.Sub("tmp-root/cred"));
    // Under the umask of 022 set above, a folder made with default permissions would end up as
    // 0755, so 0700 shows that the private mode is asked for explicitly.
    EXPECT_EQ(ModeOf(f.dir.Sub("tmp-root")), 0700);
    EXPECT_EQ(ModeOf(f.dir.Sub("tmp-root/cred")), 0700);
    // The file that tests whether the folder is writable has to be removed again.
    EXPECT_FALSE(fs::exists(f.dir.Sub("tmp-root/cred/.write_test")));
    EXPECT_TRUE(f.log.Has(kInfo, "Using Matter storage directory: " + f.dir.Sub("tmp-root/cred")));
}

TEST(ConfigManagerDirectoriesTest, StorageFolderEndingInCredWithoutParent)
{
    Fixture f;
    // Neither level exists yet. A configured folder that ends in cred is the storage folder
    // itself, so its parent becomes the base and no second cred is added. The attestation folders
    // then lie beside cred, not inside it.
    const std::string configured = f.dir.Sub("state/cred");
    f.Set({ { "matter", { { "storageDirectory", { { "folder", configured } } } } } });
    EXPECT_EQ(f.config.getMatterBaseDirectory(), f.dir.Sub("state"));
    EXPECT_EQ(f.config.getMatterStorageDirectory(), configured);
    EXPECT_EQ(f.config.getPAAStorePath(), f.dir.Sub("state/attestation/paa-trust-store"));
    EXPECT_EQ(f.config.getRevocationSetPath(), f.dir.Sub("state/attestation/dac-revocation/revocation_set.json"));
    // Nothing in the test made this folder: asking for the paths creates it.
    EXPECT_TRUE(fs::is_directory(f.dir.Sub("state/attestation/dac-revocation")));
    // The search stops at the first usable candidate, so the last-resort root is not even created.
    EXPECT_FALSE(fs::exists(f.dir.Sub("tmp-root")));
}

TEST(ConfigManagerDirectoriesTest, BaseDirectoryCandidates)
{
    // Primary under an existing parent.
    {
        Fixture f;
        // The primary folder is used only under a parent that is already there; tavru and cred
        // below it are created on demand.
        fs::create_directories(f.dir.Sub("parent"));
        f.Set({ { "matter", { { "storageDirectory", { { "folder", "tavru" }, { "parentDir", f.dir.Sub("parent") } } } } } });
        EXPECT_EQ(f.config.getMatterStorageDirectory(), f.dir.Sub("parent/tavru/cred"));
    }
    // A parent that does not exist skips the primary without its message.
    {
        Fixture f;
        f.Set({ { "matter", { { "storageDirectory", { { "folder", "tavru" }, { "parentDir", f.dir.Sub("nowhere") } } } } } });
        // The test did not prepare the data root, so unlike a configured parent it may be missing
        // and is still used.
        EXPECT_EQ(f.config.getMatterStorageDirectory(), f.dir.Sub("data/tavru/cred"));
        EXPECT_FALSE(f.log.Has(spdlog::level::debug, "exists but is not writable"));
        // The missing parent must not be created as a side effect of looking at it.
        EXPECT_FALSE(fs::exists(f.dir.Sub("nowhere")));
    }
    // A file in place of the primary folder falls back to the data root, and
    // a file in place of the data root to the last resort.
    {
        Fixture f;
        fs::create_directories(f.dir.Sub("parent"));
        // A plain file blocks the folder for every user. Taking away write permission would not
        // do, as root ignores it and the tests may run as root.
        WriteFile(f.dir.Sub("parent/tavru"), "x");
        WriteFile(f.dir.Sub("data"), "x");
        f.Set({ { "matter", { { "storageDirectory", { { "folder", "tavru" }, { "parentDir", f.dir.Sub("parent") } } } } } });
        EXPECT_EQ(f.config.getMatterStorageDirectory(), f.dir.Sub("tmp-root/cred"));
        // The text says /data as fixed wording, although the data root is a test folder here.
        EXPECT_TRUE(f.log.Has(spdlog::level::debug, "Primary Matter base directory " + f.dir.Sub("parent/tavru") +
                                                        " exists but is not writable, falling back to /data"));
        EXPECT_TRUE(f.log.Has(kWarn, "Directory " + f.dir.Sub("parent/tavru") + " is not writable: "));
    }
}

// Each way of making the shared last-resort folder unusable: it is then never
// used, and with no other candidate the storage and log folders come back empty
// (the daemon ends) instead of falling back to /tmp itself.
TEST(ConfigManagerDirectoriesTest, UnsafeLastResortFolderIsRefused)
{
    struct Case
    {
        const char * name;
        // Runs before the first accessor call, so the root is found in its spoiled state and not
        // created fresh.
        std::function<void(const TempDir &)> spoil;
        const char * reason;
        bool needsRoot;
        bool rootSpoiled = true; // the attestation fall-back shares the root
    };
    const std::vector<Case> cases = {
        { "a file in its place", [](const TempDir & d) { WriteFile(d.Sub("tmp-root"), "x"); }, "is not a directory", false },
        { "a link to a folder",
          [](const TempDir & d) {
              fs::create_directories(d.Sub("elsewhere"));
              // The target is an ordinary folder that could be used, so the link alone is the
              // cause of the refusal.
              fs::create_directory_symlink(d.Sub("elsewhere"), d.Sub("tmp-root"));
          },
          "is a symbolic link", false },
        { "writable by others",
          [](const TempDir & d) {
              fs::create_directories(d.Sub("tmp-root"));
              // Sets the exact mode. The umask applies when a folder is created and would have
              // taken write bits away there.
              fs::permissions(d.Sub("tmp-root"), fs::perms::all);
          },
          "is writable by group or others", false },
        { "owned by another user",
          [](const TempDir & d) {
              fs::create_directories(d.Sub("tmp-root"));
              // A private mode passes the permission check, which leaves the owner as the one
              // reason to refuse.
              fs::permissions(d.Sub("tmp-root"), fs::perms::owner_all);
              // A failed ASSERT leaves this lambda but not the test that called it.
              ASSERT_EQ(::chown(d.Sub("tmp-root").c_str(), 65534, 65534), 0);
          },
          "is owned by uid 65534", true },
        { "a foreign sub-folder",
          [](const TempDir & d) {
              fs::create_directories(d.Sub("tmp-root/cred"));
              fs::create_directories(d.Sub("tmp-root/log"));
              // The root itself is in order here; the two sub-folders are open to others. The
              // attestation paths use a different sub-folder, so this case does not expect them to
              // be empty.
              fs::permissions(d.Sub("tmp-root"), fs::perms::owner_all);
              fs::permissions(d.Sub("tmp-root/cred"), fs::perms::all);
              fs::permissions(d.Sub("tmp-root/log"), fs::perms::all);
          },
          "is writable by group or others", false, false },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.name);
        // Only root may give a folder to another user. For anyone else the case is passed over
        // with a notice, and the test goes on with the next one.
        if (c.needsRoot && ::geteuid() != 0)
        {
            std::cout << "skipping '" << c.name << "': changing a folder's owner needs root\n";
            continue;
        }
        Fixture f;
        WriteFile(f.dir.Sub("data"), "x"); // the /data candidate is unusable too
        c.spoil(f.dir);
        // The parent does not exist, so the primary log folder drops out. With the data root
        // blocked as well, the spoiled folder is the last candidate left.
        f.Set({ { "log", { { "folder", "logs" }, { "parentDir", f.dir.Sub("nowhere") } } } });
        EXPECT_EQ(f.config.getMatterStorageDirectory(), "");
        EXPECT_EQ(f.config.getLogFolder(), "");
        if (c.rootSpoiled)
        {
            EXPECT_EQ(f.config.getPAAStorePath(), "");
            EXPECT_EQ(f.config.getRevocationSetPath(), "");
        }
        // Tells a refusal for the intended reason from one that happened for some other cause.
        EXPECT_TRUE(f.log.Has(kWarn, c.reason));
        EXPECT_TRUE(f.log.Has(kError, "All log directories failed writability test"));
        // Matters for the link case, where a folder created through the link would show up in its
        // target.
        EXPECT_FALSE(fs::exists(f.dir.Sub("elsewhere/cred")));
    }
}

TEST(ConfigManagerDirectoriesTest, WriteProbeDoesNotFollowALink)
{
    Fixture f;
    // The configured folder is state, without cred at its end, so the storage folder becomes
    // state/cred and the write test happens there.
    fs::create_directories(f.dir.Sub("state/cred"));
    WriteFile(f.dir.Sub("victim"), "keep");
    // Takes the name of the probe file. A probe that simply opened this path for writing would
    // follow the link and empty the victim file.
    fs::create_symlink(f.dir.Sub("victim"), f.dir.Sub("state/cred/.write_test"));
    f.Set({ { "matter", { { "storageDirectory", { { "folder", f.dir.Sub("state") } } } } } });
    // The base folder is usable and only its cred folder fails the probe. The answer is then
    // empty; no other base is tried.
    EXPECT_EQ(f.config.getMatterStorageDirectory(), "");
    std::ifstream victim(f.dir.Sub("victim"));
    std::string text;
    victim >> text;
    EXPECT_EQ(text, "keep");
    EXPECT_TRUE(f.log.Has(kError, "Matter storage directory " + f.dir.Sub("state/cred") + " is not writable"));
}

TEST(ConfigManagerDirectoriesTest, LogFolderCandidates)
{
    struct Case
    {
        const char * name;
        std::function<json(const TempDir &)> log;
        std::function<void(const TempDir &)> prepare;
        std::string expectedRelative; // "" : empty result
        const char * message;
    };
    // Without parentDir the folder is returned as it stands and need not exist. With one, the
    // order is parentDir, then the data root, then the last-resort root. The first two keep the
    // configured name logs, while the last one uses log. In the last row var is never created, so
    // the primary drops out.
    const std::vector<Case> cases = {
        { "folder only, untested", [](const TempDir &) { return json{ { "folder", "rel/logs" } }; }, nullptr, "@rel/logs", nullptr },
        { "primary",
          [](const TempDir & d) { return json{ { "folder", "logs" }, { "parentDir", d.Sub("var") } }; },
          [](const TempDir & d) { fs::create_directories(d.Sub("var")); }, "var/logs", "Using log directory: " },
        { "fallback",
          [](const TempDir & d) { return json{ { "folder", "logs" }, { "parentDir", d.Sub("var") } }; },
          [](const TempDir & d) {
              fs::create_directories(d.Sub("var"));
              WriteFile(d.Sub("var/logs"), "x");
          },
          "data/logs", "Using fallback log directory: " },
        { "last resort",
          [](const TempDir & d) { return json{ { "folder", "logs" }, { "parentDir", d.Sub("var") } }; },
          [](const TempDir & d) { WriteFile(d.Sub("data"), "x"); }, "tmp-root/log", "Using last resort log directory: " },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.name);
        Fixture f;
        // A std::function made from nullptr is empty and tests false, which is how the first row
        // asks for no preparation.
        if (c.prepare)
            c.prepare(f.dir);
        f.Set({ { "log", c.log(f.dir) } });
        // A leading @ marks a path that must come back exactly as configured, so "@rel/logs"
        // expects rel/logs. The others are relative to the test folder.
        const std::string expected =
            c.expectedRelative.rfind("@", 0) == 0 ? c.expectedRelative.substr(1) : f.dir.Sub(c.expectedRelative);
        EXPECT_EQ(f.config.getLogFolder(), expected);
        if (c.message != nullptr)
        {
            // The row does not say whether its message is an info line or a warning, so both are
            // counted, and together there must be exactly one.
            EXPECT_EQ(f.log.Count(spdlog::level::info, c.message) + f.log.Count(kWarn, c.message), 1u);
        }
    }
}

// Readers run while the document's top-level members are replaced, as the
// configuration route does; every read sees either the old or the new member.
TEST(ConfigManagerConcurrencyTest, ReadersAndReplacementsDoNotRace)
{
    Fixture f;
    // Set once the Fixture is built, so that it reaches the logger in use by then. Log calls from
    // many threads could otherwise take turns on a shared lock and hide a race.
    spdlog::default_logger()->set_level(spdlog::level::off);
    f.Set({ { "version", "1" }, { "matter", { { "commandTimeout", { { "seconds", 3 } } } } } });
    std::atomic<bool> stop{ false };
    // The threads only count what they see; the one assertion is made on the main thread after
    // they have ended.
    std::atomic<int> badReads{ 0 };
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i)
        readers.emplace_back([&] {
            while (!stop)
            {
                const int seconds = f.config.getCommandTimeoutSeconds();
                if (seconds != 3 && seconds != 7)
                    ++badReads;
                // A moment at which the member was missing would read as the default 0.0.0 and be
                // counted as bad.
                const std::string version = ConfigManager::versionOf(f.config.getConfig());
                if (version != "1" && version != "2")
                    ++badReads;
                // Dumping visits the whole tree, so it overlaps with any replacement. It happens
                // inside the callback and hands out a finished string, so nothing refers to the
                // document afterwards.
                const std::string dumped =
                    ConfigManager::readDocument(f.config.getConfig(), [](const json & doc) { return doc.dump(); });
                if (dumped.empty())
                    ++badReads;
                std::this_thread::yield();
            }
        });
    for (int round = 0; round < 400; ++round)
    {
        const bool odd = round % 2 != 0;
        // The writer pairs "1" with 3 and "2" with 7, but the readers accept any mix, because they
        // fetch the two in separate calls. The pad is longer than the usual small-string buffer,
        // so each replacement frees heap memory that a racing reader would still be using.
        const json body = { { "version", odd ? "2" : "1" },
                            { "matter", { { "commandTimeout", { { "seconds", odd ? 7 : 3 } } }, { "pad", std::string(64, 'x') } } } };
        // All members are assigned within one callback. Keys that are not in body would stay as
        // they are.
        ConfigManager::updateDocument(f.config.getConfig(), [&](json & doc) {
            for (auto it = body.begin(); it != body.end(); ++it)
                doc[it.key()] = it.value();
        });
    }
    // Has to come before the joins, as the readers loop until they see it.
    stop = true;
    for (auto & t : readers)
        t.join();
    EXPECT_EQ(badReads.load(), 0);
}
