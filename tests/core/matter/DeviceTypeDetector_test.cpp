#include "core/matter/DeviceTypeDetector.h"

#include <gtest/gtest.h>

namespace {

using matter::core::DeviceTypeDetector;
using matter::core::RoutingRole;
using std::chrono::seconds;

TEST(SubscriptionIntervals, FollowTheRoleAndTheIcdFlag)
{
    struct Case
    {
        RoutingRole role;
        bool isIcd;
        seconds min;
        seconds max;
    } cases[] = {
        { RoutingRole::WiFi, false, seconds(1), seconds(300) },
        { RoutingRole::Thread, false, seconds(1), seconds(300) },
        { RoutingRole::SleepyEndDevice, false, seconds(1), seconds(600) },
        { RoutingRole::Unknown, false, seconds(1), seconds(600) },
        { RoutingRole::WiFi, true, seconds(0), seconds(3600) },
        { RoutingRole::Thread, true, seconds(0), seconds(3600) },
        { RoutingRole::SleepyEndDevice, true, seconds(0), seconds(3600) },
        { RoutingRole::Unknown, true, seconds(0), seconds(3600) },
    };
    for (const auto & c : cases)
    {
        auto intervals = DeviceTypeDetector::CalculateSubscriptionIntervals(c.role, c.isIcd);
        EXPECT_EQ(intervals.minInterval, c.min) << static_cast<int>(c.role) << " icd " << c.isIcd;
        EXPECT_EQ(intervals.maxInterval, c.max) << static_cast<int>(c.role) << " icd " << c.isIcd;
    }
}

TEST(DeviceTypeDetector, NullControllerGivesUnknownAndNotIcd)
{
    EXPECT_EQ(DeviceTypeDetector::DetectRoutingRole(nullptr, 1, 1), RoutingRole::Unknown);
    EXPECT_FALSE(DeviceTypeDetector::DetectICD(nullptr, 1, 1));
}

} // namespace
