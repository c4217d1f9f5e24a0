#include "api/http/SockDiag.h"

#include "utils/UniqueFd.h"

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace peercred::sockdiag {
namespace {

// The kernel answers an exact query while the request is being sent; the wait
// only guards against one that never comes.
constexpr int kReplyTimeoutMs = 1000;

// The four 32-bit words of an inet_diag address: the IPv4 address itself, or
// ::ffff:a.b.c.d for an IPv6 socket on an IPv4-mapped address.
void FillAddress(__be32 (&words)[4], int family, const std::array<uint8_t, 4> & address)
{
    std::memset(words, 0, sizeof(words));
    uint32_t v4;
    std::memcpy(&v4, address.data(), sizeof(v4));
    if (family == AF_INET)
    {
        words[0] = v4;
        return;
    }
    words[2] = htonl(0x0000FFFF);
    words[3] = v4;
}

Answer Query(int fd, int family, const Endpoint & local, const Endpoint & remote)
{
    static std::atomic<uint32_t> sequence{ 1 };

    struct
    {
        nlmsghdr header;
        inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len   = sizeof(message);
    message.header.nlmsg_type  = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST; // one socket, not a dump of the table
    message.header.nlmsg_seq   = sequence.fetch_add(1);
    message.request.sdiag_family   = static_cast<uint8_t>(family);
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states   = ~0u;
    message.request.id.idiag_sport = htons(local.port);
    message.request.id.idiag_dport = htons(remote.port);
    FillAddress(message.request.id.idiag_src, family, local.address);
    FillAddress(message.request.id.idiag_dst, family, remote.address);
    message.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    message.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;

    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    ssize_t sent;
    do
        sent = ::sendto(fd, &message, sizeof(message), 0, reinterpret_cast<sockaddr *>(&kernel), sizeof(kernel));
    while (sent < 0 && errno == EINTR);
    if (sent != static_cast<ssize_t>(sizeof(message)))
        return { Status::Unavailable };

    alignas(nlmsghdr) char reply[8192];
    while (true)
    {
        pollfd waiter{ fd, POLLIN, 0 };
        const int ready = ::poll(&waiter, 1, kReplyTimeoutMs);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready != 1)
            return { Status::Unavailable };
        const ssize_t received = ::recv(fd, reply, sizeof(reply), 0);
        if (received < 0 && errno == EINTR)
            continue;
        if (received <= 0)
            return { Status::Unavailable };

        auto length = static_cast<unsigned int>(received);
        for (auto * header = reinterpret_cast<nlmsghdr *>(reply); NLMSG_OK(header, length); header = NLMSG_NEXT(header, length))
        {
            if (header->nlmsg_seq != message.header.nlmsg_seq)
                continue; // a late answer to an earlier question
            if (header->nlmsg_type == NLMSG_ERROR)
            {
                if (header->nlmsg_len < NLMSG_LENGTH(sizeof(nlmsgerr)))
                    return { Status::Unavailable };
                const auto * error = static_cast<const nlmsgerr *>(NLMSG_DATA(header));
                if (error->error == 0)
                    continue; // an acknowledgement
                return { error->error == -ENOENT ? Status::NotFound : Status::Unavailable };
            }
            if (header->nlmsg_type != SOCK_DIAG_BY_FAMILY || header->nlmsg_len < NLMSG_LENGTH(sizeof(inet_diag_msg)))
                return { Status::Unavailable };
            const auto * found = static_cast<const inet_diag_msg *>(NLMSG_DATA(header));
            // The kernel's look-up may fall back to a listening socket on the
            // same local port; only the connection itself answers the question.
            const bool same = found->id.idiag_sport == message.request.id.idiag_sport &&
                found->id.idiag_dport == message.request.id.idiag_dport &&
                std::memcmp(found->id.idiag_src, message.request.id.idiag_src, sizeof(found->id.idiag_src)) == 0 &&
                std::memcmp(found->id.idiag_dst, message.request.id.idiag_dst, sizeof(found->id.idiag_dst)) == 0;
            if (!same || found->idiag_inode == 0)
                return { Status::NotFound };
            return { Status::Found, found->idiag_uid };
        }
    }
}

} // namespace

Answer QueryTcpOwner(const Endpoint & local, const Endpoint & remote)
{
    fileutil::UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
    if (fd.get() < 0)
        return { Status::Unavailable };
    const Answer v4 = Query(fd.get(), AF_INET, local, remote);
    if (v4.status != Status::NotFound)
        return v4;
    const Answer mapped = Query(fd.get(), AF_INET6, local, remote);
    // A host without IPv6 has no such socket: the IPv4 answer stands.
    return mapped.status == Status::Unavailable ? v4 : mapped;
}

} // namespace peercred::sockdiag
