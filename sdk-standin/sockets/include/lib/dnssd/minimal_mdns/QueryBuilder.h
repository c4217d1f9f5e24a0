// Packs mDNS questions and known answers (PTR records) into query packets of
// a bounded size: questions fill packets in order; the known answers follow
// the last question, and those that do not fit go on in further packets, each
// packet but the last of them with the truncated (TC) bit set. Past the packet
// limit the rest is left out: a query always goes out. Names are compressed
// against the ones already in the same packet.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mdns {
namespace Minimal {

struct QueryQuestion
{
    std::vector<std::string> name; // labels, without the root
    uint16_t type = 0;
};

struct KnownPtrAnswer
{
    std::vector<std::string> name;   // the service (or sub-type) the question asks for
    std::vector<std::string> target; // the instance
    uint32_t ttlSeconds = 0;         // what is left of the record's TTL
};

inline constexpr size_t kMaxQueryPacketBytes = 512;

// At most `maxPackets` packets; empty when there is no question.
std::vector<std::vector<uint8_t>> BuildQueryPackets(const std::vector<QueryQuestion> & questions,
                                                    const std::vector<KnownPtrAnswer> & knownAnswers, size_t maxPackets,
                                                    size_t maxPacketBytes = kMaxQueryPacketBytes);

} // namespace Minimal
} // namespace mdns
