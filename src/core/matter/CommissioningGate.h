// The commissioning gate: one setup-code pairing or fabric-credentials
// operation at a time. It is only ever tried, never waited for, and may be
// released by another thread than the one that took it, or kept taken until
// the process ends. Usable with std::unique_lock and std::try_to_lock.
#pragma once

#include <atomic>

namespace matter {
namespace core {

class CommissioningGate
{
public:
    bool try_lock() { return !taken_.exchange(true, std::memory_order_acquire); }
    void unlock() { taken_.store(false, std::memory_order_release); }
    bool IsTaken() const { return taken_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> taken_{ false };
};

} // namespace core
} // namespace matter
