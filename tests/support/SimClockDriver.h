// Runs a blocking device read on its own thread while the test moves the
// simulated network's mock clock, so that answers that take simulated time
// (session set-up failures, response time-outs, delayed devices) arrive
// without real waiting. Header-only: only tests that link chip_sim include it.
#pragma once

#include <sim/TestEnvironment.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <utility>

namespace testsupport {

// Calls `fn` on another thread and advances the mock clock by `step` at a time
// until it returns, at most `limit` of simulated time; then returns its result.
template <class Fn>
auto CallWhileAdvancing(chip::sim::TestEnvironment & env, Fn && fn,
                        std::chrono::milliseconds limit = std::chrono::milliseconds(120000),
                        std::chrono::milliseconds step  = std::chrono::milliseconds(500)) -> decltype(fn())
{
    auto future = std::async(std::launch::async, std::forward<Fn>(fn));
    std::chrono::milliseconds advanced{ 0 };
    while (future.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
    {
        if (advanced >= limit)
        {
            ADD_FAILURE() << "the call did not return within " << limit.count() << " ms of simulated time";
            break;
        }
        env.Advance(step, step);
        advanced += step;
    }
    return future.get();
}

} // namespace testsupport
