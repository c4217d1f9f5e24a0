/*
 * Filters log messages by category and hands those that pass to a platform hook, with the module
 * number turned into a short name. Log() only wraps its arguments for LogV(), where the filter is
 * applied. The threshold is atomic, so threads may change and read it at the same time.
 */
#include <lib/support/logging/CHIPLogging.h>

#include <atomic>
#include <cstdio>

namespace chip {
namespace Logging {
namespace {

std::atomic<uint8_t> gLogFilter{ kLogCategory_Max };

// Indexed by LogModule, so the order must follow that enum. Numbers beyond the table yield "-".
const char * const kModuleNames[] = {
    "-",   "IN",  "BLE", "ML",  "SM",  "EM",  "TLV", "ASN", "CR",  "CTL", "AL",  "SC",  "BDX", "DMG",
    "DC",  "DD",  "ECH", "FP",  "NP",  "SD",  "SP",  "SWU", "FS",  "TS",  "HB",  "CSL", "EVL", "SPT",
    "TOO", "ZCL", "SH",  "DL",  "SPL", "SVR", "DIS", "IM",  "TST", "OSS", "ATM", "CSM", "ICD",
};

} // namespace

const char * GetModuleName(LogModule module)
{
    constexpr size_t count = sizeof(kModuleNames) / sizeof(kModuleNames[0]);
    return static_cast<size_t>(module) < count ? kModuleNames[module] : "-";
}

void SetLogFilter(uint8_t category)
{
    gLogFilter.store(category);
}

uint8_t GetLogFilter()
{
    return gLogFilter.load();
}

bool IsCategoryEnabled(uint8_t category)
{
    // A filter value admits its own category and all lower ones, except kLogCategory_None.
    return category != kLogCategory_None && category <= gLogFilter.load();
}

void LogV(uint8_t module, uint8_t category, const char * msg, va_list args)
{
    if (!IsCategoryEnabled(category))
        return;
    Platform::LogV(GetModuleName(static_cast<LogModule>(module)), category, msg, args);
}

void Log(uint8_t module, uint8_t category, const char * msg, ...)
{
    va_list args;
    va_start(args, msg);
    LogV(module, category, msg, args);
    va_end(args);
}

namespace Platform {

// Default hook for programs that do not supply their own.
__attribute__((weak)) void LogV(const char * module, uint8_t category, const char * msg, va_list v)
{
    char buffer[512];
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(buffer, sizeof(buffer), msg, v);
    std::fprintf(stderr, "[%s] %s\n", module != nullptr ? module : "CHIP", buffer);
}

} // namespace Platform
} // namespace Logging
} // namespace chip
