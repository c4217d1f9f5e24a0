// Runs a callable on the Matter event-loop thread: the one hop every caller of
// the Matter stack takes. A false result means the work was never posted (the
// loop is stopped or the queue refused it) and the callable was destroyed.
#pragma once

#include <lib/core/CHIPError.h>

#include <functional>

namespace matter {
namespace core {

using MatterWork = std::function<void()>;

// Posts `work` to the Matter thread; it runs there once, in posting order with
// every other posted work item and timer. Never blocks on the Matter thread.
CHIP_ERROR PostToMatterThread(MatterWork work);

// Convenience form for callers that only need to know whether it was posted.
inline bool TryPostToMatterThread(MatterWork work)
{
    return PostToMatterThread(std::move(work)) == CHIP_NO_ERROR;
}

} // namespace core
} // namespace matter
