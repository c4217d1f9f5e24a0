// Builds real mDNS response packets with the stand-in's record writer (names compressed as a responder would).
#pragma once

#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/QName.h>
#include <lib/dnssd/minimal_mdns/core/RecordWriter.h>
#include <lib/support/BufferWriter.h>

#include <arpa/inet.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace tavru::test {

// Assembles a DNS response in a fixed buffer, one record per call, and returns it as bytes. Each
// record method prepares its data and passes a callback to Record, which writes the common fields,
// runs the callback and then fills in the data length. Names are split by Name and kept in
// `names_` for the builder's lifetime, because the writer and the callbacks work on pointers into
// them. Record counts entries per section, and Build puts those counts into the header. Ttl and
// CacheFlush change state that later records pick up, so they are called before the records they
// concern.
class MdnsPacketBuilder
{
public:
    using ResourceType = mdns::Minimal::ResourceType;

    MdnsPacketBuilder() : out_(buffer_, sizeof(buffer_)), writer_(&out_)
    {
        // Reserves the 12-byte DNS header. It must come before the first record because compressed
        // names refer to offsets from the start of the packet; Build fills in the values.
        for (int i = 0; i < 12; ++i)
            out_.Put(static_cast<uint8_t>(0));
    }

    MdnsPacketBuilder & Ptr(const std::string & name, const std::string & target, ResourceType section = ResourceType::kAnswer)
    {
        // The target is stored before Record adds the owner name; the callback's reference stays
        // valid because a deque does not move its elements when it grows at the end.
        const auto & targetName = Name(target);
        return Record(section, name, mdns::Minimal::QType::PTR, [&] { writer_.WriteQName(targetName); });
    }
    MdnsPacketBuilder & Srv(const std::string & name, const std::string & host, uint16_t port,
                            ResourceType section = ResourceType::kAdditional)
    {
        const auto & hostName = Name(host);
        // Priority and weight are zero, followed by the port and the host name.
        return Record(section, name, mdns::Minimal::QType::SRV,
                      [&] { writer_.Put16(0).Put16(0).Put16(port).WriteQName(hostName); });
    }
    MdnsPacketBuilder & Txt(const std::string & name, const std::vector<std::string> & entries,
                            ResourceType section = ResourceType::kAdditional)
    {
        return Record(section, name, mdns::Minimal::QType::TXT, [&] {
            // Each entry is a length byte and its text, so "a=1" becomes 03 61 3D 31. An entry can
            // be at most 255 bytes long.
            for (const auto & entry : entries)
                writer_.Put8(static_cast<uint8_t>(entry.size())).PutBytes(entry.data(), entry.size());
        });
    }
    MdnsPacketBuilder & A(const std::string & host, const std::string & address, ResourceType section = ResourceType::kAdditional)
    {
        uint8_t bytes[4] = {};
        inet_pton(AF_INET, address.c_str(), bytes);
        return Record(section, host, mdns::Minimal::QType::A, [&] { writer_.PutBytes(bytes, sizeof(bytes)); });
    }
    MdnsPacketBuilder & Aaaa(const std::string & host, const std::string & address,
                             ResourceType section = ResourceType::kAdditional)
    {
        uint8_t bytes[16] = {};
        inet_pton(AF_INET6, address.c_str(), bytes);
        return Record(section, host, mdns::Minimal::QType::AAAA, [&] { writer_.PutBytes(bytes, sizeof(bytes)); });
    }

    // The TTL and cache-flush bit of the records added after this call (120 s, no flush at first).
    MdnsPacketBuilder & Ttl(uint32_t seconds)
    {
        ttl_ = seconds;
        return *this;
    }
    MdnsPacketBuilder & CacheFlush(bool flush)
    {
        cacheFlush_ = flush;
        return *this;
    }

    // The finished packet: a response with the counts of what was added.
    std::vector<uint8_t> Build()
    {
        // The header is patched in this copy, so the builder's buffer stays as it was and more
        // records can be added before another Build.
        std::vector<uint8_t> packet(buffer_, buffer_ + out_.Needed());
        // The six header words: id 0, flags 0x8400 (response, authoritative), no questions, then
        // the answer, authority and additional counts.
        const uint16_t values[] = { 0, 0x8400, 0, counts_[0], counts_[1], counts_[2] };
        for (size_t i = 0; i < 6; ++i)
        {
            packet[2 * i]     = static_cast<uint8_t>(values[i] >> 8);
            packet[2 * i + 1] = static_cast<uint8_t>(values[i] & 0xFF);
        }
        return packet;
    }

private:
    // `qname` points into `parts`, whose pointers lead into `labels`, so a filled entry must not
    // be copied or moved.
    struct OwnedName
    {
        std::vector<std::string> labels;
        std::vector<const char *> parts;
        mdns::Minimal::FullQName qname;
    };

    // Splits at the dots: "light.local" gives the labels "light" and "local". A trailing dot would
    // add an empty label, so names are passed without one.
    const mdns::Minimal::FullQName & Name(const std::string & dotted)
    {
        auto & owned = names_.emplace_back();
        size_t start = 0;
        while (start <= dotted.size())
        {
            const size_t dot = dotted.find('.', start);
            owned.labels.push_back(dotted.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
        // Pointers are taken only after the last label is in, since growth of `labels` could move
        // the strings and leave earlier pointers dangling.
        for (const auto & label : owned.labels)
            owned.parts.push_back(label.c_str());
        owned.qname = mdns::Minimal::FullQName{ owned.parts.data(), owned.parts.size() };
        return owned.qname;
    }

    template <typename Fn>
    MdnsPacketBuilder & Record(ResourceType section, const std::string & name, mdns::Minimal::QType type, Fn data)
    {
        // The class is 1 (Internet); 0x8001 is the same class with the mDNS cache-flush bit on
        // top.
        writer_.WriteQName(Name(name)).Put16(static_cast<uint16_t>(type)).Put16(cacheFlush_ ? 0x8001 : 1).Put32(ttl_);
        const size_t lengthAt = out_.Needed();
        // A placeholder for the data length, known only after the callback has run. If it sits at
        // offset 40 and an A record's address ends at 46, the length is 46 - 40 - 2 = 4, stored
        // high byte first.
        writer_.Put16(0);
        data();
        const size_t length    = out_.Needed() - lengthAt - 2;
        buffer_[lengthAt]      = static_cast<uint8_t>(length >> 8);
        buffer_[lengthAt + 1]  = static_cast<uint8_t>(length & 0xFF);
        // The index follows the header's order: 0 for answer, 1 for authority, 2 for the rest.
        ++counts_[section == ResourceType::kAnswer ? 0 : section == ResourceType::kAuthority ? 1 : 2];
        return *this;
    }

    uint8_t buffer_[1500] = {};
    chip::Encoding::BigEndian::BufferWriter out_;
    mdns::Minimal::RecordWriter writer_;
    std::deque<OwnedName> names_;
    uint16_t counts_[3] = { 0, 0, 0 };
    uint32_t ttl_       = 120;
    bool cacheFlush_    = false;
};

} // namespace tavru::test
