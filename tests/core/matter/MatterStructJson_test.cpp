// The JSON objects of network, neighbour, route and fabric structures.
#include "core/matter/MatterStructJson.h"

#include <gtest/gtest.h>

namespace {

using nlohmann::json;
using namespace chip::app::Clusters;
using namespace matter::core;

TEST(MatterStructJson, NetworkObjects)
{
    // 0x0A shows that a leading zero digit is kept, and the final 0x00 that a zero byte is not
    // taken for the end of the id.
    const uint8_t id[] = { 0x0A, 0xFF, 0x00 };
    struct Case
    {
        size_t idLength;
        bool connected;
        json expected;
    } cases[] = {
        { 2, true, { { "connected", true }, { "networkId", "0aff" } } },
        { 3, false, { { "connected", false }, { "networkId", "0aff00" } } },
        { 0, false, { { "connected", false }, { "networkId", "" } } },
    };
    for (const auto & c : cases)
    {
        NetworkCommissioning::Structs::NetworkInfoStruct::DecodableType network;
        // The span points into `id` and copies nothing. Length 2 gives "0aff", length 3 "0aff00",
        // and length 0 an empty string, not null.
        network.networkID = chip::ByteSpan(id, c.idLength);
        network.connected = c.connected;
        EXPECT_EQ(NetworkInfoToJson(network), c.expected) << c.idLength;
    }
}

// Covers a missing, a partly missing and a complete pair of signal values, with -128 and 127 as
// the ends of the int8_t range. The extended address is expected as 16 lower-case hex digits with
// leading zeros.
TEST(MatterStructJson, NeighborObjects)
{
    struct Case
    {
        uint64_t extAddress;
        std::optional<int8_t> averageRssi;
        std::optional<int8_t> lastRssi;
        const char * extText;
        json average;
        json last;
    } cases[] = {
        { 0, std::nullopt, std::nullopt, "0000000000000000", nullptr, nullptr },
        { 0x1, -128, 127, "0000000000000001", -128, 127 },
        { 0xFEDCBA9876543210ULL, std::nullopt, -70, "fedcba9876543210", nullptr, -70 },
    };
    for (const auto & c : cases)
    {
        ThreadNetworkDiagnostics::Structs::NeighborTableStruct::DecodableType neighbor;
        neighbor.extAddress       = c.extAddress;
        // Above the signed 32-bit maximum of 2147483647, so a conversion through int32_t would
        // show up as a negative number.
        neighbor.age              = 4000000000u;
        neighbor.rloc16           = 0xFFFE;
        neighbor.lqi              = 3;
        neighbor.frameErrorRate   = 4;
        neighbor.messageErrorRate = 5;
        neighbor.isChild          = true;
        neighbor.fullNetworkData  = true; // not rendered
        // Left alone, a nullable field is null, and the JSON must then hold null under its key and
        // not leave the key out.
        if (c.averageRssi)
            neighbor.averageRssi.SetNonNull(*c.averageRssi);
        if (c.lastRssi)
            neighbor.lastRssi.SetNonNull(*c.lastRssi);
        // The comparison covers the whole object, so an extra key such as one for fullNetworkData
        // fails as well. rxOnWhenIdle and fullThreadDevice are not set above and come out as
        // false.
        json expected = { { "extAddress", c.extText },  { "rloc16", 0xFFFE },        { "age", 4000000000u },
                          { "lqi", 3 },                 { "averageRssi", c.average }, { "lastRssi", c.last },
                          { "frameErrorRate", 4 },      { "messageErrorRate", 5 },    { "rxOnWhenIdle", false },
                          { "fullThreadDevice", false }, { "isChild", true } };
        EXPECT_EQ(NeighborToJson(neighbor), expected) << c.extText;
    }
}

TEST(MatterStructJson, RouteObjects)
{
    ThreadNetworkDiagnostics::Structs::RouteTableStruct::DecodableType route;
    route.extAddress      = 0xAB;
    route.rloc16          = 0x0400;
    route.routerId        = 62;
    route.nextHop         = 63;
    route.pathCost        = 1;
    route.LQIIn           = 3;
    route.LQIOut          = 2;
    route.age             = 255;
    route.allocated       = true;
    route.linkEstablished = true;
    // Compares the text, which also fixes number formats and key names. nlohmann::json sorts
    // object keys, so the order here is alphabetical and not that of the assignments. 0x0400
    // becomes 1024.
    EXPECT_EQ(RouteToJson(route).dump(),
              R"({"age":255,"allocated":true,"extAddress":"00000000000000ab","linkEstablished":true,"lqiIn":3,"lqiOut":2,)"
              R"("nextHop":63,"pathCost":1,"rloc16":1024,"routerId":62})");
}

// Fabric and node ids are strings with 0x and 16 upper-case digits, unlike the lower-case,
// unprefixed extended addresses. 112233 is 0x1B669 and gets eleven leading zeros; the largest
// 64-bit value fills all 16 digits. The vendor id stays a number, 0xFFF1 being 65521.
TEST(MatterStructJson, FabricObjects)
{
    struct Case
    {
        uint64_t fabricId;
        uint64_t nodeId;
        const char * label;
        const char * expected;
    } cases[] = {
        { 1, 112233, "home", R"({"fabricId":"0x0000000000000001","fabricIndex":2,"label":"home","nodeId":"0x000000000001B669","vendorId":65521})" },
        { ~uint64_t(0), 0xABCDEF, "", R"({"fabricId":"0xFFFFFFFFFFFFFFFF","fabricIndex":2,"label":"","nodeId":"0x0000000000ABCDEF","vendorId":65521})" },
    };
    for (const auto & c : cases)
    {
        OperationalCredentials::Structs::FabricDescriptorStruct::DecodableType fabric;
        fabric.fabricIndex = 2;
        fabric.vendorID    = 0xFFF1;
        fabric.fabricID    = c.fabricId;
        fabric.nodeID      = c.nodeId;
        // The length leaves out the terminating zero. An empty label gives a span of length 0,
        // which must come out as "" and not as null.
        fabric.label       = chip::CharSpan(c.label, strlen(c.label));
        EXPECT_EQ(FabricDescriptorToJson(fabric).dump(), c.expected);
    }
}

} // namespace
