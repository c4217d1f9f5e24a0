// The concrete path of an event: endpoint, cluster, event.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {

// Names one event by endpoint, cluster and event id, the form in which an EventHeader carries it;
// two paths differ as soon as one of the three ids does.
struct ConcreteEventPath
{
    ConcreteEventPath() = default;
    ConcreteEventPath(EndpointId aEndpointId, ClusterId aClusterId, EventId aEventId) :
        mEndpointId(aEndpointId), mClusterId(aClusterId), mEventId(aEventId)
    {}

    bool operator==(const ConcreteEventPath & other) const
    {
        return mEndpointId == other.mEndpointId && mClusterId == other.mClusterId && mEventId == other.mEventId;
    }
    bool operator!=(const ConcreteEventPath & other) const { return !(*this == other); }

    // The ids start at 0, not at the kInvalid values that EventPathParams uses for wildcards.
    EndpointId mEndpointId = 0;
    ClusterId mClusterId   = 0;
    EventId mEventId       = 0;
};

} // namespace app
} // namespace chip
