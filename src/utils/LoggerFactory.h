// The daemon's named rotating loggers, created once at start-up and handed out
// by name; unknown names get "general", and before start-up the default logger.
// Every line at info or above is in its file (and error.log) when the call
// returns, or, while the thread holds a LineBatch, when the batch ends.
#pragma once

#include "config/LogRotation.h"

#include "utils/RotatingFileSink.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class LoggerFactory
{
public:
    // Holds this thread's lines at info and above until it ends or flushes
    // (see RotatingFileSink::Batch).
    using LineBatch = utils::RotatingFileSink::Batch;

    // Creates the folder, removes stale rotation files and opens the named
    // loggers. Throws when the folder cannot be created, a log file cannot be
    // opened or `rotationFor` is empty. Runs before any other thread exists.
    static void Initialize(const std::string & logFolder, const std::string & logLevel,
                           const std::function<LogRotation(const std::string &)> & rotationFor);
    static std::shared_ptr<spdlog::logger> GetLogger(const std::string & category);
    static spdlog::level::level_enum ParseLogLevel(const std::string & levelStr);
    static void CreateLogger(const std::string & name, const std::string & filename, const LogRotation & rotation);

private:
    static std::map<std::string, std::shared_ptr<spdlog::logger>> loggers_;
    static std::shared_ptr<utils::RotatingFileSink> errorSink_;
    static spdlog::level::level_enum logLevel_;
};
