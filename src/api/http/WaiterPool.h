// Threads on which the blocking part of a request (a wait on a device) runs
// away from the I/O threads: at most `maxWaits` jobs at once, each started on
// a thread of its own at once, never queued behind another; beyond the bound a
// job is refused and the caller answers "busy". Usable by any server.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class WaiterPool
{
public:
    using Job = std::function<void()>;

    // Threads are created as jobs need them, up to maxWaits, and then kept.
    explicit WaiterPool(std::size_t maxWaits);
    // Waits for the jobs in progress to end, then joins the threads.
    ~WaiterPool();

    WaiterPool(const WaiterPool &)             = delete;
    WaiterPool & operator=(const WaiterPool &) = delete;

    // Starts job on a free thread; false (job dropped unrun) when maxWaits jobs
    // are in progress or no thread could be made. An exception escaping job is
    // swallowed: the job answers for its own failures.
    bool tryStart(Job job);

    std::size_t maxWaits() const { return maxWaits_; }
    // Jobs started and not yet ended.
    std::size_t inProgress() const;

private:
    void run();

    const std::size_t maxWaits_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_; // never longer than the idle threads
    std::vector<std::thread> threads_;
    std::size_t inProgress_ = 0;
    std::size_t idle_       = 0;
    bool stopping_          = false;
};
