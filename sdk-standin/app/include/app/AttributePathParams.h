// A requested attribute path. Each element may be a wildcard (the kInvalid...
// value of its type, the default), which the device expands into every
// endpoint, cluster or attribute it has; a concrete element that the device
// does not have is answered with a status (UnsupportedEndpoint, -Cluster,
// -Attribute) unless the path also holds a wildcard.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {

struct AttributePathParams
{
    AttributePathParams() = default;
    explicit AttributePathParams(EndpointId aEndpointId) : mEndpointId(aEndpointId) {}
    AttributePathParams(ClusterId aClusterId, AttributeId aAttributeId) : mClusterId(aClusterId), mAttributeId(aAttributeId) {}
    AttributePathParams(EndpointId aEndpointId, ClusterId aClusterId) : mClusterId(aClusterId), mEndpointId(aEndpointId) {}
    AttributePathParams(EndpointId aEndpointId, ClusterId aClusterId, AttributeId aAttributeId) :
        mClusterId(aClusterId), mAttributeId(aAttributeId), mEndpointId(aEndpointId)
    {}
    AttributePathParams(EndpointId aEndpointId, ClusterId aClusterId, AttributeId aAttributeId, ListIndex aListIndex) :
        mClusterId(aClusterId), mAttributeId(aAttributeId), mEndpointId(aEndpointId), mListIndex(aListIndex)
    {}

    bool HasWildcardEndpointId() const { return mEndpointId == kInvalidEndpointId; }
    bool HasWildcardClusterId() const { return mClusterId == kInvalidClusterId; }
    bool HasWildcardAttributeId() const { return mAttributeId == kInvalidAttributeId; }
    bool HasWildcardListIndex() const { return mListIndex == kInvalidListIndex; }
    bool IsWildcardPath() const { return HasWildcardEndpointId() || HasWildcardClusterId() || HasWildcardAttributeId(); }

    bool operator==(const AttributePathParams & other) const
    {
        return mClusterId == other.mClusterId && mAttributeId == other.mAttributeId && mEndpointId == other.mEndpointId &&
            mListIndex == other.mListIndex;
    }

    ClusterId mClusterId     = kInvalidClusterId;
    AttributeId mAttributeId = kInvalidAttributeId;
    EndpointId mEndpointId   = kInvalidEndpointId;
    ListIndex mListIndex     = kInvalidListIndex;
};

} // namespace app
} // namespace chip
