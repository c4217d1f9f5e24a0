// A node id together with the fabric (by local index) it belongs to.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {

// Pairs a node id with a fabric index, since the same node id can occur on different fabrics.
// Equality needs both to match, and the ordering lets the pair serve as a sorted-container key.
class ScopedNodeId
{
public:
    constexpr ScopedNodeId() = default;
    constexpr ScopedNodeId(NodeId nodeId, FabricIndex fabricIndex) : mNodeId(nodeId), mFabricIndex(fabricIndex) {}

    constexpr NodeId GetNodeId() const { return mNodeId; }
    constexpr FabricIndex GetFabricIndex() const { return mFabricIndex; }
    constexpr bool IsOperational() const { return mFabricIndex != kUndefinedFabricIndex && IsOperationalNodeId(mNodeId); }

    constexpr bool operator==(const ScopedNodeId & other) const
    {
        return mNodeId == other.mNodeId && mFabricIndex == other.mFabricIndex;
    }
    constexpr bool operator!=(const ScopedNodeId & other) const { return !(*this == other); }
    constexpr bool operator<(const ScopedNodeId & other) const
    {
        // Fabric decides first and node id breaks ties, so node 9 on fabric 1 sorts before node 3
        // on fabric 2.
        return mFabricIndex != other.mFabricIndex ? mFabricIndex < other.mFabricIndex : mNodeId < other.mNodeId;
    }

private:
    NodeId mNodeId           = kUndefinedNodeId;
    FabricIndex mFabricIndex = kUndefinedFabricIndex;
};

} // namespace chip
