#include "api/websocket/RequestWorkers.h"

#include <system_error>

RequestWorkers::RequestWorkers(std::size_t threads, std::size_t maxQueued) :
    maxThreads_(threads == 0 ? 1 : threads), maxQueued_(maxQueued)
{}

RequestWorkers::~RequestWorkers()
{
    stop();
}

bool RequestWorkers::trySubmit(Job job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_)
        return false;
    // Jobs already waiting for a free thread count against the queue.
    const std::size_t waiting = queue_.size();
    const bool freeThread     = idle_ > waiting;
    if (!freeThread && threads_.size() >= maxThreads_ && waiting >= maxQueued_)
        return false;
    queue_.push_back(std::move(job));
    if (!freeThread && threads_.size() < maxThreads_)
    {
        try
        {
            threads_.emplace_back([this] { run(); });
        }
        catch (const std::system_error &)
        {
            if (threads_.empty())
            {
                queue_.pop_back();
                return false;
            }
            // The threads there are will take it in turn.
        }
    }
    lock.unlock();
    wake_.notify_one();
    return true;
}

void RequestWorkers::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        ++idle_;
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        --idle_;
        if (stopping_)
            return;
        Job job = std::move(queue_.front());
        queue_.pop_front();
        ++running_;
        lock.unlock();
        try
        {
            job();
        }
        catch (...)
        {
        }
        // What the job held goes before the next one starts, outside the lock.
        job = nullptr;
        lock.lock();
        --running_;
    }
}

void RequestWorkers::stop()
{
    std::deque<Job> dropped;
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        dropped.swap(queue_);
        threads.swap(threads_);
    }
    wake_.notify_all();
    // Destroyed outside the lock: a job may hold the last reference to a session.
    dropped.clear();
    for (auto & thread : threads)
    {
        // A job can drop the last reference to the server, whose destructor
        // stops the workers on that very thread.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }
}

std::size_t RequestWorkers::inFlight() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ + queue_.size();
}
