// Pure decisions of the LAN-only mDNS pieces, on hand-made inputs.
#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/MdnsChangeDebouncer.h"
#include "core/matter/MdnsListenSet.h"
#include "core/matter/MdnsNetlinkChange.h"
#include "core/matter/NetlinkAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <linux/if_addr.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>

namespace {

using namespace matter;
using namespace matter::core;
using Bytes = std::vector<unsigned char>;

TEST(InterfacePatternTest, MatchingIsFnmatchCaseSensitiveInOrder)
{
    // The three forms cover any tail, a set of characters and exactly one character. A pattern
    // must fit the whole name: wlan10 has one character too many for the last form, and xbr0 does
    // not start with br.
    const std::vector<std::string> lan = { "br*", "eth[12]", "wlan?" };
    const struct
    {
        const char * name;
        bool matches;
    } cases[] = {
        { "br0", true },     { "br-lan", true }, { "BR0", false },  { "eth1", true },  { "eth0", false },
        { "wlan0", true },   { "wlan10", false }, { "xbr0", false }, { "", false },    { nullptr, false },
    };
    for (const auto & c : cases)
        EXPECT_EQ(InterfaceMatchesAny(c.name, lan), c.matches) << (c.name ? c.name : "(null)");
    // An empty pattern list matches nothing here. Treating no patterns as permission for all
    // interfaces is left to the address policy.
    EXPECT_FALSE(InterfaceMatchesAny("br0", {}));

    // The result keeps the order of the names given, not of the patterns: wlan0 stays ahead of br0
    // although br* is listed first.
    EXPECT_EQ(FilterMatchingNames({ "wlan0", "eth0", "br0" }, lan), (std::vector<std::string>{ "wlan0", "br0" }));
    EXPECT_EQ(JoinInterfaceNames({ "br0", "eth1" }), "br0, eth1");
    EXPECT_EQ(JoinInterfaceNames({}), "");
}

// Takes the index as given and asks the system nothing, so these tables give the same result on a
// host without such interfaces.
MdnsListenEndpoint Ep(const char * name, MdnsAddressFamily family, unsigned int index)
{
    return MdnsListenEndpoint{ name, family, index };
}

TEST(MdnsListenSetTest, OrderDifferenceFormatAndDecision)
{
    const auto v4 = MdnsAddressFamily::IPv4;
    const auto v6 = MdnsAddressFamily::IPv6;
    // family orders before index
    MdnsListenSet set = { Ep("br0", v6, 5), Ep("br0", v4, 7), Ep("br-lan", v4, 9) };
    std::vector<MdnsListenEndpoint> ordered(set.begin(), set.end());
    EXPECT_EQ(ordered[0], Ep("br-lan", v4, 9)) << "'-' sorts before '0' byte-wise";
    EXPECT_EQ(ordered[1], Ep("br0", v4, 7));
    EXPECT_EQ(ordered[2], Ep("br0", v6, 5));
    // The text leaves out the index, so two sets that differ only in a re-created interface print
    // alike.
    EXPECT_EQ(FormatMdnsListenSet(set), "br-lan IPv4, br0 IPv4, br0 IPv6");
    EXPECT_EQ(FormatMdnsListenSet({}), "none");
    // Any value other than IPv4 is named IPv6, even one outside the enumeration.
    EXPECT_STREQ(MdnsAddressFamilyName(static_cast<MdnsAddressFamily>(7)), "IPv6");

    const MdnsListenSet other = { Ep("br0", v4, 7), Ep("eth1", v4, 3) };
    // The difference goes one way: it keeps what the first set has and the second lacks. Swapping
    // the arguments therefore gives the endpoints to remove instead of those to add.
    EXPECT_EQ(MdnsListenSetDifference(set, other), (MdnsListenSet{ Ep("br-lan", v4, 9), Ep("br0", v6, 5) }));
    EXPECT_EQ(MdnsListenSetDifference(other, set), (MdnsListenSet{ Ep("eth1", v4, 3) }));
    EXPECT_NE(Ep("br0", v4, 7), Ep("br0", v4, 8)) << "a re-created interface is another endpoint";

    // Equal sets win over a remembered failure, so a working set is kept even if some set failed
    // before. The failure matters only when the wanted set is exactly the failed one; an empty
    // wanted set is a change like others, so the old sockets are given up.
    const struct
    {
        const char * what;
        MdnsListenSet wanted;
        MdnsListenSet current;
        std::optional<MdnsListenSet> lastFailed;
        MdnsRelistenDecision decision;
    } cases[] = {
        { "equal sets", set, set, std::nullopt, MdnsRelistenDecision::Keep },
        { "equal sets despite a failure", set, set, other, MdnsRelistenDecision::Keep },
        { "both empty", {}, {}, std::nullopt, MdnsRelistenDecision::Keep },
        { "changed", set, other, std::nullopt, MdnsRelistenDecision::Relisten },
        { "changed to the failed set", set, other, set, MdnsRelistenDecision::SkipFailedSet },
        { "changed, another set failed", set, other, other, MdnsRelistenDecision::Relisten },
        { "nothing wanted any more", {}, other, std::nullopt, MdnsRelistenDecision::Relisten },
    };
    for (const auto & c : cases)
        EXPECT_EQ(DecideMdnsRelisten(c.wanted, c.current, c.lastFailed), c.decision) << c.what;
}

// Writes the value in host byte order, which netlink uses for its headers.
void Put16(Bytes & out, uint16_t v)
{
    out.insert(out.end(), reinterpret_cast<unsigned char *>(&v), reinterpret_cast<unsigned char *>(&v) + 2);
}

// The length field covers the 4-byte header and the payload but not the padding: 3 payload bytes
// give length 7 and take up 8. Padding is worked out from the size of the whole buffer, so the
// buffer must start this call at a multiple of 4.
void PutAttribute(Bytes & out, uint16_t type, const Bytes & payload)
{
    Put16(out, static_cast<uint16_t>(4 + payload.size()));
    Put16(out, type);
    out.insert(out.end(), payload.begin(), payload.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
}

TEST(NetlinkAttributesTest, FindsAttributesAndStopsAtMalformedOnes)
{
    // With the two attributes added, type 1 sits at bytes 12 to 19, its last byte being padding,
    // and type 4 at bytes 20 to 27, 28 bytes in all. The cases below cut and damage this layout.
    Bytes payload(12, 0xAA); // a fixed header of 12 bytes (rtmsg)
    PutAttribute(payload, 1, { 1, 2, 3 });
    PutAttribute(payload, 4, { 9, 0, 0, 0 });

    auto found = FindRtAttribute(payload.data(), payload.size(), 12, 4);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->length, 4u);
    EXPECT_EQ(found->data[0], 9);
    auto first = FindRtAttribute(payload.data(), payload.size(), 12, 1);
    ASSERT_TRUE(first);
    // The reported length is that of the payload alone, without the attribute header or the
    // padding byte.
    EXPECT_EQ(first->length, 3u);
    EXPECT_FALSE(FindRtAttribute(payload.data(), payload.size(), 12, 7)) << "absent";
    EXPECT_FALSE(FindRtAttribute(payload.data(), 12, 12, 1)) << "nothing after the fixed header";
    // With 27 bytes left in view, the attribute at byte 20 still claims 8 and would end at 28, so
    // it is refused and not returned shortened.
    EXPECT_FALSE(FindRtAttribute(payload.data(), payload.size() - 1, 12, 4)) << "last attribute cut short";

    Bytes bad = payload;
    // Byte 12 is the low byte of the first length on a little-endian host. A length below the
    // attribute header gives no usable step to the next one, so the search ends there and type 4
    // is not found, although it is intact.
    bad[12]   = 2; // rta_len below 4
    EXPECT_FALSE(FindRtAttribute(bad.data(), bad.size(), 12, 4));
    bad[12] = 200; // beyond the payload
    EXPECT_FALSE(FindRtAttribute(bad.data(), bad.size(), 12, 1));
}

// Indexes far above anything the host has, so only the filter's memory names them.
constexpr int kBr0   = 900001;
constexpr int kEth0  = 900002;
// Gets no name in the fixture, so it stands for an interface the filter knows nothing about.
constexpr int kFresh = 900003;

// The header length leaves out the padding added at the end, as netlink expects. A 3-byte payload
// gives length 19 in a 20-byte buffer, and a second message can be appended on the right boundary.
Bytes Message(uint16_t type, const Bytes & payload)
{
    Bytes out;
    nlmsghdr header{};
    header.nlmsg_len  = static_cast<uint32_t>(sizeof(header) + payload.size());
    header.nlmsg_type = type;
    out.insert(out.end(), reinterpret_cast<unsigned char *>(&header), reinterpret_cast<unsigned char *>(&header) + sizeof(header));
    out.insert(out.end(), payload.begin(), payload.end());
    while (out.size() % 4 != 0)
        out.push_back(0);
    return out;
}

// The flags say up in each message, so only change tells whether the up state was what changed. A
// null name leaves the name attribute out, and a given name is sent with its terminating zero.
Bytes Link(uint16_t type, int index, const char * name, unsigned int change, unsigned char family = AF_UNSPEC)
{
    ifinfomsg info{};
    info.ifi_family = family;
    info.ifi_index  = index;
    info.ifi_flags  = IFF_UP;
    info.ifi_change = change;
    Bytes payload(reinterpret_cast<unsigned char *>(&info), reinterpret_cast<unsigned char *>(&info) + sizeof(info));
    if (name != nullptr)
        PutAttribute(payload, IFLA_IFNAME, Bytes(name, name + std::strlen(name) + 1));
    return Message(type, payload);
}

// Address messages built here carry an index but no name, so the filter has to judge them by the
// name it remembers for that index.
Bytes Address(uint16_t type, int index, unsigned char family)
{
    ifaddrmsg info{};
    info.ifa_family = family;
    info.ifa_index  = static_cast<uint32_t>(index);
    return Message(type, Bytes(reinterpret_cast<unsigned char *>(&info), reinterpret_cast<unsigned char *>(&info) + sizeof(info)));
}

class NetlinkFilterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stands in for the names known before the first message. Without them both interfaces
        // would count as unknown, and unknown ones count as relevant.
        filter_.RememberInterfaceName(kBr0, "br0");
        filter_.RememberInterfaceName(kEth0, "eth0");
    }
    bool Relevant(const Bytes & datagram) { return filter_.HasRelevantChange(datagram.data(), datagram.size()); }

    MdnsNetlinkChangeFilter filter_{ [](const char * name) { return InterfaceMatchesAny(name, { "br*" }); } };
};

// The steps share one filter and build on each other: a link message that carries a name updates
// what is remembered, and the later expectations rely on that. Keep the order when adding cases.
TEST_F(NetlinkFilterTest, LinkMessages)
{
    EXPECT_TRUE(Relevant(Link(RTM_NEWLINK, kBr0, "br0", IFF_UP))) << "watched interface went up or down";
    EXPECT_FALSE(Relevant(Link(RTM_NEWLINK, kEth0, "eth0", IFF_UP))) << "WAN port";
    EXPECT_FALSE(Relevant(Link(RTM_NEWLINK, kBr0, "br0", 0))) << "carrier or statistics only";
    EXPECT_FALSE(Relevant(Link(RTM_NEWLINK, kBr0, "br0", IFF_UP, AF_BRIDGE))) << "bridge port notice";
    EXPECT_TRUE(Relevant(Link(RTM_NEWLINK, kBr0, nullptr, IFF_UP))) << "no name: judged by the remembered one";
    EXPECT_TRUE(Relevant(Link(RTM_NEWLINK, kFresh, nullptr, IFF_UP))) << "never seen: counts as a change";

    // A rename counts if either the old or the new name is watched, even when no flag changed. So
    // br0 to wan9 and eth0 to br7 count, but wan9 to wan8 does not.
    EXPECT_TRUE(Relevant(Link(RTM_NEWLINK, kBr0, "wan9", 0))) << "rename away from a watched name";
    EXPECT_EQ(filter_.RememberedNames().at(kBr0), "wan9");
    EXPECT_FALSE(Relevant(Link(RTM_NEWLINK, kBr0, "wan8", 0))) << "rename between unwatched names";
    EXPECT_TRUE(Relevant(Link(RTM_NEWLINK, kEth0, "br7", 0))) << "rename to a watched name";

    // A deletion without a name is judged by the remembered one, which is then dropped, so that a
    // later interface with the same index is not taken for the old one.
    EXPECT_TRUE(Relevant(Link(RTM_DELLINK, kEth0, nullptr, 0))) << "deleted, remembered as br7";
    EXPECT_EQ(filter_.RememberedNames().count(kEth0), 0u);
    EXPECT_TRUE(Relevant(Link(RTM_DELLINK, kFresh, nullptr, 0))) << "deleted, never seen";
    EXPECT_FALSE(Relevant(Link(RTM_DELLINK, kBr0, nullptr, 0))) << "deleted, remembered as wan8";
}

TEST_F(NetlinkFilterTest, AddressMessagesAndMalformedDatagrams)
{
    EXPECT_TRUE(Relevant(Address(RTM_NEWADDR, kBr0, AF_INET6)));
    EXPECT_TRUE(Relevant(Address(RTM_DELADDR, kBr0, AF_INET)));
    EXPECT_FALSE(Relevant(Address(RTM_NEWADDR, kEth0, AF_INET)));
    EXPECT_FALSE(Relevant(Address(RTM_NEWADDR, kBr0, AF_PACKET)));
    EXPECT_TRUE(Relevant(Address(RTM_NEWADDR, kFresh, AF_INET))) << "unknown index counts as watched";
    // Three bytes cannot hold the address header. A message that cannot be read counts as a
    // change, because an extra check costs little while a missed one would leave the sockets out
    // of date.
    EXPECT_TRUE(Relevant(Message(RTM_NEWADDR, { AF_INET, 0, 0 }))) << "payload too short";
    EXPECT_FALSE(Relevant(Message(NLMSG_DONE, {})));

    // The WAN message comes first and is irrelevant by itself, so the result is true only if the
    // filter goes on to the second message.
    Bytes two = Address(RTM_NEWADDR, kEth0, AF_INET);
    Bytes br  = Address(RTM_NEWADDR, kBr0, AF_INET);
    two.insert(two.end(), br.begin(), br.end());
    EXPECT_TRUE(Relevant(two)) << "the second message of a datagram counts";

    Bytes lying = Address(RTM_NEWADDR, kEth0, AF_INET);
    // Overwrites the low byte of the message length, on a little-endian host. The message concerns
    // the WAN port and would not count if intact, so a true result can only come from the bad
    // length.
    lying[0]    = 200; // length beyond the datagram
    EXPECT_TRUE(Relevant(lying));
    lying[0] = 8; // below a header
    EXPECT_TRUE(Relevant(lying));
    EXPECT_FALSE(Relevant(Bytes(10, 0))) << "shorter than a header: nothing to judge";
}

using Clock = MdnsChangeDebouncer::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Polls the debouncer every 100 ms from start to end, recording check times.
std::vector<Clock::duration> ChecksOver(MdnsChangeDebouncer & debouncer, Clock::time_point start, seconds length,
                                        const std::vector<seconds> & changes)
{
    // Times are relative to start, and changes must be in ascending order. Changes due at a step
    // are reported before the check is asked for, so a change at the very moment of a check is
    // covered by it.
    std::vector<Clock::duration> checks;
    size_t next = 0;
    for (auto t = milliseconds(0); t <= length; t += milliseconds(100))
    {
        while (next < changes.size() && changes[next] <= t)
            debouncer.OnChange(start + changes[next++]);
        if (debouncer.TakeDue(start + t))
            checks.push_back(t);
    }
    return checks;
}

TEST(MdnsChangeDebouncerTest, BurstQuietAndSpacing)
{
    const Clock::time_point start{};
    {
        // A burst 1 s apart for 30 s, long after the last check.
        MdnsChangeDebouncer debouncer(seconds(2), seconds(10), seconds(15), start - seconds(60));
        std::vector<seconds> burst;
        for (int i = 0; i < 30; ++i)
            burst.push_back(seconds(i));
        // Changes 1 s apart never leave the 2 s of quiet, so the first check comes from the 10 s
        // maximum, counted from the change at 0. The spacing then holds the next one back until 25
        // s at the earliest.
        const auto checks = ChecksOver(debouncer, start, seconds(60), burst);
        ASSERT_GE(checks.size(), 2u);
        EXPECT_EQ(checks[0], seconds(10)) << "at most the maximum delay after the first change";
        for (size_t i = 1; i < checks.size(); ++i)
            EXPECT_GE(checks[i] - checks[i - 1], seconds(15));
        EXPECT_FALSE(debouncer.IsPending());
    }
    {
        // One change: 2 s after it, once quiet; nothing before the spacing allows.
        MdnsChangeDebouncer debouncer(seconds(2), seconds(10), seconds(15), start);
        // There is no deadline until a change has been reported.
        EXPECT_FALSE(debouncer.Deadline());
        // The change at 1 s would be due at 3 s, but the last check counts as made at start, so
        // the 15 s spacing decides.
        EXPECT_EQ(ChecksOver(debouncer, start, seconds(30), { seconds(1) }), (std::vector<Clock::duration>{ seconds(15) }));
        // The same debouncer goes on, with its last check at 15 s. A change at 30 s meets the
        // spacing already, so only the 2 s of quiet remain.
        EXPECT_EQ(ChecksOver(debouncer, start + seconds(30), seconds(10), { seconds(0) }),
                  (std::vector<Clock::duration>{ seconds(2) }));
    }
    {
        // A maximum delay below the quiet period is raised to it.
        MdnsChangeDebouncer debouncer(seconds(2), seconds(1), seconds(0), start - seconds(60));
        debouncer.OnChange(start);
        EXPECT_EQ(debouncer.Deadline(), start + seconds(2));
    }
}

} // namespace
