#include "api/http/handlers/ProcessExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

TEST(ProcessExitDeathTest, ExitsWithTheCodeAfterTheDelayWithoutDestructors)
{
    EXPECT_EXIT(
        {
            struct LoudOnDestruction
            {
                ~LoudOnDestruction() { std::_Exit(99); }
            };
            static LoudOnDestruction staticObject; // an orderly exit would run its destructor
            (void) staticObject;
            const auto start = std::chrono::steady_clock::now();
            handlers::ScheduleProcessExit(7, 100ms);
            // Returned at once: the caller still writes its reply.
            if (std::chrono::steady_clock::now() - start > 50ms)
                std::_Exit(98);
            std::this_thread::sleep_for(10s);
            std::_Exit(97);
        },
        ::testing::ExitedWithCode(7), "");
}

TEST(ProcessExitDeathTest, NoThreadMeansExitAtOnce)
{
    // With the Matter loop already stopped, a daemon that kept running would serve nothing.
    EXPECT_EXIT(
        {
            handlers::ScheduleProcessExit(0, 10s, [](std::function<void()>) { throw std::system_error(EAGAIN, std::generic_category()); });
            std::_Exit(96);
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
