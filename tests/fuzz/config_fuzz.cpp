// libFuzzer target for the configuration file: the input is loaded as the
// daemon loads its file at start-up, then every setting is read through its
// accessor (the directory accessors, which create folders, are left out).
#include "FuzzTempDir.h"
#include "config/ConfigManager.h"

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

// libFuzzer calls this once before the first input, so logging stays off for the whole run and
// malformed inputs do not flood the output.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    const std::string path = fuzzsupport::TempDir() + "/config.json";
    {
        // The stream is closed by the end of its scope, so the whole input is written out before
        // it is loaded. Every input reuses this path, and truncation drops the tail of a longer
        // earlier one.
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    }
    // A new manager for each input keeps settings from carrying over to the next, and both
    // locations lie inside the private directory.
    ConfigManager::Locations locations{ fuzzsupport::TempDir() + "/data", fuzzsupport::TempDir() + "/last-resort" };
    ConfigManager config(locations);
    if (!config.loadFromFile(path))
        return 0;

    // Writing the results to a volatile keeps the compiler from dropping the accessor calls as
    // unused.
    volatile size_t sink = 0;
    sink = sink + ConfigManager::versionOf(config.getConfig()).size();
    sink = sink + static_cast<size_t>(config.getHttpPort(18510) + config.getWebsocketPort(18520));
    sink = sink + config.getLogLevel().size() + config.isChipLogEnabled();
    for (const char * logger : { "chip", "websocket", "matter", "audit", "mdns", "general", "unknown" })
    {
        const LogRotation rotation = config.getLogRotation(logger);
        sink = sink + rotation.maxFileSizeBytes + rotation.maxBackupFiles;
    }
    sink = sink + config.getCallerPolicyMode().size() + config.getCallerPolicyAllowedUsers().size();
    sink = sink + config.getListenPort() + config.getMdnsInterfacePatterns().size() + config.isAttestationBypassEnabled();
    sink = sink + config.getDefaultIpk().has_value();
    sink = sink + static_cast<size_t>(config.getAttributeReadTimeout() + config.getCommandTimeoutSeconds() +
                                      config.getNetworkInterfacesRefreshIntervalSeconds() +
                                      config.getNetworkInterfacesMinPushIntervalSeconds() + config.getDeviceSessionCountCheckTimeout());
    return 0;
}
