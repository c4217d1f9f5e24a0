// Where and how to reach a commissionee for PASE: its UDP address (with the
// interface for an IPv6 link-local one) and the setup PIN code.
#pragma once

#include <inet/IPAddress.h>
#include <inet/InetInterface.h>

#include <cstdint>

namespace chip {

namespace Transport {

// A plain value that can be copied freely. A default-constructed one has port 0 and is filled in
// through UDP.
class PeerAddress
{
public:
    // With the default null interface the address alone has to be enough for routing, which is not
    // so for IPv6 link-local addresses.
    static PeerAddress UDP(const Inet::IPAddress & addr, uint16_t port, Inet::InterfaceId interface = Inet::InterfaceId::Null())
    {
        PeerAddress peer;
        peer.mIPAddress = addr;
        peer.mPort      = port;
        peer.mInterface = interface;
        return peer;
    }
    const Inet::IPAddress & GetIPAddress() const { return mIPAddress; }
    uint16_t GetPort() const { return mPort; }
    Inet::InterfaceId GetInterface() const { return mInterface; }

private:
    Inet::IPAddress mIPAddress;
    uint16_t mPort = 0;
    Inet::InterfaceId mInterface;
};

} // namespace Transport

// Both setters return the object itself, so calls can be chained in either order. The PIN code
// reads as 0 until it is set.
class RendezvousParameters
{
public:
    RendezvousParameters & SetPeerAddress(const Transport::PeerAddress & peerAddress)
    {
        mPeerAddress = peerAddress;
        return *this;
    }
    RendezvousParameters & SetSetupPINCode(uint32_t setupPINCode)
    {
        mSetupPINCode = setupPINCode;
        return *this;
    }
    // Refers to the member, so the result is valid only as long as this object and changes with
    // SetPeerAddress.
    const Transport::PeerAddress & GetPeerAddress() const { return mPeerAddress; }
    uint32_t GetSetupPINCode() const { return mSetupPINCode; }

private:
    Transport::PeerAddress mPeerAddress;
    uint32_t mSetupPINCode = 0;
};

namespace Dnssd {

enum class DiscoveryFilterType : uint8_t
{
    kNone,
    kShortDiscriminator,
    kLongDiscriminator,
    kVendorId,
    kDeviceType,
    kCommissioningMode,
    kInstanceName,
};

// The default filter is kNone with code 0 and no name. The instanceName pointer is not owned: the
// string must outlive the filter and its copies.
struct DiscoveryFilter
{
    DiscoveryFilterType type = DiscoveryFilterType::kNone;
    uint64_t code            = 0;
    const char * instanceName = nullptr;
};

} // namespace Dnssd
} // namespace chip
