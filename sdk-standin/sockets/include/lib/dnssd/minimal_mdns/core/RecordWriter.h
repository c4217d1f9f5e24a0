// Writes DNS names and record fields into a message being built. The writer's
// buffer must start at the message header: compression pointers are offsets
// from there. A name that repeats the tail of one written earlier is shortened
// to a pointer.
#pragma once

#include <lib/dnssd/minimal_mdns/core/QName.h>
#include <lib/support/BufferWriter.h>

#include <cstddef>
#include <cstdint>

namespace mdns {
namespace Minimal {

class RecordWriter
{
public:
    explicit RecordWriter(chip::Encoding::BigEndian::BufferWriter * output) : mOutput(output) {}

    chip::Encoding::BigEndian::BufferWriter & Writer() { return *mOutput; }

    RecordWriter & WriteQName(const FullQName & qname);
    // Copies a name read from another packet (uncompressed there or not).
    RecordWriter & WriteQName(const SerializedQNameIterator & qname);

    RecordWriter & Put8(uint8_t v);
    RecordWriter & Put16(uint16_t v);
    RecordWriter & Put32(uint32_t v);
    RecordWriter & PutBytes(const void * data, size_t length);

    // False when the output ran out of room or a name could not be written
    // (an empty label, one longer than 63 bytes, or an invalid source name).
    bool Fit() const { return !mFailed && mOutput->Fit(); }

private:
    static constexpr size_t kMaxRememberedNames = 32;
    static constexpr size_t kMaxPointerOffset   = 0x3FFF;

    // Offset of an earlier name equal to `suffix`, or -1.
    long FindEarlier(const FullQName & suffix) const;
    void Remember(size_t offset);

    chip::Encoding::BigEndian::BufferWriter * mOutput;
    uint16_t mNameOffsets[kMaxRememberedNames] = {};
    size_t mNameCount                          = 0;
    bool mFailed                               = false;
};

} // namespace Minimal
} // namespace mdns
