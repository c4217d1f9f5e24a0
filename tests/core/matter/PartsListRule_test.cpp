// When a PartsList report asks for the endpoints to be discovered again.
#include "core/matter/PartsListRule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One report and the expected answer: `endpoint` sent the list `reported` while `known` was the
// set of endpoints held beforehand.
struct Case
{
    std::string name;
    uint16_t endpoint;
    std::vector<uint16_t> reported;
    std::vector<uint16_t> known;
    bool asks;
};

TEST(PartsListRule, OnlyAChangeOfTheKnownEndpointsAsksForDiscovery)
{
    const std::vector<uint16_t> bridge{ 0, 1, 2, 3 };
    // Endpoint 0 must match the known set exactly, itself left out, whatever the order or repeats:
    // { 3, 1, 2, 2 } agrees with 1, 2, 3. Comparing sizes would not do, as { 1, 2, 4 } has three
    // entries too. Endpoint 1 asks only when it names something unknown, such as 4, and endpoint 7
    // asks despite its empty list because it is itself unknown.
    const std::vector<Case> cases{
        { "root lists the known endpoints", 0, { 1, 2, 3 }, bridge, false },
        { "root lists them in another order, once repeated", 0, { 3, 1, 2, 2 }, bridge, false },
        { "root gains a bridged device", 0, { 1, 2, 3, 4 }, bridge, true },
        { "root loses a bridged device", 0, { 1, 2 }, bridge, true },
        { "root swaps one endpoint for another", 0, { 1, 2, 4 }, bridge, true },
        { "root lists nothing of a plain light", 0, {}, { 0 }, false },
        { "aggregator lists known endpoints", 1, { 2, 3 }, bridge, false },
        { "aggregator lists fewer (the root tells the removal)", 1, { 2 }, bridge, false },
        { "aggregator gains an endpoint", 1, { 2, 3, 4 }, bridge, true },
        { "an endpoint never seen reports its parts", 7, {}, bridge, true },
        { "nothing known yet", 0, { 1 }, {}, true },
    };
    for (const Case & c : cases)
        EXPECT_EQ(matter::core::PartsListAsksRediscovery(c.endpoint, c.reported, c.known), c.asks) << c.name;
}

} // namespace
