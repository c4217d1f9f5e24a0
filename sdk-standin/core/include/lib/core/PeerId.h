// A node as the commissioner names it in its reports: node id and compressed fabric id.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {

class PeerId
{
public:
    constexpr PeerId() = default;
    constexpr PeerId(CompressedFabricId compressedFabricId, NodeId nodeId) : mNodeId(nodeId), mCompressedFabricId(compressedFabricId) {}

    constexpr NodeId GetNodeId() const { return mNodeId; }
    constexpr PeerId & SetNodeId(NodeId id)
    {
        mNodeId = id;
        return *this;
    }
    constexpr CompressedFabricId GetCompressedFabricId() const { return mCompressedFabricId; }
    constexpr bool operator==(const PeerId & other) const
    {
        return mNodeId == other.mNodeId && mCompressedFabricId == other.mCompressedFabricId;
    }

private:
    NodeId mNodeId                          = kUndefinedNodeId;
    CompressedFabricId mCompressedFabricId = 0;
};

} // namespace chip
