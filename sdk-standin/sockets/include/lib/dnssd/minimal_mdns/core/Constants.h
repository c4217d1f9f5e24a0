// DNS record types and classes used on the mDNS wire.
#pragma once

#include <cstdint>

namespace mdns {
namespace Minimal {

enum class QType : uint16_t
{
    A         = 1,
    NS        = 2,
    CNAME     = 5,
    SOA       = 6,
    NULLVALUE = 10,
    WKS       = 11,
    PTR       = 12,
    HINFO     = 13,
    MINFO     = 14,
    MX        = 15,
    TXT       = 16,
    AAAA      = 28,
    SRV       = 33,
    ANY       = 255,
};

// The top bit of a question's class asks for a unicast answer; on a record it
// is the cache-flush bit.
constexpr uint16_t kQClassUnicastAnswerFlag = 0x8000;
constexpr uint16_t kQClassResponseFlushBit  = 0x8000;

enum class QClass : uint16_t
{
    IN         = 1,
    ANY        = 255,
    IN_UNICAST = 1 | kQClassUnicastAnswerFlag,
    IN_FLUSH   = 1 | kQClassResponseFlushBit,
};

enum class ResourceType
{
    kAnswer,
    kAuthority,
    kAdditional,
};

// The mDNS port and groups.
constexpr uint16_t kMdnsPort = 5353;
constexpr const char * kMdnsIPv4Group = "224.0.0.251";
constexpr const char * kMdnsIPv6Group = "ff02::fb";

} // namespace Minimal
} // namespace mdns
