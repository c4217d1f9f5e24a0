// Walks one DNS message: the header, each question and each record of the
// answer, authority and additional sections, handed to a delegate in packet
// order. Names and record data stay views into the packet.
#pragma once

#include <lib/dnssd/minimal_mdns/core/BytesRange.h>
#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/DnsHeader.h>
#include <lib/dnssd/minimal_mdns/core/QName.h>

#include <cstdint>

namespace mdns {
namespace Minimal {

class QueryData
{
public:
    QueryData() = default;

    QType GetType() const { return mType; }
    QClass GetClass() const { return mClass; }
    bool RequestedUnicastAnswer() const { return mAnswerViaUnicast; }
    const SerializedQNameIterator & GetName() const { return mName; }

    // Reads the question at *start and moves *start past it; false when it
    // does not fit in validData or its name is malformed.
    bool Parse(const BytesRange & validData, const uint8_t ** start);

private:
    SerializedQNameIterator mName;
    QType mType            = QType::ANY;
    QClass mClass          = QClass::ANY;
    bool mAnswerViaUnicast = false;
};

class ResourceData
{
public:
    ResourceData() = default;

    const SerializedQNameIterator & GetName() const { return mName; }
    QType GetType() const { return mType; }
    // The class without the cache-flush bit, and that bit on its own.
    QClass GetClass() const { return mClass; }
    bool GetCacheFlush() const { return mCacheFlush; }
    uint32_t GetTtlSeconds() const { return mTtl; }
    const BytesRange & GetData() const { return mData; }

    // Reads the record at *start and moves *start past it; false when the
    // record runs past validData or its name is malformed.
    bool Parse(const BytesRange & validData, const uint8_t ** start);

private:
    SerializedQNameIterator mName;
    QType mType      = QType::ANY;
    QClass mClass    = QClass::ANY;
    bool mCacheFlush = false;
    uint32_t mTtl    = 0;
    BytesRange mData;
};

class ParserDelegate
{
public:
    virtual ~ParserDelegate() = default;
    virtual void OnHeader(ConstHeaderRef & header)                        = 0;
    virtual void OnQuery(const QueryData & data)                          = 0;
    virtual void OnResource(ResourceType type, const ResourceData & data) = 0;
};

// True when the whole message parsed. On false the delegate has already seen
// everything before the fault; nothing after it is reported.
bool ParsePacket(const BytesRange & packetData, ParserDelegate * delegate);
inline bool ParsePacket(const BytesRange & packetData, ParserDelegate & delegate)
{
    return ParsePacket(packetData, &delegate);
}

} // namespace Minimal
} // namespace mdns
