/*
 * Checks how a peer's address, interface and port are read from a log line and passed on to a
 * listener. ParsePaseAttempt does the reading and yields an empty optional for a line it can't
 * accept. ObserveSdkLogLine takes each line and calls the installed listener only when parsing
 * succeeds. The listener and its context are one shared setting for the whole process, so the
 * fixture clears them after each test that installs one.
 */
#include "core/matter/SdkLogTap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using matter::core::ParsePaseAttempt;
using matter::core::PaseAttemptPeer;

const std::string kPrefix = "Attempting PASE connection to ";

TEST(ParsePaseAttempt, AcceptsTheBracketedUdpPeer)
{
    struct Case
    {
        std::string line;
        std::string address;
        std::string interfaceName;
        uint16_t port;
    };
    // The prefix may stand anywhere in the line, and the port ends at a blank, a tab or the end of
    // the line. The first '%' separates address from interface, so "fe80::2%br-lan%x" gives
    // "br-lan%x", and nothing after '%' gives an empty name. Leading zeros are accepted within
    // five digits: "00080" is 80.
    const std::vector<Case> cases = {
        { kPrefix + "UDP:[fe80::1%eth0]:5540", "fe80::1", "eth0", 5540 },
        { kPrefix + "UDP:[fd00::5]:5540 with more text", "fd00::5", "", 5540 },
        { kPrefix + "UDP:[fd00::5]:5540\tmore", "fd00::5", "", 5540 },
        { "CTL: " + kPrefix + "UDP:[192.168.1.20]:1", "192.168.1.20", "", 1 },
        { kPrefix + "UDP:[fe80::2%br-lan%x]:65535", "fe80::2", "br-lan%x", 65535 },
        { kPrefix + "UDP:[fe80::3%]:00080", "fe80::3", "", 80 },
    };
    for (const Case & c : cases)
    {
        const auto peer = ParsePaseAttempt(c.line);
        // A fatal check, because the lines below dereference the optional.
        ASSERT_TRUE(peer.has_value()) << c.line;
        EXPECT_EQ(peer->address, c.address) << c.line;
        EXPECT_EQ(peer->interfaceName, c.interfaceName) << c.line;
        EXPECT_EQ(peer->port, c.port) << c.line;
    }
}

TEST(ParsePaseAttempt, RejectsEveryOtherForm)
{
    // Most lines differ from an accepted one in a single point. 65536 has a permitted number of
    // digits and fails on its value alone, while "5540," fails because a comma, unlike a blank,
    // does not end the port.
    const std::vector<std::string> lines = {
        "UDP:[fd00::5]:5540",                     // no prefix
        kPrefix,                                  // nothing after it
        kPrefix + "UDP:192.168.1.20:5540",        // no brackets
        kPrefix + "TCP:[fd00::5]:5540",           // other transport
        kPrefix + "udp:[fd00::5]:5540",
        kPrefix + "UDP[fd00::5]:5540",
        kPrefix + "UDP:[fd00::5]:0",              // port 0
        kPrefix + "UDP:[fd00::5]:65536",          // above 65535
        kPrefix + "UDP:[fd00::5]:123456",         // six digits
        kPrefix + "UDP:[fd00::5]:",               // no port
        kPrefix + "UDP:[fd00::5]:-1",
        kPrefix + "UDP:[]:5540",                  // empty brackets
        kPrefix + "UDP:[%eth0]:5540",             // empty address
        kPrefix + "UDP:[fd00::5]5540",            // ']' not followed by ':'
        kPrefix + "UDP:[fd00::5",                 // no ']'
        kPrefix + "UDP:[fd00::5]:5540,",          // trailing text within the token
        kPrefix + " UDP:[fd00::5]:5540",          // blank right after the prefix
    };
    for (const std::string & line : lines)
        EXPECT_FALSE(ParsePaseAttempt(line).has_value()) << line;
}

struct Recorder
{
    std::vector<PaseAttemptPeer> peers;
    std::vector<void *> contexts;

    // Static, so it can be passed as a plain function pointer; the object arrives through
    // `context`, which must point to a live Recorder.
    static void Listener(void * context, const PaseAttemptPeer & peer)
    {
        auto * self = static_cast<Recorder *>(context);
        self->peers.push_back(peer);
        self->contexts.push_back(context);
    }
};

class SdkLogTapTest : public ::testing::Test
{
protected:
    // Runs even after a fatal assertion has left the test body. By then the test's local Recorder
    // is gone, so a listener left installed would be called with a dangling context.
    void TearDown() override { matter::core::SetPaseAttemptListener(nullptr, nullptr); }
};

TEST_F(SdkLogTapTest, ReportsParsedAttemptsToTheInstalledListenerOnly)
{
    Recorder recorder;
    // This line is dropped rather than queued: the count of one further down would be two if it
    // were delivered on installation.
    matter::core::ObserveSdkLogLine(kPrefix + "UDP:[fe80::1%eth0]:5540"); // nobody listening yet

    matter::core::SetPaseAttemptListener(&Recorder::Listener, &recorder);
    matter::core::ObserveSdkLogLine("Discovered device at UDP:[fe80::1%eth0]:5540");
    matter::core::ObserveSdkLogLine(kPrefix + "UDP:192.168.1.20:5540"); // looks like one, does not parse
    matter::core::ObserveSdkLogLine(kPrefix + "UDP:[fe80::1%eth0]:5540");
    // Three lines were observed since installation: the first lacks the prefix, the second has no
    // brackets, and only the third counts. The check is fatal because the next lines index the
    // vectors.
    ASSERT_EQ(recorder.peers.size(), 1u);
    EXPECT_EQ(recorder.contexts[0], &recorder);
    EXPECT_EQ(recorder.peers[0].address, "fe80::1");
    EXPECT_EQ(recorder.peers[0].interfaceName, "eth0");
    EXPECT_EQ(recorder.peers[0].port, 5540);

    matter::core::SetPaseAttemptListener(nullptr, nullptr);
    matter::core::ObserveSdkLogLine(kPrefix + "UDP:[fe80::1%eth0]:5540");
    EXPECT_EQ(recorder.peers.size(), 1u);
}

TEST_F(SdkLogTapTest, ANewListenerReplacesTheOldOneWithItsContext)
{
    Recorder first;
    Recorder second;
    matter::core::SetPaseAttemptListener(&Recorder::Listener, &first);
    // Both registrations use the same function, so only the context can show which one is in
    // force.
    matter::core::SetPaseAttemptListener(&Recorder::Listener, &second);
    matter::core::ObserveSdkLogLine(kPrefix + "UDP:[fd00::5]:5540");
    EXPECT_TRUE(first.peers.empty());
    ASSERT_EQ(second.peers.size(), 1u);
    EXPECT_EQ(second.contexts[0], &second);
}

} // namespace
