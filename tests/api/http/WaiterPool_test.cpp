/*
 * Tests that the pool runs jobs side by side up to its bound, refuses the next one, and waits for
 * running jobs when it is destroyed. Jobs from a Gate block until release, which keeps the pool
 * full for as long as a test needs.
 */
#include "api/http/WaiterPool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Jobs that block until released, counting how many are running at once.
struct Gate
{
    // Guards the counters and the flag below; changed is notified after each change to them.
    std::mutex mutex;
    std::condition_variable changed;
    int running  = 0;
    bool open    = false;
    int finished = 0;

    // The job keeps a pointer to the gate, so the gate must outlive it. Once the gate is open,
    // later jobs pass straight through.
    WaiterPool::Job job()
    {
        return [this] {
            std::unique_lock<std::mutex> lock(mutex);
            ++running;
            changed.notify_all();
            changed.wait(lock, [this] { return open; });
            --running;
            ++finished;
            changed.notify_all();
        };
    }

    // Gives up after 10 seconds, so a pool that queued jobs would fail the test instead of hanging
    // it.
    bool waitRunning(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return running == count; });
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

TEST(WaiterPoolTest, EveryJobRunsAtOnceUpToTheBoundAndTheNextIsRefused)
{
    // Declared before the pool, so the pool is destroyed first and its jobs never use a dead gate.
    Gate gate;
    WaiterPool pool(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pool.tryStart(gate.job()));
    // No job waits behind another: all four block at the same time.
    ASSERT_TRUE(gate.waitRunning(4));
    EXPECT_EQ(pool.inProgress(), 4u);
    EXPECT_FALSE(pool.tryStart([] { FAIL() << "a refused job must not run"; }));

    gate.release();
    {
        std::unique_lock<std::mutex> lock(gate.mutex);
        ASSERT_TRUE(gate.changed.wait_for(lock, 10s, [&] { return gate.finished == 4; }));
    }
    // Threads are freed after their jobs: the bound is available again, also
    // after a job that threw.
    for (int attempt = 0; attempt < 1000 && pool.inProgress() != 0; ++attempt)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(pool.inProgress(), 0u);
    // The throwing job and the three below add up to the bound of 4, so all fit even if it is
    // still counted.
    ASSERT_TRUE(pool.tryStart([] { throw std::runtime_error("job failure"); }));
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(pool.tryStart(gate.job()));
}

TEST(WaiterPoolTest, DestructionWaitsForJobsInProgress)
{
    Gate gate;
    // Lives outside the inner scope because it must open the gate while the pool's destructor is
    // already waiting at the closing brace.
    std::thread releaser;
    {
        WaiterPool pool(2);
        ASSERT_TRUE(pool.tryStart(gate.job()));
        ASSERT_TRUE(pool.tryStart(gate.job()));
        ASSERT_TRUE(gate.waitRunning(2));
        releaser = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            gate.release();
        });
    }
    releaser.join();
    EXPECT_EQ(gate.finished, 2);
}

} // namespace
