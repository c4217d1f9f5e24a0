// The address an operational node is tried at first, of those its DNS-SD record gives.
#pragma once

#include <lib/dnssd/DnssdBrowser.h>
#include <messaging/MessageLayer.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace chip {
namespace Transport {

// Every address of the node, a routable IPv6 address first, link-local next, IPv4 last (in the record's
// order within each).
inline std::vector<Messaging::PeerAddress> OperationalAddressesInOrder(const Dnssd::OperationalNodeData & node)
{
    auto rank = [](const Inet::IPAddress & a) { return a.IsIPv6() ? (a.IsIPv6LinkLocal() ? 1 : 0) : a.IsIPv4() ? 2 : 99; };
    std::vector<Inet::IPAddress> addresses;
    for (const Inet::IPAddress & a : node.addresses)
        if (rank(a) != 99)
            addresses.push_back(a);
    std::stable_sort(addresses.begin(), addresses.end(),
                     [&rank](const Inet::IPAddress & a, const Inet::IPAddress & b) { return rank(a) < rank(b); });
    std::vector<Messaging::PeerAddress> out;
    for (const Inet::IPAddress & a : addresses)
        out.push_back(Messaging::PeerAddress{ a, node.port, node.interfaceId });
    return out;
}

// The address a node is tried at first.
inline std::optional<Messaging::PeerAddress> ChooseOperationalAddress(const Dnssd::OperationalNodeData & node)
{
    std::vector<Messaging::PeerAddress> ordered = OperationalAddressesInOrder(node);
    if (ordered.empty())
        return std::nullopt;
    return ordered.front();
}

} // namespace Transport
} // namespace chip
