// A bounded pool of threads that runs jobs away from a server's I/O threads:
// at most `threads` jobs run at once and at most `waitingPlaces` more wait, in
// the order they came, for a thread; beyond that a job is refused and its
// caller answers "busy". stop() drops the waiting jobs and joins the threads
// once the running jobs have ended. Knows nothing of any server.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace utils {

class WorkerPool
{
public:
    using Job = std::function<void()>;

    // Threads are made as jobs need them, up to `threads` (at least one), and
    // then kept until stop().
    WorkerPool(std::size_t threads, std::size_t waitingPlaces);
    // stop().
    ~WorkerPool();

    WorkerPool(const WorkerPool &)             = delete;
    WorkerPool & operator=(const WorkerPool &) = delete;

    // Starts job on a free thread, or lets it wait for one; false (job
    // destroyed unrun) when the bound is reached, after stop(), or when no
    // thread could be made for it and no waiting place is free. An exception
    // escaping a job is swallowed: a job answers for its own failures.
    bool trySubmit(Job job);

    // Waiting jobs are destroyed unrun; returns once the running ones ended
    // and every thread is joined. Callable from a job (that job's own thread
    // is left to end by itself). Idempotent.
    void stop();

    // Jobs accepted and not yet ended (running or waiting).
    std::size_t inFlight() const;
    // The most jobs in flight at once: threads plus waiting places.
    std::size_t capacity() const { return maxThreads_ + waitingPlaces_; }

private:
    struct State;

    const std::size_t maxThreads_;
    const std::size_t waitingPlaces_;
    // Shared with the threads, so that one left to end by itself (stop() from
    // its own job) never touches a destroyed pool.
    const std::shared_ptr<State> state_;
};

} // namespace utils
