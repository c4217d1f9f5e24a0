// A set of flags of one enumeration, stored in an integer.
#pragma once

#include <type_traits>

namespace chip {

// Keeps a set of enumerators as the bitwise OR of their values in one integer. Constructors and
// the overloads taking a single flag turn it into a BitFlags, so Set and Clear of whole sets do
// the actual work and return the object for chaining. The queries read the same integer and change
// nothing.
template <typename FlagsEnum, typename StorageType = std::underlying_type_t<FlagsEnum>>
class BitFlags
{
public:
    using IntegerType = StorageType;

    constexpr BitFlags() = default;
    constexpr BitFlags(FlagsEnum flag) : mValue(static_cast<IntegerType>(flag)) {}
    // Takes one flag and recurses on the rest: flags 1, 2 and 4 give 1 | (2 | 4) = 7.
    template <typename... Rest>
    constexpr BitFlags(FlagsEnum flag, Rest... rest) : mValue(static_cast<IntegerType>(flag) | BitFlags(rest...).mValue)
    {}
    constexpr explicit BitFlags(IntegerType value) : mValue(value) {}

    BitFlags & Set(const BitFlags & other)
    {
        mValue = static_cast<IntegerType>(mValue | other.mValue);
        return *this;
    }
    BitFlags & Set(FlagsEnum flag, bool isSet = true)
    {
        return isSet ? Set(BitFlags(flag)) : Clear(flag);
    }
    BitFlags & Clear(const BitFlags & other)
    {
        // Narrow storage is promoted to int by ~ and &, so the result is cast back.
        mValue = static_cast<IntegerType>(mValue & ~other.mValue);
        return *this;
    }
    BitFlags & Clear(FlagsEnum flag) { return Clear(BitFlags(flag)); }
    BitFlags & ClearAll()
    {
        mValue = 0;
        return *this;
    }

    constexpr bool Has(FlagsEnum flag) const
    {
        // Every bit of `flag` must be set: a value of 5 does not have flag 6, since 5 & 6 is 4. A
        // zero flag is always reported as present.
        return (mValue & static_cast<IntegerType>(flag)) == static_cast<IntegerType>(flag);
    }
    constexpr bool HasAny() const { return mValue != 0; }
    // True when no flag outside `allowed` is set.
    constexpr bool HasOnly(const BitFlags & allowed) const { return (mValue & ~allowed.mValue) == 0; }

    constexpr IntegerType Raw() const { return mValue; }
    BitFlags & SetRaw(IntegerType value)
    {
        mValue = value;
        return *this;
    }

    constexpr bool operator==(const BitFlags & other) const { return mValue == other.mValue; }
    constexpr bool operator!=(const BitFlags & other) const { return mValue != other.mValue; }

private:
    IntegerType mValue = 0;
};

} // namespace chip
