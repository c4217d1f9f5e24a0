#include "core/matter/MatterStackTeardown.h"

#include <lib/core/CHIPError.h>
#include <platform/CHIPDeviceLayer.h>

#include <spdlog/spdlog.h>

namespace matter {
namespace core {

// The watcher posts to the event loop, so it goes before the loop; the
// controller objects are freed only once no Matter-thread work can touch them;
// the platform goes last, once nothing built on it is left.
void TeardownMatterStack(const MatterStackOwner & owner)
{
    if (owner.stackUp)
    {
        spdlog::info("Shutting down Matter SDK");
        owner.stopInterfaceWatcher();
        const CHIP_ERROR err = chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
        if (err != CHIP_NO_ERROR)
            spdlog::error("Failed to stop Matter SDK event loop task: {}", chip::ErrorStr(err));
        owner.shutdown();
    }
    owner.release();
    if (owner.stackUp)
        chip::DeviceLayer::PlatformMgr().Shutdown();
}

} // namespace core
} // namespace matter
