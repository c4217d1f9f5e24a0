/*
 * Checks how a UDP listen port is chosen, probed and logged. The choice is first tested with stub
 * probes that count their calls, then the real probe runs against sockets held open on one address
 * family at a time. Those socket tests start from a port that is free on both families, found by
 * letting the kernel pick one for IPv4 and then asking the probe itself. The parser for the
 * kernel's ephemeral range gets good and malformed text, and the log lines are compared whole for
 * each kind of choice.
 */
#include "core/matter/ListenPorts.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

using namespace matter;

namespace {

// A UDP socket bound to a kernel-chosen port of one family, held for the test.
class BoundUdp
{
public:
    // With port 0 the kernel picks the port, otherwise exactly the given one is bound. A failure
    // to open or bind leaves fd_ at -1 and port_ at 0, so callers have to ask ok() before they
    // rely on the port being held.
    explicit BoundUdp(int family, uint16_t port = 0) : fd_(socket(family, SOCK_DGRAM, 0))
    {
        if (fd_ < 0)
            return;
        int rc;
        if (family == AF_INET6)
        {
            const int on = 1;
            // Without this option an IPv6 wildcard socket can also claim the port for IPv4, and
            // the "taken on IPv6 only" check would no longer test IPv6 alone.
            setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
            sockaddr_in6 addr{};
            addr.sin6_family = AF_INET6;
            addr.sin6_addr   = in6addr_any;
            addr.sin6_port   = htons(port);
            rc               = bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        }
        else
        {
            // The zeroed address is INADDR_ANY, so the port is taken on all IPv4 interfaces.
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port   = htons(port);
            rc              = bind(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr));
        }
        if (rc != 0)
        {
            close(fd_);
            // Marks the object as not bound, and keeps the destructor from closing the same
            // descriptor a second time.
            fd_ = -1;
            return;
        }
        sockaddr_storage bound{};
        socklen_t len = sizeof(bound);
        // When port 0 was asked for, only the kernel knows the number it picked, so the bound
        // address is read back.
        getsockname(fd_, reinterpret_cast<sockaddr *>(&bound), &len);
        port_ = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6 &>(bound).sin6_port
                                         : reinterpret_cast<sockaddr_in &>(bound).sin_port);
    }
    ~BoundUdp()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    uint16_t port() const { return port_; }

private:
    int fd_;
    uint16_t port_ = 0;
};

// A port both families had free a moment ago.
uint16_t FreeDualStackPort()
{
    // The kernel picks a port that is free for IPv4 but may be in use for IPv6, so several
    // candidates are tried. A result of 0 means that none was found or no IPv4 socket could be
    // bound.
    for (int attempt = 0; attempt < 50; ++attempt)
    {
        uint16_t port;
        {
            // The inner block closes the probe before IsUdpPortFree runs. Were it still open, it
            // would itself make the port look taken.
            BoundUdp probe(AF_INET);
            if (!probe.ok())
                return 0;
            port = probe.port();
        }
        if (IsUdpPortFree(port))
            return port;
    }
    return 0;
}

} // namespace

TEST(ChooseListenPort, Decisions)
{
    // Both stubs ignore the port they are given and count their calls, so the test can tell
    // whether a port was probed at all.
    int tests = 0;
    const auto freePort = [&](uint16_t) {
        ++tests;
        return true;
    };
    const auto takenPort = [&](uint16_t) {
        ++tests;
        return false;
    };

    PortChoice c = ChooseListenPort(18615, freePort);
    EXPECT_EQ(c.port, 18615);
    EXPECT_FALSE(c.fellBack);
    EXPECT_EQ(c.reason, FallbackReason::None);

    c = ChooseListenPort(18615, takenPort);
    EXPECT_EQ(c.port, 0);
    EXPECT_TRUE(c.fellBack);
    EXPECT_EQ(c.reason, FallbackReason::Taken);

    // The count restarts here because the next two choices have to be made without probing. The
    // mDNS port falls back even though its stub would call it free.
    tests = 0;
    c = ChooseListenPort(kMdnsPort, freePort);
    EXPECT_EQ(c.port, 0);
    EXPECT_TRUE(c.fellBack);
    EXPECT_EQ(c.reason, FallbackReason::ReservedForMdns);
    // A configured 0 already asks for a kernel-chosen port, so the result is 0 without counting as
    // a fallback, even with a stub that calls each port taken.
    c = ChooseListenPort(0, takenPort);
    EXPECT_EQ(c.port, 0);
    EXPECT_FALSE(c.fellBack);
    EXPECT_EQ(c.reason, FallbackReason::None);
    EXPECT_EQ(tests, 0) << "neither 5353 nor 0 is tested";
}

TEST(IsUdpPortFree, AFreePortIsFreeAndAPortTakenOnEitherFamilyIsNot)
{
    const uint16_t port = FreeDualStackPort();
    ASSERT_NE(port, 0);
    EXPECT_TRUE(IsUdpPortFree(port));
    {
        // The socket holds the port until its block ends, so the IPv6 part below starts with the
        // port released.
        BoundUdp v4(AF_INET, port);
        ASSERT_TRUE(v4.ok());
        EXPECT_FALSE(IsUdpPortFree(port)) << "taken on IPv4 only";
        EXPECT_EQ(ChooseListenPort(port, IsUdpPortFree).reason, FallbackReason::Taken);
    }
    {
        BoundUdp v6(AF_INET6, port);
        // GTEST_SKIP leaves the whole test, so on such a host the last check below does not run
        // either.
        if (!v6.ok())
            GTEST_SKIP() << "no IPv6 on this host";
        EXPECT_FALSE(IsUdpPortFree(port)) << "taken on IPv6 only";
    }
    EXPECT_TRUE(IsUdpPortFree(port)) << "the test itself must not keep the port";
}

TEST(EphemeralRange, ParsesTheKernelText)
{
    struct Case
    {
        const char * text;
        // nullopt marks text that has to be refused. Accepted text has exactly two unsigned
        // decimals up to 65535, separated by spaces or tabs, with the low one not above the high
        // one; line breaks may stand around the pair but not inside it. 4294967296 is 2^32 and
        // must be refused, not wrapped to 0 by 32-bit arithmetic.
        std::optional<std::pair<unsigned, unsigned>> range;
    };
    const Case cases[] = {
        { "32768\t60999\n", std::make_pair(32768u, 60999u) },
        { "  \r\n1024\t65535  \t\r\n", std::make_pair(1024u, 65535u) },
        { "1000 1000", std::make_pair(1000u, 1000u) },
        { "0 \t 0", std::make_pair(0u, 0u) },
        { "60999\t32768\n", std::nullopt },
        { "1 2 3", std::nullopt },
        { "32768", std::nullopt },
        { "32768\t", std::nullopt },
        { "", std::nullopt },
        { " \n", std::nullopt },
        { "+1 2", std::nullopt },
        { "1 -2", std::nullopt },
        { "1 65536", std::nullopt },
        { "1 4294967296", std::nullopt },
        { "1\n2", std::nullopt },
        { "0x10 20", std::nullopt },
    };
    for (const auto & c : cases)
    {
        const auto parsed = ParseEphemeralRange(c.text);
        // A mismatch has to stop the test here, since the lines below read both optionals.
        ASSERT_EQ(parsed.has_value(), c.range.has_value()) << '"' << c.text << '"';
        if (parsed)
        {
            EXPECT_EQ(parsed->low, c.range->first) << c.text;
            EXPECT_EQ(parsed->high, c.range->second) << c.text;
        }
    }
    // Both ends belong to the range: 32768 and 60999 are inside, 32767 and 61000 outside.
    EXPECT_TRUE(IsInEphemeralRange(32768, { 32768, 60999 }));
    EXPECT_TRUE(IsInEphemeralRange(60999, { 32768, 60999 }));
    EXPECT_FALSE(IsInEphemeralRange(32767, { 32768, 60999 }));
    EXPECT_FALSE(IsInEphemeralRange(61000, { 32768, 60999 }));
}

TEST(EphemeralRange, ReadsAFileAndMissingFilesGiveNoRange)
{
    // The process id keeps test runs that share a temporary directory from using the same file.
    const std::string path = ::testing::TempDir() + "/ephemeral-range-" + std::to_string(getpid());
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(path) << "40000\t50000\n";
    const auto range = ReadEphemeralRange(path.c_str());
    ASSERT_TRUE(range);
    EXPECT_EQ(range->low, 40000u);
    EXPECT_EQ(range->high, 50000u);
    // Removing the file turns the same path into the missing-file case.
    unlink(path.c_str());
    EXPECT_FALSE(ReadEphemeralRange(path.c_str()));
}

TEST(LogListenPortChoice, LinesForEachChoice)
{
    const EphemeralRange linuxDefault{ 32768, 60999 };
    struct Case
    {
        uint16_t configured;
        // The choice is written out by hand and not taken from ChooseListenPort, so the wording is
        // tested without any probing. A kept port of 40000 lies within 32768-60999 and adds a
        // second line; when the kernel picks the port, there is no range warning.
        PortChoice choice;
        std::optional<EphemeralRange> range;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        { 18615, { 18615, false, FallbackReason::None }, linuxDefault,
          { "info: MatterCommissioner: listen port: transport UDP 18615" } },
        { 5353, { 0, true, FallbackReason::ReservedForMdns }, linuxDefault,
          { "warning: MatterCommissioner: listen port: transport UDP: configured 5353 is the mDNS port, the kernel picks a port "
            "(see ss -ulpn)" } },
        { 18615, { 0, true, FallbackReason::Taken }, linuxDefault,
          { "warning: MatterCommissioner: listen port: transport UDP: configured 18615 is taken, the kernel picks a port (see ss "
            "-ulpn)" } },
        { 40000, { 40000, false, FallbackReason::None }, linuxDefault,
          { "info: MatterCommissioner: listen port: transport UDP 40000",
            "warning: MatterCommissioner: transport port 40000 is inside the kernel's ephemeral range 32768-60999; another "
            "program can be given it first" } },
        { 0, { 0, false, FallbackReason::None }, linuxDefault,
          { "info: MatterCommissioner: listen port: transport UDP: configured 0, the kernel picks a port (see ss -ulpn)" } },
        { 18615, { 18615, false, FallbackReason::None }, std::nullopt,
          { "info: MatterCommissioner: listen port: transport UDP 18615",
            "warning: MatterCommissioner: could not read /proc/sys/net/ipv4/ip_local_port_range, the listen port is not "
            "checked against it" } },
    };
    for (const auto & c : cases)
    {
        // A capture for each case keeps earlier lines out of the comparison.
        testsupport::LogCapture capture;
        LogListenPortChoice(*spdlog::default_logger(), c.configured, c.choice, c.range);
        std::vector<std::string> lines;
        // Puts the level name before each text, so one string comparison covers both. The name
        // comes as a view, hence the explicit length.
        for (const auto & line : capture.Lines())
            lines.push_back(std::string(spdlog::level::to_string_view(line.level).data(),
                                        spdlog::level::to_string_view(line.level).size()) +
                            ": " + line.text);
        // The lists are compared whole, so an extra, missing or reordered line fails as well.
        EXPECT_EQ(lines, c.lines) << c.configured;
    }
}
