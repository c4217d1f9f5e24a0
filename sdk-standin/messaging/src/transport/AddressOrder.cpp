/*
 * Turns a list of IP addresses into peer addresses in the order of preference: other IPv6 before
 * link-local IPv6 before IPv4, with unreachable ones after all reachable ones. Addresses of
 * neither family are dropped.
 */
#include <transport/AddressOrder.h>

#include <algorithm>

namespace chip {
namespace Transport {

std::vector<Messaging::PeerAddress> PeerAddressesInOrder(const Inet::IPAddress * addresses, size_t count, uint16_t port,
                                                         Inet::InterfaceId interface, const RouteCheck & routed)
{
    struct Ranked
    {
        unsigned rank;
        Messaging::PeerAddress peer;
    };
    std::vector<Ranked> ranked;
    for (size_t i = 0; i < count; ++i)
    {
        const Inet::IPAddress & address = addresses[i];
        unsigned family;
        if (address.IsIPv6())
            family = address.IsIPv6LinkLocal() ? 1 : 0;
        else if (address.IsIPv4())
            family = 2;
        else
            continue;
        // Only link-local addresses carry the interface.
        const Inet::InterfaceId scope = family == 1 ? interface : Inet::InterfaceId::Null();
        const bool reachable          = !routed || routed(address, scope);
        // A reachable IPv4 address ranks 0 + 2 = 2, ahead of an unreachable non-link-local IPv6
        // address at 3 + 0 = 3.
        ranked.push_back({ (reachable ? 0u : 3u) + family, Messaging::PeerAddress{ address, port, scope } });
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const Ranked & a, const Ranked & b) { return a.rank < b.rank; });
    std::vector<Messaging::PeerAddress> out;
    out.reserve(ranked.size());
    for (const Ranked & r : ranked)
        out.push_back(r.peer);
    return out;
}

} // namespace Transport
} // namespace chip
