/*
 * Lists the machine's network interfaces and their addresses, and maps between interface names and
 * indexes. Both iterators take a snapshot with getifaddrs in their constructor and then only step
 * an index through their own copy, so later changes to the network are not seen. If getifaddrs
 * fails the snapshot stays empty. Past the end, the name and address getters return
 * CHIP_ERROR_INCORRECT_STATE, while the others answer false, zero or the null interface.
 */
#include <inet/InetInterface.h>

#include <algorithm>
#include <cstring>
#include <set>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>

namespace chip {
namespace Inet {
namespace {

// Copies the whole name or nothing. The terminator counts, so "eth0" needs a buffer of five bytes.
CHIP_ERROR CopyName(const std::string & name, char * nameBuf, size_t nameBufSize)
{
    if (nameBuf == nullptr || name.size() + 1 > nameBufSize)
        return CHIP_ERROR_BUFFER_TOO_SMALL;
    std::memcpy(nameBuf, name.c_str(), name.size() + 1);
    return CHIP_NO_ERROR;
}

// The device index of a getifaddrs entry. An IPv4 alias label ("eth0:1") is
// not a device name, so the part before the colon is tried as well.
unsigned int IndexOf(const ifaddrs * entry)
{
    // A link-layer entry carries the index in its address, which saves the lookup by name.
    if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET)
        return static_cast<unsigned int>(reinterpret_cast<const sockaddr_ll *>(entry->ifa_addr)->sll_ifindex);
    unsigned int index = if_nametoindex(entry->ifa_name);
    if (index == 0)
    {
        std::string name(entry->ifa_name);
        auto colon = name.find(':');
        if (colon != std::string::npos)
            index = if_nametoindex(name.substr(0, colon).c_str());
    }
    return index;
}

uint8_t PrefixLength(const sockaddr * netmask)
{
    if (netmask == nullptr)
        return 0;
    const uint8_t * bytes = nullptr;
    size_t length         = 0;
    if (netmask->sa_family == AF_INET)
    {
        bytes  = reinterpret_cast<const uint8_t *>(&reinterpret_cast<const sockaddr_in *>(netmask)->sin_addr);
        length = 4;
    }
    else if (netmask->sa_family == AF_INET6)
    {
        bytes  = reinterpret_cast<const sockaddr_in6 *>(netmask)->sin6_addr.s6_addr;
        length = 16;
    }
    uint8_t bits = 0;
    for (size_t i = 0; i < length; ++i)
        bits = static_cast<uint8_t>(bits + __builtin_popcount(bytes[i]));
    return bits;
}

} // namespace

CHIP_ERROR InterfaceId::GetInterfaceName(char * nameBuf, size_t nameBufSize) const
{
    if (nameBuf == nullptr || nameBufSize == 0)
        return CHIP_ERROR_BUFFER_TOO_SMALL;
    // Index 0 stands for no particular interface; it succeeds with an empty name, so callers must
    // not take an empty name for an error.
    if (mIndex == 0)
    {
        nameBuf[0] = '\0';
        return CHIP_NO_ERROR;
    }
    char name[IF_NAMESIZE];
    // An index that no longer belongs to a device ends here, since the id is only a number and
    // does not keep the interface alive.
    if (if_indextoname(mIndex, name) == nullptr)
        return CHIP_ERROR_INVALID_ARGUMENT;
    return CopyName(name, nameBuf, nameBufSize);
}

CHIP_ERROR InterfaceId::InterfaceNameToId(const char * name, InterfaceId & id)
{
    if (name == nullptr)
        return CHIP_ERROR_INVALID_ARGUMENT;
    unsigned int index = if_nametoindex(name);
    if (index == 0)
        return CHIP_ERROR_INVALID_ARGUMENT;
    id = InterfaceId(index);
    return CHIP_NO_ERROR;
}

InterfaceIterator::InterfaceIterator()
{
    ifaddrs * list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    // getifaddrs returns an entry for each address of an interface, so the set keeps the first
    // entry per index and drops the rest. The stored flags are therefore those of that first
    // entry.
    std::set<unsigned int> seen;
    for (ifaddrs * entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_name == nullptr)
            continue;
        const unsigned int index = IndexOf(entry);
        if (index == 0 || !seen.insert(index).second)
            continue;
        // The device name, not an alias label.
        char name[IF_NAMESIZE];
        std::string deviceName = if_indextoname(index, name) != nullptr ? std::string(name) : std::string(entry->ifa_name);
        mInterfaces.push_back(Entry{ deviceName, index, entry->ifa_flags });
    }
    // The entries hold copies of the names, so the list can be freed before they are used.
    freeifaddrs(list);
    // Sorting by index makes the order independent of the one getifaddrs happened to use.
    std::sort(mInterfaces.begin(), mInterfaces.end(), [](const Entry & a, const Entry & b) { return a.index < b.index; });
}

// Stops one past the last entry, so further calls keep returning false and cannot run over the
// end.
bool InterfaceIterator::Next()
{
    if (mCurrent < mInterfaces.size())
        ++mCurrent;
    return HasCurrent();
}

CHIP_ERROR InterfaceIterator::GetInterfaceName(char * nameBuf, size_t nameBufSize) const
{
    if (!HasCurrent())
        return CHIP_ERROR_INCORRECT_STATE;
    return CopyName(mInterfaces[mCurrent].name, nameBuf, nameBufSize);
}

InterfaceId InterfaceIterator::GetInterfaceId() const
{
    return HasCurrent() ? InterfaceId(mInterfaces[mCurrent].index) : InterfaceId::Null();
}

bool InterfaceIterator::IsUp() const
{
    return HasCurrent() && (mInterfaces[mCurrent].flags & IFF_UP) != 0;
}

bool InterfaceIterator::IsLoopback() const
{
    return HasCurrent() && (mInterfaces[mCurrent].flags & IFF_LOOPBACK) != 0;
}

bool InterfaceIterator::SupportsMulticast() const
{
    return HasCurrent() && (mInterfaces[mCurrent].flags & IFF_MULTICAST) != 0;
}

bool InterfaceIterator::HasBroadcastAddress() const
{
    return HasCurrent() && (mInterfaces[mCurrent].flags & IFF_BROADCAST) != 0;
}

// Unlike InterfaceIterator, this keeps a row per address: an interface with one IPv4 and two IPv6
// addresses appears three times, in the order getifaddrs gave.
InterfaceAddressIterator::InterfaceAddressIterator()
{
    ifaddrs * list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    for (ifaddrs * entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        if (entry->ifa_name == nullptr || entry->ifa_addr == nullptr)
            continue;
        IPAddress address;
        // Drops entries that are neither IPv4 nor IPv6, such as the link-layer ones.
        if (!IPAddress::FromSockAddr(entry->ifa_addr, address))
            continue;
        // The name is kept as reported, so it may be an alias label such as "eth0:1", while the
        // index is that of the underlying device.
        mAddresses.push_back(Entry{ entry->ifa_name, IndexOf(entry), entry->ifa_flags, address, PrefixLength(entry->ifa_netmask) });
    }
    freeifaddrs(list);
}

bool InterfaceAddressIterator::Next()
{
    if (mCurrent < mAddresses.size())
        ++mCurrent;
    return HasCurrent();
}

CHIP_ERROR InterfaceAddressIterator::GetAddress(IPAddress & outAddress) const
{
    if (!HasCurrent())
        return CHIP_ERROR_INCORRECT_STATE;
    outAddress = mAddresses[mCurrent].address;
    return CHIP_NO_ERROR;
}

// Zero is also a real prefix length, so it does not by itself show that the iterator is at its
// end.
uint8_t InterfaceAddressIterator::GetPrefixLength() const
{
    return HasCurrent() ? mAddresses[mCurrent].prefixLength : 0;
}

InterfaceId InterfaceAddressIterator::GetInterfaceId() const
{
    return HasCurrent() ? InterfaceId(mAddresses[mCurrent].index) : InterfaceId::Null();
}

CHIP_ERROR InterfaceAddressIterator::GetInterfaceName(char * nameBuf, size_t nameBufSize) const
{
    if (!HasCurrent())
        return CHIP_ERROR_INCORRECT_STATE;
    return CopyName(mAddresses[mCurrent].interfaceName, nameBuf, nameBufSize);
}

bool InterfaceAddressIterator::IsUp() const
{
    return HasCurrent() && (mAddresses[mCurrent].flags & IFF_UP) != 0;
}

bool InterfaceAddressIterator::SupportsMulticast() const
{
    return HasCurrent() && (mAddresses[mCurrent].flags & IFF_MULTICAST) != 0;
}

bool InterfaceAddressIterator::HasBroadcastAddress() const
{
    return HasCurrent() && (mAddresses[mCurrent].flags & IFF_BROADCAST) != 0;
}

} // namespace Inet
} // namespace chip
