/*
 * Lets a caller return while a separate thread waits, logs the outcome chosen by the exit code and
 * ends the process; if the launch throws, the calling thread ends it instead.
 */
#include "api/http/handlers/ProcessExit.h"

#include <spdlog/spdlog.h>

#include <cstdlib>
#include <exception>
#include <thread>

namespace handlers {

void LaunchDetachedThread(std::function<void()> body)
{
    // Without detach, destroying the still joinable thread object would call std::terminate.
    std::thread(std::move(body)).detach();
}

void ScheduleProcessExit(int code, std::chrono::milliseconds delay, const ThreadLauncher & launch)
{
    try
    {
        // Captured by value, since the body runs after this call's parameters are gone.
        launch([code, delay] {
            // sleep_until resumes after a signal until the deadline has passed.
            std::this_thread::sleep_until(std::chrono::steady_clock::now() + delay);
            if (code == 0)
                spdlog::info("Fabric credentials operation applied, exiting with {} so the service restarts", code);
            else
                spdlog::error("Fabric credentials operation failed, exiting with {} so the service restarts", code);
            std::_Exit(code);
        });
    }
    catch (const std::exception & e)
    {
        spdlog::error("Fabric credentials operation {}, but the exit thread could not start ({}); exiting with {} now",
                      code == 0 ? "applied" : "failed", e.what(), code);
        std::_Exit(code);
    }
}

} // namespace handlers
