// The concrete path of a command: endpoint, cluster, command.
#pragma once

#include <lib/core/DataModelTypes.h>

namespace chip {
namespace app {

// Names one command by endpoint, cluster and command, and compares equal only when all three
// match; there is no ordering, so a sorted container needs its own comparator.
struct ConcreteCommandPath
{
    ConcreteCommandPath() = default;
    ConcreteCommandPath(EndpointId aEndpointId, ClusterId aClusterId, CommandId aCommandId) :
        mEndpointId(aEndpointId), mClusterId(aClusterId), mCommandId(aCommandId)
    {}

    bool operator==(const ConcreteCommandPath & other) const
    {
        return mEndpointId == other.mEndpointId && mClusterId == other.mClusterId && mCommandId == other.mCommandId;
    }
    bool operator!=(const ConcreteCommandPath & other) const { return !(*this == other); }

    // A default-constructed path is 0/0/0, which compares equal to one built from three zeros.
    EndpointId mEndpointId = 0;
    ClusterId mClusterId   = 0;
    CommandId mCommandId   = 0;
};

} // namespace app
} // namespace chip
