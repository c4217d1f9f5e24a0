// The owner of one TCP socket, asked of the kernel over NETLINK_SOCK_DIAG by
// the socket's exact addresses and ports: the table /proc/net/tcp prints,
// answered for that one socket without walking the table. IPv4 only, looked
// for as an IPv4 socket and then as an IPv6 socket on IPv4-mapped addresses.
#pragma once

#include <array>
#include <cstdint>

namespace peercred::sockdiag {

enum class Status
{
    Found,       // uid holds the owner
    NotFound,    // no such socket, or one without an owner (TIME_WAIT)
    Unavailable, // the kernel could not be asked (netlink refused, no sock_diag support)
};

struct Answer
{
    Status status = Status::Unavailable;
    uint64_t uid  = 0;
};

// Addresses as their four bytes in network order.
struct Endpoint
{
    std::array<uint8_t, 4> address{};
    uint16_t port = 0;
};

// The owner of the TCP socket whose own end is `local` and whose peer is `remote`.
Answer QueryTcpOwner(const Endpoint & local, const Endpoint & remote);

} // namespace peercred::sockdiag
