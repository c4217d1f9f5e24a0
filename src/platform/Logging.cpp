/*
 * Each SDK log call passes through here in a fixed order: format into a stack buffer, mask, log,
 * then hand the text to the tap. Masking comes before both outputs, so neither the logger nor the
 * tap is given the raw line.
 */
#include "platform/Logging.h"

#include "core/matter/SdkLogTap.h"
#include "core/matter/SetupCodeLog.h"

#include <lib/support/logging/CHIPLogging.h>

#include <spdlog/spdlog.h>

#include <cstdio>
#include <memory>
#include <string>

namespace platform {

void LinkSdkLogBridge() {}

} // namespace platform

namespace {

// Categories without a case of their own, progress lines among them, become info.
spdlog::level::level_enum LevelForCategory(uint8_t category)
{
    switch (category)
    {
    case chip::Logging::kLogCategory_Error: return spdlog::level::err;
    case chip::Logging::kLogCategory_Detail: return spdlog::level::debug;
    case chip::Logging::kLogCategory_Automation: return spdlog::level::trace;
    default: return spdlog::level::info;
    }
}

} // namespace

namespace chip {
namespace Logging {
namespace Platform {

void LogV(const char * module, uint8_t category, const char * msg, va_list v)
{
    // Called from SDK code on any thread: nothing may escape from here.
    try
    {
        char buffer[platform::kSdkLogLineBufferSize];
        // Keeps the buffer a valid empty string when msg is null and vsnprintf is skipped.
        buffer[0] = '\0';
        if (msg != nullptr && std::vsnprintf(buffer, sizeof(buffer), msg, v) < 0)
            buffer[0] = '\0';

        std::string line(buffer);
        matter::core::RedactSetupCodes(line);

        // Looked up on each call, so a logger registered or replaced under this name later is
        // picked up.
        std::shared_ptr<spdlog::logger> logger = spdlog::get("chip");
        if (!logger)
            logger = spdlog::default_logger();
        if (logger)
            logger->log(LevelForCategory(category), "[{}] {}", module != nullptr ? module : "CHIP", line);

        // The tap gets the line even when the logger's level filters it out.
        matter::core::ObserveSdkLogLine(line);
    }
    catch (...)
    {
    }
}

} // namespace Platform
} // namespace Logging
} // namespace chip
