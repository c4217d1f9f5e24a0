/*
 * Walks a DNS message from header to last record and reports each part to a delegate while it
 * goes. ParsePacket keeps one read position, which each Parse call moves past its entry only on
 * success. Every fixed-size field is checked against the packet range before it is read, so a
 * cut-off message ends the walk with false.
 */
#include <lib/dnssd/minimal_mdns/Parser.h>

namespace mdns {
namespace Minimal {
namespace {

// DNS numbers are big-endian: the bytes 0x14 0xE9 give 0x14E9, which is 5353. The caller must have
// checked that two bytes are there.
uint16_t Read16(const uint8_t * p)
{
    return static_cast<uint16_t>((static_cast<uint16_t>(p[0]) << 8) | p[1]);
}

uint32_t Read32(const uint8_t * p)
{
    return (static_cast<uint32_t>(Read16(p)) << 16) | Read16(p + 2);
}

// Skips the name at *start; false when it is malformed.
bool ReadName(const BytesRange & validData, const uint8_t ** start, SerializedQNameIterator & name)
{
    name              = SerializedQNameIterator(validData, *start);
    const uint8_t * end = name.FindDataEnd();
    if (end == nullptr)
        return false;
    *start = end;
    return true;
}

} // namespace

bool QueryData::Parse(const BytesRange & validData, const uint8_t ** start)
{
    const uint8_t * p = *start;
    // The four bytes after the name are type and class, two each.
    if (!ReadName(validData, &p, mName) || !validData.ContainsRange(p, 4))
        return false;
    mType                  = static_cast<QType>(Read16(p));
    const uint16_t klass   = Read16(p + 2);
    // The top part of the class field carries a flag in mDNS, so it is split off before the rest
    // is taken as the class.
    mAnswerViaUnicast      = (klass & kQClassUnicastAnswerFlag) != 0;
    mClass                 = static_cast<QClass>(klass & ~kQClassUnicastAnswerFlag);
    *start                 = p + 4;
    return true;
}

bool ResourceData::Parse(const BytesRange & validData, const uint8_t ** start)
{
    const uint8_t * p = *start;
    // Ten fixed bytes follow the name: type 2, class 2, TTL 4 and data length 2.
    if (!ReadName(validData, &p, mName) || !validData.ContainsRange(p, 10))
        return false;
    mType                 = static_cast<QType>(Read16(p));
    const uint16_t klass  = Read16(p + 2);
    mCacheFlush           = (klass & kQClassResponseFlushBit) != 0;
    mClass                = static_cast<QClass>(klass & ~kQClassResponseFlushBit);
    mTtl                  = Read32(p + 4);
    const uint16_t length = Read16(p + 8);
    p += 10;
    // The length comes from the packet, so it is checked before the data range is built. On
    // failure *start is unchanged, but the fields above have already been overwritten.
    if (!validData.ContainsRange(p, length))
        return false;
    mData  = BytesRange(p, p + length);
    *start = p + length;
    return true;
}

// False does not mean that nothing was delivered: the delegate has by then seen the header and the
// entries before the malformed one. Large counts in the header cannot make the loops run on,
// because Parse fails once the bytes are used up.
bool ParsePacket(const BytesRange & packetData, ParserDelegate * delegate)
{
    if (delegate == nullptr || packetData.Start() == nullptr || packetData.Size() < ConstHeaderRef::kSizeBytes)
        return false;

    ConstHeaderRef header(packetData.Start());
    delegate->OnHeader(header);

    const uint8_t * p = packetData.Start() + ConstHeaderRef::kSizeBytes;
    for (uint16_t i = 0; i < header.GetQueryCount(); ++i)
    {
        QueryData query;
        if (!query.Parse(packetData, &p))
            return false;
        delegate->OnQuery(query);
    }

    const struct
    {
        ResourceType type;
        uint16_t count;
    } sections[] = {
        { ResourceType::kAnswer, header.GetAnswerCount() },
        { ResourceType::kAuthority, header.GetAuthorityCount() },
        { ResourceType::kAdditional, header.GetAdditionalCount() },
    };
    for (const auto & section : sections)
    {
        for (uint16_t i = 0; i < section.count; ++i)
        {
            // Lives for one iteration only, so a delegate must not keep a reference to it.
            ResourceData record;
            if (!record.Parse(packetData, &p))
                return false;
            delegate->OnResource(section.type, record);
        }
    }
    return true;
}

} // namespace Minimal
} // namespace mdns
