// Bounded writers over a caller's buffer. Writing past the end is counted but
// not stored, so Needed() tells how much room the whole output wanted and Fit()
// whether it was all stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace chip {
namespace Encoding {

// Appends bytes to a caller-owned buffer through a single position, mNeeded, which keeps advancing
// after the buffer is full. All Put overloads end in the single-byte Put, the one place that
// stores anything. The big-endian subclass splits integers into bytes and feeds them through the
// same path, so callers can write everything first and check Fit() once at the end.
class BufferWriter
{
public:
    // A null buffer gets size 0 whatever `len` says, so a dry run stores nothing yet still
    // measures the output through Needed().
    BufferWriter(uint8_t * buf, size_t len) : mBuf(buf), mSize(buf == nullptr ? 0 : len) {}

    BufferWriter & Put(uint8_t c)
    {
        if (mNeeded < mSize)
            mBuf[mNeeded] = c;
        ++mNeeded;
        return *this;
    }
    BufferWriter & Put(const char * s) { return Put(s, std::strlen(s)); }
    BufferWriter & Put(const void * data, size_t len)
    {
        const uint8_t * bytes = static_cast<const uint8_t *>(data);
        for (size_t i = 0; i < len; ++i)
            Put(bytes[i]);
        return *this;
    }
    BufferWriter & Skip(size_t len)
    {
        // Skipped bytes keep their old contents, and the position may move past the end.
        mNeeded += len;
        return *this;
    }

    size_t Needed() const { return mNeeded; }
    size_t Available() const { return mNeeded < mSize ? mSize - mNeeded : 0; }
    size_t Size() const { return mSize; }
    bool Fit() const { return mNeeded <= mSize; }
    bool Fit(size_t & actuallyWritten) const
    {
        actuallyWritten = mNeeded <= mSize ? mNeeded : mSize;
        return Fit();
    }
    uint8_t * Buffer() { return mBuf; }
    const uint8_t * Buffer() const { return mBuf; }
    size_t WritePos() const { return mNeeded; }
    void Reset() { mNeeded = 0; }

private:
    uint8_t * mBuf;
    size_t mSize;
    size_t mNeeded = 0;
};

namespace BigEndian {

class BufferWriter : public Encoding::BufferWriter
{
public:
    using Encoding::BufferWriter::BufferWriter;
    using Encoding::BufferWriter::Put;

    BufferWriter & Put8(uint8_t v)
    {
        Put(v);
        return *this;
    }
    BufferWriter & Put16(uint16_t v)
    {
        // High byte first: 0x1234 is stored as 0x12, 0x34. The base Put returns the base type,
        // hence the separate return of *this.
        Put(static_cast<uint8_t>(v >> 8)).Put(static_cast<uint8_t>(v));
        return *this;
    }
    BufferWriter & Put32(uint32_t v)
    {
        Put16(static_cast<uint16_t>(v >> 16));
        return Put16(static_cast<uint16_t>(v));
    }
};

} // namespace BigEndian
} // namespace Encoding
} // namespace chip
