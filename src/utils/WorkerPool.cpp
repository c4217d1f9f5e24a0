#include "utils/WorkerPool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace utils {

struct WorkerPool::State
{
    std::mutex mutex;
    std::condition_variable wake;
    // Jobs no thread has taken yet; the first `idle` of them are about to
    // start, the rest wait for a thread.
    std::deque<Job> queue;
    std::vector<std::thread> threads;
    std::size_t running = 0;
    std::size_t idle    = 0; // threads running no job, counted from their creation
    bool stopping       = false;
};

namespace {

void Run(WorkerPool::Job & job)
{
    try
    {
        job();
    }
    catch (...)
    {
        // The job answers for its own failures; the thread serves the next one.
    }
    // What the job held goes before the thread is counted free, outside the lock.
    job = nullptr;
}

} // namespace

WorkerPool::WorkerPool(std::size_t threads, std::size_t waitingPlaces) :
    maxThreads_(threads == 0 ? 1 : threads), waitingPlaces_(waitingPlaces), state_(std::make_shared<State>())
{
    // Room for every thread now: making one can then fail only for want of a thread.
    state_->threads.reserve(maxThreads_);
}

WorkerPool::~WorkerPool()
{
    stop();
}

bool WorkerPool::trySubmit(Job job)
{
    State & s = *state_;
    std::unique_lock<std::mutex> lock(s.mutex);
    if (s.stopping)
        return false;
    bool accepted = s.queue.size() < s.idle; // an idle thread takes it
    if (!accepted && s.threads.size() < maxThreads_)
    {
        try
        {
            s.threads.emplace_back([state = state_] {
                State & own = *state;
                std::unique_lock<std::mutex> threadLock(own.mutex);
                for (;;)
                {
                    own.wake.wait(threadLock, [&own] { return own.stopping || !own.queue.empty(); });
                    if (own.stopping)
                        return;
                    Job next = std::move(own.queue.front());
                    own.queue.pop_front();
                    --own.idle;
                    ++own.running;
                    threadLock.unlock();
                    Run(next);
                    threadLock.lock();
                    --own.running;
                    ++own.idle;
                }
            });
            ++s.idle;
            accepted = true;
        }
        catch (const std::system_error &)
        {
            // No thread now: the job may still wait for one of those there are.
        }
    }
    if (!accepted)
        accepted = !s.threads.empty() && s.queue.size() - s.idle < waitingPlaces_;
    if (!accepted)
        return false;
    s.queue.push_back(std::move(job));
    lock.unlock();
    s.wake.notify_one();
    return true;
}

void WorkerPool::stop()
{
    State & s = *state_;
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        s.stopping = true;
        dropped.swap(s.queue);
        threads.swap(s.threads);
    }
    s.wake.notify_all();
    // Destroyed outside the lock: a job may hold the last reference to a session.
    dropped.clear();
    for (auto & thread : threads)
    {
        // A job can drop the last reference to the pool's owner, whose
        // destructor stops the pool on that very thread, which cannot wait
        // for itself: it ends on its own, holding the state it uses.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

std::size_t WorkerPool::inFlight() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->running + state_->queue.size();
}

} // namespace utils
