// Where a received datagram came from and on which interface it arrived.
#pragma once

#include <inet/IPAddress.h>
#include <inet/InetInterface.h>

#include <cstdint>

namespace chip {
namespace Inet {

struct IPPacketInfo
{
    IPAddress SrcAddress;
    IPAddress DestAddress;
    InterfaceId Interface;
    uint16_t SrcPort  = 0;
    uint16_t DestPort = 0;

    void Clear() { *this = IPPacketInfo(); }
};

} // namespace Inet
} // namespace chip
