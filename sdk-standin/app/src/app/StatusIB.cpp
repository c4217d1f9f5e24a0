/*
 * Converts between CHIP_ERROR and a status pair made of a general status and an optional cluster
 * code; an error that carries neither kind of status becomes plain Failure.
 */
#include <app/MessageDef/StatusIB.h>

namespace chip {
namespace app {

using Protocols::InteractionModel::Status;

void StatusIB::InitFromChipError(CHIP_ERROR aError)
{
    // Clearing first keeps a reused object from pairing an old cluster code with the new status.
    mClusterStatus.ClearValue();
    if (aError.IsSuccess())
    {
        mStatus = Status::Success;
        return;
    }
    if (aError.IsIMClusterStatus())
    {
        mStatus = Status::Failure;
        mClusterStatus.SetValue(aError.GetIMClusterStatus());
        return;
    }
    mStatus = aError.IsIMStatus() ? static_cast<Status>(aError.GetIMStatus()) : Status::Failure;
}

CHIP_ERROR StatusIB::ToChipError() const
{
    if (mStatus == Status::Success)
        return CHIP_NO_ERROR;
    if (mStatus == Status::Failure && mClusterStatus.HasValue())
        return CHIP_IM_CLUSTER_STATUS(mClusterStatus.Value());
    return CHIP_IM_GLOBAL_STATUS(static_cast<uint8_t>(mStatus));
}

} // namespace app
} // namespace chip
