// Non-owning views of contiguous memory, as the SDK passes buffers around:
// Span<T> (run-time length) and FixedSpan<T, N> (length fixed by the type).
#pragma once

#include <lib/core/CHIPError.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace chip {

// Span pairs a pointer with a run-time length, while FixedSpan stores only a pointer and takes its
// length from the type. Neither owns or copies the elements, so the viewed memory must outlive the
// view. Span keeps an empty view as null pointer plus size 0, and its constructor, SubSpan and
// reduce_size all maintain that. A FixedSpan converts implicitly to Span, and
// CopySpanToMutableSpan moves bytes between views.
template <class T>
class Span
{
public:
    using pointer   = T *;
    using reference = T &;

    constexpr Span() = default;
    // Either a null pointer or a zero size makes both members empty, so a null span never reports
    // a length.
    constexpr Span(pointer data, size_t size) : mData(size == 0 ? nullptr : data), mSize(data == nullptr ? 0 : size) {}
    // Counts every array element, including the NUL of a string literal: "abc" gives 4 elements
    // here but 3 through fromCharString.
    template <size_t N>
    constexpr explicit Span(T (&array)[N]) : Span(array, N)
    {}
    // Comparing array pointers admits added const but rejects derived-to-base conversion, which
    // would step through the elements with the wrong size.
    template <class U, size_t N, typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr Span(std::array<U, N> & array) : Span(array.data(), N)
    {}
    template <class U, size_t N, typename = std::enable_if_t<std::is_convertible_v<const U (*)[], T (*)[]>>>
    constexpr Span(const std::array<U, N> & array) : Span(array.data(), N)
    {}
    // Span<T> converts to Span<const T>.
    template <class U, typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr Span(const Span<U> & other) : Span(other.data(), other.size())
    {}

    constexpr pointer data() const { return mData; }
    constexpr size_t size() const { return mSize; }
    constexpr bool empty() const { return mSize == 0; }
    constexpr pointer begin() const { return mData; }
    constexpr pointer end() const { return mData + mSize; }
    // front, back and operator[] do no bounds check; the span must not be empty and the index must
    // be below size().
    constexpr reference front() const { return mData[0]; }
    constexpr reference back() const { return mData[mSize - 1]; }
    constexpr reference operator[](size_t index) const { return mData[index]; }

    // Byte-wise equality of the viewed contents (both empty counts as equal).
    template <class U>
    bool data_equal(const Span<U> & other) const
    {
        static_assert(sizeof(T) == sizeof(U), "data_equal compares spans of equal element size");
        return size() == other.size() && (empty() || std::memcmp(data(), other.data(), size() * sizeof(T)) == 0);
    }

    // The part from `offset` for `length` elements, clamped to the span.
    Span SubSpan(size_t offset, size_t length) const
    {
        // After this check mSize - offset cannot wrap. With 10 elements, offset 8 and length 5
        // give min(5, 2) = 2 elements; offset 10 gives an empty span.
        if (offset > mSize)
            return Span();
        return Span(mData + offset, std::min(length, mSize - offset));
    }
    Span SubSpan(size_t offset) const { return offset > mSize ? Span() : Span(mData + offset, mSize - offset); }

    // Shrinks the span to its first `size` elements; never grows it.
    void reduce_size(size_t size)
    {
        if (size < mSize)
            mSize = size;
        // Restores the rule that an empty span has a null pointer.
        if (mSize == 0)
            mData = nullptr;
    }

    // A character span over a NUL-terminated text (without the NUL).
    template <class U = T, typename = std::enable_if_t<std::is_same_v<U, const char>>>
    static Span fromCharString(const char * text)
    {
        return text == nullptr ? Span() : Span(text, std::strlen(text));
    }

private:
    pointer mData = nullptr;
    size_t mSize  = 0;
};

// The length is N even when the pointer is null, so check empty() rather than size() before
// reading a default-constructed view.
template <class T, size_t N>
class FixedSpan
{
public:
    using pointer = T *;

    constexpr FixedSpan() = default;
    // The pointer must refer to at least N elements; nothing here can check it.
    constexpr explicit FixedSpan(pointer data) : mData(data) {}
    template <class U, typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr FixedSpan(U (&array)[N]) : mData(array)
    {}
    template <class U, typename = std::enable_if_t<std::is_convertible_v<U (*)[], T (*)[]>>>
    constexpr FixedSpan(std::array<U, N> & array) : mData(array.data())
    {}
    template <class U, typename = std::enable_if_t<std::is_convertible_v<const U (*)[], T (*)[]>>>
    constexpr FixedSpan(const std::array<U, N> & array) : mData(array.data())
    {}

    constexpr pointer data() const { return mData; }
    constexpr size_t size() const { return N; }
    constexpr bool empty() const { return N == 0 || mData == nullptr; }
    constexpr pointer begin() const { return mData; }
    constexpr pointer end() const { return mData + N; }
    constexpr T & operator[](size_t index) const { return mData[index]; }
    // Goes through the Span constructor, so a null FixedSpan becomes a span of size 0, not N.
    constexpr operator Span<T>() const { return Span<T>(mData, N); }
    // Needed because C++ does not chain two user-defined conversions, here FixedSpan to Span<T> to
    // Span<const T>.
    template <class U = T, typename = std::enable_if_t<!std::is_const_v<U>>>
    constexpr operator Span<const U>() const
    {
        return Span<const U>(mData, N);
    }

private:
    pointer mData = nullptr;
};

using ByteSpan        = Span<const uint8_t>;
using MutableByteSpan = Span<uint8_t>;
using CharSpan        = Span<const char>;
using MutableCharSpan = Span<char>;
template <size_t N>
using FixedByteSpan = FixedSpan<const uint8_t, N>;
template <size_t N>
using MutableFixedByteSpan = FixedSpan<uint8_t, N>;

// Copies `from` into the start of `to` and shrinks `to` to the copied length.
inline CHIP_ERROR CopySpanToMutableSpan(ByteSpan from, MutableByteSpan & to)
{
    // Checked before anything is written, so on failure `to` keeps its contents and size.
    VerifyOrReturnError(from.size() <= to.size(), CHIP_ERROR_BUFFER_TOO_SMALL);
    // An empty span holds a null pointer, which must not reach memmove. memmove also allows the
    // two views to overlap.
    if (!from.empty())
        std::memmove(to.data(), from.data(), from.size());
    // The old capacity is lost here: after copying 16 bytes into a 32-byte span, reusing `to` for
    // 20 bytes fails.
    to.reduce_size(from.size());
    return CHIP_NO_ERROR;
}

} // namespace chip
