// Concrete (wildcard-free) paths of attributes, as reports deliver them.
#pragma once

#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>

namespace chip {
namespace app {

struct ConcreteAttributePath
{
    ConcreteAttributePath() = default;
    ConcreteAttributePath(EndpointId aEndpointId, ClusterId aClusterId, AttributeId aAttributeId) :
        mEndpointId(aEndpointId), mClusterId(aClusterId), mAttributeId(aAttributeId)
    {}

    bool operator==(const ConcreteAttributePath & other) const
    {
        return mEndpointId == other.mEndpointId && mClusterId == other.mClusterId && mAttributeId == other.mAttributeId;
    }
    bool operator!=(const ConcreteAttributePath & other) const { return !(*this == other); }
    bool operator<(const ConcreteAttributePath & other) const
    {
        if (mEndpointId != other.mEndpointId)
            return mEndpointId < other.mEndpointId;
        if (mClusterId != other.mClusterId)
            return mClusterId < other.mClusterId;
        return mAttributeId < other.mAttributeId;
    }

    EndpointId mEndpointId   = 0;
    ClusterId mClusterId     = 0;
    AttributeId mAttributeId = 0;
};

// The path of one attribute report. A list that does not fit one message
// arrives as a ReplaceAll of the whole list (often empty) followed by one
// AppendItem report per further item.
struct ConcreteDataAttributePath : public ConcreteAttributePath
{
    enum class ListOperation : uint8_t
    {
        NotList,     // the whole value, not a list
        ReplaceAll,  // the whole list
        ReplaceItem, // one item at mListIndex
        DeleteItem,  // the item at mListIndex is removed
        AppendItem,  // one item appended to the list
    };

    ConcreteDataAttributePath() = default;
    ConcreteDataAttributePath(EndpointId aEndpointId, ClusterId aClusterId, AttributeId aAttributeId) :
        ConcreteAttributePath(aEndpointId, aClusterId, aAttributeId)
    {}
    ConcreteDataAttributePath(EndpointId aEndpointId, ClusterId aClusterId, AttributeId aAttributeId, DataVersion aDataVersion) :
        ConcreteAttributePath(aEndpointId, aClusterId, aAttributeId), mDataVersion(aDataVersion)
    {}
    ConcreteDataAttributePath(EndpointId aEndpointId, ClusterId aClusterId, AttributeId aAttributeId, ListOperation aListOp,
                              ListIndex aListIndex) :
        ConcreteAttributePath(aEndpointId, aClusterId, aAttributeId),
        mListIndex(aListIndex), mListOp(aListOp)
    {}

    bool IsListOperation() const { return mListOp != ListOperation::NotList; }
    bool IsListItemOperation() const { return mListOp != ListOperation::NotList && mListOp != ListOperation::ReplaceAll; }

    ListIndex mListIndex  = 0;
    ListOperation mListOp = ListOperation::NotList;
    Optional<DataVersion> mDataVersion;
};

} // namespace app
} // namespace chip
