// The threads that handle WebSocket requests away from the I/O threads, so a
// request that waits on a device holds up only its own connection: at most
// `threads` jobs run at once and at most `maxQueued` more wait their turn, in
// the order they came; beyond that a job is refused and its caller answers
// "busy". stop() drops the waiting jobs and joins after the running ones end.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class RequestWorkers
{
public:
    using Job = std::function<void()>;

    // Threads are made as jobs need them, up to `threads`, and then kept.
    RequestWorkers(std::size_t threads, std::size_t maxQueued);
    ~RequestWorkers();

    RequestWorkers(const RequestWorkers &)             = delete;
    RequestWorkers & operator=(const RequestWorkers &) = delete;

    // False (job destroyed unrun) when the bound is reached, after stop(), or
    // when no thread could be made for it. An exception escaping a job is
    // swallowed: a job answers for its own failures.
    bool trySubmit(Job job);

    // Waiting jobs are destroyed unrun; returns once the running ones ended
    // and every thread is joined. Idempotent.
    void stop();

    // Jobs accepted and not yet ended (running or waiting).
    std::size_t inFlight() const;

private:
    void run();

    const std::size_t maxThreads_;
    const std::size_t maxQueued_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> queue_;
    std::vector<std::thread> threads_;
    std::size_t running_ = 0;
    std::size_t idle_    = 0;
    bool stopping_       = false;
};
