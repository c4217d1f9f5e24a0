// The monitor's PTR probes on real sockets: the mDNS server listens on two LAN bridges in a namespace the test makes, a
// socket joined to the mDNS group on both reads what leaves.
#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/MatterMdnsMonitor.h"

#include "support/LogCapture.h"
#include "support/NetnsTestHelper.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/dnssd/minimal_mdns/Parser.h>
#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace matter;
using namespace matter::core;
using tavru::test::ScopedNetnsEntry;
using tavru::test::TestNamespace;

// What one received query said.
struct SeenQuery : mdns::Minimal::ParserDelegate
{
    // The defaults for id, flags and questions differ from the 0, 0 and 1 that Receive expects, so
    // a packet whose header was not parsed fails those checks instead of passing by accident.
    uint16_t id = 0xFFFF, flags = 0xFFFF, questions = 0, others = 0;
    std::string name;
    uint16_t type = 0, qclass = 0;
    void OnHeader(mdns::Minimal::ConstHeaderRef & header) override
    {
        id        = header.GetMessageId();
        flags     = header.GetFlags().RawValue();
        questions = header.GetQueryCount();
        // One sum for the three record sections: a single comparison with zero then rules out
        // known answers, authority records and additional records together.
        others    = static_cast<uint16_t>(header.GetAnswerCount() + header.GetAuthorityCount() + header.GetAdditionalCount());
    }
    void OnQuery(const mdns::Minimal::QueryData & data) override
    {
        // A second question would overwrite the first here. Receive therefore also checks that the
        // header announces one question.
        auto it = data.GetName();
        name    = MatterMdnsMonitor::MdnsParser::QNameToString(it);
        type    = static_cast<uint16_t>(data.GetType());
        qclass  = static_cast<uint16_t>(data.GetClass());
    }
    void OnResource(mdns::Minimal::ResourceType, const mdns::Minimal::ResourceData &) override {}
};

// Builds the probe path from the bottom up: namespace, bridges, receiver, Matter stack, address
// policy, mDNS server, monitor. TearDown unwinds it in an order that lets each user go before what
// it uses. GoogleTest runs TearDown after a failed or skipped SetUp too, so the members must show
// how far SetUp got.
class MdnsProbeNetnsTest : public ::testing::Test
{
protected:
    // Runs fn on the Matter thread and blocks until it has finished, which is why capturing locals
    // by reference is fine. Calling it from the Matter thread itself would deadlock, since the
    // wait would hold up the loop that has to run the lambda. If scheduling fails, the assertion
    // returns before the wait.
    template <typename Fn>
    void OnLoop(Fn fn)
    {
        std::promise<void> done;
        ASSERT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda([&] {
            fn();
            done.set_value();
        }),
                  CHIP_NO_ERROR);
        done.get_future().get();
    }

    void SetUp() override
    {
        TAVRU_SKIP_WITHOUT_NETNS(ns_);
        // With snooping off, the bridges forward multicast without tracking group members, and
        // addrgenmode none keeps the kernel from adding an IPv6 link-local address. Each bridge is
        // left with the one IPv4 address given here.
        ASSERT_TRUE(ns_.IpAll({
            "link add br0 type bridge mcast_snooping 0", "link set br0 addrgenmode none", "link set br0 up", "addr add 10.77.0.1/24 dev br0",
            "link add br1 type bridge mcast_snooping 0", "link set br1 addrgenmode none", "link set br1 up", "addr add 10.78.0.1/24 dev br1",
        })) << ns_.error();
        // A socket belongs to the network namespace of the thread that creates it, and a new
        // thread inherits its creator's namespace. The entry must therefore come before the
        // receiver, the stack and the event loop thread.
        entry_ = std::make_unique<ScopedNetnsEntry>(ns_);
        ASSERT_TRUE(entry_->ok());
        OpenReceiver();
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        started_ = true;
        policy_  = std::make_unique<LocalNetworkOnlyAddressPolicy>(spdlog::default_logger(), MdnsInterfaceConfig{ { "br*" } });
        // The policy picks the endpoints when the server starts, so it has to be in place before
        // StartServer. Its pattern br* matches both bridges and leaves out lo. The server side
        // gets a plain pointer, and policy_ stays the owner.
        mdns::Minimal::SetAddressPolicy(policy_.get());
        OnLoop([&] {
            EXPECT_EQ(chip::Dnssd::GlobalMinimalMdnsServer::Instance().StartServer(
                          &chip::DeviceLayer::ConnectivityMgr().UDPEndPointManager(), 5353),
                      CHIP_NO_ERROR);
        });
        monitor_ = std::make_unique<MatterMdnsMonitor>(MatterMdnsMonitor::Hooks{}, nullptr);
        ASSERT_EQ(monitor_->Initialize(0xAA), CHIP_NO_ERROR);
    }

    void TearDown() override
    {
        // The monitor goes while the loop still runs, then the server closes its endpoints on that
        // loop, and after that the loop and the stack stop. The policy is freed once no server can
        // consult it, and the namespace is left last.
        monitor_.reset();
        if (started_)
        {
            OnLoop([] { chip::Dnssd::GlobalMinimalMdnsServer::Instance().ShutdownServer(); });
            chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
            chip::DeviceLayer::PlatformMgr().Shutdown();
        }
        policy_.reset();
        if (receiver_ >= 0)
            close(receiver_);
        entry_.reset();
    }

    void OpenReceiver()
    {
        receiver_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(receiver_, 0);
        int one = 1;
        // The mDNS server binds port 5353 as well. Both sharing options must be set before bind,
        // or one of the two sockets would be refused the port.
        setsockopt(receiver_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        setsockopt(receiver_, SOL_SOCKET, SO_REUSEPORT, &one, sizeof(one));
        // One socket hears both bridges, so each datagram has to carry its arrival interface as
        // control data; Receive reads it from there.
        setsockopt(receiver_, IPPROTO_IP, IP_PKTINFO, &one, sizeof(one));
        // A blocked read gives up after 200 ms so that Receive can look at its deadline. A 500 ms
        // wait may thus end up to about 200 ms late.
        timeval timeout{ 0, 200000 };
        setsockopt(receiver_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port   = htons(5353);
        ASSERT_EQ(bind(receiver_, reinterpret_cast<sockaddr *>(&any), sizeof(any)), 0);
        for (const char * name : { "br0", "br1" })
        {
            ip_mreqn group{};
            inet_pton(AF_INET, "224.0.0.251", &group.imr_multiaddr);
            // Membership is per interface. Without the index the kernel would choose one interface
            // by route, and the other bridge would stay silent.
            group.imr_ifindex = static_cast<int>(if_nametoindex(name));
            ASSERT_EQ(setsockopt(receiver_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &group, sizeof(group)), 0) << name;
        }
    }

    // Queries read within `within`, as "interface name" -> service names asked for.
    std::map<std::string, std::multiset<std::string>> Receive(size_t wanted, std::chrono::milliseconds within)
    {
        // Reading stops at `wanted` queries, so a surplus one stays queued in the socket and
        // spoils the next call's result. If fewer arrive, the call returns what it has at the
        // deadline, and the caller's comparison fails.
        std::map<std::string, std::multiset<std::string>> seen;
        size_t count        = 0;
        const auto deadline = std::chrono::steady_clock::now() + within;
        while (count < wanted && std::chrono::steady_clock::now() < deadline)
        {
            uint8_t data[1500];
            char control[256];
            iovec iov{ data, sizeof(data) };
            msghdr msg{};
            msg.msg_iov        = &iov;
            msg.msg_iovlen     = 1;
            msg.msg_control    = control;
            msg.msg_controllen = sizeof(control);
            const ssize_t n    = recvmsg(receiver_, &msg, 0);
            if (n <= 0)
                continue;
            // Stays "?" if no packet info came along, which puts the query under a key that the
            // br0 and br1 checks do not read.
            std::string interfaceName = "?";
            for (cmsghdr * c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c))
                if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
                {
                    char name[IF_NAMESIZE] = "?";
                    if_indextoname(static_cast<unsigned>(reinterpret_cast<in_pktinfo *>(CMSG_DATA(c))->ipi_ifindex), name);
                    interfaceName = name;
                }
            SeenQuery query;
            EXPECT_TRUE(mdns::Minimal::ParsePacket(mdns::Minimal::BytesRange::BufferWithSize(data, static_cast<size_t>(n)), query));
            EXPECT_EQ(query.id, 0);
            EXPECT_EQ(query.flags, 0) << "a standard query";
            EXPECT_EQ(query.questions, 1);
            EXPECT_EQ(query.others, 0) << "no known answers";
            EXPECT_EQ(query.type, 12) << "PTR";
            EXPECT_EQ(query.qclass, 1) << "IN, unicast-response bit clear";
            // A multiset keeps repeats: the same question sent twice on one bridge shows as two
            // entries and does not pass for one.
            seen[interfaceName].insert(query.name);
            ++count;
        }
        return seen;
    }

    TestNamespace ns_{ "mdns-probe" };
    std::unique_ptr<ScopedNetnsEntry> entry_;
    testsupport::LogCapture log_;
    std::unique_ptr<LocalNetworkOnlyAddressPolicy> policy_;
    std::unique_ptr<MatterMdnsMonitor> monitor_;
    // -1 means not opened, so TearDown has nothing to close.
    int receiver_ = -1;
    // Set once the event loop runs. TearDown uses it to decide whether there is a loop to work on
    // and a stack to shut down.
    bool started_ = false;
};

TEST_F(MdnsProbeNetnsTest, ProbesLeaveThroughEveryListeningEndpoint)
{
    const std::multiset<std::string> one_each = { "_matter._tcp.local", "_matterc._udp.local" };

    OnLoop([&] { monitor_->OnMdnsSocketsAdded(); });
    // Two services on two bridges with one question per packet make 4 packets.
    auto seen = Receive(4, std::chrono::seconds(5));
    EXPECT_EQ(seen["br0"], one_each);
    EXPECT_EQ(seen["br1"], one_each);
    EXPECT_TRUE(log_.Has(spdlog::level::info,
                         "Sent a fresh _matter._tcp probe (empty known-answer section, cache-independent responder capture)"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Sent a fresh _matterc._udp probe"));

    OnLoop([&] { monitor_->ProbeCommissionables(); });
    // One service on two bridges makes 2 packets. A surplus packet left from the first round would
    // turn up here as well.
    seen = Receive(2, std::chrono::seconds(5));
    EXPECT_EQ(seen["br0"], std::multiset<std::string>{ "_matterc._udp.local" });
    EXPECT_EQ(seen["br1"], std::multiset<std::string>{ "_matterc._udp.local" });

    monitor_->Shutdown();
    OnLoop([&] { monitor_->ProbeOperationals(); });
    // Asking for one packet makes the call wait out its full 500 ms when nothing arrives.
    EXPECT_TRUE(Receive(1, std::chrono::milliseconds(500)).empty()) << "nothing is sent after Shutdown";
}

} // namespace
