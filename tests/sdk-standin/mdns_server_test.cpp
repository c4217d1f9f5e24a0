// The minimal mDNS server on real sockets: a bridge br0 in one namespace, a
// peer host in another, connected by a veth pair through the bridge.
#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/dnssd/minimal_mdns/AddressPolicy.h>
#include <platform/CHIPDeviceLayer.h>

#include "support/NetnsTestHelper.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using tavru::test::ScopedNetnsEntry;
using tavru::test::TestNamespace;
using Bytes = std::vector<uint8_t>;

// A response header with no records, and a query header with none.
const Bytes kResponse = { 0, 0, 0x84, 0, 0, 0, 0, 0, 0, 0, 0, 0 };
// The headers differ just in their third byte: 0x84 sets the response bit (0x80) and the
// authoritative bit (0x04), while 0 marks a query. Both are 12 bytes, the size of a DNS header.
const Bytes kQuery    = { 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 };

struct Received
{
    Bytes data;
    std::string source;
    std::string interfaceName;
};

// Stores what the server delivers so that the test thread can wait for it. Delivery and waiting
// happen on different threads, so packets_ is touched under mutex_ alone.
class RecordingDelegate : public chip::Dnssd::MdnsPacketDelegate
{
public:
    void OnMdnsPacketData(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info) override
    {
        // The bytes are copied, so the record does not depend on the packet buffer after the
        // callback returns.
        Received r{ Bytes(data.Start(), data.End()), "", "" };
        // Without packet info the source stays empty, and a wait for a real address will not match
        // the record.
        if (info != nullptr)
        {
            char text[chip::Inet::IPAddress::kMaxStringLength];
            r.source = info->SrcAddress.ToString(text, sizeof(text));
            char name[chip::Inet::InterfaceId::kMaxIfNameLength];
            if (info->Interface.GetInterfaceName(name, sizeof(name)) == CHIP_NO_ERROR)
                r.interfaceName = name;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        packets_.push_back(r);
        cv_.notify_all();
    }

    // The first packet from `source`, waiting up to 5 s.
    std::optional<Received> WaitFrom(const std::string & source)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        std::optional<Received> found;
        // The predicate is also checked before the first wait, so a packet that arrived before the
        // call is found without a new notification. On timeout the result is empty.
        cv_.wait_for(lock, std::chrono::seconds(5), [&] {
            for (auto & p : packets_)
                if (p.source == source)
                    found = p;
            return found.has_value();
        });
        return found;
    }

    size_t Count()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return packets_.size();
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Received> packets_;
};

// Hands out br0's IPv4 and IPv6 endpoints.
class Br0Policy : public mdns::Minimal::AddressPolicy
{
public:
    // Yields IPv4 on the first call and IPv6 on the second, then reports the end. Each iterator
    // starts again from mStep 0.
    class Iterator : public mdns::Minimal::ListenIterator
    {
    public:
        bool Next(chip::Inet::InterfaceId * id, chip::Inet::IPAddressType * type) override
        {
            // The br0 lookup below resolves in the network namespace of the calling thread, so
            // Next must run on a thread inside the host namespace.
            if (mStep >= 2)
                return false;
            *id   = chip::Inet::InterfaceId(if_nametoindex("br0"));
            *type = mStep++ == 0 ? chip::Inet::IPAddressType::kIPv4 : chip::Inet::IPAddressType::kIPv6;
            return true;
        }

    private:
        int mStep = 0;
    };

    chip::Platform::UniquePtr<mdns::Minimal::ListenIterator> GetListenEndpoints() override
    {
        // The object comes from Platform::New because this pointer type releases it through the
        // platform deleter.
        return chip::Platform::UniquePtr<mdns::Minimal::ListenIterator>(chip::Platform::New<Iterator>());
    }
    chip::Platform::UniquePtr<mdns::Minimal::IpAddressIterator> GetIpAddressesForEndpoint(chip::Inet::InterfaceId,
                                                                                            chip::Inet::IPAddressType) override
    {
        // This is an empty pointer, not an iterator with no entries.
        return {};
    }
};

// Runs fn on a thread inside the peer namespace and returns its result.
template <typename Fn>
auto InPeer(const TestNamespace & peer, Fn fn)
{
    // A thread's network namespace is its own, so entering the peer on a new thread leaves the
    // test thread in the host namespace. The async policy forces that thread; a deferred call
    // would run on the caller. get() blocks until fn is done, so the captured reference to peer
    // stays valid.
    return std::async(std::launch::async, [&peer, fn] {
               ScopedNetnsEntry entry(peer);
               EXPECT_TRUE(entry.ok());
               return fn();
           })
        .get();
}

bool SendMulticastFromPeer(const Bytes & packet, bool ipv6)
{
    // vB exists in the peer namespace, so this function has to be called through InPeer.
    const unsigned int ifindex = if_nametoindex("vB");
    if (!ipv6)
    {
        int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ip_mreqn outgoing{};
        outgoing.imr_ifindex = static_cast<int>(ifindex);
        // Names the outgoing interface by index, so the multicast send does not depend on a route
        // for the group.
        setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof(outgoing));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port   = htons(5353);
        inet_pton(AF_INET, "224.0.0.251", &to.sin_addr);
        const bool ok = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) > 0;
        close(fd);
        return ok;
    }
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in6 from{};
    from.sin6_family = AF_INET6;
    inet_pton(AF_INET6, "fd00:77::2", &from.sin6_addr);
    // Binding fixes the source address to the one the test waits for. Otherwise the kernel could
    // choose vB's link-local address for a link-local group. The port stays 0, so the kernel
    // assigns one.
    bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof(from));
    int index = static_cast<int>(ifindex);
    setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof(index));
    sockaddr_in6 to{};
    to.sin6_family   = AF_INET6;
    to.sin6_port     = htons(5353);
    // ff02::fb is link-local and means nothing without an interface, which the scope id supplies.
    to.sin6_scope_id = ifindex;
    inet_pton(AF_INET6, "ff02::fb", &to.sin6_addr);
    const bool ok = sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) > 0;
    close(fd);
    return ok;
}

class MdnsServerNetnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAVRU_SKIP_WITHOUT_NETNS(host_);
        TAVRU_SKIP_WITHOUT_NETNS(peer_);
        // With snooping off, the bridge floods multicast to its ports instead of relying on
        // learned group memberships. nodad skips duplicate address detection, so the IPv6 address
        // can be used at once.
        ASSERT_TRUE(host_.IpAll({
            "link add br0 type bridge mcast_snooping 0",
            "link set br0 up",
            "addr add 10.77.0.1/24 dev br0",
            "addr add fd00:77::1/64 dev br0 nodad",
            "link add vA type veth peer name vB netns " + peer_.name(),
            "link set vA master br0",
            "link set vA up",
        })) << host_.error();
        // vB is created by the host's veth command, which places it in the peer namespace, so the
        // host commands must come first.
        ASSERT_TRUE(peer_.IpAll({ "link set vB up", "addr add 10.77.0.2/24 dev vB", "addr add fd00:77::2/64 dev vB nodad" }))
            << peer_.error();

        entry_ = std::make_unique<ScopedNetnsEntry>(host_);
        ASSERT_TRUE(entry_->ok());
        // The event loop's thread starts inside the host namespace.
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        // The policy and both delegates are set before StartServer, so the server opens br0's two
        // endpoints and no early packet finds a delegate missing.
        mdns::Minimal::SetAddressPolicy(&policy_);
        auto & server = chip::Dnssd::GlobalMinimalMdnsServer::Instance();
        server.SetResponseDelegate(&responses_);
        server.SetQueryDelegate(&queries_);
        ASSERT_EQ(OnLoop([&] { return server.StartServer(&chip::DeviceLayer::ConnectivityMgr().UDPEndPointManager(), 5353); }),
                  CHIP_NO_ERROR);
        started_ = true;
    }

    void TearDown() override
    {
        // GoogleTest calls TearDown even after SetUp was skipped or failed, so the server and
        // stack are taken down here just when SetUp reached its end.
        if (started_)
        {
            // The server is closed while the event loop still runs, since OnLoop waits for the
            // loop to execute its function. The loop stops after that, then the stack shuts down.
            OnLoop([] {
                chip::Dnssd::GlobalMinimalMdnsServer::Instance().ShutdownServer();
                return CHIP_NO_ERROR;
            });
            chip::Dnssd::GlobalMinimalMdnsServer::Instance().SetResponseDelegate(nullptr);
            chip::Dnssd::GlobalMinimalMdnsServer::Instance().SetQueryDelegate(nullptr);
            chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
            chip::DeviceLayer::PlatformMgr().Shutdown();
        }
        // The global policy pointer refers to policy_, a member of this fixture, so it must be
        // replaced before the fixture is destroyed.
        mdns::Minimal::SetDefaultAddressPolicy();
        entry_.reset();
    }

    // Runs fn on the event loop's thread and returns its result. The lambda captures locals by
    // reference, which holds because the caller blocks until the promise is set. Calling this from
    // the loop's own thread would deadlock.
    template <typename Fn>
    CHIP_ERROR OnLoop(Fn fn)
    {
        std::promise<CHIP_ERROR> done;
        EXPECT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda([&] { done.set_value(fn()); }), CHIP_NO_ERROR);
        return done.get_future().get();
    }

    TestNamespace host_{ "mdns-host" };
    TestNamespace peer_{ "mdns-peer" };
    // Declared after the namespaces, so it would be destroyed before them even without the reset
    // in TearDown.
    std::unique_ptr<ScopedNetnsEntry> entry_;
    Br0Policy policy_;
    RecordingDelegate responses_;
    RecordingDelegate queries_;
    bool started_ = false;
};

TEST_F(MdnsServerNetnsTest, PacketsFromThePeerReachTheDelegatesWithSourceAndInterface)
{
    const auto endpoints = chip::Dnssd::GlobalMinimalMdnsServer::Server().ListeningEndpoints();
    // One endpoint for each address family that Br0Policy hands out.
    ASSERT_EQ(endpoints.size(), 2u);

    ASSERT_TRUE(InPeer(peer_, [] { return SendMulticastFromPeer(kResponse, false); }));
    auto v4 = responses_.WaitFrom("10.77.0.2");
    ASSERT_TRUE(v4) << "IPv4 response not received";
    EXPECT_EQ(v4->interfaceName, "br0");
    EXPECT_EQ(v4->data, kResponse);

    ASSERT_TRUE(InPeer(peer_, [] { return SendMulticastFromPeer(kResponse, true); }));
    auto v6 = responses_.WaitFrom("fd00:77::2");
    ASSERT_TRUE(v6) << "IPv6 response not received";
    EXPECT_EQ(v6->interfaceName, "br0");

    // This query has the same IPv4 source as the first response, so the header alone decides which
    // delegate receives it.
    ASSERT_TRUE(InPeer(peer_, [] { return SendMulticastFromPeer(kQuery, false); }));
    ASSERT_TRUE(queries_.WaitFrom("10.77.0.2")) << "queries go to the query delegate";
    // The count is read after the query has been delivered: one IPv4 and one IPv6 response make 2.
    EXPECT_EQ(responses_.Count(), 2u) << "each response arrived once, the query not at all";
}

TEST_F(MdnsServerNetnsTest, BroadcastSendReachesThePeerOnBothFamilies)
{
    // The peer listens on both groups before the host sends.
    std::promise<void> listening;
    auto heard = std::async(std::launch::async, [&] {
        ScopedNetnsEntry entry(peer_);
        const unsigned int ifindex = if_nametoindex("vB");
        int v4 = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int v6 = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        int one = 1;
        // Without this, the IPv6 wildcard socket would also claim IPv4 port 5353 and conflict with
        // the other socket.
        setsockopt(v6, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
        sockaddr_in a4{};
        a4.sin_family = AF_INET;
        a4.sin_port   = htons(5353);
        bind(v4, reinterpret_cast<sockaddr *>(&a4), sizeof(a4));
        sockaddr_in6 a6{};
        a6.sin6_family = AF_INET6;
        a6.sin6_port   = htons(5353);
        bind(v6, reinterpret_cast<sockaddr *>(&a6), sizeof(a6));
        ip_mreqn m4{};
        inet_pton(AF_INET, "224.0.0.251", &m4.imr_multiaddr);
        m4.imr_ifindex = static_cast<int>(ifindex);
        setsockopt(v4, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m4, sizeof(m4));
        ipv6_mreq m6{};
        inet_pton(AF_INET6, "ff02::fb", &m6.ipv6mr_multiaddr);
        m6.ipv6mr_interface = ifindex;
        setsockopt(v6, IPPROTO_IPV6, IPV6_JOIN_GROUP, &m6, sizeof(m6));
        // Signalled after both joins, because a datagram sent before a group is joined is lost and
        // would not be repeated.
        listening.set_value();
        // A bit set: 1 for IPv4, 2 for IPv6, so 3 means both were heard and ends the loop early.
        int got = 0;
        pollfd fds[2] = { { v4, POLLIN, 0 }, { v6, POLLIN, 0 } };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while ((got & 3) != 3 && std::chrono::steady_clock::now() < deadline)
        {
            // The 200 ms timeout brings the loop back to its deadline check, so a silent network
            // ends the wait after about 5 s.
            if (poll(fds, 2, 200) <= 0)
                continue;
            uint8_t buffer[64];
            // A packet is recognised by its length of 12 bytes. The buffer is larger, so a longer
            // datagram cannot be cut down to a match.
            if ((fds[0].revents & POLLIN) && recv(v4, buffer, sizeof(buffer), 0) == static_cast<ssize_t>(kQuery.size()))
                got |= 1;
            if ((fds[1].revents & POLLIN) && recv(v6, buffer, sizeof(buffer), 0) == static_cast<ssize_t>(kQuery.size()))
                got |= 2;
        }
        close(v4);
        close(v6);
        return got;
    });
    listening.get_future().wait();
    EXPECT_EQ(OnLoop([] {
                  return chip::Dnssd::GlobalMinimalMdnsServer::Server().BroadcastSend(
                      chip::System::PacketBufferHandle::NewWithData(kQuery.data(), kQuery.size()), 5353);
              }),
              CHIP_NO_ERROR);
    EXPECT_EQ(heard.get(), 3) << "1: IPv4 heard, 2: IPv6 heard";

    // Sending after shutdown must report an error instead of appearing to succeed. started_ stays
    // true, so TearDown calls ShutdownServer a second time and that call has to be tolerated.
    OnLoop([] {
        chip::Dnssd::GlobalMinimalMdnsServer::Instance().ShutdownServer();
        return CHIP_NO_ERROR;
    });
    EXPECT_EQ(OnLoop([] {
                  return chip::Dnssd::GlobalMinimalMdnsServer::Server().BroadcastSend(
                      chip::System::PacketBufferHandle::NewWithData(kQuery.data(), kQuery.size()), 5353);
              }),
              CHIP_ERROR_NOT_CONNECTED);
}

} // namespace
