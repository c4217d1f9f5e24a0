// The 12-byte DNS message header, read (ConstHeaderRef) or written (HeaderRef)
// in place, in network byte order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mdns {
namespace Minimal {

// Holds the header's second 16-bit word as a plain number, independent of byte order. Each setter
// changes this object and returns it, so calls chain. Nothing reaches a packet until the value is
// handed to HeaderRef::SetFlags.
class BitPackedFlags
{
public:
    explicit BitPackedFlags(uint16_t value = 0) : mValue(value) {}

    uint16_t RawValue() const { return mValue; }

    bool IsQuery() const { return (mValue & kIsResponseMask) == 0; }
    bool IsResponse() const { return (mValue & kIsResponseMask) != 0; }
    bool IsAuthoritative() const { return (mValue & kAuthoritativeMask) != 0; }
    bool IsTruncated() const { return (mValue & kTruncationMask) != 0; }
    // The opcode is the four bits below the QR bit. The mask drops QR after the shift: 0x8000 >>
    // 11 is 16, and 16 & 0xF gives 0, so a plain response still reads as opcode 0.
    uint8_t GetOpcode() const { return static_cast<uint8_t>((mValue >> 11) & 0xF); }

    BitPackedFlags & SetQuery() { return ClearMask(kIsResponseMask); }
    BitPackedFlags & SetResponse() { return SetMask(kIsResponseMask); }
    BitPackedFlags & SetAuthoritative() { return SetMask(kAuthoritativeMask); }
    BitPackedFlags & SetTruncated(bool value) { return value ? SetMask(kTruncationMask) : ClearMask(kTruncationMask); }

private:
    static constexpr uint16_t kIsResponseMask    = 0x8000;
    static constexpr uint16_t kAuthoritativeMask = 0x0400;
    static constexpr uint16_t kTruncationMask    = 0x0200;

    BitPackedFlags & SetMask(uint16_t mask)
    {
        mValue = static_cast<uint16_t>(mValue | mask);
        return *this;
    }
    BitPackedFlags & ClearMask(uint16_t mask)
    {
        mValue = static_cast<uint16_t>(mValue & ~mask);
        return *this;
    }

    uint16_t mValue;
};

class ConstHeaderRef
{
public:
    static constexpr size_t kSizeBytes = 12;

    // The caller guarantees kSizeBytes readable bytes.
    explicit ConstHeaderRef(const uint8_t * buffer) : mBuffer(buffer) {}

    uint16_t GetMessageId() const { return Get16(0); }
    // Returns a copy: changing the result does not change the buffer.
    BitPackedFlags GetFlags() const { return BitPackedFlags(Get16(2)); }
    uint16_t GetQueryCount() const { return Get16(4); }
    uint16_t GetAnswerCount() const { return Get16(6); }
    uint16_t GetAuthorityCount() const { return Get16(8); }
    uint16_t GetAdditionalCount() const { return Get16(10); }

protected:
    uint16_t Get16(size_t offset) const
    {
        // Joins the two bytes high first, whatever the host's byte order or the buffer's
        // alignment: 0x14 and 0xE9 give 0x14E9, which is 5353.
        return static_cast<uint16_t>((static_cast<uint16_t>(mBuffer[offset]) << 8) | mBuffer[offset + 1]);
    }

private:
    const uint8_t * mBuffer;
};

// Adds writing through a second, non-const pointer to the same buffer, so the inherited getters
// see each change at once. The caller must provide kSizeBytes writable bytes that outlive this
// object.
class HeaderRef : public ConstHeaderRef
{
public:
    explicit HeaderRef(uint8_t * buffer) : ConstHeaderRef(buffer), mWritable(buffer) {}

    // Wipes all twelve bytes, so it has to come before the setters in a chain.
    HeaderRef & Clear()
    {
        for (size_t i = 0; i < kSizeBytes; ++i)
            mWritable[i] = 0;
        return *this;
    }
    HeaderRef & SetMessageId(uint16_t value) { return Set16(0, value); }
    HeaderRef & SetFlags(BitPackedFlags flags) { return Set16(2, flags.RawValue()); }
    HeaderRef & SetQueryCount(uint16_t value) { return Set16(4, value); }
    HeaderRef & SetAnswerCount(uint16_t value) { return Set16(6, value); }
    HeaderRef & SetAuthorityCount(uint16_t value) { return Set16(8, value); }
    HeaderRef & SetAdditionalCount(uint16_t value) { return Set16(10, value); }

private:
    HeaderRef & Set16(size_t offset, uint16_t value)
    {
        mWritable[offset]     = static_cast<uint8_t>(value >> 8);
        mWritable[offset + 1] = static_cast<uint8_t>(value);
        return *this;
    }

    uint8_t * mWritable;
};

} // namespace Minimal
} // namespace mdns
