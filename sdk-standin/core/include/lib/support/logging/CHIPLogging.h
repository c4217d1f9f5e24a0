// The SDK's logging: ChipLog*(Module, fmt, ...) pass the filter set by
// SetLogFilter and reach the platform hook chip::Logging::Platform::LogV.
// The stand-in carries a weak default hook (stderr); the daemon links its own.
#pragma once

#include <cstdarg>
#include <cstdint>

namespace chip {
namespace Logging {

enum LogCategory : uint8_t
{
    kLogCategory_None       = 0,
    kLogCategory_Error      = 1,
    kLogCategory_Progress   = 2,
    kLogCategory_Detail     = 3,
    kLogCategory_Automation = 4,
    kLogCategory_Max        = kLogCategory_Automation,
};

enum LogModule : uint8_t
{
    kLogModule_NotSpecified = 0,
    kLogModule_Inet,
    kLogModule_Ble,
    kLogModule_MessageLayer,
    kLogModule_SecurityManager,
    kLogModule_ExchangeManager,
    kLogModule_TLV,
    kLogModule_ASN1,
    kLogModule_Crypto,
    kLogModule_Controller,
    kLogModule_Alarm,
    kLogModule_SecureChannel,
    kLogModule_BDX,
    kLogModule_DataManagement,
    kLogModule_DeviceControl,
    kLogModule_DeviceDescription,
    kLogModule_Echo,
    kLogModule_FabricProvisioning,
    kLogModule_NetworkProvisioning,
    kLogModule_ServiceDirectory,
    kLogModule_ServiceProvisioning,
    kLogModule_SoftwareUpdate,
    kLogModule_FailSafe,
    kLogModule_TimeService,
    kLogModule_Heartbeat,
    kLogModule_chipSystemLayer,
    kLogModule_EventLogging,
    kLogModule_Support,
    kLogModule_chipTool,
    kLogModule_Zcl,
    kLogModule_Shell,
    kLogModule_DeviceLayer,
    kLogModule_SetupPayload,
    kLogModule_AppServer,
    kLogModule_Discovery,
    kLogModule_InteractionModel,
    kLogModule_Test,
    kLogModule_OperationalSessionSetup,
    kLogModule_Automation,
    kLogModule_CASESessionManager,
    kLogModule_ICD,
    kLogModule_FabricProvisioningMax,
    kLogModule_Max = kLogModule_FabricProvisioningMax,
};

// Short module name as the SDK prints it ("CTL", "DL", "DIS", ...).
const char * GetModuleName(LogModule module);

// Admits every category up to and including `category`; kLogCategory_None admits nothing.
void SetLogFilter(uint8_t category);
uint8_t GetLogFilter();
bool IsCategoryEnabled(uint8_t category);

// Formats and delivers one line through the filter to Platform::LogV.
void Log(uint8_t module, uint8_t category, const char * msg, ...) __attribute__((format(printf, 3, 4)));
void LogV(uint8_t module, uint8_t category, const char * msg, va_list args);

namespace Platform {
// The platform hook: module is the short name, category one of LogCategory.
void LogV(const char * module, uint8_t category, const char * msg, va_list v);
} // namespace Platform

} // namespace Logging
} // namespace chip

#define ChipLogError(MOD, MSG, ...)                                                                                                \
    ::chip::Logging::Log(::chip::Logging::kLogModule_##MOD, ::chip::Logging::kLogCategory_Error, MSG, ##__VA_ARGS__)
#define ChipLogProgress(MOD, MSG, ...)                                                                                             \
    ::chip::Logging::Log(::chip::Logging::kLogModule_##MOD, ::chip::Logging::kLogCategory_Progress, MSG, ##__VA_ARGS__)
#define ChipLogDetail(MOD, MSG, ...)                                                                                               \
    ::chip::Logging::Log(::chip::Logging::kLogModule_##MOD, ::chip::Logging::kLogCategory_Detail, MSG, ##__VA_ARGS__)
#define ChipLogAutomation(MSG, ...)                                                                                                \
    ::chip::Logging::Log(::chip::Logging::kLogModule_Automation, ::chip::Logging::kLogCategory_Automation, MSG, ##__VA_ARGS__)

// The SDK's helpers for 64-bit values in printf-style log lines.
#define ChipLogFormatX64 "0x%08" PRIX32 "%08" PRIX32
#define ChipLogValueX64(aValue) static_cast<uint32_t>((aValue) >> 32), static_cast<uint32_t>(aValue)
