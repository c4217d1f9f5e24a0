// chip::app::DataModel::Nullable<T>: an attribute or field value that the
// device may report as null, distinct from a missing (Optional) one.
#pragma once

#include <optional>
#include <utility>

namespace chip {
namespace app {
namespace DataModel {

// Wraps std::optional so that an empty optional stands for null, and a default-constructed value
// starts out null. Encode asks IsNull to choose between a TLV null and the value, while Decode
// ends in SetNull or SetNonNull. The marker type lets callers pass NullNullable wherever a null is
// wanted.
struct NullNullableType
{
    // The int parameter leaves the type without a default constructor, so an empty {} cannot turn
    // into this marker.
    explicit constexpr NullNullableType(int) {}
};
inline constexpr NullNullableType NullNullable{ 0 };

template <class T>
class Nullable
{
public:
    using UnderlyingType = T;

    constexpr Nullable() = default;
    constexpr Nullable(NullNullableType) {}
    constexpr explicit Nullable(const T & value) : mValue(value) {}
    constexpr explicit Nullable(T && value) : mValue(std::move(value)) {}
    template <class... Args>
    constexpr explicit Nullable(std::in_place_t, Args &&... args) : mValue(std::in_place, std::forward<Args>(args)...)
    {}

    constexpr bool IsNull() const { return !mValue.has_value(); }
    void SetNull() { mValue.reset(); }
    template <class... Args>
    T & SetNonNull(Args &&... args)
    {
        // emplace destroys the held value before it builds the new one, so the arguments must not
        // refer to the old value.
        return mValue.emplace(std::forward<Args>(args)...);
    }

    // Only when not null; like std::optional::value it throws otherwise.
    const T & Value() const & { return mValue.value(); }
    T & Value() & { return mValue.value(); }
    template <class U>
    constexpr T ValueOr(U && fallback) const
    {
        return mValue.value_or(std::forward<U>(fallback));
    }
    std::optional<T> std_optional() const { return mValue; }

    bool operator==(const Nullable & other) const { return mValue == other.mValue; }
    bool operator!=(const Nullable & other) const { return !(*this == other); }
    // Null equals no plain value, not even a zero: Nullable<int>() == 0 is false.
    bool operator==(const T & other) const { return mValue.has_value() && *mValue == other; }
    bool operator!=(const T & other) const { return !(*this == other); }

private:
    std::optional<T> mValue;
};

template <class T>
constexpr Nullable<std::decay_t<T>> MakeNullable(T && value)
{
    return Nullable<std::decay_t<T>>(std::in_place, std::forward<T>(value));
}

} // namespace DataModel
} // namespace app
} // namespace chip
