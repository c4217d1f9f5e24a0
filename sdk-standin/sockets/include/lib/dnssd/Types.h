// What a commissionable node advertises under _matterc._udp, as the
// commissioner's discovery hands it to its discovery delegate.
#pragma once

#include <inet/IPAddress.h>
#include <inet/InetInterface.h>
#include <lib/core/Optional.h>
#include <system/SystemClock.h>

#include <cstddef>
#include <cstdint>

namespace chip {
namespace Dnssd {

// Defines a fixed-size record of one discovered node, with name limits that count characters only.
// The buffers below add one byte each for the terminator, so a 16-character instance name needs
// 17.
inline constexpr size_t kMaxInstanceNameSize = 16;
inline constexpr size_t kMaxDeviceNameLen    = 32;
inline constexpr size_t kHostNameMaxLength   = 16;
inline constexpr size_t kMaxIPAddresses      = 5;

struct CommissionNodeData
{
    char instanceName[kMaxInstanceNameSize + 1] = {};
    char hostName[kHostNameMaxLength + 1]       = {};
    char deviceName[kMaxDeviceNameLen + 1]      = {};
    uint16_t longDiscriminator                  = 0;
    uint16_t vendorId                           = 0;
    uint16_t productId                          = 0;
    uint8_t commissioningMode                   = 0;
    uint32_t deviceType                         = 0;
    uint16_t port                               = 0;
    Inet::InterfaceId interfaceId;
    // Tells how many entries of ipAddress, from the front, are in use; it must not exceed
    // kMaxIPAddresses and may be zero.
    size_t numIPs = 0;
    Inet::IPAddress ipAddress[kMaxIPAddresses];
    // An empty Optional means no interval is known, which differs from an interval of zero.
    Optional<System::Clock::Milliseconds32> mrpRetryIntervalIdle;
    Optional<System::Clock::Milliseconds32> mrpRetryIntervalActive;
};

} // namespace Dnssd
} // namespace chip
