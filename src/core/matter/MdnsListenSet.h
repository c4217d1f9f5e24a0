// mDNS listen endpoints (interface, family) and the sets of them that the
// address policy hands out and the interface watcher compares.
#pragma once

#include <optional>
#include <set>
#include <string>

namespace matter {
namespace core {

enum class MdnsAddressFamily
{
    IPv4 = 0,
    IPv6 = 1,
};

// "IPv4" for IPv4, "IPv6" for every other value.
const char * MdnsAddressFamilyName(MdnsAddressFamily family);

struct MdnsListenEndpoint
{
    std::string interfaceName; // as the interface iterator reports it (at most 15 characters)
    MdnsAddressFamily family = MdnsAddressFamily::IPv4;
    unsigned int interfaceIndex = 0;

    // By name (byte-wise), then family, then index.
    bool operator<(const MdnsListenEndpoint & other) const;
    bool operator==(const MdnsListenEndpoint & other) const;
};

using MdnsListenSet = std::set<MdnsListenEndpoint>;

enum class MdnsRelistenDecision
{
    Keep          = 0,
    Relisten      = 1,
    SkipFailedSet = 2,
};

// Keep when wanted equals current; SkipFailedSet when the last failed set
// equals wanted; otherwise Relisten.
MdnsRelistenDecision DecideMdnsRelisten(const MdnsListenSet & wanted, const MdnsListenSet & current,
                                        const std::optional<MdnsListenSet> & lastFailed);

// The endpoints of a that are not in b.
MdnsListenSet MdnsListenSetDifference(const MdnsListenSet & a, const MdnsListenSet & b);

// "none", or "br0 IPv4, br0 IPv6" in set order (the index is not shown).
std::string FormatMdnsListenSet(const MdnsListenSet & set);

} // namespace core
} // namespace matter
