// A commissioning discriminator: the 12-bit long value of QR codes and
// announcements, or only its upper 4 bits (the short value) as a manual pairing
// code carries it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace chip {

class SetupDiscriminator
{
public:
    static constexpr int kLongBits  = 12;
    static constexpr int kShortBits = 4;
    static constexpr uint16_t kLongMask = (1u << kLongBits) - 1;
    static constexpr uint8_t kShortMask = (1u << kShortBits) - 1;

    constexpr SetupDiscriminator() = default;

    // The short value: the whole value of a short discriminator, else the upper 4 bits of the long one.
    constexpr uint8_t GetShortValue() const
    {
        return mIsShort ? static_cast<uint8_t>(mValue) : static_cast<uint8_t>(mValue >> (kLongBits - kShortBits));
    }
    void SetShortValue(uint8_t value)
    {
        mValue   = static_cast<uint16_t>(value & kShortMask);
        mIsShort = true;
    }

    // A short discriminator has no long value: asking for one is a programming
    // error and ends the process, as in the SDK. Check IsShortDiscriminator first.
    uint16_t GetLongValue() const
    {
        if (mIsShort)
        {
            std::fprintf(stderr, "SetupDiscriminator: GetLongValue on a short discriminator\n");
            std::abort();
        }
        return mValue;
    }
    void SetLongValue(uint16_t value)
    {
        mValue   = static_cast<uint16_t>(value & kLongMask);
        mIsShort = false;
    }

    constexpr bool IsShortDiscriminator() const { return mIsShort; }

    // Whether a node announcing `longValue` can be the one this discriminator names.
    constexpr bool MatchesLongDiscriminator(uint16_t longValue) const
    {
        longValue = static_cast<uint16_t>(longValue & kLongMask);
        if (!mIsShort)
            return mValue == longValue;
        return mValue == (longValue >> (kLongBits - kShortBits));
    }

    constexpr bool operator==(const SetupDiscriminator & other) const
    {
        return mIsShort == other.mIsShort && mValue == other.mValue;
    }
    constexpr bool operator!=(const SetupDiscriminator & other) const { return !(*this == other); }

private:
    uint16_t mValue = 0;
    bool mIsShort   = false;
};

} // namespace chip
