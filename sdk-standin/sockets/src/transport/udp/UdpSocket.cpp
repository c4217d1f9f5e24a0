/*
 * Runs a non-blocking UDP socket that serves IPv6 and IPv4 together and hands received datagrams
 * to a handler. Open() creates the socket while Adopt() takes over an existing descriptor, and
 * both end in Watch(), which registers the object with the system layer. When data arrives,
 * OnReadable() leads to ReadAll(), which calls the handler with the payload and its addressing
 * details. Close() undoes all of this and also serves as the cleanup path for failed setups.
 */
#include <transport/udp/UdpSocket.h>

#include <platform/CHIPDeviceLayer.h>

#include <cerrno>
#include <cstring>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chip {
namespace Transport {
namespace {

// A Matter message fits an IPv6 minimum MTU; anything larger is not ours.
constexpr size_t kMaxDatagram = 1500;
// Limits the work of one wake-up, so a busy socket cannot hold up the event loop.
constexpr int kMaxReadsPerWake = 32;

// Must be called before anything else can change errno. EIO replaces a zero errno, so the result
// still carries an error number.
CHIP_ERROR LastOsError()
{
    return CHIP_ERROR_POSIX(errno != 0 ? errno : EIO);
}

} // namespace

CHIP_ERROR UdpSocket::Open(uint16_t port, Handler handler)
{
    Close();
    mFd = socket(AF_INET6, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (mFd < 0)
        return LastOsError();
    int off = 0, on = 1;
    sockaddr_in6 local{};
    local.sin6_family = AF_INET6;
    local.sin6_port   = htons(port);
    local.sin6_addr   = in6addr_any;
    // With IPV6_V6ONLY off, IPv4 peers appear as mapped IPv6 addresses; it has to be set before
    // bind. IPV6_RECVPKTINFO supplies the destination address and interface that ReadAll()
    // reports.
    if (setsockopt(mFd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof(off)) != 0 ||
        setsockopt(mFd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on)) != 0 ||
        bind(mFd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0)
    {
        // Captured before Close(), whose system calls may overwrite errno.
        CHIP_ERROR err = LastOsError();
        Close();
        return err;
    }
    return Watch(std::move(handler));
}

// Takes ownership of fd: once it is stored, a failure closes it. The previous socket is closed
// even when fd is negative.
CHIP_ERROR UdpSocket::Adopt(int fd, Handler handler)
{
    Close();
    VerifyOrReturnError(fd >= 0, CHIP_ERROR_INVALID_ARGUMENT);
    mFd = fd;
    sockaddr_in6 local{};
    socklen_t length = sizeof(local);
    int v6only = 1, on = 1;
    socklen_t optionLength = sizeof(v6only);
    const int flags        = fcntl(mFd, F_GETFL);
    // The socket must be IPv6 and accept IPv4 too, because SendTo() passes IPv4 destinations as
    // mapped addresses.
    if (getsockname(mFd, reinterpret_cast<sockaddr *>(&local), &length) != 0 || local.sin6_family != AF_INET6 ||
        getsockopt(mFd, IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &optionLength) != 0 || v6only != 0 ||
        setsockopt(mFd, IPPROTO_IPV6, IPV6_RECVPKTINFO, &on, sizeof(on)) != 0 || flags < 0 ||
        fcntl(mFd, F_SETFL, flags | O_NONBLOCK) != 0)
    {
        // An OS error is reported only when the family and dual-stack tests held. If reading
        // either property fails, the initial values of local and v6only remain and give
        // CHIP_ERROR_INVALID_ARGUMENT.
        CHIP_ERROR err = local.sin6_family != AF_INET6 || v6only != 0 ? CHIP_ERROR_INVALID_ARGUMENT : LastOsError();
        Close();
        return err;
    }
    return Watch(std::move(handler));
}

// Each step runs only if the one before succeeded, and any failure closes the socket. The object's
// address is registered as callback data, so the object must not move while watched.
CHIP_ERROR UdpSocket::Watch(Handler handler)
{
    mHandler     = std::move(handler);
    auto & layer = DeviceLayer::SystemLayer();
    CHIP_ERROR err = layer.StartWatchingSocket(mFd, &mToken);
    if (err == CHIP_NO_ERROR)
        err = layer.SetCallback(mToken, &UdpSocket::OnReadable, reinterpret_cast<intptr_t>(this));
    if (err == CHIP_NO_ERROR)
        err = layer.RequestCallbackOnPendingRead(mToken);
    if (err != CHIP_NO_ERROR)
        Close();
    return err;
}

void UdpSocket::Close()
{
    // Watching stops before the descriptor is closed, because the system may reuse its number at
    // once.
    if (mToken != 0)
        DeviceLayer::SystemLayer().StopWatchingSocket(&mToken);
    if (mFd >= 0)
        close(mFd);
    mFd = -1;
    mHandler = nullptr;
}

// Reports the actual port, which matters after Open(0), where the kernel picks one. Returns 0 if
// the socket is closed or the query fails.
uint16_t UdpSocket::BoundPort() const
{
    sockaddr_in6 addr{};
    socklen_t length = sizeof(addr);
    if (mFd < 0 || getsockname(mFd, reinterpret_cast<sockaddr *>(&addr), &length) != 0)
        return 0;
    return ntohs(addr.sin6_port);
}

CHIP_ERROR UdpSocket::SendTo(const Inet::IPAddress & address, uint16_t port, Inet::InterfaceId interface, const uint8_t * data,
                             size_t length)
{
    VerifyOrReturnError(mFd >= 0, CHIP_ERROR_INCORRECT_STATE);
    sockaddr_in6 to{};
    to.sin6_family = AF_INET6;
    to.sin6_port   = htons(port);
    to.sin6_addr   = address.ToIPv6(); // IPv4 as a mapped address
    // A link-local address is unique only within one link, so the interface must be named.
    if (address.IsIPv6LinkLocal())
        to.sin6_scope_id = interface.GetPlatformInterface();
    // The socket does not block, so a full send buffer comes back as an error instead of a wait.
    if (sendto(mFd, data, length, 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) < 0)
        return LastOsError();
    return CHIP_NO_ERROR;
}

void UdpSocket::OnReadable(System::SocketEvents, intptr_t data)
{
    reinterpret_cast<UdpSocket *>(data)->ReadAll();
}

void UdpSocket::ReadAll()
{
    uint8_t buffer[kMaxDatagram];
    // mFd is tested again each round because the handler may have called Close(). The object
    // itself must outlive the handler call.
    for (int i = 0; i < kMaxReadsPerWake && mFd >= 0; ++i)
    {
        sockaddr_in6 from{};
        alignas(cmsghdr) uint8_t control[CMSG_SPACE(sizeof(in6_pktinfo))];
        iovec iov{ buffer, sizeof(buffer) };
        msghdr msg{};
        msg.msg_name       = &from;
        msg.msg_namelen    = sizeof(from);
        msg.msg_iov        = &iov;
        msg.msg_iovlen     = 1;
        msg.msg_control    = control;
        msg.msg_controllen = sizeof(control);
        // A negative result ends the round, normally because the queue is empty.
        const ssize_t n    = recvmsg(mFd, &msg, MSG_DONTWAIT);
        if (n < 0)
            return;
        // Datagrams that were cut or lack a full IPv6 source address are dropped. One of 1600
        // bytes, for example, exceeds the 1500-byte buffer and arrives with MSG_TRUNC set.
        if ((msg.msg_flags & MSG_TRUNC) != 0 || msg.msg_namelen < sizeof(sockaddr_in6))
            continue;
        Inet::IPPacketInfo info;
        Inet::IPAddress::FromSockAddr(reinterpret_cast<sockaddr *>(&from), info.SrcAddress);
        info.SrcPort = ntohs(from.sin6_port);
        for (cmsghdr * c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
            if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO)
            {
                in6_pktinfo pktinfo;
                // Copied out because control data need not be aligned for in6_pktinfo.
                std::memcpy(&pktinfo, CMSG_DATA(c), sizeof(pktinfo));
                info.Interface   = Inet::InterfaceId(pktinfo.ipi6_ifindex);
                info.DestAddress = Inet::IPAddress(pktinfo.ipi6_addr);
            }
        if (mHandler)
        {
            // The handler may close this socket.
            Handler handler = mHandler;
            // Runs a copy, since Close() clears mHandler and could destroy the function during its
            // own call. The buffer is reused for the next datagram, so the handler must copy what
            // it wants to keep.
            handler(buffer, static_cast<size_t>(n), info);
        }
    }
}

} // namespace Transport
} // namespace chip
