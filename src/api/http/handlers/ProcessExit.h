// Ends the daemon shortly after a fabric-credentials operation so that the
// service manager starts it again on the new storage: a detached thread waits
// the delay, logs, and calls _Exit (no destructor, exit handler or orderly
// shutdown runs). When no thread can be started the process ends at once,
// since the Matter event loop is already stopped and the daemon is of no use.
#pragma once

#include <chrono>
#include <functional>

namespace handlers {

inline constexpr std::chrono::milliseconds kExitDelay{ 500 };

// Runs the body on a new detached thread; throws when no thread can be started.
using ThreadLauncher = std::function<void(std::function<void()>)>;
void LaunchDetachedThread(std::function<void()> body);

// Returns at once (unless the launcher fails, in which case it never returns).
void ScheduleProcessExit(int code, std::chrono::milliseconds delay = kExitDelay,
                         const ThreadLauncher & launch = LaunchDetachedThread);

} // namespace handlers
