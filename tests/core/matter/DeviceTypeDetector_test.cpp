/*
 * Covers how a node's routing role and ICD flag are read and turned into subscription intervals.
 * The interval rule and the null-controller answers are checked without a network; the rest runs
 * against simulated nodes. DetectRoutingRole and DetectICD block their caller, so the fixture
 * calls them while simulated time moves on. Their two results are independent and meet in
 * CalculateSubscriptionIntervals.
 */
#include "core/matter/DeviceTypeDetector.h"

#include "support/SimClockDriver.h"
#include "support/sim_test_helpers.h"

#include <app/data-model/Nullable.h>
#include <sim/Catalogue.h>

#include <gtest/gtest.h>

#include <optional>

namespace {

using matter::core::DeviceTypeDetector;
using matter::core::RoutingRole;
using std::chrono::seconds;

// The ICD flag overrides the role: once it is set, each role gets 0 to 3600 s. Without it the
// minimum is 1 s, and the maximum is 300 s for Wi-Fi and Thread but 600 s for a sleepy or unknown
// node.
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

constexpr chip::NodeId kThread = 0x1001;
constexpr chip::NodeId kPlug   = 0x1002;

// Holds two commissioned nodes that differ in both respects: kThread has Thread diagnostics and
// ICD management, kPlug has neither.
class DetectionTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        // The base class has to run first, because env is used on the very next line.
        SimTest::SetUp();
        thread = &env->AddCommissionedNode("thread-sensor", kThread);
        env->AddCommissionedNode("onoff-plug", kPlug);
    }

    RoutingRole Role(chip::NodeId node)
    {
        // The detection waits for an answer that arrives in simulated time, so the clock has to be
        // driven while the call is blocked.
        return testsupport::CallWhileAdvancing(
            *env, [&] { return DeviceTypeDetector::DetectRoutingRole(&env->Commissioner(), node, 1, std::chrono::seconds(5)); });
    }
    bool Icd(chip::NodeId node)
    {
        return testsupport::CallWhileAdvancing(
            *env, [&] { return DeviceTypeDetector::DetectICD(&env->Commissioner(), node, 1, std::chrono::seconds(5)); });
    }

    // Not owned: it points at a node that belongs to env.
    chip::sim::Node * thread = nullptr;
};

TEST_F(DetectionTest, RoutingRoleForEachRawValue)
{
    // 1 and 2 mean a sleepy device and 3 to 6 a Thread one. Values outside that range, 0 as well
    // as 7 and 200, fall back to Wi-Fi, while a null value gives Unknown.
    struct Case
    {
        std::optional<uint8_t> raw; // none: null
        RoutingRole role;
    } cases[] = {
        { 0, RoutingRole::WiFi },   { 1, RoutingRole::SleepyEndDevice }, { 2, RoutingRole::SleepyEndDevice }, { 3, RoutingRole::Thread },
        { 4, RoutingRole::Thread }, { 5, RoutingRole::Thread },          { 6, RoutingRole::Thread },          { 7, RoutingRole::WiFi },
        { 200, RoutingRole::WiFi }, { std::nullopt, RoutingRole::Unknown },
    };
    for (const auto & c : cases)
    {
        env->Run([&] {
            // A Nullable starts out null, so the case without a raw value writes null to the
            // attribute.
            chip::app::DataModel::Nullable<uint8_t> value;
            if (c.raw)
                value.SetNonNull(*c.raw);
            thread->SetAttribute(0, DeviceTypeDetector::THREAD_NETWORK_DIAGNOSTICS_CLUSTER_ID, DeviceTypeDetector::ROUTING_ROLE_ATTRIBUTE_ID,
                                 value);
        });
        EXPECT_EQ(Role(kThread), c.role) << (c.raw ? std::to_string(*c.raw) : "null");
    }
    // The read asks every endpoint.
    auto read = env->GetNetwork().Log().Last("read");
    ASSERT_EQ(read.attributePaths.size(), 1u);
    EXPECT_TRUE(read.attributePaths[0].HasWildcardEndpointId());
}

TEST_F(DetectionTest, ANodeWithoutThreadDiagnosticsIsWiFi)
{
    // A missing cluster is taken as proof of Wi-Fi, unlike a null role, which stays Unknown.
    EXPECT_EQ(Role(kPlug), RoutingRole::WiFi);
}

TEST_F(DetectionTest, IcdManagementOnEndpointZeroMakesAnIcd)
{
    EXPECT_TRUE(Icd(kThread));
    EXPECT_FALSE(Icd(kPlug));
    auto read = env->GetNetwork().Log().Last("read");
    ASSERT_EQ(read.attributePaths.size(), 1u);
    EXPECT_EQ(read.attributePaths[0].mEndpointId, 0);
    EXPECT_EQ(read.attributePaths[0].mClusterId, DeviceTypeDetector::ICD_MANAGEMENT_CLUSTER_ID);
    // 0xFFFD is the global ClusterRevision attribute, which every Matter cluster has, so an answer
    // to it shows that the cluster exists.
    EXPECT_EQ(read.attributePaths[0].mAttributeId, 0xFFFDu);
}

TEST_F(DetectionTest, TheIntervalsTheDetectionsGive)
{
    // A sleepy ICD, a Wi-Fi plug, and a Thread router that is no ICD.
    auto description = chip::sim::Catalogue::Describe("thread-sensor");
    // Without this cluster the node is no ICD, and role 5 below makes it a Thread node, so it
    // should get 1 to 300 s. Both edits have to come before Build, which makes the node from the
    // description.
    description["endpoints"][0]["clusters"].erase("IcdManagement");
    description["endpoints"][0]["clusters"]["ThreadNetworkDiagnostics"]["attributes"]["RoutingRole"] = 5;
    auto router = chip::sim::Catalogue::Build(description);
    env->Run([&] { env->Controller().Commission(env->GetNetwork().AddNode(std::move(router)), 0x2000); });

    struct Case
    {
        chip::NodeId node;
        std::chrono::seconds min;
        std::chrono::seconds max;
    } cases[] = { { kThread, seconds(0), seconds(3600) }, { kPlug, seconds(1), seconds(300) }, { 0x2000, seconds(1), seconds(300) } };
    for (const auto & c : cases)
    {
        // For kThread the ICD flag alone decides, giving 0 to 3600 s whatever its role is.
        auto intervals = DeviceTypeDetector::CalculateSubscriptionIntervals(Role(c.node), Icd(c.node));
        EXPECT_EQ(intervals.minInterval, c.min) << c.node;
        EXPECT_EQ(intervals.maxInterval, c.max) << c.node;
    }
}

TEST_F(DetectionTest, AnUnreachableNodeIsWiFiAndNoIcd)
{
    env->Run([&] { thread->GoOffline(); });
    // A failed read ends in the same answers as a node without the clusters, not in Unknown as a
    // null controller does.
    EXPECT_EQ(Role(kThread), RoutingRole::WiFi);
    EXPECT_FALSE(Icd(kThread));
}

TEST_F(DetectionTest, ACallerThatGaveUpLeavesNothingBehind)
{
    env->Run([&] { thread->Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kRead)); });
    // Called directly, without moving the clock, on a node that never answers a read. The 50 ms
    // wait is what ends the call, and giving up yields Unknown.
    EXPECT_EQ(DeviceTypeDetector::DetectRoutingRole(&env->Commissioner(), kThread, 1, std::chrono::milliseconds(50)),
              RoutingRole::Unknown);
    EXPECT_FALSE(DeviceTypeDetector::DetectICD(&env->Commissioner(), kThread, 1, std::chrono::milliseconds(50)));
    // Lets the abandoned reads run out after both callers have returned. Their callbacks must not
    // touch anything that belonged to those calls.
    env->Advance(std::chrono::seconds(15));
}

} // namespace
