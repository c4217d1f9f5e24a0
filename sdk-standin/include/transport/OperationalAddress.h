// The address an operational node is tried at first, of those its DNS-SD record gives.
#pragma once

#include <lib/dnssd/DnssdBrowser.h>
#include <messaging/MessageLayer.h>

#include <optional>

namespace chip {
namespace Transport {

// A routable IPv6 address first, link-local next, IPv4 last.
inline std::optional<Messaging::PeerAddress> ChooseOperationalAddress(const Dnssd::OperationalNodeData & node)
{
    std::optional<Messaging::PeerAddress> best;
    int bestRank = 99;
    for (const Inet::IPAddress & a : node.addresses)
    {
        const int rank = a.IsIPv6() ? (a.IsIPv6LinkLocal() ? 1 : 0) : a.IsIPv4() ? 2 : 99;
        if (rank < bestRank)
        {
            bestRank = rank;
            best     = Messaging::PeerAddress{ a, node.port, node.interfaceId };
        }
    }
    return best;
}

} // namespace Transport
} // namespace chip
