// A value that may be missing, with the SDK's names (HasValue, Value, ...).
#pragma once

#include <cstdlib>
#include <optional>
#include <utility>

namespace chip {

// Wraps std::optional so that reading a missing value through Value() aborts instead of being
// undefined behaviour. An Optional starts missing, by default or from NullOptional, and is filled
// by a constructor, Emplace or SetValue; ValueOr reads it without the abort.
struct NullOptionalType
{
    explicit constexpr NullOptionalType(int) {}
};
inline constexpr NullOptionalType NullOptional{ 0 };

template <typename T>
class Optional
{
public:
    constexpr Optional() = default;
    // Implicit, so NullOptional can be returned or assigned directly, while a plain T needs an
    // explicit Optional.
    constexpr Optional(NullOptionalType) {}
    constexpr explicit Optional(const T & value) : mValue(value) {}
    constexpr explicit Optional(T && value) : mValue(std::move(value)) {}

    // Destroys any held value before constructing the new one, so earlier references from Value()
    // dangle.
    template <typename... Args>
    T & Emplace(Args &&... args)
    {
        return mValue.emplace(std::forward<Args>(args)...);
    }
    void SetValue(const T & value) { mValue = value; }
    void SetValue(T && value) { mValue = std::move(value); }
    void ClearValue() { mValue.reset(); }

    constexpr bool HasValue() const { return mValue.has_value(); }
    // Reading a missing value is a programming error and ends the process, as in the SDK.
    const T & Value() const
    {
        if (!mValue.has_value())
            std::abort();
        return *mValue;
    }
    T & Value()
    {
        if (!mValue.has_value())
            std::abort();
        return *mValue;
    }
    // Returns a copy: holding 5, ValueOr(7) gives 5; missing, it gives 7.
    template <typename U>
    constexpr T ValueOr(U && defaultValue) const
    {
        return mValue.has_value() ? *mValue : static_cast<T>(std::forward<U>(defaultValue));
    }

    // Two missing values are equal; a missing one differs from a held 0.
    bool operator==(const Optional & other) const { return mValue == other.mValue; }
    bool operator!=(const Optional & other) const { return mValue != other.mValue; }

    static Optional Missing() { return Optional(); }
    static Optional Value(const T & value) { return Optional(value); }

private:
    std::optional<T> mValue;
};

// Decay drops references and const, so an int lvalue gives Optional<int>.
template <typename T>
constexpr Optional<std::decay_t<T>> MakeOptional(T && value)
{
    return Optional<std::decay_t<T>>(std::forward<T>(value));
}

} // namespace chip
