/*
 * Appends DNS record fields to an output buffer and shortens names by pointing at suffixes written
 * before. WriteQName() asks FindEarlier() for each suffix and records the offset of each label it
 * writes through Remember(). Offsets count from the start of the output buffer, so the DNS message
 * must begin there. Unusable names set mFailed and add nothing to the output.
 */
#include <lib/dnssd/minimal_mdns/core/RecordWriter.h>

#include <cstring>
#include <string>
#include <vector>

namespace mdns {
namespace Minimal {

long RecordWriter::FindEarlier(const FullQName & suffix) const
{
    // Once the output no longer fits, Needed() may exceed the stored bytes, so no search is made.
    if (!mOutput->Fit() || mOutput->Buffer() == nullptr)
        return -1;
    const BytesRange written(mOutput->Buffer(), mOutput->Buffer() + mOutput->Needed());
    for (size_t i = 0; i < mNameCount; ++i)
    {
        SerializedQNameIterator earlier(written, written.Start() + mNameOffsets[i]);
        if (earlier == suffix)
            return static_cast<long>(mNameOffsets[i]);
    }
    return -1;
}

// An offset that cannot be used or stored is dropped, which costs compression but not correctness.
void RecordWriter::Remember(size_t offset)
{
    if (offset > kMaxPointerOffset || mNameCount >= kMaxRememberedNames)
        return;
    mNameOffsets[mNameCount++] = static_cast<uint16_t>(offset);
}

RecordWriter & RecordWriter::WriteQName(const FullQName & qname)
{
    // All labels are checked before the first byte goes out, so a bad one leaves no partial name.
    for (size_t i = 0; i < qname.nameCount; ++i)
    {
        const size_t length = qname.names[i] == nullptr ? 0 : std::strlen(qname.names[i]);
        if (length == 0 || length > SerializedQNameIterator::kMaxValueSize)
        {
            mFailed = true;
            return *this;
        }
    }

    for (size_t i = 0; i < qname.nameCount; ++i)
    {
        // Suffixes run from longest to shortest. With _udp.local at offset 12, writing
        // _x._udp.local emits the label _x and then 0xC000 | 12 = 0xC00C.
        const long earlier = FindEarlier(FullQName{ qname.names + i, qname.nameCount - i });
        if (earlier >= 0)
        {
            mOutput->Put16(static_cast<uint16_t>(0xC000 | earlier));
            return *this;
        }
        // Taken before the length byte is written, so the offset points at that byte.
        Remember(mOutput->Needed());
        const size_t length = std::strlen(qname.names[i]);
        mOutput->Put8(static_cast<uint8_t>(length));
        mOutput->Put(qname.names[i], length);
    }
    mOutput->Put8(0);
    return *this;
}

RecordWriter & RecordWriter::WriteQName(const SerializedQNameIterator & qname)
{
    SerializedQNameIterator copy = qname;
    std::vector<std::string> labels;
    while (copy.Next())
        labels.emplace_back(copy.Value());
    if (!copy.IsValid())
    {
        mFailed = true;
        return *this;
    }
    std::vector<QNamePart> parts;
    // Pointers are taken only after labels has stopped growing, since reallocation could
    // invalidate them.
    for (auto & label : labels)
        parts.push_back(label.c_str());
    return WriteQName(FullQName{ parts.data(), parts.size() });
}

RecordWriter & RecordWriter::Put8(uint8_t v)
{
    mOutput->Put8(v);
    return *this;
}

RecordWriter & RecordWriter::Put16(uint16_t v)
{
    mOutput->Put16(v);
    return *this;
}

RecordWriter & RecordWriter::Put32(uint32_t v)
{
    mOutput->Put32(v);
    return *this;
}

RecordWriter & RecordWriter::PutBytes(const void * data, size_t length)
{
    mOutput->Put(data, length);
    return *this;
}

} // namespace Minimal
} // namespace mdns
