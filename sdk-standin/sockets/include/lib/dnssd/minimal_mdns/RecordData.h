// Readers for the data of PTR, SRV, TXT, A and AAAA records. Names inside
// record data may point anywhere earlier in the packet, so the readers take
// the whole packet as well; the name's own bytes must stay inside the record.
#pragma once

#include <inet/IPAddress.h>
#include <lib/dnssd/minimal_mdns/core/BytesRange.h>
#include <lib/dnssd/minimal_mdns/core/QName.h>

#include <cstdint>

namespace mdns {
namespace Minimal {

class TxtRecordDelegate
{
public:
    virtual ~TxtRecordDelegate() = default;
    // One entry: the bytes before its first '=' and those after it (value
    // empty when there is no '=').
    virtual void OnRecord(const BytesRange & name, const BytesRange & value) = 0;
};

// Hands out every entry in order; false (after the entries before it) when an
// entry runs past the data.
bool ParseTxtRecord(const BytesRange & data, TxtRecordDelegate * callback);

class SrvRecord
{
public:
    SrvRecord() = default;

    bool Parse(const BytesRange & data, const BytesRange & packet);

    const SerializedQNameIterator & GetName() const { return mName; }
    uint16_t GetPriority() const { return mPriority; }
    uint16_t GetWeight() const { return mWeight; }
    uint16_t GetPort() const { return mPort; }

private:
    SerializedQNameIterator mName;
    uint16_t mPriority = 0;
    uint16_t mWeight   = 0;
    uint16_t mPort     = 0;
};

bool ParseARecord(const BytesRange & data, chip::Inet::IPAddress * addr);
bool ParseAAAARecord(const BytesRange & data, chip::Inet::IPAddress * addr);
bool ParsePtrRecord(const BytesRange & data, const BytesRange & packet, SerializedQNameIterator * name);

} // namespace Minimal
} // namespace mdns
