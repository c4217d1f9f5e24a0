/*
 * Builds a fixed set of spdlog loggers, each with its own rotating file, plus one error.log sink
 * shared by them all. Initialize opens the error sink before the named loggers, because
 * CreateLogger attaches whatever errorSink_ holds at that moment. For each name the rotation is
 * looked up, surplus backups are deleted and then the file is opened. GetLogger reads the static
 * map without a lock, so the map must be complete before other threads use it.
 */
#include "utils/LoggerFactory.h"

#include <spdlog/pattern_formatter.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace {

constexpr size_t kBytesPerMB = 1048576;
// The Z is literal text and is true only because CreateLogger asks the formatter for UTC.
constexpr const char * kLinePattern = "%Y-%m-%dT%H:%M:%S.%fZ [%l] %n - %v";
// The former "device-status-monitor" logger's files are tidied away at start-up.
constexpr const char * kRetiredLogger = "device-status-monitor";

// In creation order; the order also fixes the order of the rotation summary.
constexpr std::array<const char *, 10> kLoggerNames = {
    "websocket", "http", "matter", "general", "chip", "mdns", "commission-flow", "device-type-detector", "subscription", "audit",
};

// Refuses an empty string as well, so the caller can pass what remains to std::stoul without an
// exception.
bool IsDigits(const std::string & text)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

// Removes `name`.N.log for every N above keepBackupFiles (N: 1 to 3 digits).
// Errors are ignored: tidying must never stop the loggers from opening.
void RemoveStaleLogFiles(const std::string & logFolder, const std::string & name, size_t keepBackupFiles)
{
    std::error_code ec;
    std::filesystem::directory_iterator it(logFolder, ec);
    if (ec)
        return;
    const std::string prefix = name + ".";
    const std::string suffix = ".log";
    for (; it != std::filesystem::directory_iterator(); it.increment(ec))
    {
        if (ec)
            return;
        const std::string fileName = it->path().filename().string();
        // The size test demands at least one character between prefix and suffix. For "http",
        // http.log has 8 characters, not more than 5 + 4, and is skipped, while http.3.log has 10
        // and yields "3". It also keeps the lengths computed below from wrapping.
        if (fileName.size() <= prefix.size() + suffix.size() || fileName.compare(0, prefix.size(), prefix) != 0 ||
            fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string number = fileName.substr(prefix.size(), fileName.size() - prefix.size() - suffix.size());
        if (number.size() > 3 || !IsDigits(number))
            continue;
        // With keepBackupFiles 5, number 5 stays and number 6 goes.
        if (std::stoul(number) > keepBackupFiles)
        {
            // A separate error code, so one file that cannot be removed does not end the scan
            // through ec.
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

constexpr spdlog::level::level_enum kFlushLevel = spdlog::level::info;

} // namespace

std::map<std::string, std::shared_ptr<spdlog::logger>> LoggerFactory::loggers_;
// Kept here so that all loggers share one sink, and with it one open file and one rotation.
std::shared_ptr<utils::RotatingFileSink> LoggerFactory::errorSink_;
spdlog::level::level_enum LoggerFactory::logLevel_ = spdlog::level::info;

void LoggerFactory::Initialize(const std::string & logFolder, const std::string & logLevel,
                               const std::function<LogRotation(const std::string &)> & rotationFor)
{
    // Checked before anything changes, so a bad call leaves the existing loggers in place.
    if (!rotationFor)
        throw std::invalid_argument("no log rotation look-up given");
    // Must be set before the loop below, since CreateLogger reads logLevel_.
    logLevel_  = ParseLogLevel(logLevel);

    std::filesystem::create_directories(logFolder);

    // Drops only this map's references; spdlog's registry keeps its own until CreateLogger
    // replaces each name.
    loggers_.clear();

    std::string summary;
    // Each look-up also adds to the summary. A 10 MB limit with 4 backups reads "10MB x 5", as the
    // current file is counted too; sizes are rounded down to whole megabytes.
    auto lookUp = [&](const std::string & name) {
        const LogRotation rotation = rotationFor(name);
        if (!summary.empty())
            summary += ", ";
        summary += fmt::format("{} {}MB x {}", name, rotation.maxFileSizeBytes / kBytesPerMB, rotation.maxBackupFiles + 1);
        return rotation;
    };

    const LogRotation errorRotation = lookUp("error");
    RemoveStaleLogFiles(logFolder, "error", errorRotation.maxBackupFiles);
    errorSink_ = std::make_shared<utils::RotatingFileSink>(logFolder + "/error.log", errorRotation.maxFileSizeBytes,
                                                          errorRotation.maxBackupFiles);
    errorSink_->setWriteThroughLevel(kFlushLevel);
    // The sink filters for itself, so it can be attached to every logger and still take only err
    // and critical.
    errorSink_->set_level(spdlog::level::err);

    for (const char * name : kLoggerNames)
    {
        const LogRotation rotation = lookUp(name);
        RemoveStaleLogFiles(logFolder, name, rotation.maxBackupFiles);
        CreateLogger(name, logFolder + "/" + name + ".log", rotation);
    }

    std::error_code ignored;
    // The unnumbered file does not match the backup pattern, so it is removed by name; a keep
    // count of 0 then clears the numbered ones from 1 up.
    std::filesystem::remove(logFolder + "/" + kRetiredLogger + ".log", ignored);
    RemoveStaleLogFiles(logFolder, kRetiredLogger, 0);

    // Has to follow the loop: at() throws while "general" does not exist, and the summary is
    // complete only now.
    loggers_.at("general")->info("Log rotation: {}", summary);
}

std::shared_ptr<spdlog::logger> LoggerFactory::GetLogger(const std::string & category)
{
    // find, unlike operator[], adds no empty entry for an unknown name, so look-ups leave the
    // shared map unchanged.
    auto it = loggers_.find(category);
    if (it != loggers_.end())
        return it->second;
    it = loggers_.find("general");
    if (it != loggers_.end())
        return it->second;
    return spdlog::default_logger();
}

spdlog::level::level_enum LoggerFactory::ParseLogLevel(const std::string & levelStr)
{
    static const std::map<std::string, spdlog::level::level_enum> kLevels = {
        { "trace", spdlog::level::trace }, { "debug", spdlog::level::debug }, { "info", spdlog::level::info },
        { "warn", spdlog::level::warn },   { "error", spdlog::level::err },   { "critical", spdlog::level::critical },
    };
    // Names match exactly and in lower case, so "INFO" or "warning" gives info and a warning line.
    auto it = kLevels.find(levelStr);
    if (it != kLevels.end())
        return it->second;
    // Initialize parses the level before it creates its loggers, so at first start this line goes
    // to spdlog's own default logger.
    if (auto logger = spdlog::default_logger())
        logger->warn("Unknown log level '{}', defaulting to 'info'", levelStr);
    return spdlog::level::info;
}

void LoggerFactory::CreateLogger(const std::string & name, const std::string & filename, const LogRotation & rotation)
{
    // A log file that cannot be written drops lines instead of ending the process.
    auto fileSink = std::make_shared<utils::RotatingFileSink>(filename, rotation.maxFileSizeBytes, rotation.maxBackupFiles);
    fileSink->setWriteThroughLevel(kFlushLevel);
    std::vector<spdlog::sink_ptr> sinks{ fileSink };
    // Before Initialize has opened the error sink, a logger gets only its own file.
    if (errorSink_)
        sinks.push_back(errorSink_);
    auto logger = std::make_shared<spdlog::logger>(name, sinks.begin(), sinks.end());
    // Audit records are kept whatever the configured level.
    logger->set_level(name == "audit" ? spdlog::level::info : logLevel_);
    // The logger clones the formatter into each sink it holds, the shared error sink included, so
    // this comes after the sinks are attached. All loggers use one pattern, and %n tells their
    // lines apart in error.log.
    logger->set_formatter(std::make_unique<spdlog::pattern_formatter>(kLinePattern, spdlog::pattern_time_type::utc, "\n"));
    // Lines at info and above are flushed by the sinks as they are written.
    logger->flush_on(spdlog::level::off);
    // A second Initialize (tests) replaces the loggers of the first one, the
    // default logger included.
    const auto previousDefault = spdlog::default_logger();
    // register_logger throws when the name is taken, so the old entry goes first. drop also resets
    // the default logger if it has this name, which is why it was saved above.
    spdlog::drop(name);
    spdlog::register_logger(logger);
    if (previousDefault && previousDefault->name() == name)
        spdlog::set_default_logger(logger);
    // Code still holding the earlier pointer keeps that logger alive and writes through it, so it
    // must fetch again to get the new one.
    loggers_[name] = logger;
}
