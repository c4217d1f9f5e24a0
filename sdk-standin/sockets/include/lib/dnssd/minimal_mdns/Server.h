// The minimal mDNS server's sockets: one UDP socket per (interface, family)
// endpoint that a ListenIterator hands out, bound to the mDNS port, joined to
// 224.0.0.251 or ff02::fb on that interface only. Received datagrams go to the
// delegate with their source and receiving interface; queries and responses
// are told apart by the header's QR bit. Everything runs on the Matter thread
// (or before the event loop starts).
#pragma once

#include <inet/IPAddress.h>
#include <inet/IPPacketInfo.h>
#include <inet/InetInterface.h>
#include <inet/UDPEndPoint.h>
#include <lib/core/CHIPError.h>
#include <lib/dnssd/minimal_mdns/AddressPolicy.h>
#include <lib/dnssd/minimal_mdns/core/BytesRange.h>
#include <system/SystemLayer.h>
#include <system/SystemPacketBuffer.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace mdns {
namespace Minimal {

class ServerDelegate
{
public:
    virtual ~ServerDelegate() = default;
    virtual void OnQuery(const BytesRange & data, const chip::Inet::IPPacketInfo * info)    = 0;
    virtual void OnResponse(const BytesRange & data, const chip::Inet::IPPacketInfo * info) = 0;
};

class ServerBase
{
public:
    struct EndpointInfo
    {
        chip::Inet::InterfaceId interfaceId;
        chip::Inet::IPAddressType addressType;
    };

    ServerBase() = default;
    virtual ~ServerBase();
    ServerBase(const ServerBase &)             = delete;
    ServerBase & operator=(const ServerBase &) = delete;

    // Closes every socket, then opens one per endpoint of the iterator. All or
    // nothing: when one endpoint cannot be opened, none stays open and the
    // error is returned.
    CHIP_ERROR Listen(chip::Inet::EndPointManager<chip::Inet::UDPEndPoint> * udpEndPointManager, ListenIterator * it,
                      uint16_t port);
    void Shutdown();
    bool IsListening() const { return !mEndpoints.empty(); }
    std::vector<EndpointInfo> ListeningEndpoints() const;

    // Sends to the mDNS group of every listening endpoint; succeeds when at
    // least one send did. No endpoint: CHIP_ERROR_NOT_CONNECTED.
    CHIP_ERROR BroadcastSend(chip::System::PacketBufferHandle && data, uint16_t port);
    // The same through the endpoints of one interface and family (kAny: both).
    CHIP_ERROR BroadcastSend(chip::System::PacketBufferHandle && data, uint16_t port, chip::Inet::InterfaceId interface,
                             chip::Inet::IPAddressType addressType);
    // Unicast through the endpoint of the address's family on that interface
    // (the first of that family when interface is Null()).
    CHIP_ERROR DirectSend(chip::System::PacketBufferHandle && data, const chip::Inet::IPAddress & addr, uint16_t port,
                          chip::Inet::InterfaceId interface);

    void SetDelegate(ServerDelegate * delegate) { mDelegate = delegate; }

private:
    struct Endpoint
    {
        ServerBase * server = nullptr;
        int fd              = -1;
        chip::Inet::InterfaceId interfaceId;
        chip::Inet::IPAddressType addressType = chip::Inet::IPAddressType::kUnknown;
        uint16_t port                         = 0;
        chip::System::SocketWatchToken token  = 0;
    };

    static void OnReadable(chip::System::SocketEvents events, intptr_t data);
    CHIP_ERROR OpenEndpoint(Endpoint & endpoint);
    void CloseEndpoint(Endpoint & endpoint);
    // True when a datagram received on `endpoint` belongs to it: it arrived on
    // one of our interfaces of that family, and a multicast copy only on the
    // socket of the interface it arrived on.
    bool Accepts(const Endpoint & endpoint, const chip::Inet::IPPacketInfo & info) const;
    CHIP_ERROR SendFrom(const Endpoint & endpoint, const uint8_t * data, size_t length, const chip::Inet::IPAddress & to,
                        uint16_t port);

    std::vector<std::unique_ptr<Endpoint>> mEndpoints;
    ServerDelegate * mDelegate = nullptr;
    uint64_t mGeneration       = 0; // moves whenever the sockets change, even from a delegate
};

} // namespace Minimal
} // namespace mdns
