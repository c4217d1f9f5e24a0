// The platform manager: the Matter event-loop thread. Work posted with
// ScheduleWork and every timer run on that one thread, in order.
#pragma once

#include <lib/core/CHIPError.h>

#include <cstdint>

namespace chip {
namespace DeviceLayer {

using AsyncWorkFunct = void (*)(intptr_t arg);

class PlatformManager
{
public:
    // Prepares the stack; work may be posted from here on and runs once the loop starts.
    CHIP_ERROR InitChipStack();
    // Starts the event-loop thread.
    CHIP_ERROR StartEventLoopTask();
    // Posts work to the event loop. Fails (CHIP_ERROR_INCORRECT_STATE) when the stack
    // is not initialised or the loop was stopped; the caller then still owns `arg`.
    CHIP_ERROR ScheduleWork(AsyncWorkFunct workFunct, intptr_t arg = 0);
    // Stops the loop: work already posted runs first, timers do not fire any more.
    // Joins the thread unless called on it. Later ScheduleWork calls fail.
    CHIP_ERROR StopEventLoopTask();
    // Tears the platform down; InitChipStack may be called again afterwards.
    void Shutdown();

    bool IsInitialized() const;
    bool IsEventLoopRunning() const;
    // True on the event-loop thread.
    bool IsChipStackLockedByCurrentThread() const;
};

PlatformManager & PlatformMgr();

} // namespace DeviceLayer
} // namespace chip
