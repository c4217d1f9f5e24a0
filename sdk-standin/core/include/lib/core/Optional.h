// chip::Optional<T>: a value that may be missing (an optional field of a
// Matter structure or command), with the SDK's spelling of std::optional.
#pragma once

#include <optional>
#include <utility>

namespace chip {

// Wraps std::optional so that a missing value, a held value and their comparisons have one
// spelling. Optional stores the value in place, NullOptional converts to an empty one, and the
// MakeOptional helpers build a filled one.
struct NullOptionalType
{
    // The int parameter rules out default construction, so empty braces cannot become a
    // NullOptionalType.
    explicit constexpr NullOptionalType(int) {}
};
inline constexpr NullOptionalType NullOptional{ 0 };

template <class T>
class Optional
{
public:
    constexpr Optional() = default;
    constexpr Optional(NullOptionalType) {}
    // Explicit: a plain T does not convert, so callers go through MakeOptional(), Value(value) or
    // SetValue().
    constexpr explicit Optional(const T & value) : mValue(value) {}
    constexpr explicit Optional(T && value) : mValue(std::move(value)) {}
    template <class... Args>
    constexpr explicit Optional(std::in_place_t, Args &&... args) : mValue(std::in_place, std::forward<Args>(args)...)
    {}

    // Destroys a held value before building the new one, so args must not refer into the old
    // value.
    template <class... Args>
    T & Emplace(Args &&... args)
    {
        return mValue.emplace(std::forward<Args>(args)...);
    }
    void SetValue(const T & value) { mValue = value; }
    void SetValue(T && value) { mValue = std::move(value); }
    void ClearValue() { mValue.reset(); }

    constexpr bool HasValue() const { return mValue.has_value(); }
    // Only with HasValue(); like std::optional::value it throws otherwise.
    const T & Value() const & { return mValue.value(); }
    T & Value() & { return mValue.value(); }
    template <class U>
    constexpr T ValueOr(U && fallback) const
    {
        return mValue.value_or(std::forward<U>(fallback));
    }
    std::optional<T> std_optional() const { return mValue; }

    bool operator==(const Optional & other) const { return mValue == other.mValue; }
    bool operator!=(const Optional & other) const { return !(*this == other); }
    // An empty Optional equals no T, not even a zero; two empty Optionals are equal.
    bool operator==(const T & other) const { return mValue.has_value() && *mValue == other; }
    bool operator!=(const T & other) const { return !(*this == other); }

    static Optional Missing() { return Optional(); }
    static Optional Value(const T & value) { return Optional(value); }

private:
    std::optional<T> mValue;
};

template <class T>
constexpr Optional<std::decay_t<T>> MakeOptional(T && value)
{
    return Optional<std::decay_t<T>>(std::in_place, std::forward<T>(value));
}

// For a T named by the caller: MakeOptional<uint16_t>(5) gives Optional<uint16_t>, whereas
// MakeOptional(5) deduces Optional<int>.
template <class T, class... Args>
constexpr Optional<T> MakeOptional(Args &&... args)
{
    return Optional<T>(std::in_place, std::forward<Args>(args)...);
}

} // namespace chip
