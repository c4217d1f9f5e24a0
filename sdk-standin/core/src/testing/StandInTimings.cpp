/*
 * Holds one process-wide set of timings behind a mutex and returns copies, so values already read
 * stay unchanged when a test replaces the set.
 */
#include <testing/StandInTimings.h>

#include <mutex>

namespace chip {
namespace Testing {
namespace {

std::mutex gMutex;
StandInTimings gTimings;

} // namespace

StandInTimings GetStandInTimings()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gTimings;
}

void SetStandInTimingsForTesting(const StandInTimings & timings)
{
    std::lock_guard<std::mutex> lock(gMutex);
    gTimings = timings;
}

void ResetStandInTimings()
{
    SetStandInTimingsForTesting(StandInTimings{});
}

} // namespace Testing
} // namespace chip
