/*
 * Decodes the data part of TXT, SRV, A, AAAA and PTR records. Records that contain a name need the
 * whole packet as well as their own data, because a compressed name may point back to earlier
 * bytes. Each parser checks sizes first and returns false on malformed input; all but the TXT
 * parser, which reports entries as it goes, leave their output untouched in that case.
 */
#include <lib/dnssd/minimal_mdns/RecordData.h>

#include <cstring>

namespace mdns {
namespace Minimal {
namespace {

uint16_t Read16(const uint8_t * p)
{
    return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

// A name that starts at `position` inside `data` and whose stored bytes end
// inside it too (its pointers may still lead elsewhere in the packet).
bool ReadEmbeddedName(const BytesRange & data, const BytesRange & packet, const uint8_t * position, SerializedQNameIterator & out)
{
    if (!data.Contains(position) || !packet.ContainsRange(data.Start(), data.Size()))
        return false;
    SerializedQNameIterator name(packet, position);
    const uint8_t * end = name.FindDataEnd();
    // Without this check a name could run past its record into the bytes of the next one. `out` is
    // assigned only after it.
    if (end == nullptr || reinterpret_cast<uintptr_t>(end) > reinterpret_cast<uintptr_t>(data.End()))
        return false;
    out = name;
    return true;
}

} // namespace

// Each entry is a length byte followed by that many bytes, split at the first '='. The bytes 3 'a'
// '=' 'b' report name "a" and value "b". An entry without '=' gets an empty value, and a zero
// length reports an empty name too. Entries before a malformed one have already been delivered
// when false is returned.
bool ParseTxtRecord(const BytesRange & data, TxtRecordDelegate * callback)
{
    if (callback == nullptr)
        return false;
    const uint8_t * p = data.Start();
    while (data.Contains(p))
    {
        const uint8_t length = *p++;
        if (!data.ContainsRange(p, length))
            return false;
        const uint8_t * end   = p + length;
        const uint8_t * equal = static_cast<const uint8_t *>(std::memchr(p, '=', length));
        if (equal == nullptr)
            callback->OnRecord(BytesRange(p, end), BytesRange(end, end));
        else
            callback->OnRecord(BytesRange(p, equal), BytesRange(equal + 1, end));
        p = end;
    }
    return true;
}

bool SrvRecord::Parse(const BytesRange & data, const BytesRange & packet)
{
    // priority, weight, port, then at least the root name
    if (data.Size() < 7)
        return false;
    const uint8_t * p = data.Start();
    SerializedQNameIterator name;
    // The name is checked before any field is set, so a failed parse keeps the record's earlier
    // contents.
    if (!ReadEmbeddedName(data, packet, p + 6, name))
        return false;
    mPriority = Read16(p);
    mWeight   = Read16(p + 2);
    mPort     = Read16(p + 4);
    mName     = name;
    return true;
}

bool ParseARecord(const BytesRange & data, chip::Inet::IPAddress * addr)
{
    if (addr == nullptr || data.Size() != 4)
        return false;
    in_addr v4;
    // The bytes are already in network order, as in_addr expects. Copying avoids reading a
    // possibly unaligned address through a wider type.
    std::memcpy(&v4.s_addr, data.Start(), 4);
    *addr = chip::Inet::IPAddress(v4);
    return true;
}

bool ParseAAAARecord(const BytesRange & data, chip::Inet::IPAddress * addr)
{
    if (addr == nullptr || data.Size() != 16)
        return false;
    in6_addr v6;
    std::memcpy(v6.s6_addr, data.Start(), 16);
    *addr = chip::Inet::IPAddress(v6);
    return true;
}

bool ParsePtrRecord(const BytesRange & data, const BytesRange & packet, SerializedQNameIterator * name)
{
    // Even the root name takes one byte.
    if (name == nullptr || data.Size() < 1)
        return false;
    return ReadEmbeddedName(data, packet, data.Start(), *name);
}

} // namespace Minimal
} // namespace mdns
