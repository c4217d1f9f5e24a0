/*
 * Converts between one 16-byte network-order address and the socket structures and text of both
 * families. An IPv4 address is held in its mapped form, ::ffff:a.b.c.d, so no family is stored:
 * Type() reads it back from the bytes, and the range checks and ToString depend on that answer.
 * The parsing functions return false on failure and leave the output as it was.
 */
#include <inet/IPAddress.h>

#include <arpa/inet.h>

#include <cstring>
#include <string>

namespace chip {
namespace Inet {
namespace {

constexpr uint8_t kMappedPrefix[12] = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF };

} // namespace

const IPAddress IPAddress::Any;

IPAddress::IPAddress(const in_addr & ipv4)
{
    std::memcpy(Addr, kMappedPrefix, sizeof(kMappedPrefix));
    std::memcpy(Addr + 12, &ipv4.s_addr, 4);
}

IPAddress::IPAddress(const in6_addr & ipv6)
{
    std::memcpy(Addr, ipv6.s6_addr, 16);
}

IPAddressType IPAddress::Type() const
{
    static const uint8_t kZero[16] = {};
    if (std::memcmp(Addr, kZero, 16) == 0)
        return IPAddressType::kAny;
    if (std::memcmp(Addr, kMappedPrefix, sizeof(kMappedPrefix)) == 0)
        return IPAddressType::kIPv4;
    return IPAddressType::kIPv6;
}

bool IPAddress::IsIPv6LinkLocal() const
{
    // The mask keeps the top two bits of the second byte, so fe80 to febf match (0xBF & 0xC0 is
    // 0x80) and fec0 does not.
    return Type() == IPAddressType::kIPv6 && Addr[0] == 0xFE && (Addr[1] & 0xC0) == 0x80;
}

bool IPAddress::IsIPv4LinkLocal() const
{
    return Type() == IPAddressType::kIPv4 && Addr[12] == 169 && Addr[13] == 254;
}

bool IPAddress::IsMulticast() const
{
    if (Type() == IPAddressType::kIPv4)
        return (Addr[12] & 0xF0) == 0xE0;
    // Mapped addresses start with a zero byte, which is why IPv4 needs its own test above.
    return Addr[0] == 0xFF;
}

char * IPAddress::ToString(char * buf, uint32_t bufSize) const
{
    if (buf == nullptr || bufSize == 0)
        return buf;
    char text[kMaxStringLength];
    const char * result = nullptr;
    if (Type() == IPAddressType::kIPv4)
        result = inet_ntop(AF_INET, Addr + 12, text, sizeof(text));
    else
        result = inet_ntop(AF_INET6, Addr, text, sizeof(text));
    if (result == nullptr)
        text[0] = '\0';
    std::strncpy(buf, text, bufSize - 1);
    // strncpy adds no terminator when the text fills the space, so a short buffer gets a cut but
    // terminated string.
    buf[bufSize - 1] = '\0';
    return buf;
}

bool IPAddress::FromString(const char * str, IPAddress & output)
{
    if (str == nullptr)
        return false;
    in6_addr v6;
    if (inet_pton(AF_INET6, str, &v6) == 1)
    {
        output = IPAddress(v6);
        return true;
    }
    in_addr v4;
    if (inet_pton(AF_INET, str, &v4) == 1)
    {
        output = IPAddress(v4);
        return true;
    }
    return false;
}

bool IPAddress::FromString(const char * str, size_t strLen, IPAddress & output)
{
    if (str == nullptr || strLen >= kMaxStringLength)
        return false;
    // The input need not be null-terminated; the copy supplies the terminator that inet_pton
    // needs.
    return FromString(std::string(str, strLen).c_str(), output);
}

in6_addr IPAddress::ToIPv6() const
{
    in6_addr out;
    std::memcpy(out.s6_addr, Addr, 16);
    return out;
}

// Takes the last four bytes without checking Type(), so the result is an IPv4 address only if the
// caller knows this one is.
in_addr IPAddress::ToIPv4() const
{
    in_addr out;
    std::memcpy(&out.s_addr, Addr + 12, 4);
    return out;
}

bool IPAddress::FromSockAddr(const sockaddr * address, IPAddress & output)
{
    if (address == nullptr)
        return false;
    if (address->sa_family == AF_INET)
    {
        output = IPAddress(reinterpret_cast<const sockaddr_in *>(address)->sin_addr);
        return true;
    }
    if (address->sa_family == AF_INET6)
    {
        output = IPAddress(reinterpret_cast<const sockaddr_in6 *>(address)->sin6_addr);
        return true;
    }
    return false;
}

bool IPAddress::operator==(const IPAddress & other) const
{
    return std::memcmp(Addr, other.Addr, 16) == 0;
}

} // namespace Inet
} // namespace chip
