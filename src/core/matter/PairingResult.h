// The Matter-thread form of a pairing's result (the outcome with the Matter
// error behind it), and one pairing attempt: the promise its caller waits on,
// settled at most once whoever races to settle it.
#pragma once

#include "core/matter/PairingOutcome.h"

#include <lib/core/CHIPError.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <string>

namespace matter::core {

struct PairingResult
{
    PairingResult() = default;
    PairingResult(bool ok, std::string message, CHIP_ERROR err, PairingFailureCode code) :
        success(ok), errorMessage(std::move(message)), errorCode(err), failure(code)
    {}

    bool success = false;
    std::string errorMessage;
    CHIP_ERROR errorCode       = CHIP_NO_ERROR;
    PairingFailureCode failure = PairingFailureCode::None;
    UnreachableHint hint;
};

class PairingAttempt
{
public:
    PairingAttempt() : id_(NextId()) {}
    PairingAttempt(const PairingAttempt &)             = delete;
    PairingAttempt & operator=(const PairingAttempt &) = delete;

    // Unique for the process: with the address, it names the attempt even
    // after a later one reuses the memory.
    uint64_t Id() const { return id_; }

    std::future<PairingResult> Future() { return promise_.get_future(); }
    // False (and nothing changes) when the attempt was already settled.
    bool Settle(PairingResult result)
    {
        if (settled_.exchange(true))
            return false;
        promise_.set_value(std::move(result));
        return true;
    }

private:
    static uint64_t NextId()
    {
        static std::atomic<uint64_t> next{ 1 };
        return next.fetch_add(1);
    }

    const uint64_t id_;
    std::promise<PairingResult> promise_;
    std::atomic<bool> settled_{ false };
};

} // namespace matter::core
