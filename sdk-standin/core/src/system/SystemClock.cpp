/*
 * Serves time through one atomic clock pointer, which starts at the steady clock and can be
 * switched to another clock for tests. Setting or advancing the mock, or switching clocks, stores
 * the new state before the observer runs. The observer therefore finds the change in place when it
 * reads the time.
 */
#include <system/SystemClock.h>

#include <chrono>

namespace chip {
namespace System {
namespace Clock {
namespace Internal {
namespace {

ClockImpl gRealClock;
std::atomic<ClockBase *> gClock{ &gRealClock };
std::atomic<ClockAdvanceObserver> gObserver{ nullptr };

void NotifyObserver()
{
    if (ClockAdvanceObserver observer = gObserver.load())
        observer();
}

} // namespace

Microseconds64 ClockImpl::GetMonotonicMicroseconds64()
{
    auto now = std::chrono::steady_clock::now().time_since_epoch();
    return Microseconds64(static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()));
}

Milliseconds64 ClockImpl::GetMonotonicMilliseconds64()
{
    // Integer division drops the remainder, so 1999 microseconds read as 1 millisecond.
    return Milliseconds64(GetMonotonicMicroseconds64().count() / 1000);
}

void MockClock::SetMonotonic(Milliseconds64 value)
{
    mMicros.store(value.count() * 1000);
    NotifyObserver();
}

void MockClock::AdvanceMonotonic(Milliseconds64 increment)
{
    mMicros.fetch_add(increment.count() * 1000);
    NotifyObserver();
}

void SetSystemClockForTesting(ClockBase * clock)
{
    // Null brings the real clock back, which keeps the pointer non-null for the unchecked
    // dereference in SystemClock().
    gClock.store(clock != nullptr ? clock : &gRealClock);
    NotifyObserver();
}

void SetClockAdvanceObserver(ClockAdvanceObserver observer)
{
    gObserver.store(observer);
}

} // namespace Internal
} // namespace Clock

Clock::ClockBase & SystemClock()
{
    return *Clock::Internal::gClock.load();
}

} // namespace System
} // namespace chip
