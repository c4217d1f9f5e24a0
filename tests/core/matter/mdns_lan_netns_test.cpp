// The LAN-only address policy and the interface watcher against real
// interfaces, in namespaces the tests make: a bridge br0 for the LAN, a veth
// eth0 for the WAN, links coming up, getting addresses and being renamed.
#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/MdnsInterfaceWatcher.h"

#include "support/LogCapture.h"
#include "support/NetnsTestHelper.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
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

// The shared capture, as the logger these components are given.
class CapturedLog
{
public:
    // Components under test log to the process-wide default logger, and the checks read the lines
    // back through capture_.
    std::shared_ptr<spdlog::logger> logger() const { return spdlog::default_logger(); }
    bool Has(const std::string & fragment) { return Count(fragment) > 0; }
    bool Has(spdlog::level::level_enum level, const std::string & fragment) { return capture_.Has(level, fragment); }
    // Counts matching lines, not matches: a line that holds the fragment twice still adds one.
    // Tests compare such counts before and after an event to show that nothing new was logged.
    size_t Count(const std::string & fragment)
    {
        size_t n = 0;
        for (const auto & line : capture_.Lines())
            n += line.text.find(fragment) != std::string::npos ? 1 : 0;
        return n;
    }
    // Joins the captured lines into one text, streamed into assertions so that a failure or
    // timeout shows what the components did log.
    std::string All()
    {
        std::string text;
        for (const auto & line : capture_.Lines())
            text += line.text + "\n";
        return text;
    }

private:
    testsupport::LogCapture capture_;
};

// Polls about every 20 ms on the steady clock, so wall clock changes do not shorten or stretch the
// wait. The deadline is looked at only after a failed try, so the predicate runs at least once
// even with a zero timeout.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// Resolves the index in the network namespace of the calling thread, so call it only after
// entering the test namespace and while the interface exists. An unknown name yields index 0,
// which would compare unequal to a real endpoint.
MdnsListenEndpoint Ep(const char * name, MdnsAddressFamily family)
{
    return MdnsListenEndpoint{ name, family, if_nametoindex(name) };
}

// Walks the listen iterator to its end before reading LastListenSet, so the result covers the
// complete hand-out and not just the first endpoints. A null iterator fails the expectation but
// does not crash the loop.
MdnsListenSet Drain(LocalNetworkOnlyAddressPolicy & policy)
{
    auto it = policy.GetListenEndpoints();
    EXPECT_TRUE(it);
    chip::Inet::InterfaceId id;
    chip::Inet::IPAddressType type;
    while (it && it->Next(&id, &type))
    {
    }
    return policy.LastListenSet();
}

// Lists the addresses the policy gives for one interface, as text. The one buffer is reused
// because emplace_back copies it into a string each round. A null iterator gives an empty list,
// the same as a blocked interface.
std::vector<std::string> Addresses(LocalNetworkOnlyAddressPolicy & policy, const char * name, chip::Inet::IPAddressType type)
{
    std::vector<std::string> texts;
    auto it = policy.GetIpAddressesForEndpoint(chip::Inet::InterfaceId(if_nametoindex(name)), type);
    chip::Inet::IPAddress address;
    char text[chip::Inet::IPAddress::kMaxStringLength];
    while (it && it->Next(address))
        texts.emplace_back(address.ToString(text, sizeof(text)));
    return texts;
}

// Entering is a separate step, so a test can first build its interfaces through ns_ and only then
// move its thread inside. Tests that build no watcher need neither the event loop nor the Matter
// stack.
class LanPolicyNetnsTest : public ::testing::Test
{
protected:
    void Enter()
    {
        entry_ = std::make_unique<ScopedNetnsEntry>(ns_);
        ASSERT_TRUE(entry_->ok());
    }
    // Leaves the namespace before ns_ itself is destroyed. If the test was skipped before Enter,
    // entry_ is null and this does nothing.
    void TearDown() override { entry_.reset(); }

    TestNamespace ns_{ "lan-policy" };
    std::unique_ptr<ScopedNetnsEntry> entry_;
    CapturedLog log_;
};

TEST_F(LanPolicyNetnsTest, OnlyMatchingInterfacesAreHandedOut)
{
    TAVRU_SKIP_WITHOUT_NETNS(ns_);
    // Each interface breaks at most one condition, so a wrong result points at one rule. Turning
    // addrgenmode off keeps the kernel from adding its own link-local IPv6 addresses, which would
    // put extra IPv6 endpoints in the set. With nodad an IPv6 address is usable at once instead of
    // staying tentative while duplicates are looked for.
    ASSERT_TRUE(ns_.IpAll({
        "link add br0 type bridge", "link set br0 addrgenmode none", "link set br0 up", "addr add 10.77.0.1/24 dev br0", "addr add fd00:77::1/64 dev br0 nodad",
        "link add br1 type bridge", "link set br1 addrgenmode none", "addr add 10.78.0.1/24 dev br1",           // down
        "link add br2 type bridge", "link set br2 addrgenmode none", "link set br2 up", "addr add fe80::2/64 dev br2 nodad", // link-local only
        "link add br3 type bridge", "link set br3 addrgenmode none", "link set br3 up",                           // up, no address
        "link add BR9 type bridge", "link set BR9 addrgenmode none", "link set BR9 up", "addr add 10.79.0.1/24 dev BR9", // case differs
        "link add eth0 type veth peer name eth0-peer", "link set eth0 addrgenmode none", "link set eth0 up", "addr add 192.0.2.1/24 dev eth0",
        "addr add 2001:db8::1/64 dev eth0 nodad",
    })) << ns_.error();
    Enter();

    // Built after Enter because the constructor already looks at the interfaces present, as its
    // log line shows. That line lists br1 and br3 too: presence goes by name alone, whatever the
    // link state or addresses.
    LocalNetworkOnlyAddressPolicy policy(log_.logger(), MdnsInterfaceConfig{ { "br*" } });
    EXPECT_FALSE(policy.AllowsAllInterfaces());
    EXPECT_TRUE(log_.Has("mDNS restricted to interfaces matching [br*] (present: [br0, br1, br2, br3])")) << log_.All();

    // br1 is down, br3 has no address and BR9 differs in case, so they give no endpoints. The
    // link-local address of br2 is enough for an IPv6 endpoint.
    const MdnsListenSet expected = { Ep("br0", MdnsAddressFamily::IPv4), Ep("br0", MdnsAddressFamily::IPv6),
                                     Ep("br2", MdnsAddressFamily::IPv6) };
    // The text comparison comes first for a readable failure message. The set comparison after it
    // also covers the interface indexes, which the text leaves out.
    EXPECT_EQ(FormatMdnsListenSet(policy.CurrentListenSet()), FormatMdnsListenSet(expected));
    EXPECT_EQ(policy.CurrentListenSet(), expected);
    EXPECT_EQ(Drain(policy), expected);
    EXPECT_TRUE(log_.Has("mDNS interfaces in use: [br0, br2, br3]")) << "br3 is selectable but has no address to listen on";

    // The SDK pulls IPv4 before IPv6 for each interface.
    {
        // Endpoints come in name order, so the first two belong to br0, which has both families.
        // The last check shows that the second call stayed on br0 and did not move on to br2.
        auto it = policy.GetListenEndpoints();
        chip::Inet::InterfaceId id;
        chip::Inet::IPAddressType type;
        ASSERT_TRUE(it->Next(&id, &type));
        EXPECT_EQ(type, chip::Inet::IPAddressType::kIPv4);
        ASSERT_TRUE(it->Next(&id, &type));
        EXPECT_EQ(type, chip::Inet::IPAddressType::kIPv6);
        EXPECT_EQ(id.GetPlatformInterface(), if_nametoindex("br0"));
    }

    EXPECT_EQ(Addresses(policy, "br0", chip::Inet::IPAddressType::kIPv4), (std::vector<std::string>{ "10.77.0.1" }));
    EXPECT_EQ(Addresses(policy, "br0", chip::Inet::IPAddressType::kAny).size(), 2u);
    // Asking for the addresses of the WAN port by its index gives nothing, though it is up and has
    // two, and the refusal is logged as a warning.
    EXPECT_TRUE(Addresses(policy, "eth0", chip::Inet::IPAddressType::kAny).empty());
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Blocking addresses for interface eth0"));

    // A restriction cuts the matching endpoints down further: the three from above become one.
    // Passing nullopt lifts it, while the recorded last set is cleared by its own call.
    policy.SetListenRestriction(MdnsListenSet{ Ep("br0", MdnsAddressFamily::IPv4) });
    EXPECT_EQ(Drain(policy), (MdnsListenSet{ Ep("br0", MdnsAddressFamily::IPv4) }));
    policy.SetListenRestriction(std::nullopt);
    policy.ForgetLastListenSet();
    EXPECT_TRUE(policy.LastListenSet().empty());
}

TEST_F(LanPolicyNetnsTest, AllowAllUntilAMatchingInterfaceExistsThenNeverWidens)
{
    TAVRU_SKIP_WITHOUT_NETNS(ns_);
    ASSERT_TRUE(ns_.IpAll({ "link add eth0 type veth peer name eth0-peer", "link set eth0 addrgenmode none", "link set eth0 up", "addr add 192.0.2.1/24 dev eth0" }))
        << ns_.error();
    Enter();

    {
        // Held by pointer because the test destroys the policy while the mDNS server still has it
        // installed.
        auto policy = std::make_unique<LocalNetworkOnlyAddressPolicy>(log_.logger(), MdnsInterfaceConfig{ { "br*" } });
        EXPECT_TRUE(policy->AllowsAllInterfaces());
        EXPECT_TRUE(log_.Has("No interface named like [br*] exists on this system (found: [eth0, eth0-peer])")) << log_.All();
        // eth0 counts as up although its peer was never brought up and the link therefore has no
        // carrier. The peer is found by name but is down and has no address.
        EXPECT_EQ(policy->CurrentListenSet(), (MdnsListenSet{ Ep("eth0", MdnsAddressFamily::IPv4) })) << "never lo";
        EXPECT_FALSE(policy->NarrowToMatchingInterfaces());

        ASSERT_TRUE(ns_.Ip("link add br0 type bridge")); // down: still narrows
        // Returns true on the call that switches from allow-all to the patterns. A matching name
        // is enough for the switch, so with br0 still down the listen set becomes empty and does
        // not stay on eth0.
        EXPECT_TRUE(policy->NarrowToMatchingInterfaces());
        EXPECT_TRUE(log_.Has(spdlog::level::info, "interfaces named like [br*] now exist ([br0]); mDNS is restricted to them"));
        EXPECT_FALSE(policy->AllowsAllInterfaces());
        EXPECT_TRUE(Drain(*policy).empty());
        EXPECT_TRUE(log_.Has("No interface is up and matches [br*]; mDNS has nowhere to listen"));

        ASSERT_TRUE(ns_.Ip("link del br0"));
        // With br0 gone the policy is still restricted, so there is nothing to narrow and eth0
        // does not come back into the set.
        EXPECT_FALSE(policy->NarrowToMatchingInterfaces());
        EXPECT_FALSE(policy->AllowsAllInterfaces()) << "never widens again";
        EXPECT_TRUE(policy->CurrentListenSet().empty());

        // Installed and then destroyed: the mDNS server is not left pointing at it.
        mdns::Minimal::SetAddressPolicy(policy.get());
        // Kept only to compare addresses after the reset; it must not be dereferenced then.
        LocalNetworkOnlyAddressPolicy * raw = policy.get();
        policy.reset();
        EXPECT_NE(mdns::Minimal::GetAddressPolicy(), raw);
    }

    LocalNetworkOnlyAddressPolicy noPatterns(log_.logger(), MdnsInterfaceConfig{});
    EXPECT_TRUE(noPatterns.AllowsAllInterfaces());
    EXPECT_TRUE(log_.Has("No mDNS interface patterns configured"));
    // Without patterns, allowing all interfaces is the configured state, so there is nothing to
    // narrow to. A null name is still refused in that state.
    EXPECT_FALSE(noPatterns.NarrowToMatchingInterfaces());
    EXPECT_TRUE(noPatterns.IsInterfaceAllowed("eth0"));
    EXPECT_FALSE(noPatterns.IsInterfaceAllowed(nullptr));
}

// The watcher with the event loop and the mDNS server inside the namespace.
class WatcherNetnsTest : public ::testing::Test
{
protected:
    // Runs fn on the Matter event loop thread and blocks for its result. Capturing by reference
    // works because this frame outlives the lambda's run. Call it only while the loop runs and
    // never from the loop thread itself, which would wait for its own work. fn must return a
    // value, since set_value is given one.
    template <typename Fn>
    auto OnLoop(Fn fn) -> decltype(fn())
    {
        std::promise<decltype(fn())> done;
        EXPECT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda([&] { done.set_value(fn()); }), CHIP_NO_ERROR);
        return done.get_future().get();
    }

    void SetUp() override
    {
        TAVRU_SKIP_WITHOUT_NETNS(ns_);
        ASSERT_TRUE(ns_.IpAll({
            "link add br0 type bridge mcast_snooping 0", "link set br0 addrgenmode none", "link set br0 up", "addr add 10.77.0.1/24 dev br0",
            "link add eth0 type veth peer name eth0-peer", "link set eth0 addrgenmode none", "link set eth0 up", "link set eth0-peer up",
            "addr add 192.0.2.1/24 dev eth0",
        })) << ns_.error();
        // The namespace is entered before the stack starts, because a new thread inherits the
        // network namespace of the thread that creates it. Started earlier, the event loop would
        // open its sockets on the host's interfaces.
        entry_ = std::make_unique<ScopedNetnsEntry>(ns_);
        ASSERT_TRUE(entry_->ok());
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        policy_ = std::make_unique<LocalNetworkOnlyAddressPolicy>(log_.logger(), MdnsInterfaceConfig{ { "br*" } });
        mdns::Minimal::SetAddressPolicy(policy_.get());
        // Set last, so that a skip or a failed assertion above leaves it false and TearDown does
        // not stop a loop that was not started.
        started_ = true;
    }

    void TearDown() override
    {
        if (started_)
        {
            // The order matters: the watcher goes while the loop still runs, the server then
            // closes its sockets on the loop thread, and only after that do the loop and the stack
            // stop. policy_ outlives them because the watcher and the server refer to it, and the
            // namespace is left last.
            watcher_.reset();
            OnLoop([] {
                chip::Dnssd::GlobalMinimalMdnsServer::Instance().ShutdownServer();
                return 0;
            });
            chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
            chip::DeviceLayer::PlatformMgr().Shutdown();
        }
        policy_.reset();
        entry_.reset();
    }

    // Reports the endpoints the server really listens on, not what the policy wants, and reads
    // them on the loop thread. Going through a listen set gives sorted text, so the expectations
    // do not depend on the order in which sockets were opened.
    std::string Sockets()
    {
        return OnLoop([] {
            MdnsListenSet set;
            for (auto & e : chip::Dnssd::GlobalMinimalMdnsServer::Server().ListeningEndpoints())
            {
                // The question mark remains if the index no longer has a name, for example after
                // the interface was deleted.
                char name[IF_NAMESIZE] = "?";
                if_indextoname(e.interfaceId.GetPlatformInterface(), name);
                set.insert(MdnsListenEndpoint{ name,
                                               e.addressType == chip::Inet::IPAddressType::kIPv4 ? MdnsAddressFamily::IPv4
                                                                                                  : MdnsAddressFamily::IPv6,
                                               e.interfaceId.GetPlatformInterface() });
            }
            return FormatMdnsListenSet(set);
        });
    }

    // Short timings keep the tests quick: a check is due 40 ms after the last change, at most 200
    // ms after the first one, and checks stay 100 ms apart.
    void StartWatcher(std::function<void()> hook)
    {
        MdnsWatcherTiming timing;
        timing.quietPeriod     = std::chrono::milliseconds(40);
        timing.maxDelay        = std::chrono::milliseconds(200);
        timing.minCheckSpacing = std::chrono::milliseconds(100);
        // Stored in watcher_ before Start is called, since a hook may use watcher_ as soon as the
        // watcher runs.
        watcher_ = std::make_unique<MdnsInterfaceWatcher>(*policy_, log_.logger(), std::move(hook), timing);
        watcher_->Start();
    }

    TestNamespace ns_{ "lan-watch" };
    std::unique_ptr<ScopedNetnsEntry> entry_;
    CapturedLog log_;
    std::unique_ptr<LocalNetworkOnlyAddressPolicy> policy_;
    std::unique_ptr<MdnsInterfaceWatcher> watcher_;
    bool started_ = false;
};

TEST_F(WatcherNetnsTest, FollowsLanChangesRestoresOnFailureAndSkipsTheFailedSet)
{
    // Atomic because the test thread polls it while the watcher's hook raises it.
    std::atomic<int> added{ 0 };
    StartWatcher([&] { ++added; });
    ASSERT_TRUE(WaitUntil([&] { return added == 1; })) << log_.All();
    EXPECT_EQ(Sockets(), "br0 IPv4");
    EXPECT_TRUE(log_.Has("mDNS sockets at startup: [none]"));

    // A WAN address change posts no check.
    const size_t relistens = log_.Count("LAN interface addresses changed");
    ASSERT_TRUE(ns_.Ip("addr add 192.0.2.2/24 dev eth0"));
    // Longer than the 200 ms maximum delay and the 100 ms spacing together, so a check caused by
    // the WAN change would have run and logged by now.
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(log_.Count("LAN interface addresses changed"), relistens);

    // IPv6 on br0 cannot be opened while another socket holds [::]:5353.
    int blocker = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one     = 1;
    // Limits the blocker to IPv6, so port 5353 stays free for IPv4. It sets no address or port
    // reuse, so another bind to the same IPv6 wildcard port is refused.
    setsockopt(blocker, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof(one));
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port   = htons(5353);
    ASSERT_EQ(bind(blocker, reinterpret_cast<sockaddr *>(&any), sizeof(any)), 0);
    ASSERT_TRUE(ns_.Ip("addr add fd00:77::1/64 dev br0 nodad"));
    // The wanted set grows to both families, opening it fails on IPv6, and the watcher goes back
    // to the IPv4 socket it had. Waiting for the restore message makes sure the sockets are read
    // after that last step.
    ASSERT_TRUE(WaitUntil([&] { return log_.Has("mDNS sockets restored on [br0 IPv4]; [br0 IPv4, br0 IPv6] is tried again"); }))
        << log_.All();
    EXPECT_TRUE(log_.Has(spdlog::level::err, "opening mDNS sockets on [br0 IPv4, br0 IPv6] failed: OS Error"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "mDNS sockets restored on [br0 IPv4]"));
    EXPECT_EQ(Sockets(), "br0 IPv4");
    EXPECT_EQ(added, 1) << "no hook after a restore";

    // Another change that leaves the wanted set as it was: skipped.
    ASSERT_TRUE(ns_.Ip("addr add 10.77.0.9/24 dev br0"));
    ASSERT_TRUE(WaitUntil([&] { return log_.Has("[br0 IPv4, br0 IPv6] failed before; waiting for another interface change"); }))
        << log_.All();
    EXPECT_EQ(Sockets(), "br0 IPv4");

    // A new LAN interface comes up: another wanted set, tried again.
    close(blocker);
    ASSERT_TRUE(ns_.IpAll({ "link add br1 type bridge", "link set br1 addrgenmode none", "link set br1 up", "addr add 10.78.0.1/24 dev br1" }));
    ASSERT_TRUE(WaitUntil([&] { return added == 2; })) << log_.All();
    EXPECT_EQ(Sockets(), "br0 IPv4, br0 IPv6, br1 IPv4");

    // Renamed out of the patterns: its socket goes, nothing is added.
    ASSERT_TRUE(ns_.IpAll({ "link set br1 down", "link set br1 name wan1", "link set wan1 up" }));
    ASSERT_TRUE(WaitUntil([&] { return log_.Has("removed [br1 IPv4]"); })) << log_.All();
    EXPECT_EQ(Sockets(), "br0 IPv4, br0 IPv6");
    EXPECT_EQ(added, 2);

    watcher_->Stop();
    watcher_->Stop();
}

// The hook runs with no lock of the watcher held: it may even stop the watcher.
TEST_F(WatcherNetnsTest, SocketsAddedHookMayCallBackIntoTheWatcher)
{
    std::promise<void> hookDone;
    StartWatcher([&] {
        // Stop comes first, so reaching set_value proves that it returned inside the hook. A
        // deadlock would leave the promise unset and show as a timeout below.
        watcher_->Stop();
        hookDone.set_value();
    });
    ASSERT_EQ(hookDone.get_future().wait_for(std::chrono::seconds(5)), std::future_status::ready) << log_.All();
    // Stopping the watcher ends the following of changes but leaves the opened sockets in place.
    EXPECT_EQ(Sockets(), "br0 IPv4");
}

} // namespace

namespace {

// Without a running Matter stack the checks cannot be posted: each lost check
// is a warning, and stopping (twice, or a watcher never started) just returns.
TEST(WatcherLifecycleTest, LostChecksAreWarnedAndStopIsIdempotent)
{
    CapturedLog log;
    LocalNetworkOnlyAddressPolicy policy(log.logger(), MdnsInterfaceConfig{ { "br*" } });
    {
        MdnsInterfaceWatcher neverStarted(policy, log.logger(), nullptr);
        neverStarted.Stop();
    }
    MdnsInterfaceWatcher watcher(policy, log.logger(), nullptr);
    watcher.Start();
    // The second Start has no effect: the single warning counted next comes from the first one. It
    // is counted without waiting, so Start must have logged it before returning.
    watcher.Start();
    EXPECT_EQ(log.Count("cannot schedule the mDNS interface check"), 1u) << log.All();
    EXPECT_TRUE(log.Has(spdlog::level::warn, "cannot schedule the mDNS interface check: CHIP Error 0x00000003: Incorrect state"));
    watcher.Stop();
    watcher.Stop();
}

} // namespace
