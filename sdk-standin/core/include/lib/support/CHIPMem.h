// The SDK's platform allocator: C-style allocation (MemoryAlloc/Calloc/Realloc/
// Free) and typed New/Delete on top of it. Memory from New or MemoryAlloc must be
// released with Delete or MemoryFree, never with delete or free().
#pragma once

#include <lib/core/CHIPError.h>

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace chip {
namespace Platform {

// Called before the stack uses the allocator. This allocator is heap-backed and
// needs no set-up; it takes no buffer of its own, so a non-null `buf` is refused.
CHIP_ERROR MemoryInit(void * buf = nullptr, size_t bufSize = 0);
void MemoryShutdown();

// nullptr when the memory is not available.
void * MemoryAlloc(size_t size);
void * MemoryCalloc(size_t num, size_t size);
void * MemoryRealloc(void * p, size_t size);
// Accepts nullptr.
void MemoryFree(void * p);

// Allocates and constructs a T; nullptr when the memory is not available.
template <typename T, typename... Args>
inline T * New(Args &&... args)
{
    static_assert(alignof(T) <= alignof(std::max_align_t), "the platform allocator gives fundamental alignment only");
    void * p = MemoryAlloc(sizeof(T));
    if (p == nullptr)
        return nullptr;
    return new (p) T(std::forward<Args>(args)...);
}

// Destroys and frees an object made by New (or constructed in MemoryAlloc'd memory); accepts nullptr.
template <typename T>
inline void Delete(T * p)
{
    if (p == nullptr)
        return;
    p->~T();
    MemoryFree(const_cast<std::remove_cv_t<T> *>(p));
}

template <typename T>
struct Deleter
{
    void operator()(T * p) const { Delete(p); }
};

template <typename T>
using UniquePtr = std::unique_ptr<T, Deleter<T>>;

template <typename T, typename... Args>
inline UniquePtr<T> MakeUnique(Args &&... args)
{
    return UniquePtr<T>(New<T>(std::forward<Args>(args)...));
}

} // namespace Platform
} // namespace chip
