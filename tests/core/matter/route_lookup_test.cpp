/*
 * Tests the step from a kernel route lookup to a verdict on whether an address may be reached.
 * LookupKernelRoute asks the kernel and fills a KernelRoute, and ClassifyRoute turns that record,
 * the LAN interface patterns and the allow-all switch into a RouteVerdict. The plain test feeds
 * hand-made records to the classifier and needs no namespace. The fixture builds real interfaces
 * and routes and enters their namespace first, because lookups and interface indexes depend on the
 * namespace of the calling thread.
 */
#include "core/matter/RouteLookup.h"

#include "support/NetnsTestHelper.h"

#include <gtest/gtest.h>

#include <cerrno>

#include <net/if.h>

namespace {

using namespace matter::core;
using tavru::test::ScopedNetnsEntry;
using tavru::test::TestNamespace;

KernelRoute Failed(int error)
{
    KernelRoute route;
    route.error = error;
    return route;
}

TEST(RouteClassificationTest, VerdictTable)
{
    const std::vector<std::string> lan = { "br*" };
    // Each route is filled by position: error, local, interface, gateway, source address. The last
    // three are all strings, so a change in their order would still compile and give the rows
    // another meaning.
    const struct
    {
        const char * what;
        KernelRoute route;
        bool allowAll;
        RouteVerdict verdict;
    } cases[] = {
        { "network unreachable", Failed(ENETUNREACH), false, RouteVerdict::NoRoute },
        { "host unreachable", Failed(EHOSTUNREACH), false, RouteVerdict::NoRoute },
        { "bad input", Failed(EINVAL), false, RouteVerdict::LookupFailed },
        { "bad reply", Failed(EBADMSG), false, RouteVerdict::LookupFailed },
        { "own address", { 0, true, "", "", "" }, false, RouteVerdict::Reachable },
        { "no interface", { 0, false, "", "", "" }, false, RouteVerdict::LookupFailed },
        { "on the LAN", { 0, false, "br0", "", "10.0.0.1" }, false, RouteVerdict::Reachable },
        { "via a WAN gateway", { 0, false, "eth0", "192.0.2.254", "" }, false, RouteVerdict::RouteOutsideLan },
        { "via a WAN gateway, allow-all", { 0, false, "eth0", "192.0.2.254", "" }, true, RouteVerdict::Reachable },
    };
    for (const auto & c : cases)
        EXPECT_EQ(ClassifyRoute(c.route, lan, c.allowAll), c.verdict) << c.what;
    // With an empty pattern list there is no LAN to be outside of, so eth0 passes although
    // allow-all is off.
    EXPECT_EQ(ClassifyRoute(KernelRoute{ 0, false, "eth0", "", "" }, {}, false), RouteVerdict::Reachable) << "no patterns";

    EXPECT_STREQ(RouteVerdictName(RouteVerdict::Reachable), "REACHABLE");
    EXPECT_STREQ(RouteVerdictName(RouteVerdict::NoRoute), "NO_ROUTE");
    EXPECT_STREQ(RouteVerdictName(RouteVerdict::RouteOutsideLan), "ROUTE_OUTSIDE_LAN");
    EXPECT_STREQ(RouteVerdictName(static_cast<RouteVerdict>(42)), "LOOKUP_FAILED");

    // The first four groups of 16 bits make the 64-bit prefix. An IPv4 address and a scoped
    // link-local address give an empty string.
    EXPECT_EQ(AssumedIPv6Prefix("fd12:3456:789a:1:2:3:4:5"), "fd12:3456:789a:1::/64");
    EXPECT_EQ(AssumedIPv6Prefix("10.0.0.1"), "");
    EXPECT_EQ(AssumedIPv6Prefix("fe80::1%br0"), "");

    EXPECT_EQ(LookupKernelRoute("not an address", 0).error, EINVAL);
    EXPECT_EQ(LookupKernelRoute("", 0).error, EINVAL);
}

// A host with a LAN bridge br0 and a WAN port eth0 with the default route,
// plus reject routes of every kind, all inside a namespace of the test's own.
class RouteLookupNetnsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAVRU_SKIP_WITHOUT_NETNS(ns_);
        ASSERT_TRUE(ns_.IpAll({
            "link add br0 type bridge",
            "link set br0 up",
            "addr add 10.77.0.1/24 dev br0",
            "addr add fd00:77::1/64 dev br0 nodad",
            "link add eth0 type veth peer name eth0-peer",
            "link set eth0 up",
            "link set eth0-peer up",
            "addr add 192.0.2.1/24 dev eth0",
            "route add default via 192.0.2.254 dev eth0",
            "route add blackhole 198.51.100.0/24",
            "route add prohibit 203.0.113.0/24",
            "route add unreachable 198.18.0.0/24",
            "-6 route add blackhole 2001:db8:1::/48",
            "-6 route add prohibit 2001:db8:2::/48",
        })) << ns_.error();
        entry_ = std::make_unique<ScopedNetnsEntry>(ns_);
        ASSERT_TRUE(entry_->ok());
        br0_  = if_nametoindex("br0");
        eth0_ = if_nametoindex("eth0");
        ASSERT_NE(br0_, 0u);
    }
    void TearDown() override { entry_.reset(); }

    TestNamespace ns_{ "route" };
    std::unique_ptr<ScopedNetnsEntry> entry_;
    unsigned int br0_  = 0;
    unsigned int eth0_ = 0;
    const std::vector<std::string> lan_ = { "br*" };
};

TEST_F(RouteLookupNetnsTest, VerdictsFromTheKernel)
{
    const KernelRoute lan = LookupKernelRoute("10.77.0.20", 0);
    EXPECT_EQ(lan.error, 0);
    EXPECT_EQ(lan.interfaceName, "br0");
    EXPECT_EQ(lan.gateway, "");
    EXPECT_EQ(lan.sourceAddress, "10.77.0.1");
    EXPECT_EQ(ClassifyRoute(lan, lan_, false), RouteVerdict::Reachable);

    const KernelRoute wan = LookupKernelRoute("100.64.0.1", 0);
    EXPECT_EQ(wan.error, 0);
    EXPECT_EQ(wan.interfaceName, "eth0");
    EXPECT_EQ(wan.gateway, "192.0.2.254");
    EXPECT_EQ(ClassifyRoute(wan, lan_, false), RouteVerdict::RouteOutsideLan);
    EXPECT_EQ(ClassifyRoute(wan, lan_, true), RouteVerdict::Reachable);

    // The pattern matches neither interface, so only the local flag can make this Reachable.
    const KernelRoute own = LookupKernelRoute("10.77.0.1", 0);
    EXPECT_TRUE(own.local);
    EXPECT_EQ(ClassifyRoute(own, { "nothing*" }, false), RouteVerdict::Reachable);

    const KernelRoute v6lan = LookupKernelRoute("fd00:77::20", 0);
    EXPECT_EQ(v6lan.interfaceName, "br0");
    EXPECT_EQ(ClassifyRoute(v6lan, lan_, false), RouteVerdict::Reachable);

    const struct
    {
        const char * address;
        const char * what;
    } rejected[] = {
        { "2001:db8:ffff::1", "no IPv6 route at all" },
        { "198.18.0.5", "unreachable route" },
        { "198.51.100.5", "blackhole route" },
        { "203.0.113.5", "prohibit route" },
        { "2001:db8:1::5", "IPv6 blackhole route" },
        { "2001:db8:2::5", "IPv6 prohibit route" },
    };
    for (const auto & r : rejected)
    {
        const KernelRoute route = LookupKernelRoute(r.address, 0);
        // Linux gives local senders EINVAL for a blackhole and EACCES for a prohibit route. The
        // lookup has to report them as unreachable, since the verdict table maps EINVAL to
        // LookupFailed.
        EXPECT_TRUE(route.error == ENETUNREACH || route.error == EHOSTUNREACH) << r.what << ": error " << route.error;
        EXPECT_EQ(ClassifyRoute(route, lan_, false), RouteVerdict::NoRoute) << r.what;
    }
}

// Link-local addresses exist on every link, so only the scope index picks the interface. eth0 does
// not match br*, so the same address counts as outside the LAN there.
TEST_F(RouteLookupNetnsTest, LinkLocalFollowsTheScopeInterface)
{
    EXPECT_EQ(LookupKernelRoute("fe80::1", br0_).interfaceName, "br0");
    EXPECT_EQ(LookupKernelRoute("fe80::1", eth0_).interfaceName, "eth0");
    EXPECT_EQ(ClassifyRoute(LookupKernelRoute("fe80::1", eth0_), lan_, false), RouteVerdict::RouteOutsideLan);
}

} // namespace
