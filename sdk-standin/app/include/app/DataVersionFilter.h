// A data-version filter: the cluster is left out of a read when its data
// version still equals mDataVersion.
#pragma once

#include <lib/core/DataModelTypes.h>
#include <lib/core/Optional.h>

namespace chip {
namespace app {

struct DataVersionFilter
{
    DataVersionFilter() = default;
    DataVersionFilter(EndpointId aEndpointId, ClusterId aClusterId, DataVersion aDataVersion) :
        mClusterId(aClusterId), mDataVersion(aDataVersion), mEndpointId(aEndpointId)
    {}

    bool IsValidDataVersionFilter() const
    {
        return mEndpointId != kInvalidEndpointId && mClusterId != kInvalidClusterId && mDataVersion.HasValue();
    }

    ClusterId mClusterId = kInvalidClusterId;
    Optional<DataVersion> mDataVersion;
    EndpointId mEndpointId = kInvalidEndpointId;
};

} // namespace app
} // namespace chip
