// Timers of the Matter event loop. Every timer callback runs on the Matter
// thread; a timer is keyed by (callback, context): starting it again re-arms it.
#pragma once

#include <lib/core/CHIPError.h>
#include <system/SystemClock.h>

#include <functional>

namespace chip {
namespace System {

class Layer;
using TimerCompleteCallback = void (*)(Layer * aLayer, void * appState);

class Layer
{
public:
    virtual ~Layer() = default;

    // Arms (or re-arms) the timer (onComplete, appState) to fire after aDelay.
    virtual CHIP_ERROR StartTimer(Clock::Timeout aDelay, TimerCompleteCallback onComplete, void * appState) = 0;
    // Disarms the timer; a timer that is not armed is ignored.
    virtual void CancelTimer(TimerCompleteCallback onComplete, void * appState) = 0;
    virtual bool IsTimerActive(TimerCompleteCallback onComplete, void * appState) = 0;
    // Time left before the timer fires, zero when not armed.
    virtual Clock::Timeout GetRemainingTime(TimerCompleteCallback onComplete, void * appState) = 0;
    // Runs onComplete on the Matter thread as soon as possible.
    virtual CHIP_ERROR ScheduleWork(TimerCompleteCallback onComplete, void * appState) = 0;
    // Runs a function on the Matter thread as soon as possible.
    virtual CHIP_ERROR ScheduleLambda(std::function<void()> lambda) = 0;
};

} // namespace System

namespace DeviceLayer {
System::Layer & SystemLayer();
} // namespace DeviceLayer

} // namespace chip
