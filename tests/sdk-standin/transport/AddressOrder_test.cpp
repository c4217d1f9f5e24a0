// The order PASE tries a commissionee's advertised addresses in.
#include <transport/AddressOrder.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using chip::Inet::IPAddress;
using chip::Inet::InterfaceId;

// Runs the advertised texts through PeerAddressesInOrder and returns the resulting order as text.
// Route lookups and results both use what ToString prints, so entries in `unrouted` and in the
// expected lists must be spelled that way. `scoped`, if given, gets one flag per returned peer, in
// output order.
std::vector<std::string> Ordered(const std::vector<std::string> & advertised, const std::set<std::string> & unrouted, bool withCheck,
                                 std::vector<bool> * scoped = nullptr)
{
    std::vector<IPAddress> addresses;
    for (const std::string & text : advertised)
    {
        IPAddress a;
        EXPECT_TRUE(IPAddress::FromString(text.c_str(), a)) << text;
        addresses.push_back(a);
    }
    // Left empty unless withCheck is set, so `unrouted` then has no effect on the order.
    chip::Transport::RouteCheck check;
    if (withCheck)
        check = [&unrouted](const IPAddress & a, InterfaceId) {
            char text[IPAddress::kMaxStringLength] = {};
            a.ToString(text, sizeof(text));
            return unrouted.count(text) == 0;
        };
    // The loopback interface plays the one the advertisement was heard on; the host must have an
    // interface called "lo".
    InterfaceId heardOn;
    EXPECT_EQ(InterfaceId::InterfaceNameToId("lo", heardOn), CHIP_NO_ERROR);
    std::vector<std::string> out;
    for (const auto & peer : chip::Transport::PeerAddressesInOrder(addresses.data(), addresses.size(), 5540, heardOn, check))
    {
        char text[IPAddress::kMaxStringLength] = {};
        peer.address.ToString(text, sizeof(text));
        out.push_back(text);
        EXPECT_EQ(peer.port, 5540);
        // True only where the peer was bound to the interface the advertisement came from.
        if (scoped != nullptr)
            scoped->push_back(peer.interface == heardOn);
    }
    return out;
}

TEST(AddressOrder, RoutedGlobalThenLinkLocalThenIPv4AndUnroutedLast)
{
    struct Case
    {
        const char * name;
        std::vector<std::string> advertised;
        std::set<std::string> unrouted;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases{
        { "families in order, advertisement order kept within each",
          { "192.168.1.5", "fe80::1", "fd00::5", "10.0.0.7", "fd00::6" },
          {},
          { "fd00::5", "fd00::6", "fe80::1", "192.168.1.5", "10.0.0.7" } },
        { "a global address without a route goes after everything routed",
          { "fd12::9", "fe80::2", "192.168.1.5" },
          { "fd12::9" },
          { "fe80::2", "192.168.1.5", "fd12::9" } },
        { "unrouted ones keep the same family order among themselves",
          { "10.0.0.9", "fd00::1", "fe80::3", "fd00::2" },
          { "10.0.0.9", "fd00::1" },
          { "fd00::2", "fe80::3", "fd00::1", "10.0.0.9" } },
        { "nothing routed: still every address, in family order",
          { "192.168.1.5", "fd00::5" },
          { "192.168.1.5", "fd00::5" },
          { "fd00::5", "192.168.1.5" } },
    };
    for (const Case & c : cases)
        EXPECT_EQ(Ordered(c.advertised, c.unrouted, true), c.expected) << c.name;
}

TEST(AddressOrder, WithoutARouteCheckEveryAddressCountsAsRoutedAndOnlyLinkLocalIsScoped)
{
    std::vector<bool> scoped;
    // fd00::5 is listed as unrouted on purpose: with no check passed it must still lead.
    EXPECT_EQ(Ordered({ "192.168.1.5", "fe80::1", "fd00::5" }, { "fd00::5" }, false, &scoped),
              (std::vector<std::string>{ "fd00::5", "fe80::1", "192.168.1.5" }));
    // The flags follow the output order, so the single true belongs to fe80::1 in second place,
    // not to its advertised position.
    EXPECT_EQ(scoped, (std::vector<bool>{ false, true, false }));
}

} // namespace
