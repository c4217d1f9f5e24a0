/*
 * Checks how a provisioning reply is put together from JSON parts, without an agent or a device.
 * One test picks the primary addresses out of a network interface list; the other turns endpoint
 * records into JSON and feeds them to the reply builder, which derives the state and the bridge
 * flag.
 */
#include "api/http/handlers/ProvisionResponse.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

TEST(ProvisionResponseTest, PrimaryAddresses)
{
    struct Case
    {
        const char * name;
        const char * interfaces;
        const char * ipv4;
        const char * ipv6;
    };
    // Both addresses come from one interface. In the third case wlan0 is chosen, so IPv4 stays
    // empty although eth0 has 192.168.1.9. If no interface qualifies, the first is used even when
    // it is not operational. A malformed element or address is passed over without an exception.
    const Case cases[] = {
        { "not an array", R"({"ipv4Addresses":["10.0.0.1"]})", "", "" },
        { "empty", "[]", "", "" },
        { "loopback, not operational, then IPv6 only",
          R"([{"name":"lo","isOperational":true,"ipv4Addresses":["127.0.0.1"],"ipv6Addresses":["::1"]},
              {"name":"eth0","isOperational":false,"ipv4Addresses":["192.168.1.9"]},
              {"name":"wlan0","isOperational":true,"ipv4Addresses":[],"ipv6Addresses":["fe80::1","fd00::1"]}])",
          "", "fe80::1" },
        { "none qualifies: the first interface",
          R"([{"isOperational":false,"ipv4Addresses":["192.168.1.9"],"ipv6Addresses":["fd00::9"]},{"ipv4Addresses":["10.0.0.2"]}])",
          "192.168.1.9", "fd00::9" },
        { "first element not an object", R"([5,{"isOperational":true,"ipv4Addresses":["10.0.0.3"]}])", "10.0.0.3", "" },
        { "address not a string", R"([{"isOperational":true,"ipv4Addresses":[1],"ipv6Addresses":["fd00::2"]}])", "", "fd00::2" },
    };
    for (const Case & c : cases)
    {
        const auto [ipv4, ipv6] = handlers::PrimaryAddresses(json::parse(c.interfaces));
        EXPECT_EQ(ipv4, c.ipv4) << c.name;
        EXPECT_EQ(ipv6, c.ipv6) << c.name;
    }
}

TEST(ProvisionResponseTest, StateAndBridge)
{
    matter::core::EndpointClusterInfo root{ 0, { "Descriptor" }, { 0x1D }, 22, "Root Node", json::object() };
    matter::core::EndpointClusterInfo aggregator{ 1, { "Descriptor" }, { 0x1D }, 14, "Aggregator", json{ { "on", true } } };
    // EndpointsJson() keeps the order of its input, so index 1 is the aggregator.
    const json endpoints = handlers::EndpointsJson({ root, aggregator });
    EXPECT_EQ(endpoints[1], json::parse(R"({"endpointId":1,"clusters":["Descriptor"],"deviceType":14,"deviceTypeName":"Aggregator","attributes":{"on":true}})"));

    const json bridge = handlers::BuildProvisionResponse(7, json{ { "vendorName", "V" } }, json::array(), endpoints);
    EXPECT_EQ(bridge["state"], "online");
    EXPECT_EQ(bridge["isBridge"], true);
    EXPECT_EQ(bridge["nodeId"], 7);
    // A device that answered while the agent does not treat it as Online yet is still setting up.
    EXPECT_EQ(handlers::BuildProvisionResponse(7, json{ { "vendorName", "V" } }, json::array(), endpoints, false)["state"], "settingUp");

    // Null basic information alone gives "settingUp", and null inputs stay null in the reply.
    const json plain = handlers::BuildProvisionResponse(7, nullptr, nullptr, handlers::EndpointsJson({ root }));
    EXPECT_EQ(plain["state"], "settingUp");
    EXPECT_EQ(plain["isBridge"], false);
    EXPECT_TRUE(plain["basicInfo"].is_null());
    EXPECT_TRUE(plain["networkInterfaces"].is_null());
    // The text "14" does not count as the number 14, and an endpoint without a deviceType is
    // tolerated.
    EXPECT_EQ(handlers::BuildProvisionResponse(7, nullptr, nullptr, json::parse(R"([{"deviceType":"14"},{}])"))["isBridge"], false);
}

} // namespace
