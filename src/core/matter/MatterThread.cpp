#include "core/matter/MatterThread.h"

#include <platform/CHIPDeviceLayer.h>

#include <memory>

namespace matter {
namespace core {

namespace {

void RunPostedWork(intptr_t arg)
{
    // Ownership came across with the pointer; the work runs and is freed here.
    std::unique_ptr<MatterWork> work(reinterpret_cast<MatterWork *>(arg));
    if (*work)
        (*work)();
}

} // namespace

CHIP_ERROR PostToMatterThread(MatterWork work)
{
    auto owned           = std::make_unique<MatterWork>(std::move(work));
    const CHIP_ERROR err = chip::DeviceLayer::PlatformMgr().ScheduleWork(RunPostedWork, reinterpret_cast<intptr_t>(owned.get()));
    if (err == CHIP_NO_ERROR)
        owned.release();
    return err;
}

} // namespace core
} // namespace matter
