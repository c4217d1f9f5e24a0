// A read-only view of bytes [start, end): a whole DNS packet, or a part of one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mdns {
namespace Minimal {

class BytesRange
{
public:
    BytesRange() = default;
    BytesRange(const uint8_t * start, const uint8_t * end) : mStart(start), mEnd(end) {}

    static BytesRange BufferWithSize(const void * buffer, size_t size)
    {
        const uint8_t * start = static_cast<const uint8_t *>(buffer);
        return BytesRange(start, start + size);
    }

    const uint8_t * Start() const { return mStart; }
    const uint8_t * End() const { return mEnd; }
    size_t Size() const { return static_cast<size_t>(mEnd - mStart); }

    // True when p points at a byte inside the range.
    bool Contains(const uint8_t * p) const
    {
        return reinterpret_cast<uintptr_t>(p) >= reinterpret_cast<uintptr_t>(mStart) &&
            reinterpret_cast<uintptr_t>(p) < reinterpret_cast<uintptr_t>(mEnd);
    }
    // True when the n bytes from p lie inside the range.
    bool ContainsRange(const uint8_t * p, size_t n) const
    {
        if (!Contains(p))
            return n == 0 && p == mEnd;
        return n <= static_cast<size_t>(mEnd - p);
    }

private:
    const uint8_t * mStart = nullptr;
    const uint8_t * mEnd   = nullptr;
};

} // namespace Minimal
} // namespace mdns
