#include "utils/LoggerFactory.h"

// Placeholder until the named loggers land: every name gets the default logger.
void LoggerFactory::Initialize(const std::string &, const std::string &, const std::function<LogRotation(const std::string &)> &) {}

std::shared_ptr<spdlog::logger> LoggerFactory::GetLogger(const std::string & category)
{
    if (auto logger = spdlog::get(category))
        return logger;
    return spdlog::default_logger();
}

spdlog::level::level_enum LoggerFactory::ParseLogLevel(const std::string &)
{
    return spdlog::level::info;
}

void LoggerFactory::CreateLogger(const std::string &, const std::string &, const LogRotation &) {}
