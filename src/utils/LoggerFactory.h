// The daemon's named rotating loggers, created once at start-up and handed out
// by name; unknown names get "general", and before start-up the default logger.
#pragma once

#include "config/LogRotation.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

class LoggerFactory
{
public:
    static void Initialize(const std::string & logFolder, const std::string & logLevel,
                           const std::function<LogRotation(const std::string &)> & rotationFor);
    static std::shared_ptr<spdlog::logger> GetLogger(const std::string & category);
    static spdlog::level::level_enum ParseLogLevel(const std::string & levelStr);
    static void CreateLogger(const std::string & name, const std::string & filename, const LogRotation & rotation);
};
