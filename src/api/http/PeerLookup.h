// Finds the uid owning one end of a loopback TCP connection in the kernel's
// TCP tables: asked for that one socket over sock_diag, or, where netlink is
// refused, found by reading /proc/net/tcp, then /proc/net/tcp6 for
// IPv4-mapped sockets. Nothing is cached: each call asks the kernel afresh.
#pragma once

#include "api/http/SockDiag.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace peercred {

// The most read from one TCP table.
inline constexpr std::size_t kMaxProcNetTcpBytes = 4194304;

// The uid of the socket whose local end is peer and whose remote end is host;
// none unless both addresses are IPv4 dotted text and the row is found.
std::optional<uint64_t> FindPeerUidOnHost(const std::string & peerAddress, uint16_t peerPort, const std::string & hostAddress,
                                          uint16_t hostPort);

namespace detail {

using OwnerQuery = std::function<sockdiag::Answer(const sockdiag::Endpoint & local, const sockdiag::Endpoint & remote)>;

// FindPeerUidOnHost with the exact query given; the /proc tables are read only
// when it answers Unavailable.
std::optional<uint64_t> FindPeerUidWith(const std::string & peerAddress, uint16_t peerPort, const std::string & hostAddress,
                                        uint16_t hostPort, const OwnerQuery & query);

struct ConnectionKeys
{
    std::string v4;       // "0100007F:484E"
    std::string v4Mapped; // "0000000000000000FFFF00000100007F:484E"
};

std::optional<ConnectionKeys> KeysOf(const std::string & address, uint16_t port);

// The uid of the first row (after the heading) with these local and remote
// keys and an inode other than "0"; none when absent or unparsable.
std::optional<uint64_t> UidOfConnection(std::string_view table, std::string_view localKey, std::string_view remoteKey);

// Four address bytes in network order, read as one host-order word, as "%08X".
std::string Word(const std::array<uint8_t, 4> & bytes);

// ":%04X".
std::string Port(uint16_t port);

// Reads up to kMaxProcNetTcpBytes (plus at most one 4096-byte piece); empty when it cannot be opened.
std::string ReadProcFile(const std::string & path);

} // namespace detail
} // namespace peercred
