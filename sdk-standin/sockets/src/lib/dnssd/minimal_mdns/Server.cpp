/*
 * Runs the mDNS sockets: one UDP socket per interface and address family, each joined to the mDNS
 * group on its interface. Listen opens them and registers each with the system layer's event loop,
 * which calls OnReadable when data arrives; that filters datagrams by interface and hands them to
 * the delegate as queries or responses. The send methods pick from the same endpoint list. A
 * generation counter, raised by Listen and Shutdown, tells a running OnReadable that its endpoint
 * may no longer exist.
 */
#include <lib/dnssd/minimal_mdns/Server.h>

#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/DnsHeader.h>
#include <platform/CHIPDeviceLayer.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#ifndef IPV6_MULTICAST_ALL
// Some system headers lack this Linux option, so its number is supplied here.
#define IPV6_MULTICAST_ALL 29
#endif

namespace mdns {
namespace Minimal {
namespace {

using chip::Inet::InterfaceId;
using chip::Inet::IPAddress;
using chip::Inet::IPAddressType;

// mDNS datagrams may be as large as a jumbo frame.
constexpr size_t kMaxDatagram = 9000;
// Datagrams read per wake-up, so one busy socket cannot starve the loop.
constexpr int kMaxReadsPerWake = 32;

// Must be called straight after the failing call, before anything else can change errno. The EIO
// fallback keeps a failure from being reported with code 0.
CHIP_ERROR LastOsError()
{
    return CHIP_ERROR_POSIX(errno != 0 ? errno : EIO);
}

CHIP_ERROR SetIntOption(int fd, int level, int name, int value)
{
    if (setsockopt(fd, level, name, &value, sizeof(value)) != 0)
        return LastOsError();
    return CHIP_NO_ERROR;
}

// Any type other than IPv4 gets the IPv6 group. Endpoints hold only these two types, because
// Listen refuses others.
IPAddress GroupFor(IPAddressType type)
{
    IPAddress group;
    IPAddress::FromString(type == IPAddressType::kIPv4 ? kMdnsIPv4Group : kMdnsIPv6Group, group);
    return group;
}

// Configures and binds a socket for one interface. On failure the descriptor stays open, and
// OpenEndpoint closes it.
CHIP_ERROR OpenIPv4(int fd, unsigned int ifindex, uint16_t port)
{
    // Both reuse options must come before bind: every IPv4 endpoint binds the same port on the
    // wildcard address, and so may other mDNS software on the host.
    ReturnErrorOnFailure(SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1));
    ReturnErrorOnFailure(SetIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1));
    // Only the groups joined on this socket, not those of every socket of the host.
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IP, IP_MULTICAST_ALL, 0));
    // Makes the kernel report the arrival interface and destination address of each datagram,
    // which Accepts depends on.
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IP, IP_PKTINFO, 1));
    sockaddr_in local{};
    local.sin_family      = AF_INET;
    local.sin_port        = htons(port);
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0)
        return LastOsError();
    ip_mreqn membership{};
    membership.imr_multiaddr = GroupFor(IPAddressType::kIPv4).ToIPv4();
    membership.imr_ifindex   = static_cast<int>(ifindex);
    if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &membership, sizeof(membership)) != 0)
        return LastOsError();
    // Joining a group affects receiving only. This makes group sends leave through the same
    // interface, not the one the routing table would choose.
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = static_cast<int>(ifindex);
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof(outgoing)) != 0)
        return LastOsError();
    // mDNS packets are sent with a TTL of 255.
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IP, IP_MULTICAST_TTL, 255));
    // Loopback lets other mDNS programs on this host hear what is sent here. This server can
    // receive its own multicasts as well.
    return SetIntOption(fd, IPPROTO_IP, IP_MULTICAST_LOOP, 1);
}

CHIP_ERROR OpenIPv6(int fd, unsigned int ifindex, uint16_t port)
{
    // Keeps the socket off IPv4 traffic, so it can share the port with the IPv4 sockets and no
    // datagram shows up under the wrong family.
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IPV6, IPV6_V6ONLY, 1));
    ReturnErrorOnFailure(SetIntOption(fd, SOL_SOCKET, SO_REUSEADDR, 1));
    ReturnErrorOnFailure(SetIntOption(fd, SOL_SOCKET, SO_REUSEPORT, 1));
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_ALL, 0));
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IPV6, IPV6_RECVPKTINFO, 1));
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port   = htons(port);
    local.sin6_addr   = in6addr_any;
    if (bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0)
        return LastOsError();
    ipv6_mreq membership{};
    membership.ipv6mr_multiaddr = GroupFor(IPAddressType::kIPv6).ToIPv6();
    membership.ipv6mr_interface = ifindex;
    if (setsockopt(fd, IPPROTO_IPV6, IPV6_JOIN_GROUP, &membership, sizeof(membership)) != 0)
        return LastOsError();
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, static_cast<int>(ifindex)));
    ReturnErrorOnFailure(SetIntOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, 255));
    return SetIntOption(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, 1);
}

} // namespace

ServerBase::~ServerBase()
{
    Shutdown();
}

// Opens, configures and starts watching one socket. On any failure after the socket exists it is
// closed again, so the caller has nothing to clean up for this endpoint.
CHIP_ERROR ServerBase::OpenEndpoint(Endpoint & endpoint)
{
    const bool v4 = endpoint.addressType == IPAddressType::kIPv4;
    endpoint.fd   = socket(v4 ? AF_INET : AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (endpoint.fd < 0)
        return LastOsError();
    const unsigned int ifindex = endpoint.interfaceId.GetPlatformInterface();
    CHIP_ERROR err = v4 ? OpenIPv4(endpoint.fd, ifindex, endpoint.port) : OpenIPv6(endpoint.fd, ifindex, endpoint.port);
    if (err != CHIP_NO_ERROR)
    {
        CloseEndpoint(endpoint);
        return err;
    }
    auto & layer = chip::DeviceLayer::SystemLayer();
    err          = layer.StartWatchingSocket(endpoint.fd, &endpoint.token);
    // The event loop keeps the endpoint's raw address, so an endpoint must not move or be freed
    // while it is watched. That is why mEndpoints holds pointers: growing the vector leaves the
    // endpoints where they are.
    if (err == CHIP_NO_ERROR)
        err = layer.SetCallback(endpoint.token, &ServerBase::OnReadable, reinterpret_cast<intptr_t>(&endpoint));
    if (err == CHIP_NO_ERROR)
        err = layer.RequestCallbackOnPendingRead(endpoint.token);
    if (err != CHIP_NO_ERROR)
        CloseEndpoint(endpoint);
    return err;
}

// Watching stops before the descriptor is closed. In the other order the event loop could poll a
// closed descriptor, or one whose number has been given to another file.
void ServerBase::CloseEndpoint(Endpoint & endpoint)
{
    if (endpoint.token != 0)
        chip::DeviceLayer::SystemLayer().StopWatchingSocket(&endpoint.token);
    if (endpoint.fd >= 0)
        close(endpoint.fd);
    endpoint.fd = -1;
}

// All or nothing: if one endpoint fails, those already opened are closed and the error is
// returned. The iterator is used only during the call. An iterator that yields nothing still gives
// success, with no endpoints, and sends then return CHIP_ERROR_NOT_CONNECTED. The manager is
// checked for null but not used otherwise, since the sockets are opened directly.
CHIP_ERROR ServerBase::Listen(chip::Inet::EndPointManager<chip::Inet::UDPEndPoint> * udpEndPointManager, ListenIterator * it,
                              uint16_t port)
{
    if (udpEndPointManager == nullptr || it == nullptr)
        return CHIP_ERROR_INVALID_ARGUMENT;
    Shutdown();

    InterfaceId id;
    IPAddressType type;
    while (it->Next(&id, &type))
    {
        if (type != IPAddressType::kIPv4 && type != IPAddressType::kIPv6)
        {
            Shutdown();
            return CHIP_ERROR_INVALID_ARGUMENT;
        }
        bool duplicate = false;
        // A second socket for the same pair would receive each multicast again and send each
        // broadcast twice.
        for (auto & existing : mEndpoints)
            duplicate = duplicate || (existing->interfaceId == id && existing->addressType == type);
        if (duplicate)
            continue;

        auto endpoint         = std::make_unique<Endpoint>();
        endpoint->server      = this;
        endpoint->interfaceId = id;
        endpoint->addressType = type;
        endpoint->port        = port;
        CHIP_ERROR err        = OpenEndpoint(*endpoint);
        if (err != CHIP_NO_ERROR)
        {
            Shutdown();
            return err;
        }
        // Added only once it is open, so the Shutdown in the error path deals with the earlier
        // endpoints alone.
        mEndpoints.push_back(std::move(endpoint));
    }
    ++mGeneration;
    return CHIP_NO_ERROR;
}

// Can be called repeatedly or before Listen. It frees the endpoints, so any reference to one is
// invalid afterwards, including the one held by an OnReadable further up the stack.
void ServerBase::Shutdown()
{
    for (auto & endpoint : mEndpoints)
        CloseEndpoint(*endpoint);
    mEndpoints.clear();
    ++mGeneration;
}

// Returns copies, so the result stays usable after the endpoints are closed.
std::vector<ServerBase::EndpointInfo> ServerBase::ListeningEndpoints() const
{
    std::vector<EndpointInfo> result;
    for (auto & endpoint : mEndpoints)
        result.push_back(EndpointInfo{ endpoint->interfaceId, endpoint->addressType });
    return result;
}

// Decides whether this socket should deliver the datagram. With sockets for interfaces 2 and 3, a
// multicast arriving on 2 is taken by the socket of 2 alone. A unicast arriving on 2 is taken by
// whichever of the two received it, while one arriving on 5 is dropped. Without interface
// information the datagram is accepted.
bool ServerBase::Accepts(const Endpoint & endpoint, const chip::Inet::IPPacketInfo & info) const
{
    if (!info.Interface.IsPresent())
        return true;
    if (info.DestAddress.IsMulticast())
        return info.Interface == endpoint.interfaceId;
    // Unicast reaches one of the sockets bound to the port, whichever interface
    // it came in on: keep it only when that interface is one we listen on.
    for (auto & other : mEndpoints)
        if (other->addressType == endpoint.addressType && other->interfaceId == info.Interface)
            return true;
    return false;
}

// Called by the event loop with the Endpoint address that OpenEndpoint registered. Reads until the
// socket is empty, the round limit is reached or a delegate changes the server.
void ServerBase::OnReadable(chip::System::SocketEvents events, intptr_t data)
{
    Endpoint * endpoint      = reinterpret_cast<Endpoint *>(data);
    ServerBase * server      = endpoint->server;
    // Saved for comparison after each delegate call. The server itself is still read at that
    // point, so a delegate may stop or restart it but must not destroy it.
    const uint64_t generation = server->mGeneration;
    // Shared by all endpoints and overwritten by the next read, so delegates must copy whatever
    // they want to keep after returning.
    static uint8_t buffer[kMaxDatagram]; // Matter thread only

    // Interrupted reads and dropped datagrams count as rounds too. Whatever is left stays queued
    // in the kernel for a later call.
    for (int i = 0; i < kMaxReadsPerWake; ++i)
    {
        sockaddr_storage from{};
        // The CMSG macros access this array as cmsghdr structures, hence the alignment.
        alignas(cmsghdr) uint8_t control[256];
        iovec iov{ buffer, sizeof(buffer) };
        msghdr message{};
        message.msg_name       = &from;
        message.msg_namelen    = sizeof(from);
        message.msg_iov        = &iov;
        message.msg_iovlen     = 1;
        message.msg_control    = control;
        message.msg_controllen = sizeof(control);

        const ssize_t received = recvmsg(endpoint->fd, &message, MSG_DONTWAIT);
        if (received < 0)
        {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: drained; other errors: the next readiness tries again
        }
        // A datagram larger than the buffer is dropped rather than parsed in part. The size check
        // also guarantees that the header read below has all its bytes.
        if ((message.msg_flags & MSG_TRUNC) != 0 || static_cast<size_t>(received) < ConstHeaderRef::kSizeBytes)
            continue;

        chip::Inet::IPPacketInfo info;
        IPAddress::FromSockAddr(reinterpret_cast<sockaddr *>(&from), info.SrcAddress);
        if (from.ss_family == AF_INET)
            info.SrcPort = ntohs(reinterpret_cast<sockaddr_in *>(&from)->sin_port);
        else if (from.ss_family == AF_INET6)
            info.SrcPort = ntohs(reinterpret_cast<sockaddr_in6 *>(&from)->sin6_port);
        info.DestPort = endpoint->port;
        // The interface and destination arrive as control messages, in a different structure for
        // each family.
        for (cmsghdr * c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        {
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            {
                in_pktinfo pktinfo;
                // Copied out because the payload of a control message need not be aligned for the
                // structure.
                std::memcpy(&pktinfo, CMSG_DATA(c), sizeof(pktinfo));
                info.Interface   = InterfaceId(static_cast<unsigned int>(pktinfo.ipi_ifindex));
                // ipi_addr is the destination from the packet header, so a multicast shows the
                // group address, which Accepts tests for.
                info.DestAddress = IPAddress(pktinfo.ipi_addr);
            }
            else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
            {
                in6_pktinfo pktinfo;
                std::memcpy(&pktinfo, CMSG_DATA(c), sizeof(pktinfo));
                info.Interface   = InterfaceId(pktinfo.ipi6_ifindex);
                info.DestAddress = IPAddress(pktinfo.ipi6_addr);
            }
        }
        // Without a delegate, datagrams are still read and discarded, which empties the socket.
        if (!server->Accepts(*endpoint, info) || server->mDelegate == nullptr)
            continue;

        const BytesRange packet(buffer, buffer + received);
        ConstHeaderRef header(buffer);
        if (header.GetFlags().IsQuery())
            server->mDelegate->OnQuery(packet, &info);
        else
            server->mDelegate->OnResponse(packet, &info);
        // A delegate may have restarted or stopped the server: this endpoint may be gone.
        if (server->mGeneration != generation)
            return;
    }
}

// Sends one datagram from the endpoint's socket. The socket is non-blocking, so a full send buffer
// is returned as an error instead of waiting.
CHIP_ERROR ServerBase::SendFrom(const Endpoint & endpoint, const uint8_t * data, size_t length, const IPAddress & to, uint16_t port)
{
    ssize_t sent;
    if (endpoint.addressType == IPAddressType::kIPv4)
    {
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port   = htons(port);
        target.sin_addr   = to.ToIPv4();
        sent = sendto(endpoint.fd, data, length, 0, reinterpret_cast<sockaddr *>(&target), sizeof(target));
    }
    else
    {
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port   = htons(port);
        target.sin6_addr   = to.ToIPv6();
        // A link-local or multicast address exists on every link, so the scope names the one to
        // use. For other addresses it stays 0 and routing decides.
        if (to.IsIPv6LinkLocal() || to.IsMulticast())
            target.sin6_scope_id = endpoint.interfaceId.GetPlatformInterface();
        sent = sendto(endpoint.fd, data, length, 0, reinterpret_cast<sockaddr *>(&target), sizeof(target));
    }
    if (sent < 0)
        return LastOsError();
    return CHIP_NO_ERROR;
}

// A null interface and kAny switch off both filters below, so the packet goes out on every
// endpoint.
CHIP_ERROR ServerBase::BroadcastSend(chip::System::PacketBufferHandle && data, uint16_t port)
{
    return BroadcastSend(std::move(data), port, InterfaceId::Null(), IPAddressType::kAny);
}

// Sends to the mDNS group from each endpoint that passes the filters. One success is enough: if
// two of three sends fail, the result is still CHIP_NO_ERROR. If all fail, the last error is
// returned, and if no endpoint matches, CHIP_ERROR_NOT_CONNECTED. The buffer is only read, so the
// same bytes serve every endpoint.
CHIP_ERROR ServerBase::BroadcastSend(chip::System::PacketBufferHandle && data, uint16_t port, InterfaceId interface,
                                     IPAddressType addressType)
{
    if (data.IsNull())
        return CHIP_ERROR_INVALID_ARGUMENT;
    bool anySent       = false;
    bool anyTried      = false;
    CHIP_ERROR lastErr = CHIP_ERROR_NOT_CONNECTED;
    for (auto & endpoint : mEndpoints)
    {
        if (interface.IsPresent() && endpoint->interfaceId != interface)
            continue;
        if (addressType != IPAddressType::kAny && endpoint->addressType != addressType)
            continue;
        anyTried       = true;
        CHIP_ERROR err = SendFrom(*endpoint, data->Start(), data->DataLength(), GroupFor(endpoint->addressType), port);
        if (err == CHIP_NO_ERROR)
            anySent = true;
        else
            lastErr = err;
    }
    if (!anyTried)
        return CHIP_ERROR_NOT_CONNECTED;
    return anySent ? CHIP_NO_ERROR : lastErr;
}

// Makes one attempt, from the first endpoint that matches the address family and, if given, the
// interface. Without an interface the order in which Listen opened the endpoints decides. If that
// send fails, its error is returned and no other endpoint is tried.
CHIP_ERROR ServerBase::DirectSend(chip::System::PacketBufferHandle && data, const IPAddress & addr, uint16_t port,
                                  InterfaceId interface)
{
    if (data.IsNull())
        return CHIP_ERROR_INVALID_ARGUMENT;
    // Any address that is not IPv4 is sent through an IPv6 endpoint.
    const IPAddressType family = addr.Type() == IPAddressType::kIPv4 ? IPAddressType::kIPv4 : IPAddressType::kIPv6;
    for (auto & endpoint : mEndpoints)
    {
        if (endpoint->addressType != family)
            continue;
        if (interface.IsPresent() && endpoint->interfaceId != interface)
            continue;
        return SendFrom(*endpoint, data->Start(), data->DataLength(), addr, port);
    }
    return CHIP_ERROR_NOT_CONNECTED;
}

} // namespace Minimal
} // namespace mdns
