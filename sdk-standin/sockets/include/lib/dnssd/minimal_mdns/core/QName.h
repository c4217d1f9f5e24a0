// DNS names: FullQName is a name given as labels (for writing);
// SerializedQNameIterator reads a name in place inside a packet, following
// compression pointers. Every pointer must go strictly backwards from the
// previous jump, inside the packet, so a hostile packet can neither loop nor
// read outside it: such a name reads as invalid.
#pragma once

#include <lib/dnssd/minimal_mdns/core/BytesRange.h>

#include <cstddef>
#include <cstdint>

namespace mdns {
namespace Minimal {

using QNamePart = const char *;

struct FullQName
{
    const QNamePart * names = nullptr;
    size_t nameCount        = 0;

    bool operator==(const FullQName & other) const;
    bool operator!=(const FullQName & other) const { return !(*this == other); }
};

class SerializedQNameIterator
{
public:
    static constexpr size_t kMaxValueSize = 63; // longest DNS label

    SerializedQNameIterator() = default;
    // validData: the whole packet (pointers may reach anywhere in it);
    // position: the first byte of the name.
    SerializedQNameIterator(const BytesRange & validData, const uint8_t * position);

    // Moves to the next label: true with Value() set; false at the end of the
    // name or when the name is malformed (then IsValid() turns false).
    bool Next();
    const char * Value() const { return mValue; }
    bool IsValid() const { return mIsValid; }

    // The first byte after the name as stored at its position (after the
    // terminating zero or the first pointer); nullptr for a malformed name.
    const uint8_t * FindDataEnd() const;

    // Label-wise equality, case-insensitive as DNS names compare.
    bool operator==(const FullQName & other) const;
    bool operator==(const SerializedQNameIterator & other) const;
    bool operator!=(const FullQName & other) const { return !(*this == other); }

private:
    BytesRange mValidData;
    const uint8_t * mStart          = nullptr;
    const uint8_t * mCurrent        = nullptr;
    const uint8_t * mLookBehindMax  = nullptr;
    bool mIsValid                   = false;
    bool mAtEnd                     = false;
    size_t mConsumed                = 0; // wire bytes of the labels handed out so far
    char mValue[kMaxValueSize + 1]  = {};
};

} // namespace Minimal
} // namespace mdns
