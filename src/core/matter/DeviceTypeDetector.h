// How a commissioned node is attached to the network (its Thread routing role)
// and whether it is an intermittently connected device, each learnt with one
// blocking read, and the subscription interval bounds those two answers give.
// The detections must not run on the Matter thread: their work runs there
// while the caller waits.
#pragma once

#include "core/matter/MatterTypes.h"

#include <app-common/zap-generated/clusters/IcdManagement.h>
#include <app-common/zap-generated/clusters/ThreadNetworkDiagnostics.h>
#include <controller/CHIPDeviceController.h>

#include <chrono>
#include <cstdint>

namespace matter {
namespace core {

struct SubscriptionIntervals
{
    std::chrono::seconds minInterval;
    std::chrono::seconds maxInterval;
};

class DeviceTypeDetector
{
public:
    static constexpr uint32_t THREAD_NETWORK_DIAGNOSTICS_CLUSTER_ID = chip::app::Clusters::ThreadNetworkDiagnostics::Id;
    static constexpr uint32_t ICD_MANAGEMENT_CLUSTER_ID             = chip::app::Clusters::IcdManagement::Id;
    static constexpr uint32_t ROUTING_ROLE_ATTRIBUTE_ID             = chip::app::Clusters::ThreadNetworkDiagnostics::Attributes::RoutingRole::Id;

    // Thread Network Diagnostics RoutingRoleEnum.
    static constexpr uint8_t ROUTING_ROLE_UNSPECIFIED       = 0;
    static constexpr uint8_t ROUTING_ROLE_UNASSIGNED        = 1;
    static constexpr uint8_t ROUTING_ROLE_SLEEPY_END_DEVICE = 2;
    static constexpr uint8_t ROUTING_ROLE_END_DEVICE        = 3;
    static constexpr uint8_t ROUTING_ROLE_REED              = 4;
    static constexpr uint8_t ROUTING_ROLE_ROUTER            = 5;
    static constexpr uint8_t ROUTING_ROLE_LEADER            = 6;

    static constexpr std::chrono::seconds SUBSCRIPTION_FLOOR_DEFAULT{ 1 };
    static constexpr std::chrono::seconds SUBSCRIPTION_FLOOR_ICD{ 0 };
    static constexpr std::chrono::seconds SUBSCRIPTION_CEILING_WIFI{ 300 };
    static constexpr std::chrono::seconds SUBSCRIPTION_CEILING_THREAD{ 300 };
    static constexpr std::chrono::seconds SUBSCRIPTION_CEILING_BATTERY{ 600 };
    static constexpr std::chrono::seconds SUBSCRIPTION_CEILING_ICD{ 3600 };

    // How long a detection waits for its answer.
    static constexpr std::chrono::seconds DETECTION_WAIT{ 30 };

    // The node's routing role; WiFi when it has no Thread data or cannot be
    // reached, Unknown when the answer is unusable or not there within `wait`.
    // `fabricIndex` is not used.
    static RoutingRole DetectRoutingRole(chip::Controller::DeviceController * controller, uint64_t nodeId, uint8_t fabricIndex,
                                         std::chrono::milliseconds wait = DETECTION_WAIT);
    // Whether the node serves ICD Management on endpoint 0; false on any
    // failure and after `wait`. `fabricIndex` is not used.
    static bool DetectICD(chip::Controller::DeviceController * controller, uint64_t nodeId, uint8_t fabricIndex,
                          std::chrono::milliseconds wait = DETECTION_WAIT);

    static SubscriptionIntervals CalculateSubscriptionIntervals(RoutingRole role, bool isICD)
    {
        if (isICD)
            return { SUBSCRIPTION_FLOOR_ICD, SUBSCRIPTION_CEILING_ICD };
        switch (role)
        {
        case RoutingRole::WiFi:
            return { SUBSCRIPTION_FLOOR_DEFAULT, SUBSCRIPTION_CEILING_WIFI };
        case RoutingRole::Thread:
            return { SUBSCRIPTION_FLOOR_DEFAULT, SUBSCRIPTION_CEILING_THREAD };
        case RoutingRole::SleepyEndDevice:
        case RoutingRole::Unknown:
        default:
            return { SUBSCRIPTION_FLOOR_DEFAULT, SUBSCRIPTION_CEILING_BATTERY };
        }
    }
};

} // namespace core
} // namespace matter
