/*
 * Sets up the process-wide loggers in a temporary folder, logs through them by name and reads the
 * files back. Initialize may be called again: a later test replaces the folder, level and rotation
 * of the earlier one, so a logger is fetched only after its own test's Initialize. The reads
 * follow the logging without a flush, because outside a LineBatch a line reaches its file at once.
 */
#include "utils/LoggerFactory.h"

#include "config/ConfigManager.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

using testsupport::LogCapture;
using testsupport::TempDir;
namespace fs = std::filesystem;

namespace {

// Names that must get a file of their own; error.log is checked apart because it is shared by the
// loggers and is not one of them.
const std::vector<std::string> kNames = { "websocket", "http",  "matter", "general", "chip", "mdns", "commission-flow",
                                          "device-type-detector", "subscription", "audit" };

// A file that cannot be opened reads as an empty string, so a check that some text is absent also
// passes when the file is missing.
std::string ReadFile(const std::string & path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The temporary stream closes at the end of the statement, so the file is complete on disk when
// this returns; its folder must already exist.
void Touch(const std::string & path)
{
    std::ofstream(path) << "old\n";
}

LogRotation DefaultRotation(const std::string & name)
{
    // Built on the first call and then shared; no configuration is loaded into it here, so it
    // answers with its initial rotation values.
    static ConfigManager config;
    return config.getLogRotation(name);
}

} // namespace

// Declared first: before Initialize every name is spdlog's default logger.
TEST(LoggerFactoryTest, BeforeInitializeEveryNameGetsTheDefaultLogger)
{
    EXPECT_EQ(LoggerFactory::GetLogger("matter"), spdlog::default_logger());
    EXPECT_EQ(LoggerFactory::GetLogger("config"), spdlog::default_logger());
}

TEST(LoggerFactoryTest, CreatesTheNamedLoggersWithUtcLines)
{
    ::setenv("TZ", "Asia/Kolkata", 1); // +05:30: local time would show
    ::tzset();
    TempDir dir;
    // The test creates neither of the two levels, so Initialize has to.
    const std::string folder = dir.Sub("nested/logs");
    LoggerFactory::Initialize(folder, "info", DefaultRotation);

    for (const std::string & name : kNames)
        EXPECT_TRUE(fs::is_regular_file(folder + "/" + name + ".log")) << name;
    EXPECT_TRUE(fs::is_regular_file(folder + "/error.log"));

    EXPECT_EQ(LoggerFactory::GetLogger("chip"), spdlog::get("chip"));
    // A name without a logger of its own shares the "general" object, so its lines also carry the
    // name general.
    EXPECT_EQ(LoggerFactory::GetLogger("attestation"), LoggerFactory::GetLogger("general"));
    EXPECT_EQ(LoggerFactory::GetLogger("attestation")->name(), "general");

    const std::string general = ReadFile(folder + "/general.log");
    // regex_match must cover the whole text and "." matches no newline, so general.log may hold
    // just this one line after set-up. Group 1 is the time down to the minute, group 2 the
    // rotation summary.
    const std::regex line(R"(^(\d{4}-\d\d-\d\dT\d\d:\d\d):\d\d\.\d{6}Z \[info\] general - Log rotation: (.*)\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(general, match, line)) << general;
    // The count after "x" includes the current file: matter keeps 2 backups and so shows 3, error
    // keeps 1 and shows 2.
    EXPECT_EQ(match[2].str(),
              "error 5MB x 2, websocket 10MB x 2, http 5MB x 2, matter 5MB x 3, general 5MB x 2, chip 10MB x 3, mdns 2MB x 2, "
              "commission-flow 5MB x 2, device-type-detector 2MB x 2, subscription 2MB x 2, audit 2MB x 5");
    // The minute in UTC (allowing for a minute boundary between write and check).
    auto utcMinute = [](std::chrono::system_clock::time_point t) {
        const std::time_t tt = std::chrono::system_clock::to_time_t(t);
        std::tm tm{};
        ::gmtime_r(&tt, &tm);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M", &tm);
        return std::string(text);
    };
    const auto now = std::chrono::system_clock::now();
    // A line written at 10:59:59 and checked at 11:00:00 matches the second candidate, 10:59.
    // Local time would be 330 minutes off and match neither.
    EXPECT_TRUE(match[1].str() == utcMinute(now) || match[1].str() == utcMinute(now - std::chrono::minutes(1))) << match[1];
}

TEST(LoggerFactoryTest, LevelsAndTheSharedErrorFile)
{
    TempDir dir;
    LoggerFactory::Initialize(dir.Path(), "warn", DefaultRotation);
    LoggerFactory::GetLogger("matter")->info("matter info line");
    LoggerFactory::GetLogger("matter")->warn("matter warning line");
    LoggerFactory::GetLogger("http")->error("http error line");
    // The audit logger stays at info although the others were set to warn, so this line is kept
    // and the debug line below is not.
    LoggerFactory::GetLogger("audit")->info("AUDIT kept at info");
    LoggerFactory::GetLogger("audit")->debug("audit debug line");

    const std::string matter = ReadFile(dir.Sub("matter.log"));
    EXPECT_EQ(matter.find("matter info line"), std::string::npos);
    EXPECT_NE(matter.find("[warning] matter - matter warning line"), std::string::npos);
    EXPECT_NE(ReadFile(dir.Sub("http.log")).find("[error] http - http error line"), std::string::npos);
    const std::string audit = ReadFile(dir.Sub("audit.log"));
    EXPECT_NE(audit.find("[info] audit - AUDIT kept at info"), std::string::npos);
    EXPECT_EQ(audit.find("audit debug line"), std::string::npos);

    // An error goes to its logger's own file and to error.log under the same logger name; warnings
    // and audit's info lines stay out.
    const std::string errors = ReadFile(dir.Sub("error.log"));
    EXPECT_NE(errors.find("[error] http - http error line"), std::string::npos);
    EXPECT_EQ(errors.find("warning line"), std::string::npos);
    EXPECT_EQ(errors.find("AUDIT"), std::string::npos);
}

// A batch holds its thread's lines back until it ends or is flushed, and then
// writes every file it touched (error.log too); other threads write at once.
TEST(LoggerFactoryTest, ALineBatchWritesItsLinesWhenFlushedOrEnded)
{
    TempDir dir;
    LoggerFactory::Initialize(dir.Path(), "info", DefaultRotation);
    auto http = LoggerFactory::GetLogger("http");
    {
        LoggerFactory::LineBatch batch;
        http->info("first line");
        http->error("second line");
        // Joined before the read, so the line has certainly been logged by then although this
        // thread's batch is still open.
        std::thread([] { LoggerFactory::GetLogger("matter")->info("another thread's line"); }).join();
        EXPECT_NE(ReadFile(dir.Sub("matter.log")).find("another thread's line"), std::string::npos);
        {
            LoggerFactory::LineBatch nested;
        }
        EXPECT_EQ(ReadFile(dir.Sub("http.log")).find("first line"), std::string::npos) << "an inner batch ends nothing";
        batch.flush();
        EXPECT_NE(ReadFile(dir.Sub("http.log")).find("first line\n"), std::string::npos);
        EXPECT_NE(ReadFile(dir.Sub("error.log")).find("[error] http - second line\n"), std::string::npos);
        // flush() wrote the held lines but did not end the batch, so this line is held again until
        // the outer scope closes.
        http->info("third line");
        EXPECT_EQ(ReadFile(dir.Sub("http.log")).find("third line"), std::string::npos);
    }
    EXPECT_NE(ReadFile(dir.Sub("http.log")).find("third line\n"), std::string::npos);
    http->info("unbatched line");
    EXPECT_NE(ReadFile(dir.Sub("http.log")).find("unbatched line\n"), std::string::npos);
}

TEST(LoggerFactoryTest, RotatesAtItsSizeAndKeepsItsCount)
{
    TempDir dir;
    // Only matter gets the small limit: 4096 bytes and 2 backups.
    LoggerFactory::Initialize(dir.Path(), "info", [](const std::string & name) {
        return name == "matter" ? LogRotation{ 4096, 2 } : DefaultRotation(name);
    });
    auto logger = LoggerFactory::GetLogger("matter");
    const std::string payload(200, 'x');
    // Each line exceeds 200 bytes, so the 200 lines need over 40,000 bytes while three files hold
    // at most 12,288; the oldest backups must be dropped along the way.
    for (int i = 0; i < 200; ++i)
        logger->info("line {} {}", i, payload);

    EXPECT_TRUE(fs::exists(dir.Sub("matter.1.log")));
    EXPECT_TRUE(fs::exists(dir.Sub("matter.2.log")));
    EXPECT_FALSE(fs::exists(dir.Sub("matter.3.log")));
    // Rotation comes before the line that would pass the limit, so no file exceeds it and the
    // newest line is in the current file.
    for (const char * file : { "matter.log", "matter.1.log", "matter.2.log" })
        EXPECT_LE(fs::file_size(dir.Sub(file)), 4096u) << file;
    EXPECT_NE(ReadFile(dir.Sub("matter.log")).find("line 199 "), std::string::npos);
}

TEST(LoggerFactoryTest, RemovesStaleBackupsAndRetiredLoggerFiles)
{
    TempDir dir;
    // These must exist before Initialize, which does the removal.
    for (const char * file : { "matter.0.log", "matter.1.log", "matter.2.log", "matter.3.log", "matter.4.log", "matter.5.log",
                               "matter.1234.log", "matter..log", "matter.x1.log", "mattery.9.log", "http.2.log", "error.2.log",
                               "device-status-monitor.log", "device-status-monitor.1.log", "device-status-monitor.0.log" })
        Touch(dir.Sub(file));
    LoggerFactory::Initialize(dir.Path(), "info", DefaultRotation); // matter keeps 2, http and error 1

    // Not taken for stale backups: number 0, a missing or non-numeric number, and a name that
    // merely begins with "matter". 1234 stays too, although it is above matter's count of 2.
    for (const char * kept : { "matter.0.log", "matter.1.log", "matter.2.log", "matter.1234.log", "matter..log", "matter.x1.log",
                               "mattery.9.log", "device-status-monitor.0.log" })
        EXPECT_TRUE(fs::exists(dir.Sub(kept))) << kept;
    // Numbers above the kept count go, so matter loses 3 to 5 and http and error lose 2. A retired
    // logger keeps nothing, so its current file and its backup 1 both go.
    for (const char * removed : { "matter.3.log", "matter.4.log", "matter.5.log", "http.2.log", "error.2.log",
                                  "device-status-monitor.log", "device-status-monitor.1.log" })
        EXPECT_FALSE(fs::exists(dir.Sub(removed))) << removed;
}

TEST(LoggerFactoryTest, ParseLogLevel)
{
    LogCapture log;
    // Matching is case-sensitive, and "off" is refused although spdlog has such a level. The last
    // three entries fall back to info with one warning each, which gives the count of 3 below.
    const std::vector<std::pair<std::string, spdlog::level::level_enum>> cases = {
        { "trace", spdlog::level::trace }, { "debug", spdlog::level::debug }, { "info", spdlog::level::info },
        { "warn", spdlog::level::warn },   { "error", spdlog::level::err },   { "critical", spdlog::level::critical },
        { "WARN", spdlog::level::info },   { "off", spdlog::level::info },    { "", spdlog::level::info },
    };
    for (const auto & [text, level] : cases)
        EXPECT_EQ(LoggerFactory::ParseLogLevel(text), level) << text;
    EXPECT_EQ(log.CountAtLeast(spdlog::level::warn), 3u);
    EXPECT_TRUE(log.Has(spdlog::level::warn, "Unknown log level 'WARN', defaulting to 'info'"));
}

TEST(LoggerFactoryTest, SetUpFailuresRaise)
{
    TempDir dir;
    Touch(dir.Sub("file"));
    // A regular file stands where a parent folder is needed, so the log folder cannot be created.
    EXPECT_ANY_THROW(LoggerFactory::Initialize(dir.Sub("file/logs"), "info", DefaultRotation));
    EXPECT_ANY_THROW(LoggerFactory::Initialize(dir.Sub("logs"), "info", nullptr));
    fs::create_directories(dir.Sub("blocked/chip.log")); // a folder where a log file must go
    EXPECT_ANY_THROW(LoggerFactory::Initialize(dir.Sub("blocked"), "info", DefaultRotation));
}
