// Timers of the Matter event loop. Every timer callback runs on the Matter
// thread; a timer is keyed by (callback, context): starting it again re-arms it.
#pragma once

#include <lib/core/CHIPError.h>
#include <system/SystemClock.h>

#include <cstdint>
#include <functional>

namespace chip {
namespace System {

class Layer;
using TimerCompleteCallback = void (*)(Layer * aLayer, void * appState);

// Socket watching: a descriptor registered with StartWatchingSocket gets its
// callback on the Matter thread while it is readable and reads are requested.
// A token stays valid until StopWatchingSocket; tokens are never reused, so an
// event that was pending for a stopped watch is dropped, never misdelivered.
using SocketWatchToken = intptr_t;
enum SocketEventFlags : uint8_t
{
    kRead  = 0x1,
    kError = 0x4,
};
using SocketEvents        = uint8_t;
using SocketWatchCallback = void (*)(SocketEvents events, intptr_t data);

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

    // Registers a descriptor (not owned: the caller closes it after stopping the watch).
    virtual CHIP_ERROR StartWatchingSocket(int fd, SocketWatchToken * tokenOut) = 0;
    virtual CHIP_ERROR SetCallback(SocketWatchToken token, SocketWatchCallback callback, intptr_t data) = 0;
    virtual CHIP_ERROR RequestCallbackOnPendingRead(SocketWatchToken token) = 0;
    virtual CHIP_ERROR ClearCallbackOnPendingRead(SocketWatchToken token) = 0;
    // Ends the watch and resets *token; no callback for it runs once this returns
    // on the Matter thread (from another thread, one already running may finish).
    virtual CHIP_ERROR StopWatchingSocket(SocketWatchToken * token) = 0;
};

} // namespace System

namespace DeviceLayer {
System::Layer & SystemLayer();
} // namespace DeviceLayer

} // namespace chip
