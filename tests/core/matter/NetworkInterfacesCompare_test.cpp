// When two network-interface lists count as the same: order never matters,
// content always does.
#include "core/matter/NetworkInterfacesCompare.h"

#include <gtest/gtest.h>

namespace {

using matter::core::NormalizeNetworkInterfaces;
using matter::core::SameNetworkInterfaces;
using nlohmann::json;

json Interface(const std::string & name, json ipv4, json ipv6, const std::string & mac = "AA:BB:CC:DD:EE:FF")
{
    return { { "name", name },          { "isOperational", true },  { "macAddress", mac },      { "type", 1 },
             { "typeString", "WiFi" }, { "ipv4Addresses", std::move(ipv4) }, { "ipv6Addresses", std::move(ipv6) } };
}

const json kV6a = "fe80:0000:0000:0000:0000:0000:0000:0001";
const json kV6b = "fd00:0000:0000:0000:0000:0000:0000:0002";

json Wlan()
{
    return Interface("wlan0", { "192.168.1.20", "10.0.0.5" }, { kV6a, kV6b });
}
json Eth()
{
    return Interface("eth0", json::array(), { kV6a }, "11:22:33:44:55:66");
}

TEST(NetworkInterfacesCompare, SameAndDifferentLists)
{
    const json base = json::array({ Wlan(), Eth() });

    json changedState = base;
    changedState[0]["isOperational"] = false;
    json changedAddress = base;
    changedAddress[0]["ipv4Addresses"][1] = "10.0.0.6";
    json changedMac = base;
    changedMac[1]["macAddress"] = "11:22:33:44:55:67";
    json changedType = base;
    changedType[1]["type"] = 2;
    json extraAddress = base;
    extraAddress[1]["ipv6Addresses"].push_back(kV6b);
    json missingMember = base;
    missingMember[0].erase("ipv6Addresses");

    struct Case
    {
        const char * what;
        json other;
        bool same;
    } cases[] = {
        { "equal", base, true },
        { "interfaces reordered", json::array({ Eth(), Wlan() }), true },
        { "addresses reordered",
          json::array({ Interface("wlan0", { "10.0.0.5", "192.168.1.20" }, { kV6b, kV6a }), Eth() }), true },
        { "member order is not content", json::parse(base.dump()), true },
        { "changed state", changedState, false },
        { "changed address", changedAddress, false },
        { "changed hardware address", changedMac, false },
        { "changed type", changedType, false },
        { "address added", extraAddress, false },
        { "member missing", missingMember, false },
        { "interface added", json::array({ Wlan(), Eth(), Interface("thread0", json::array(), { kV6b }) }), false },
        { "interface removed", json::array({ Eth() }), false },
        { "interface doubled", json::array({ Wlan(), Eth(), Eth() }), false },
        { "empty list", json::array(), false },
        { "not a list", json::object(), false },
        { "null (nothing stored yet)", nullptr, false },
    };
    for (const Case & c : cases)
    {
        EXPECT_EQ(SameNetworkInterfaces(base, c.other), c.same) << c.what;
        EXPECT_EQ(SameNetworkInterfaces(c.other, base), c.same) << c.what;
    }
}

TEST(NetworkInterfacesCompare, Normalisation)
{
    // Values that are not lists are all null, hence the same as each other.
    EXPECT_TRUE(NormalizeNetworkInterfaces(nullptr).is_null());
    EXPECT_TRUE(NormalizeNetworkInterfaces(json::object()).is_null());
    EXPECT_TRUE(NormalizeNetworkInterfaces("eth0").is_null());
    EXPECT_TRUE(SameNetworkInterfaces(nullptr, json::object()));
    EXPECT_TRUE(SameNetworkInterfaces(json::array(), json::array()));

    // Addresses sorted inside each interface, then interfaces by their text:
    // both begin with "ipv4Addresses", and "[\"1..." sorts before "[]".
    const json normalized = NormalizeNetworkInterfaces(json::array({ Eth(), Wlan() }));
    ASSERT_EQ(normalized.size(), 2u);
    EXPECT_EQ(normalized[0]["name"], "wlan0");
    EXPECT_EQ(normalized[0]["ipv4Addresses"], (json{ "10.0.0.5", "192.168.1.20" }));
    EXPECT_EQ(normalized[0]["ipv6Addresses"], (json{ kV6b, kV6a }));
    EXPECT_EQ(normalized[1]["name"], "eth0");

    // Elements of any kind are ordered by their text, byte by byte; a text
    // that is a prefix of another comes first; members that are not arrays
    // are left alone.
    const json mixed = json::array({ "b", 10, "ab", 1, json{ { "ipv4Addresses", "x" } } });
    EXPECT_EQ(NormalizeNetworkInterfaces(mixed), (json{ "ab", "b", 1, 10, json{ { "ipv4Addresses", "x" } } }));
    EXPECT_EQ(NormalizeNetworkInterfaces(json::array({ "\xc3\xa9", "z" })), (json{ "z", "\xc3\xa9" }));

    // The input is not changed.
    const json input = json::array({ Wlan(), Eth() });
    const json copy  = input;
    NormalizeNetworkInterfaces(input);
    EXPECT_EQ(input, copy);
}

} // namespace
