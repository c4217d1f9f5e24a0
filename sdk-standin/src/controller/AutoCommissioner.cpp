/*
 * Returns a commissioning step's result unchanged, or CHIP_ERROR_INCORRECT_STATE while no
 * commissioner is set.
 */
#include <controller/AutoCommissioner.h>

namespace chip {
namespace Controller {

CHIP_ERROR AutoCommissioner::CommissioningStepFinished(CHIP_ERROR err, CommissioningReport report)
{
    VerifyOrReturnError(mCommissioner != nullptr, CHIP_ERROR_INCORRECT_STATE);
    return err;
}

} // namespace Controller
} // namespace chip
