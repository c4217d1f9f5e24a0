/*
 * Finds which uid owns the peer's end of a TCP connection. FindPeerUidOnHost passes the real
 * sock_diag query to FindPeerUidWith, which parses both addresses, asks the kernel, and turns to
 * the /proc text tables only if that query is unavailable. For the tables, KeysOf renders each end
 * exactly as the kernel prints it, so UidOfConnection can compare plain text. No state is kept
 * between calls.
 */
#include "api/http/PeerLookup.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <vector>

namespace peercred {
namespace detail {

std::string Word(const std::array<uint8_t, 4> & bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes.data(), sizeof(word));
    // Eight hex digits and the terminating zero.
    char text[9];
    std::snprintf(text, sizeof(text), "%08X", word);
    return text;
}

std::string Port(uint16_t port)
{
    char text[6];
    std::snprintf(text, sizeof(text), ":%04X", static_cast<unsigned>(port));
    return text;
}

std::optional<ConnectionKeys> KeysOf(const std::string & address, uint16_t port)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    std::array<uint8_t, 4> bytes;
    std::memcpy(bytes.data(), &parsed.s_addr, bytes.size());
    const std::string word = Word(bytes);
    const std::string zero = Word({ 0, 0, 0, 0 });
    return ConnectionKeys{ word + Port(port), zero + zero + Word({ 0, 0, 0xFF, 0xFF }) + word + Port(port) };
}

std::optional<uint64_t> UidOfConnection(std::string_view table, std::string_view localKey, std::string_view remoteKey)
{
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; };
    std::vector<std::string_view> fields;
    // Starting at the first newline skips the heading; a table without a newline has no rows.
    std::size_t lineStart = table.find('\n');
    while (lineStart != std::string_view::npos && lineStart < table.size())
    {
        ++lineStart;
        std::size_t lineEnd = table.find('\n', lineStart);
        const std::string_view line =
            table.substr(lineStart, lineEnd == std::string_view::npos ? std::string_view::npos : lineEnd - lineStart);
        // On a last line without a newline this becomes npos, which ends the loop.
        lineStart = lineEnd;

        fields.clear();
        std::size_t i = 0;
        while (i < line.size())
        {
            while (i < line.size() && isSpace(line[i]))
                ++i;
            const std::size_t begin = i;
            while (i < line.size() && !isSpace(line[i]))
                ++i;
            if (i > begin)
                fields.push_back(line.substr(begin, i - begin));
        }
        if (fields.size() < 10)
            continue;
        // Fields count from 0: 1 is the local end, 2 the remote end, 7 the uid and 9 the inode. A
        // connection in TIME_WAIT is listed with uid 0 and inode 0, so without the inode test it
        // would pass for one owned by root.
        if (fields[1] != localKey || fields[2] != remoteKey || fields[9] == "0")
            continue;

        uint64_t uid = 0;
        const std::string_view text = fields[7];
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), uid, 10);
        // The whole field must be a number; a partly parsed uid gives none.
        if (ec != std::errc() || end != text.data() + text.size())
            return std::nullopt;
        return uid;
    }
    return std::nullopt;
}

std::string ReadProcFile(const std::string & path)
{
    std::string text;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char piece[4096];
    // Files in /proc report no useful size, so this reads until nothing more comes. A read error
    // ends it the same way, keeping the text so far.
    while (text.size() < kMaxProcNetTcpBytes)
    {
        const ssize_t n = ::read(fd, piece, sizeof(piece));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(piece, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

namespace {

std::optional<sockdiag::Endpoint> EndpointOf(const std::string & address, uint16_t port)
{
    in_addr parsed{};
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return std::nullopt;
    sockdiag::Endpoint endpoint;
    std::memcpy(endpoint.address.data(), &parsed.s_addr, endpoint.address.size());
    endpoint.port = port;
    return endpoint;
}

std::optional<uint64_t> FindInProcTables(const ConnectionKeys & peer, const ConnectionKeys & host)
{
    if (auto uid = UidOfConnection(ReadProcFile("/proc/net/tcp"), peer.v4, host.v4))
        return uid;
    // An IPv6 socket talking to an IPv4 address is listed only here, under its mapped address.
    return UidOfConnection(ReadProcFile("/proc/net/tcp6"), peer.v4Mapped, host.v4Mapped);
}

} // namespace

std::optional<uint64_t> FindPeerUidWith(const std::string & peerAddress, uint16_t peerPort, const std::string & hostAddress,
                                        uint16_t hostPort, const OwnerQuery & query)
{
    const auto peer = EndpointOf(peerAddress, peerPort);
    const auto host = EndpointOf(hostAddress, hostPort);
    if (!peer || !host)
        return std::nullopt;
    // The caller's socket: its own end is the peer, its remote end this host.
    const sockdiag::Answer answer = query(*peer, *host);
    if (answer.status == sockdiag::Status::Found)
        return answer.uid;
    // The kernel's answer is final; only Unavailable leads to the tables.
    if (answer.status == sockdiag::Status::NotFound)
        return std::nullopt;
    // Both keys hold a value, since EndpointOf has already parsed the same texts with the same
    // inet_pton call.
    return FindInProcTables(*KeysOf(peerAddress, peerPort), *KeysOf(hostAddress, hostPort));
}

} // namespace detail

std::optional<uint64_t> FindPeerUidOnHost(const std::string & peerAddress, uint16_t peerPort, const std::string & hostAddress,
                                          uint16_t hostPort)
{
    return detail::FindPeerUidWith(peerAddress, peerPort, hostAddress, hostPort, sockdiag::QueryTcpOwner);
}

} // namespace peercred
