/*
 * Splits a netlink datagram into messages and reports whether one of them touches an interface
 * that the predicate accepts. Link messages also update the remembered names, so messages must be
 * fed in arrival order, after SeedInterfaceNames has supplied the names of interfaces that already
 * exist. Doubtful input, such as a short payload or an unknown index, counts as relevant so that a
 * change is not missed.
 */
#include "core/matter/MdnsNetlinkChange.h"

#include "core/matter/NetlinkAttributes.h"

#include <cstring>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace matter {
namespace core {
namespace {

// The length checks use these constants while the memcpy calls copy sizeof the structs, so the two
// must agree.
constexpr size_t kNetlinkHeaderLength = 16;  // struct nlmsghdr
constexpr size_t kLinkHeaderLength    = 16;  // struct ifinfomsg
constexpr size_t kAddressHeaderLength = 8;   // struct ifaddrmsg

size_t Align4(size_t value)
{
    return (value + 3) & ~size_t{ 3 };
}

// The IFLA_IFNAME of a link message, up to its first NUL; empty when absent.
std::string LinkName(const unsigned char * payload, size_t payloadLength)
{
    auto attribute = FindRtAttribute(payload, payloadLength, kLinkHeaderLength, IFLA_IFNAME);
    if (!attribute)
        return std::string();
    const char * text = reinterpret_cast<const char *>(attribute->data);
    // The search stops at the attribute's length, so a name without a NUL is taken whole instead
    // of being read past its end.
    const void * nul  = std::memchr(text, '\0', attribute->length);
    return std::string(text, nul != nullptr ? static_cast<const char *>(nul) - text : attribute->length);
}

} // namespace

void MdnsNetlinkChangeFilter::SeedInterfaceNames()
{
    // Cleared before the query, so a failed if_nameindex leaves no names rather than stale ones.
    names_.clear();
    struct if_nameindex * list = if_nameindex();
    if (list == nullptr)
        return;
    for (struct if_nameindex * entry = list; entry->if_index != 0 && entry->if_name != nullptr; ++entry)
    {
        names_[static_cast<int>(entry->if_index)] = entry->if_name;
    }
    if_freenameindex(list);
}

bool MdnsNetlinkChangeFilter::HasRelevantChange(const void * datagram, size_t length)
{
    const unsigned char * bytes = static_cast<const unsigned char *>(datagram);
    if (bytes == nullptr)
        return false;
    bool relevant = false;
    size_t offset = 0;
    while (length - offset >= kNetlinkHeaderLength)
    {
        nlmsghdr header;
        std::memcpy(&header, bytes + offset, sizeof(header));
        if (header.nlmsg_len < kNetlinkHeaderLength || header.nlmsg_len > length - offset)
            return true;
        // Every message is examined even after a relevant one, because the call also keeps names_
        // current.
        if (IsRelevantMessage(header.nlmsg_type, bytes + offset + kNetlinkHeaderLength, header.nlmsg_len - kNetlinkHeaderLength))
            relevant = true;
        // Messages start on 4-byte boundaries: a length of 18 moves on by 20. The last one may
        // lack its padding, so a step reaching the end stops the loop before length - offset could
        // wrap.
        const size_t step = Align4(header.nlmsg_len);
        if (step >= length - offset)
            break;
        offset += step;
    }
    return relevant;
}

bool MdnsNetlinkChangeFilter::IsRelevantMessage(uint16_t messageType, const unsigned char * payload, size_t payloadLength)
{
    switch (messageType)
    {
    case RTM_NEWLINK: {
        if (payload == nullptr || payloadLength < kLinkHeaderLength)
            return true;
        ifinfomsg link;
        std::memcpy(&link, payload, sizeof(link));
        // Bridge-port messages carry the port's index; a DELLINK of this family means the port
        // left its bridge, not that the interface is gone.
        if (link.ifi_family == AF_BRIDGE)
            return false;
        const std::string name = LinkName(payload, payloadLength);
        std::string previous;
        if (!name.empty())
        {
            auto it = names_.find(link.ifi_index);
            if (it != names_.end())
                previous = it->second;
            names_[link.ifi_index] = name;
        }
        // A rename counts if either name is watched, whatever the flags say: one side loses an
        // endpoint or the other gains one.
        if (!previous.empty() && previous != name)
            return IsWatched(previous) || IsWatched(name);
        // ifi_change masks the flags that changed, so messages without an up or down transition
        // are dropped here.
        if ((link.ifi_change & IFF_UP) == 0)
            return false;
        return name.empty() ? IsWatchedIndex(link.ifi_index) : IsWatched(name);
    }
    case RTM_DELLINK: {
        if (payload == nullptr || payloadLength < kLinkHeaderLength)
            return true;
        ifinfomsg link;
        std::memcpy(&link, payload, sizeof(link));
        if (link.ifi_family == AF_BRIDGE)
            return false;
        std::string name = LinkName(payload, payloadLength);
        auto it          = names_.find(link.ifi_index);
        if (it != names_.end())
        {
            if (name.empty())
                name = it->second;
            // Forgotten because the index no longer belongs to this interface; its name was copied
            // out first for the test below.
            names_.erase(it);
        }
        return name.empty() || IsWatched(name);
    }
    case RTM_NEWADDR:
    case RTM_DELADDR: {
        if (payload == nullptr || payloadLength < kAddressHeaderLength)
            return true;
        ifaddrmsg address;
        std::memcpy(&address, payload, sizeof(address));
        if (address.ifa_family != AF_INET && address.ifa_family != AF_INET6)
            return false;
        return IsWatchedIndex(static_cast<int>(address.ifa_index));
    }
    default:
        return false;
    }
}

bool MdnsNetlinkChangeFilter::IsWatchedIndex(int index) const
{
    if (index > 0)
    {
        char name[IF_NAMESIZE];
        if (if_indextoname(static_cast<unsigned int>(index), name) != nullptr)
            return IsWatched(name);
    }
    // Reached when the kernel no longer knows the index, as when an address removal is read after
    // its interface has gone.
    auto it = names_.find(index);
    if (it != names_.end())
        return IsWatched(it->second);
    return true;
}

} // namespace core
} // namespace matter
