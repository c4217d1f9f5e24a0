// The host's network interfaces and their addresses, as the SDK iterates them:
// InterfaceIterator yields each interface once (kernel index order),
// InterfaceAddressIterator each IPv4 and IPv6 address getifaddrs reports.
// Both take a snapshot when constructed.
#pragma once

#include <inet/IPAddress.h>
#include <lib/core/CHIPError.h>

#include <cstddef>
#include <string>
#include <vector>

namespace chip {
namespace Inet {

class InterfaceId
{
public:
    using PlatformType = unsigned int;
    // IFNAMSIZ: the longest name and its NUL.
    static constexpr size_t kMaxIfNameLength = 16;

    constexpr InterfaceId() = default;
    constexpr explicit InterfaceId(PlatformType index) : mIndex(index) {}

    static constexpr InterfaceId Null() { return InterfaceId(); }
    constexpr PlatformType GetPlatformInterface() const { return mIndex; }
    constexpr bool IsPresent() const { return mIndex != 0; }

    constexpr bool operator==(const InterfaceId & other) const { return mIndex == other.mIndex; }
    constexpr bool operator!=(const InterfaceId & other) const { return mIndex != other.mIndex; }

    // The kernel's name of the interface; the empty text for Null(). Fails for an
    // index the kernel does not know and when the buffer is too small.
    CHIP_ERROR GetInterfaceName(char * nameBuf, size_t nameBufSize) const;
    static CHIP_ERROR InterfaceNameToId(const char * name, InterfaceId & id);

private:
    PlatformType mIndex = 0;
};

class InterfaceIterator
{
public:
    InterfaceIterator();

    bool HasCurrent() const { return mCurrent < mInterfaces.size(); }
    // Moves to the next interface; true while there is one.
    bool Next();

    CHIP_ERROR GetInterfaceName(char * nameBuf, size_t nameBufSize) const;
    InterfaceId GetInterfaceId() const;
    bool IsUp() const;
    bool IsLoopback() const;
    bool SupportsMulticast() const;
    bool HasBroadcastAddress() const;

private:
    struct Entry
    {
        std::string name;
        unsigned int index;
        unsigned int flags;
    };
    std::vector<Entry> mInterfaces;
    size_t mCurrent = 0;
};

class InterfaceAddressIterator
{
public:
    InterfaceAddressIterator();

    bool HasCurrent() const { return mCurrent < mAddresses.size(); }
    bool Next();

    CHIP_ERROR GetAddress(IPAddress & outAddress) const;
    uint8_t GetPrefixLength() const;
    InterfaceId GetInterfaceId() const;
    CHIP_ERROR GetInterfaceName(char * nameBuf, size_t nameBufSize) const;
    bool IsUp() const;
    bool SupportsMulticast() const;
    bool HasBroadcastAddress() const;

private:
    struct Entry
    {
        std::string interfaceName;
        unsigned int index;
        unsigned int flags;
        IPAddress address;
        uint8_t prefixLength;
    };
    std::vector<Entry> mAddresses;
    size_t mCurrent = 0;
};

} // namespace Inet
} // namespace chip
