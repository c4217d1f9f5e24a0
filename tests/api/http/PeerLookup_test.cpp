/*
 * Tests how the uid owning the far end of a loopback TCP connection is found. The text steps are
 * checked alone: an address and port become the key used in the kernel's tables, and a table given
 * as a string is searched for the row with that pair of keys. Real connections from
 * LoopbackConnection then go through the whole look-up, with this process as the expected owner.
 * One test passes in a canned query answer to pin down when the tables are consulted.
 */
#include "api/http/PeerCredentials.h"
#include "api/http/PeerLookup.h"

#include "support/LoopbackConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

using peercred::detail::UidOfConnection;

TEST(PeerLookupTest, KeysInKernelTableForm)
{
    const auto keys = peercred::detail::KeysOf("127.0.0.1", 18510);
    ASSERT_TRUE(keys);
    EXPECT_EQ(keys->v4, "0100007F:484E");
    // Each 32-bit group of the mapped address is byte-swapped on its own, so the bytes 00 00 FF FF
    // appear as FFFF0000, followed by the swapped IPv4 part.
    EXPECT_EQ(keys->v4Mapped, "0000000000000000FFFF00000100007F:484E");

    const auto other = peercred::detail::KeysOf("192.168.1.20", 1);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->v4, "1401A8C0:0001");

    // Only a bare dotted IPv4 address gets keys: the mapped spelling is refused although it holds
    // one, and the trailing blank in the last entry is not trimmed.
    for (const char * notV4 : { "::1", "::ffff:127.0.0.1", "localhost", "", "127.0.0.1 " })
        EXPECT_FALSE(peercred::detail::KeysOf(notV4, 1)) << notV4;
    EXPECT_EQ(peercred::detail::Port(65535), ":FFFF");
}

// Heading, then rows: sl local remote st tx:rx tr:when retrnsmt uid timeout inode ...
constexpr const char * kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// The uid and inode are passed as text so that a case can hold values that don't parse, such as
// "x1" or "-1".
std::string Row(const std::string & local, const std::string & remote, const std::string & uid, const std::string & inode)
{
    return "   0: " + local + " " + remote + " 01 00000000:00000000 00:00000000 00000000  " + uid + "        0 " + inode +
        " 1 0000000000000000 20 4 30 10 -1\n";
}

TEST(PeerLookupTest, UidOfConnectionTable)
{
    // The client's own end comes first, port 0xD431 = 54321, connected to the server's port 0x484E
    // = 18510.
    const std::string local  = "0100007F:D431";
    const std::string remote = "0100007F:484E";
    struct Case
    {
        const char * name;
        std::string table;
        std::optional<uint64_t> uid;
    };
    // The first line is dropped by position, not by content, so a matching row placed there (uid
    // 7) is ignored. Short rows and rows with inode 0 are passed over and the search goes on, but
    // a matching row with an unreadable uid ends it: uid 3 on the next row is not returned.
    const Case cases[] = {
        { "matching row", std::string(kHeading) + Row(local, remote, "1001", "4242"), 1001 },
        { "heading line is never a row", Row(local, remote, "7", "1") + Row(local, remote, "1001", "4242"), 1001 },
        { "reversed direction is the daemon's socket", std::string(kHeading) + Row(remote, local, "0", "99"), std::nullopt },
        { "inode 0 (TIME_WAIT) is skipped", std::string(kHeading) + Row(local, remote, "0", "0") + Row(local, remote, "1001", "5"),
          1001 },
        { "only an ownerless row", std::string(kHeading) + Row(local, remote, "1001", "0"), std::nullopt },
        { "short line skipped", std::string(kHeading) + "   0: " + local + " " + remote + " 01\n" + Row(local, remote, "3", "8"), 3 },
        { "unparsable uid ends the search", std::string(kHeading) + Row(local, remote, "x1", "8") + Row(local, remote, "3", "9"),
          std::nullopt },
        { "uid with sign is unparsable", std::string(kHeading) + Row(local, remote, "-1", "8"), std::nullopt },
        { "first match wins", std::string(kHeading) + Row(local, remote, "5", "8") + Row(local, remote, "6", "9"), 5 },
        { "no trailing newline", std::string(kHeading) + Row(local, remote, "12", "8").substr(0, Row(local, remote, "12", "8").size() - 1),
          12 },
        { "empty table", "", std::nullopt },
        { "other port", std::string(kHeading) + Row("0100007F:D432", remote, "1001", "4242"), std::nullopt },
    };
    for (const Case & c : cases)
        EXPECT_EQ(UidOfConnection(c.table, local, remote), c.uid) << c.name;
}

TEST(PeerLookupTest, FindsThisProcessForIPv4AndMappedIPv6Clients)
{
    for (auto kind : { LoopbackConnection::Client::IPv4, LoopbackConnection::Client::IPv4MappedIPv6 })
    {
        LoopbackConnection connection(kind);
        // The server end sees an IPv4 peer either way; the client's row is in tcp or tcp6.
        ASSERT_TRUE(connection.server.remote_endpoint().address().is_v4());
        const auto uid = peercred::LookupPeerUid(connection.server);
        // This has to be an ASSERT, since the next line dereferences the optional.
        ASSERT_TRUE(uid) << (kind == LoopbackConnection::Client::IPv4 ? "IPv4" : "IPv6");
        EXPECT_EQ(*uid, static_cast<uint64_t>(geteuid()));
    }
}

TEST(PeerLookupTest, TheProcTablesAreReadOnlyWhenTheExactQueryIsUnavailable)
{
    LoopbackConnection connection;
    const auto peer = connection.server.remote_endpoint();
    const auto host = connection.server.local_endpoint();
    // Runs the look-up on the real connection but with a fixed query answer, so the result shows
    // which source was used: 4242 from the answer, or the effective uid from the tables.
    const auto find = [&](peercred::sockdiag::Answer answer) {
        int asked = 0;
        auto uid  = peercred::detail::FindPeerUidWith(peer.address().to_string(), peer.port(), host.address().to_string(),
                                                      host.port(), [&](const auto & local, const auto & remote) {
                                                         ++asked;
                                                         EXPECT_EQ(local.port, peer.port()); // the caller's own end
                                                         EXPECT_EQ(remote.port, host.port());
                                                         return answer;
                                                     });
        // Exactly one call also proves that the port checks inside the callback did run.
        EXPECT_EQ(asked, 1);
        return uid;
    };
    using peercred::sockdiag::Status;
    EXPECT_EQ(find({ Status::Found, 4242 }), 4242u);
    // The kernel said there is no such socket: the tables would say the same.
    EXPECT_EQ(find({ Status::NotFound }), std::nullopt);
    // Netlink refused: the row is found in /proc/net/tcp.
    EXPECT_EQ(find({ Status::Unavailable }), static_cast<uint64_t>(geteuid()));
}

TEST(PeerLookupTest, IPv6PeerAndClosedSocketGiveNoUid)
{
    boost::asio::io_context ioc;
    // The socket is never opened, so it has no remote endpoint to look up.
    boost::asio::ip::tcp::socket unconnected(ioc);
    EXPECT_FALSE(peercred::LookupPeerUid(unconnected));
    EXPECT_FALSE(peercred::FindPeerUidOnHost("::1", 1, "127.0.0.1", 2));
}

TEST(PeerLookupTest, ReadProcFileStopsNearTheCap)
{
    // A file that can't be opened reads as empty text, the same as an empty table.
    EXPECT_EQ(peercred::detail::ReadProcFile("/nonexistent/tcp"), "");

    const std::string path = ::testing::TempDir() + "peerlookup_big_" + std::to_string(getpid());
    {
        // The inner scope closes the stream, so the whole file is written before it is read back.
        // Its size is more than three 4096-byte blocks past the cap, so reading without a limit
        // would break the upper bound below.
        std::ofstream out(path, std::ios::binary);
        out << std::string(peercred::kMaxProcNetTcpBytes + 3 * 4096 + 17, 'x');
    }
    const std::string text = peercred::detail::ReadProcFile(path);
    EXPECT_GE(text.size(), peercred::kMaxProcNetTcpBytes);
    EXPECT_LE(text.size(), peercred::kMaxProcNetTcpBytes + 4096);
    std::remove(path.c_str());
}

} // namespace
