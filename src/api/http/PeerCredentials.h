// The uid of the local process at the other end of an accepted loopback TCP
// connection, looked up in the kernel's TCP tables.
#pragma once

#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <optional>

namespace peercred {

// None when either endpoint is unavailable, the peer is not IPv4, or no table row is found.
std::optional<uint64_t> LookupPeerUid(const boost::asio::ip::tcp::socket & socket);

} // namespace peercred
