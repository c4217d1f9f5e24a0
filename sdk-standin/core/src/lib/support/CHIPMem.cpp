/*
 * Passes memory requests straight to the C heap, so there is nothing to set up or shut down.
 */
#include <lib/support/CHIPMem.h>

#include <cstdlib>

namespace chip {
namespace Platform {

// A caller's buffer is refused, since no allocation would come from it.
CHIP_ERROR MemoryInit(void * buf, size_t bufSize)
{
    if (buf != nullptr)
        return CHIP_ERROR_INVALID_ARGUMENT;
    return CHIP_NO_ERROR;
}

void MemoryShutdown() {}

void * MemoryAlloc(size_t size)
{
    return std::malloc(size);
}

void * MemoryCalloc(size_t num, size_t size)
{
    return std::calloc(num, size);
}

void * MemoryRealloc(void * p, size_t size)
{
    return std::realloc(p, size);
}

void MemoryFree(void * p)
{
    std::free(p);
}

} // namespace Platform
} // namespace chip
