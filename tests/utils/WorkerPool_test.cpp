#include "utils/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using utils::WorkerPool;

namespace {

// Jobs that block until released, counting how many are running at once.
struct Gate
{
    std::mutex mutex;
    std::condition_variable changed;
    int running  = 0;
    bool open    = false;
    int finished = 0;

    WorkerPool::Job job()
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

    bool waitRunning(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return running == count; });
    }

    bool waitFinished(int count)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return finished == count; });
    }

    void release()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        changed.notify_all();
    }
};

bool WaitIdle(const WorkerPool & pool)
{
    for (int attempt = 0; attempt < 10000 && pool.inFlight() != 0; ++attempt)
        std::this_thread::sleep_for(1ms);
    return pool.inFlight() == 0;
}

struct Bounds
{
    std::size_t threads;
    std::size_t waitingPlaces;
};

void PrintTo(const Bounds & bounds, std::ostream * out)
{
    *out << bounds.threads << " threads, " << bounds.waitingPlaces << " waiting places";
}

class WorkerPoolTest : public ::testing::TestWithParam<Bounds>
{};

// The HTTP server's shape (every job on a thread at once, none waits), the
// WebSocket server's (fewer threads than jobs, the rest wait), and the least.
INSTANTIATE_TEST_SUITE_P(Bounds, WorkerPoolTest, ::testing::Values(Bounds{ 4, 0 }, Bounds{ 3, 5 }, Bounds{ 1, 1 }));

TEST_P(WorkerPoolTest, JobsRunUpToTheThreadsThenWaitAndBeyondTheBoundAreRefused)
{
    const auto [threads, places] = GetParam();
    Gate gate;
    WorkerPool pool(threads, places);
    EXPECT_EQ(pool.capacity(), threads + places);
    for (std::size_t i = 0; i < threads + places; ++i)
        ASSERT_TRUE(pool.trySubmit(gate.job()));
    // None of the first `threads` waits behind another: they block at the same time.
    ASSERT_TRUE(gate.waitRunning(static_cast<int>(threads)));
    EXPECT_EQ(pool.inFlight(), threads + places);
    EXPECT_FALSE(pool.trySubmit([] { ADD_FAILURE() << "a refused job must not run"; }));
    {
        std::lock_guard<std::mutex> lock(gate.mutex);
        EXPECT_EQ(gate.running, static_cast<int>(threads)); // the waiting ones did not start
    }

    gate.release();
    ASSERT_TRUE(gate.waitFinished(static_cast<int>(threads + places)));
    // Threads are freed after their jobs: the whole bound is available again,
    // also after a job that threw.
    ASSERT_TRUE(WaitIdle(pool));
    ASSERT_TRUE(pool.trySubmit([] { throw std::runtime_error("job failure"); }));
    ASSERT_TRUE(WaitIdle(pool));
    for (std::size_t i = 0; i < threads + places; ++i)
        ASSERT_TRUE(pool.trySubmit(gate.job()));
    ASSERT_TRUE(gate.waitFinished(static_cast<int>(2 * (threads + places))));
}

TEST_P(WorkerPoolTest, ShutdownJoinsTheRunningJobsAndDropsTheWaitingOnes)
{
    const auto [threads, places] = GetParam();
    Gate gate;
    // Held by every waiting job: they are destroyed, not leaked, when dropped.
    auto held = std::make_shared<int>(0);
    std::atomic<int> ranWaiting{ 0 };
    std::thread releaser;
    {
        WorkerPool pool(threads, places);
        for (std::size_t i = 0; i < threads; ++i)
            ASSERT_TRUE(pool.trySubmit(gate.job()));
        ASSERT_TRUE(gate.waitRunning(static_cast<int>(threads)));
        for (std::size_t i = 0; i < places; ++i)
            ASSERT_TRUE(pool.trySubmit([held, &ranWaiting] { ++ranWaiting; }));
        releaser = std::thread([&] {
            std::this_thread::sleep_for(50ms);
            gate.release();
        });
        pool.stop();
        // Once stopped, nothing more is taken.
        EXPECT_FALSE(pool.trySubmit([] { ADD_FAILURE() << "a job after stop() must not run"; }));
        EXPECT_EQ(gate.finished, static_cast<int>(threads));
        EXPECT_EQ(held.use_count(), 1);
        pool.stop();
    } // the destructor's stop() after an explicit one does nothing more
    releaser.join();
    EXPECT_EQ(ranWaiting, 0);
}

TEST(WorkerPoolOrderTest, WaitingJobsRunInTheOrderTheyCame)
{
    Gate gate;
    std::mutex mutex;
    std::vector<int> order;
    WorkerPool pool(1, 4);
    ASSERT_TRUE(pool.trySubmit(gate.job()));
    ASSERT_TRUE(gate.waitRunning(1));
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(pool.trySubmit([&, i] {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back(i);
        }));
    gate.release();
    ASSERT_TRUE(WaitIdle(pool));
    EXPECT_EQ(order, (std::vector<int>{ 0, 1, 2, 3 }));
}

TEST(WorkerPoolThreadsTest, ThreadsAreMadeOnlyAsJobsNeedThemAndThenKept)
{
    WorkerPool pool(8, 0);
    std::mutex mutex;
    std::set<std::thread::id> seen;
    for (int i = 0; i < 5; ++i)
    {
        ASSERT_TRUE(pool.trySubmit([&] {
            std::lock_guard<std::mutex> lock(mutex);
            seen.insert(std::this_thread::get_id());
        }));
        ASSERT_TRUE(WaitIdle(pool));
    }
    // One job at a time needs one thread: each ran on the one made for the first.
    EXPECT_EQ(seen.size(), 1u);
}

TEST(WorkerPoolThreadsTest, AJobMayDestroyThePoolThatRunsIt)
{
    // As when a request job drops the last reference to its server: the pool
    // goes on that job's thread, which then ends by itself.
    auto pool = std::make_shared<WorkerPool>(2, 1);
    std::weak_ptr<WorkerPool> observed = pool;
    std::promise<void> destroyed;
    auto done = destroyed.get_future();
    std::promise<void> go;
    auto started = go.get_future().share();
    ASSERT_TRUE(pool->trySubmit([owner = pool, started, &destroyed]() mutable {
        started.wait();
        owner.reset();
        destroyed.set_value();
    }));
    pool.reset();
    go.set_value();
    ASSERT_EQ(done.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(observed.expired());
    // The thread's own end, after the pool is gone, is what the sanitizers watch.
    std::this_thread::sleep_for(20ms);
}

} // namespace
