// Monotonic time for the stand-in's timers. Tests replace the clock with
// Clock::Internal::MockClock and advance it; advancing wakes the event loop.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>

namespace chip {
namespace System {
namespace Clock {

using Milliseconds64 = std::chrono::duration<uint64_t, std::milli>;
using Milliseconds32 = std::chrono::duration<uint32_t, std::milli>;
using Microseconds64 = std::chrono::duration<uint64_t, std::micro>;
using Seconds16      = std::chrono::duration<uint16_t>;
using Seconds32      = std::chrono::duration<uint32_t>;
using Seconds64      = std::chrono::duration<uint64_t>;
using Timestamp      = Milliseconds64;
using Timeout        = Milliseconds32;

inline constexpr Timeout kZero{ 0 };

class ClockBase
{
public:
    virtual ~ClockBase() = default;
    virtual Microseconds64 GetMonotonicMicroseconds64() = 0;
    virtual Milliseconds64 GetMonotonicMilliseconds64() = 0;
    Timestamp GetMonotonicTimestamp() { return GetMonotonicMilliseconds64(); }
    // True for a clock that only moves when a test moves it.
    virtual bool IsMock() const { return false; }
};

namespace Internal {

class ClockImpl : public ClockBase
{
public:
    Microseconds64 GetMonotonicMicroseconds64() override;
    Milliseconds64 GetMonotonicMilliseconds64() override;
};

class MockClock : public ClockBase
{
public:
    Microseconds64 GetMonotonicMicroseconds64() override { return Microseconds64(mMicros.load()); }
    Milliseconds64 GetMonotonicMilliseconds64() override { return Milliseconds64(mMicros.load() / 1000); }
    bool IsMock() const override { return true; }

    void SetMonotonic(Milliseconds64 value);
    void AdvanceMonotonic(Milliseconds64 increment);

private:
    std::atomic<uint64_t> mMicros{ 0 };
};

// Installs `clock` as the system clock (nullptr restores the real one).
void SetSystemClockForTesting(ClockBase * clock);

// Called whenever a mock clock moves, so the event loop re-checks its timers.
using ClockAdvanceObserver = void (*)();
void SetClockAdvanceObserver(ClockAdvanceObserver observer);

} // namespace Internal
} // namespace Clock

Clock::ClockBase & SystemClock();

} // namespace System
} // namespace chip
