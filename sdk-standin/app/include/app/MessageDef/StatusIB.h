// An interaction-model status as a report or response carries it: a status
// and, for a cluster-specific outcome, the cluster's own status code.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/Optional.h>
#include <protocols/interaction_model/StatusCode.h>

#include <cstdint>

namespace chip {
namespace app {

using ClusterStatus = uint8_t;

struct StatusIB
{
    StatusIB() = default;
    explicit StatusIB(Protocols::InteractionModel::Status aStatus) : mStatus(aStatus) {}
    StatusIB(Protocols::InteractionModel::Status aStatus, ClusterStatus aClusterStatus) :
        mStatus(aStatus), mClusterStatus(aClusterStatus)
    {}
    // From an error: an IM status error gives its status (a cluster-specific one
    // gives FAILURE with the cluster code); any other error gives FAILURE.
    explicit StatusIB(CHIP_ERROR aError) { InitFromChipError(aError); }

    void InitFromChipError(CHIP_ERROR aError);

    // CHIP_NO_ERROR for success, otherwise the error that stands for this status.
    CHIP_ERROR ToChipError() const;

    bool IsSuccess() const { return mStatus == Protocols::InteractionModel::Status::Success; }
    bool IsFailure() const { return !IsSuccess(); }

    // The cluster-specific code, present only with a Success or Failure status.
    Optional<ClusterStatus> GetClusterSpecificCode() const
    {
        using Protocols::InteractionModel::Status;
        if (mStatus != Status::Success && mStatus != Status::Failure)
            return NullOptional;
        return mClusterStatus;
    }

    bool operator==(const StatusIB & other) const { return mStatus == other.mStatus && mClusterStatus == other.mClusterStatus; }
    bool operator!=(const StatusIB & other) const { return !(*this == other); }

    Protocols::InteractionModel::Status mStatus = Protocols::InteractionModel::Status::Success;
    Optional<ClusterStatus> mClusterStatus;
};

} // namespace app
} // namespace chip
