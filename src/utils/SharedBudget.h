// A byte budget that many owners draw on at once, from any thread: a
// reservation is all or nothing and never takes the total past the limit.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>

namespace utils {

class SharedBudget
{
public:
    explicit SharedBudget(std::size_t limit) : limit_(limit) {}

    SharedBudget(const SharedBudget &)             = delete;
    SharedBudget & operator=(const SharedBudget &) = delete;

    // False (nothing taken) when `bytes` more would exceed the limit.
    bool reserve(std::size_t bytes)
    {
        std::size_t held = held_.load();
        do
        {
            if (bytes > limit_ - std::min(held, limit_))
                return false;
        } while (!held_.compare_exchange_weak(held, held + bytes));
        return true;
    }

    // Gives back bytes an earlier reserve took.
    void release(std::size_t bytes) { held_.fetch_sub(bytes); }

    std::size_t held() const { return held_.load(); }
    std::size_t limit() const { return limit_; }

private:
    const std::size_t limit_;
    std::atomic<std::size_t> held_{ 0 };
};

} // namespace utils
