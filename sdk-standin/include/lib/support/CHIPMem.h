// The SDK's platform allocator and the owning pointer that frees through it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

namespace chip {
namespace Platform {

inline void * MemoryAlloc(size_t size)
{
    return std::malloc(size);
}

inline void * MemoryCalloc(size_t num, size_t size)
{
    return std::calloc(num, size);
}

inline void MemoryFree(void * p)
{
    std::free(p);
}

// Constructs T in memory from MemoryAlloc; nullptr when allocation fails.
template <typename T, typename... Args>
inline T * New(Args &&... args)
{
    void * p = MemoryAlloc(sizeof(T));
    if (p == nullptr)
        return nullptr;
    return new (p) T(std::forward<Args>(args)...);
}

template <typename T>
inline void Delete(T * p)
{
    if (p == nullptr)
        return;
    p->~T();
    MemoryFree(p);
}

template <typename T>
struct Deleter
{
    void operator()(T * p) { Delete(p); }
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
