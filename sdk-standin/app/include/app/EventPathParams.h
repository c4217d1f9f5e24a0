// A requested event path, with wildcards as in AttributePathParams. An urgent
// event is reported as soon as the subscription's minimum interval allows.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {

struct EventPathParams
{
    EventPathParams() = default;
    EventPathParams(EndpointId aEndpointId, ClusterId aClusterId, EventId aEventId, bool aUrgentEvent = false) :
        mClusterId(aClusterId), mEventId(aEventId), mEndpointId(aEndpointId), mIsUrgentEvent(aUrgentEvent)
    {}

    bool HasWildcardEndpointId() const { return mEndpointId == kInvalidEndpointId; }
    bool HasWildcardClusterId() const { return mClusterId == kInvalidClusterId; }
    bool HasWildcardEventId() const { return mEventId == kInvalidEventId; }
    bool IsWildcardPath() const { return HasWildcardEndpointId() || HasWildcardClusterId() || HasWildcardEventId(); }

    bool operator==(const EventPathParams & other) const
    {
        return mClusterId == other.mClusterId && mEventId == other.mEventId && mEndpointId == other.mEndpointId &&
            mIsUrgentEvent == other.mIsUrgentEvent;
    }

    ClusterId mClusterId = kInvalidClusterId;
    EventId mEventId     = kInvalidEventId;
    EndpointId mEndpointId = kInvalidEndpointId;
    bool mIsUrgentEvent    = false;
};

} // namespace app
} // namespace chip
