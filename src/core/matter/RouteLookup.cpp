/*
 * Asks the Linux kernel over a netlink route socket how it would reach an address, and judges the
 * answer against the LAN interface patterns. LookupKernelRoute parses the address, sends one
 * RTM_GETROUTE request and hands the kernel's reply to ReadReply, which fills a KernelRoute with
 * either an errno value or the route's details. ClassifyRoute then turns that result into a
 * verdict without any further system call. Each lookup opens and closes its own socket, so no
 * state is kept between calls.
 */
#include "core/matter/RouteLookup.h"

#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/NetlinkAttributes.h"

#include <cerrno>
#include <cstdint>
#include <cstring>

#include <arpa/inet.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace matter {
namespace core {
namespace {

// The kernel answers in microseconds; this only stops a kernel that never
// answers from stalling the Matter thread.
constexpr int kReplyTimeoutMs = 2000;
constexpr size_t kReplyBufferSize = 8192;
constexpr size_t kNetlinkHeaderLength = 16;
constexpr size_t kRouteHeaderLength   = 12;

// The address in network byte order; length is 16 for IPv6 and 4 for IPv4, and says how many of
// the bytes count.
struct ParsedAddress
{
    int family = AF_UNSPEC;
    unsigned char bytes[16] = {};
    size_t length = 0;
};

// Owns the descriptor and closes it on every return path. Copying is deleted because two owners
// would close the same descriptor twice.
class NetlinkSocket
{
public:
    NetlinkSocket() : fd_(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~NetlinkSocket()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    NetlinkSocket(const NetlinkSocket &)             = delete;
    NetlinkSocket & operator=(const NetlinkSocket &) = delete;

    int fd() const { return fd_; }

private:
    int fd_;
};

// Sent to the kernel as it lies in memory: header, route message, then attributes. The largest
// request here uses 28 of the 64 attribute bytes: 20 for an IPv6 destination and 8 for an
// interface index.
struct RouteRequest
{
    nlmsghdr header;
    rtmsg route;
    unsigned char attributes[64];
};

// The family follows from which parse succeeds. inet_pton takes no zone suffix, so a scoped
// address must come without it and its interface as an index.
bool ParseAddress(const std::string & text, ParsedAddress & out)
{
    if (inet_pton(AF_INET6, text.c_str(), out.bytes) == 1)
    {
        out.family = AF_INET6;
        out.length = 16;
        return true;
    }
    if (inet_pton(AF_INET, text.c_str(), out.bytes) == 1)
    {
        out.family = AF_INET;
        out.length = 4;
        return true;
    }
    return false;
}

void PutAttribute(RouteRequest & request, size_t & offset, uint16_t type, const void * data, uint16_t length)
{
    rtattr attribute{};
    attribute.rta_len  = static_cast<unsigned short>(4 + length);
    attribute.rta_type = type;
    std::memcpy(request.attributes + offset, &attribute, sizeof(attribute));
    std::memcpy(request.attributes + offset + 4, data, length);
    // The next attribute must start on a 4-byte boundary, while rta_len holds the unpadded length.
    // Five data bytes would give rta_len 9 and move the offset by 12.
    offset += (4u + length + 3u) & ~3u;
}

std::string AddressText(int family, const unsigned char * bytes)
{
    char text[INET6_ADDRSTRLEN];
    if (inet_ntop(family, bytes, text, sizeof(text)) == nullptr)
        return std::string();
    return text;
}

void ReadRouteAttributes(const unsigned char * payload, size_t payloadLength, const ParsedAddress & query, KernelRoute & route)
{
    // Each attribute is optional and is used only if long enough for the bytes read from it;
    // otherwise its field in the route keeps its default.
    if (auto oif = FindRtAttribute(payload, payloadLength, kRouteHeaderLength, RTA_OIF); oif && oif->length >= 4)
    {
        int index;
        std::memcpy(&index, oif->data, sizeof(index));
        char name[IF_NAMESIZE];
        // An interface that has vanished since the reply leaves the name empty, which
        // ClassifyRoute reports as LookupFailed unless the route is local.
        if (index > 0 && if_indextoname(static_cast<unsigned int>(index), name) != nullptr)
            route.interfaceName = name;
    }
    if (auto gateway = FindRtAttribute(payload, payloadLength, kRouteHeaderLength, RTA_GATEWAY); gateway && gateway->length >= query.length)
        route.gateway = AddressText(query.family, gateway->data);
    if (auto source = FindRtAttribute(payload, payloadLength, kRouteHeaderLength, RTA_PREFSRC); source && source->length >= query.length)
        route.sourceAddress = AddressText(query.family, source->data);
}

// The kernel reports a reject-type route as an error of its own rather than
// as a route of that type: EINVAL for a blackhole route, EACCES for a
// prohibit route. Our request is well-formed (the address parsed above), so
// these mean "no route", like the reject types in a route reply.
bool IsRejectRouteError(int error)
{
    return error == EINVAL || error == EACCES;
}

// Reads the first message of the reply only. Malformed or unexpected content becomes EBADMSG,
// which ClassifyRoute keeps apart from a missing route.
void ReadReply(const unsigned char * reply, size_t received, const ParsedAddress & query, KernelRoute & route)
{
    if (received < kNetlinkHeaderLength)
    {
        route.error = EBADMSG;
        return;
    }
    nlmsghdr header;
    std::memcpy(&header, reply, sizeof(header));
    // The length the message claims must cover its own header and stay within the bytes received.
    // Otherwise the subtraction below could wrap around or the payload run past the reply.
    if (header.nlmsg_len < kNetlinkHeaderLength || header.nlmsg_len > received)
    {
        route.error = EBADMSG;
        return;
    }
    const unsigned char * payload = reply + kNetlinkHeaderLength;
    const size_t payloadLength    = header.nlmsg_len - kNetlinkHeaderLength;

    if (header.nlmsg_type == NLMSG_ERROR)
    {
        if (header.nlmsg_len < kNetlinkHeaderLength + sizeof(nlmsgerr))
        {
            route.error = EBADMSG;
            return;
        }
        nlmsgerr error;
        std::memcpy(&error, payload, sizeof(error));
        // Netlink carries errors as negative errno values. Zero would be a bare acknowledgement,
        // which holds no route and so is no answer to this request.
        if (error.error >= 0)
            route.error = EBADMSG;
        else if (IsRejectRouteError(-error.error))
            route.error = ENETUNREACH;
        else
            route.error = -error.error;
        return;
    }
    if (header.nlmsg_type == RTM_NEWROUTE && header.nlmsg_len >= kNetlinkHeaderLength + sizeof(rtmsg))
    {
        rtmsg message;
        std::memcpy(&message, payload, sizeof(message));
        // A reject route can also arrive as an ordinary route reply; it is mapped to the same
        // ENETUNREACH as the reject errors above, so both forms give NoRoute.
        switch (message.rtm_type)
        {
        case RTN_BLACKHOLE:
        case RTN_UNREACHABLE:
        case RTN_PROHIBIT:
        case RTN_THROW:
            route.error = ENETUNREACH;
            return;
        default:
            break;
        }
        route.local = message.rtm_type == RTN_LOCAL;
        ReadRouteAttributes(payload, payloadLength, query, route);
        return;
    }
    route.error = EBADMSG;
}

} // namespace

// Reports every failure through the error field of the returned route, as an errno value. A
// scopeInterfaceIndex of 0 leaves the choice of interface to the kernel.
KernelRoute LookupKernelRoute(const std::string & address, unsigned int scopeInterfaceIndex)
{
    KernelRoute route;
    ParsedAddress parsed;
    if (!ParseAddress(address, parsed))
    {
        route.error = EINVAL;
        return route;
    }

    NetlinkSocket sock;
    if (sock.fd() < 0)
    {
        route.error = errno;
        return route;
    }
    // Splits the milliseconds into seconds and microseconds: 2000 gives 2 s and 0 µs.
    timeval timeout{ kReplyTimeoutMs / 1000, (kReplyTimeoutMs % 1000) * 1000 };
    if (setsockopt(sock.fd(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout)) != 0)
    {
        route.error = errno;
        return route;
    }

    RouteRequest request{};
    size_t attributesLength = 0;
    PutAttribute(request, attributesLength, RTA_DST, parsed.bytes, static_cast<uint16_t>(parsed.length));
    if (scopeInterfaceIndex != 0)
    {
        const int index = static_cast<int>(scopeInterfaceIndex);
        PutAttribute(request, attributesLength, RTA_OIF, &index, sizeof(index));
    }
    request.header.nlmsg_type  = RTM_GETROUTE;
    request.header.nlmsg_flags = NLM_F_REQUEST;
    request.header.nlmsg_seq   = 1;
    request.header.nlmsg_pid   = 0;
    // Counts only the attribute bytes in use, not the whole array: 16 + 12 + 8 = 36 for an
    // unscoped IPv4 address, 16 + 12 + 28 = 56 for a scoped IPv6 one.
    request.header.nlmsg_len   = static_cast<uint32_t>(kNetlinkHeaderLength + sizeof(rtmsg) + attributesLength);
    request.route.rtm_family   = static_cast<unsigned char>(parsed.family);
    // The full length in bits, 32 or 128, asks about this one host rather than a network.
    request.route.rtm_dst_len  = static_cast<unsigned char>(parsed.length * 8);

    // The port id stays zero, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(sock.fd(), &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel)) < 0)
    {
        route.error = errno;
        return route;
    }

    alignas(nlmsghdr) unsigned char reply[kReplyBufferSize];
    while (true)
    {
        sockaddr_nl from{};
        socklen_t fromLength = sizeof(from);
        const ssize_t received = recvfrom(sock.fd(), reply, sizeof(reply), 0, reinterpret_cast<sockaddr *>(&from), &fromLength);
        if (received < 0)
        {
            // A signal only interrupted the wait, so the receive starts again, with the full
            // time-out.
            if (errno == EINTR)
                continue;
            route.error = errno; // EAGAIN after the time-out
            return route;
        }
        // Only the kernel's answer counts (port id 0); anything else is read past.
        if (from.nl_pid != 0)
            continue;
        ReadReply(reply, static_cast<size_t>(received), parsed, route);
        return route;
    }
}

// The order of the tests matters: the other fields mean something only when error is 0, and a
// local route is accepted before its interface is looked at.
RouteVerdict ClassifyRoute(const KernelRoute & route, const std::vector<std::string> & lanPatterns, bool allowAllInterfaces)
{
    if (route.error == ENETUNREACH || route.error == EHOSTUNREACH)
        return RouteVerdict::NoRoute;
    if (route.error != 0)
        return RouteVerdict::LookupFailed;
    if (route.local)
        return RouteVerdict::Reachable;
    if (route.interfaceName.empty())
        return RouteVerdict::LookupFailed;
    // An empty pattern list restricts nothing, just like allowAllInterfaces: any named interface
    // then counts as reachable.
    if (!allowAllInterfaces && !lanPatterns.empty())
        return InterfaceMatchesAny(route.interfaceName.c_str(), lanPatterns) ? RouteVerdict::Reachable : RouteVerdict::RouteOutsideLan;
    return RouteVerdict::Reachable;
}

const char * RouteVerdictName(RouteVerdict verdict)
{
    switch (verdict)
    {
    case RouteVerdict::Reachable:
        return "REACHABLE";
    case RouteVerdict::NoRoute:
        return "NO_ROUTE";
    case RouteVerdict::RouteOutsideLan:
        return "ROUTE_OUTSIDE_LAN";
    default:
        return "LOOKUP_FAILED";
    }
}

// Assumes a 64-bit prefix and does not ask the kernel for the real one. Text that is not a plain
// IPv6 address, IPv4 included, gives an empty string.
std::string AssumedIPv6Prefix(const std::string & address)
{
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, address.c_str(), bytes) != 1)
        return std::string();
    // Clears the last 8 of the 16 bytes, the interface identifier, so addresses that differ only
    // there give the same text.
    std::memset(bytes + 8, 0, 8);
    char text[46];
    if (inet_ntop(AF_INET6, bytes, text, sizeof(text)) == nullptr)
        return std::string();
    return std::string(text) + "/64";
}

} // namespace core
} // namespace matter
