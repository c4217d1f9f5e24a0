// Identifier types of the Matter data model, and the values that stand for
// "any" in a wildcard path.
#pragma once

#include <cstdint>

namespace chip {

using NodeId             = uint64_t;
using FabricId           = uint64_t;
using CompressedFabricId = uint64_t;
using FabricIndex        = uint8_t;
using EndpointId         = uint16_t;
using ClusterId          = uint32_t;
using AttributeId        = uint32_t;
using CommandId          = uint32_t;
using EventId            = uint32_t;
using DeviceTypeId       = uint32_t;
using DataVersion        = uint32_t;
using EventNumber        = uint64_t;
using ListIndex          = uint16_t;
using SubscriptionId     = uint32_t;
using GroupId            = uint16_t;
using VendorId           = uint16_t;

inline constexpr NodeId kUndefinedNodeId           = 0;
inline constexpr FabricIndex kUndefinedFabricIndex = 0;
inline constexpr FabricId kUndefinedFabricId       = 0;

// Wildcards: a path element holding one of these matches every value.
inline constexpr EndpointId kInvalidEndpointId   = 0xFFFF;
inline constexpr ClusterId kInvalidClusterId     = 0xFFFFFFFF;
inline constexpr AttributeId kInvalidAttributeId = 0xFFFFFFFF;
inline constexpr CommandId kInvalidCommandId     = 0xFFFFFFFF;
inline constexpr EventId kInvalidEventId         = 0xFFFFFFFF;
inline constexpr ListIndex kInvalidListIndex     = 0xFFFF;
inline constexpr EndpointId kRootEndpointId      = 0;

// Operational node ids live below this value (Matter core specification, 2.5.5).
inline constexpr NodeId kMaxOperationalNodeId = 0xFFFFFFEFFFFFFFFFULL;

constexpr bool IsOperationalNodeId(NodeId aNodeId)
{
    return aNodeId != kUndefinedNodeId && aNodeId <= kMaxOperationalNodeId;
}

namespace app {
namespace Clusters {
namespace Globals {
namespace Attributes {
inline constexpr AttributeId GeneratedCommandList = 0xFFF8;
inline constexpr AttributeId AcceptedCommandList  = 0xFFF9;
inline constexpr AttributeId EventList            = 0xFFFA;
inline constexpr AttributeId AttributeList        = 0xFFFB;
inline constexpr AttributeId FeatureMap           = 0xFFFC;
inline constexpr AttributeId ClusterRevision      = 0xFFFD;
} // namespace Attributes
} // namespace Globals
} // namespace Clusters
} // namespace app

} // namespace chip
