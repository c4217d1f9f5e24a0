#include "api/http/WaiterPool.h"

#include <system_error>

WaiterPool::WaiterPool(std::size_t maxWaits) : maxWaits_(maxWaits) {}

WaiterPool::~WaiterPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto & thread : threads_)
        thread.join();
}

bool WaiterPool::tryStart(Job job)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (stopping_ || inProgress_ >= maxWaits_)
        return false;
    // Every job gets a thread now: an idle one, or a new one while below the bound.
    const bool needThread = idle_ <= jobs_.size();
    if (needThread)
    {
        try
        {
            threads_.emplace_back([this] { run(); });
        }
        catch (const std::system_error &)
        {
            return false;
        }
        ++idle_;
    }
    jobs_.push_back(std::move(job));
    ++inProgress_;
    lock.unlock();
    wake_.notify_one();
    return true;
}

std::size_t WaiterPool::inProgress() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return inProgress_;
}

void WaiterPool::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;)
    {
        wake_.wait(lock, [this] { return !jobs_.empty() || stopping_; });
        if (jobs_.empty())
            return;
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        --idle_;
        lock.unlock();
        try
        {
            job();
        }
        catch (...)
        {
            // The job answers for its own failures; the thread serves the next one.
        }
        job = nullptr; // what the job held goes before the thread is counted free
        lock.lock();
        --inProgress_;
        ++idle_;
    }
}
