// An IPv4 or IPv6 address as the SDK carries it: IPv4 is held as an
// IPv4-mapped IPv6 address. The text form is exactly inet_ntop's (no scope).
#pragma once

#include <cstddef>
#include <cstdint>

#include <netinet/in.h>
#include <sys/socket.h>

namespace chip {
namespace Inet {

enum class IPAddressType : uint8_t
{
    kUnknown = 0,
    kIPv4    = 1,
    kIPv6    = 2,
    kAny     = 3,
};

class IPAddress
{
public:
    // INET6_ADDRSTRLEN: room for any address text and its terminating NUL.
    static constexpr uint16_t kMaxStringLength = 46;

    IPAddress() = default;
    explicit IPAddress(const in_addr & ipv4);
    explicit IPAddress(const in6_addr & ipv6);

    IPAddressType Type() const;
    bool IsIPv4() const { return Type() == IPAddressType::kIPv4; }
    bool IsIPv6() const { return Type() == IPAddressType::kIPv6; }
    bool IsIPv6LinkLocal() const;
    bool IsIPv4LinkLocal() const;
    bool IsMulticast() const;

    // Writes the text form (truncated to fit, always NUL-terminated) and returns buf.
    char * ToString(char * buf, uint32_t bufSize) const;
    static bool FromString(const char * str, IPAddress & output);
    static bool FromString(const char * str, size_t strLen, IPAddress & output);

    in6_addr ToIPv6() const;
    in_addr ToIPv4() const;
    // From a sockaddr_in or sockaddr_in6; false for any other family.
    static bool FromSockAddr(const sockaddr * address, IPAddress & output);

    bool operator==(const IPAddress & other) const;
    bool operator!=(const IPAddress & other) const { return !(*this == other); }

    static const IPAddress Any;

    // Network byte order, as in6_addr.
    uint8_t Addr[16] = {};
};

} // namespace Inet
} // namespace chip
