#include "core/matter/MatterStackTeardown.h"

#include "core/matter/MatterAgent.h"
#include "core/matter/MatterCommissioner.h"

#include <lib/core/CHIPError.h>
#include <platform/CHIPDeviceLayer.h>

#include <spdlog/spdlog.h>

namespace matter {
namespace core {

namespace {

bool StackUp(const MatterAgent & agent)
{
    return agent.IsSDKPairingInitialized();
}

bool StackUp(const MatterCommissioner & commissioner)
{
    return commissioner.IsInitialized();
}

// The watcher posts to the event loop, so it goes before the loop; the
// controller objects are freed only once no Matter-thread work can touch them;
// the platform goes last, once nothing built on it is left.
template <typename Owner>
void Teardown(std::unique_ptr<Owner> & owner, const std::function<void()> & beforePlatform)
{
    if (!owner)
        return;
    const bool stackUp = StackUp(*owner);
    if (stackUp)
    {
        spdlog::info("Shutting down Matter SDK");
        owner->StopMdnsInterfaceWatcher();
        const CHIP_ERROR err = chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
        if (err != CHIP_NO_ERROR)
            spdlog::error("Failed to stop Matter SDK event loop task: {}", chip::ErrorStr(err));
        owner->Shutdown();
    }
    owner.reset();
    if (beforePlatform)
        beforePlatform();
    if (stackUp)
        chip::DeviceLayer::PlatformMgr().Shutdown();
}

} // namespace

void TeardownMatterStack(std::unique_ptr<MatterAgent> & owner, const std::function<void()> & beforePlatform)
{
    Teardown(owner, beforePlatform);
}

void TeardownMatterStack(std::unique_ptr<MatterCommissioner> & owner)
{
    Teardown(owner, {});
}

} // namespace core
} // namespace matter
