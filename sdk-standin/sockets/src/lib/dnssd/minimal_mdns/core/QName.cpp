/*
 * Walks and compares DNS names, held either as arrays of labels or as message bytes that may
 * contain compression pointers. A SerializedQNameIterator yields one label per Next() and keeps
 * its own position, jump limit and running length, so comparisons work on copies and leave the
 * original where it was. Next() returns false both at the end of a name and on malformed bytes, so
 * callers check IsValid() afterwards to tell the two apart. Every read is first checked against
 * the valid data range, and pointer offsets count from the start of that range.
 */
#include <lib/dnssd/minimal_mdns/core/QName.h>

#include <cstring>
#include <strings.h>

namespace mdns {
namespace Minimal {
namespace {

// RFC 1035: a name is at most 255 octets on the wire, labels and lengths included.
constexpr size_t kMaxNameLength = 255;

// Both top bits set mark a two-byte pointer, so first bytes 0xC0 to 0xFF qualify.
bool IsPointer(uint8_t length)
{
    return (length & 0xC0) == 0xC0;
}

// The 0x40 and 0x80 label kinds are obsolete or unassigned.
bool IsReservedLabelKind(uint8_t length)
{
    return (length & 0xC0) != 0 && !IsPointer(length);
}

} // namespace

// Labels match without regard to ASCII case. The counts are compared first, so the loop can index
// both arrays with one bound.
bool FullQName::operator==(const FullQName & other) const
{
    if (nameCount != other.nameCount)
        return false;
    for (size_t i = 0; i < nameCount; ++i)
        if (strcasecmp(names[i], other.names[i]) != 0)
            return false;
    return true;
}

// A position outside the data makes the iterator invalid from the start, so Next() fails without
// reading.
SerializedQNameIterator::SerializedQNameIterator(const BytesRange & validData, const uint8_t * position) :
    mValidData(validData), mStart(position), mCurrent(position), mLookBehindMax(position), mIsValid(validData.Contains(position))
{}

bool SerializedQNameIterator::Next()
{
    if (!mIsValid || mAtEnd)
        return false;
    constexpr size_t kTerminator = 1;
    while (true)
    {
        if (!mValidData.Contains(mCurrent))
        {
            mIsValid = false;
            return false;
        }
        const uint8_t length = *mCurrent;
        if (length == 0)
        {
            mAtEnd = true;
            return false;
        }
        if (IsPointer(length))
        {
            if (!mValidData.ContainsRange(mCurrent, 2))
            {
                mIsValid = false;
                return false;
            }
            // The low six bits and the next byte form a 14-bit offset: bytes 0xC1 0x02 give (1 <<
            // 8) | 2 = 258.
            const size_t offset = (static_cast<size_t>(length & 0x3F) << 8) | mCurrent[1];
            if (offset >= mValidData.Size())
            {
                mIsValid = false;
                return false;
            }
            const uint8_t * target = mValidData.Start() + offset;
            // Strictly backwards from the previous jump (or the name's start):
            // no loop is possible and every jump makes progress.
            if (reinterpret_cast<uintptr_t>(target) >= reinterpret_cast<uintptr_t>(mLookBehindMax))
            {
                mIsValid = false;
                return false;
            }
            mLookBehindMax = target;
            mCurrent       = target;
            continue;
        }
        if (IsReservedLabelKind(length) || !mValidData.ContainsRange(mCurrent + 1, length))
        {
            mIsValid = false;
            return false;
        }
        mConsumed += static_cast<size_t>(length) + 1;
        // Pointer bytes do not count, only expanded labels. One octet is kept for the terminator:
        // 254 consumed octets pass, 255 fail.
        if (mConsumed + kTerminator > kMaxNameLength)
        {
            mIsValid = false;
            return false;
        }
        std::memcpy(mValue, mCurrent + 1, length);
        // Both top bits of length are clear here, so it is at most 63 and mValue needs 64 bytes
        // with the terminator.
        mValue[length] = '\0';
        mCurrent += 1 + length;
        return true;
    }
}

// Finds where the name ends in place, which is where the next field begins. It starts from mStart,
// however far Next() has advanced, and returns nullptr for truncated or reserved input.
const uint8_t * SerializedQNameIterator::FindDataEnd() const
{
    if (!mValidData.Contains(mStart))
        return nullptr;
    const uint8_t * p = mStart;
    while (true)
    {
        if (!mValidData.Contains(p))
            return nullptr;
        const uint8_t length = *p;
        if (length == 0)
            return p + 1;
        // A pointer is the last element of a name, so the end lies right behind its two bytes and
        // the target is not visited.
        if (IsPointer(length))
            return mValidData.ContainsRange(p, 2) ? p + 2 : nullptr;
        if (IsReservedLabelKind(length) || !mValidData.ContainsRange(p + 1, length))
            return nullptr;
        p += 1 + length;
    }
}

bool SerializedQNameIterator::operator==(const FullQName & other) const
{
    SerializedQNameIterator self = *this;
    for (size_t i = 0; i < other.nameCount; ++i)
    {
        if (!self.Next() || strcasecmp(self.Value(), other.names[i]) != 0)
            return false;
    }
    // The name must end here too, and end properly: an extra label or malformed bytes mean no
    // match.
    return !self.Next() && self.IsValid();
}

bool SerializedQNameIterator::operator==(const SerializedQNameIterator & other) const
{
    SerializedQNameIterator a = *this;
    SerializedQNameIterator b = other;
    while (true)
    {
        const bool hasA = a.Next();
        const bool hasB = b.Next();
        if (hasA != hasB)
            return false;
        if (!hasA)
            return a.IsValid() && b.IsValid();
        if (strcasecmp(a.Value(), b.Value()) != 0)
            return false;
    }
}

} // namespace Minimal
} // namespace mdns
