/*
 * Fills the ICD part of ReadCommissioningInfo from attributes the commissioner has already cached.
 * FeatureMap picks the path: if it can be read, the device counts as an ICD, a LIT claim is
 * checked against ClusterRevision, and the three timing attributes become mandatory. If the
 * cluster is absent, the timings are zeroed and the call still succeeds. The trigger hint and its
 * instruction are read in between, when the feature bit and then the hint call for them. An error
 * return can leave info partly filled.
 */
#include "sdk-changes/ICDLitRevisionGate.h"

#include <app-common/zap-generated/clusters/IcdManagement.h>
#include <controller/CHIPDeviceController.h>
#include <lib/support/logging/CHIPLogging.h>
#include <protocols/interaction_model/StatusCode.h>

#include <string>

namespace chip {
namespace Controller {
namespace {

namespace Icd = app::Clusters::IcdManagement;

// Serves the global attributes, which are fetched by explicit path; the cluster's own attributes
// use typed reads that need only the endpoint.
app::ConcreteAttributePath IcdPath(AttributeId attribute)
{
    return app::ConcreteAttributePath(kRootEndpointId, Icd::Id, attribute);
}

// The enum values are masks rather than bit numbers, so they are tested without a shift.
bool HasFeature(uint32_t featureMap, Icd::Feature feature)
{
    return (featureMap & static_cast<uint32_t>(feature)) != 0;
}

} // namespace

CHIP_ERROR DeviceCommissioner::ParseICDInfo(ReadCommissioningInfo & info)
{
    // Without a cache there is nothing to parse, so the call fails before info is touched.
    VerifyOrReturnError(mAttributeCache, CHIP_ERROR_INCORRECT_STATE);
    const app::ClusterStateCache & cache = *mAttributeCache;

    // Both flags stay false unless FeatureMap is read, so an absent cluster skips the trigger
    // reads and ends in the zeroing branch.
    bool isICD                    = false;
    bool hasUserActiveModeTrigger = false;

    uint32_t featureMap = 0;
    CHIP_ERROR err      = cache.Get(IcdPath(app::Clusters::Globals::Attributes::FeatureMap), featureMap);
    if (err == CHIP_NO_ERROR)
    {
        info.icd.checkInProtocolSupport = HasFeature(featureMap, Icd::Feature::kCheckInProtocolSupport);
        // Takes the claim as the device makes it; the revision check below may still clear it.
        info.icd.isLIT                  = HasFeature(featureMap, Icd::Feature::kLongIdleTimeSupport);
        hasUserActiveModeTrigger        = HasFeature(featureMap, Icd::Feature::kUserActiveModeTrigger);
        isICD                           = true;

        // Only a LIT claim makes the revision matter. Revision 2 drops the claim and revision 3
        // keeps it; isICD stays true either way, so the timings are still required.
        if (info.icd.isLIT)
        {
            // Matter 1.3 LIT devices (cluster revision 2 and below) do not finish check-in
            // registration reliably; they are commissioned as short-idle ICDs.
            uint16_t revision        = 0;
            const CHIP_ERROR revErr  = cache.Get(IcdPath(app::Clusters::Globals::Attributes::ClusterRevision), revision);
            // An unreadable revision is not fatal: the claim is dropped and parsing goes on.
            if (revErr != CHIP_NO_ERROR)
            {
                ChipLogProgress(Controller,
                                "IcdManagement: Device claims LIT support but ClusterRevision attribute is missing or unreadable "
                                "(err=%s). Treating as revision <= 2 and disabling LIT.",
                                ErrorStr(revErr));
                info.icd.isLIT = false;
            }
            else if (revision < IcdLitGate::kMinimumLitClusterRevision)
            {
                ChipLogProgress(Controller,
                                "IcdManagement: Device claims LIT support but cluster revision is %u (Matter 1.3). Disabling LIT "
                                "due to known Matter 1.3 LIT issues.",
                                static_cast<unsigned>(revision));
                info.icd.isLIT = false;
            }
        }
    }
    else if (err == CHIP_ERROR_KEY_NOT_FOUND)
    {
        // No ICD Management cluster in the cache: not an ICD.
        info.icd.isLIT = false;
    }
    else if (err == CHIP_ERROR_IM_STATUS_CODE_RECEIVED)
    {
        // The cache holds a status from the device instead of a value. UnsupportedCluster is
        // handled like a missing entry, while another failure status is converted to an error and
        // returned.
        app::StatusIB status;
        ReturnErrorOnFailure(cache.GetStatus(IcdPath(app::Clusters::Globals::Attributes::FeatureMap), status));
        if (status.mStatus == Protocols::InteractionModel::Status::UnsupportedCluster)
        {
            info.icd.isLIT = false;
        }
        else
        {
            ReturnErrorOnFailure(status.ToChipError());
        }
    }
    else
    {
        return err;
    }

    // Reset before the conditional reads, so an info object used before carries no old hint or
    // instruction.
    info.icd.userActiveModeTriggerHint = 0;
    info.icd.userActiveModeTriggerInstruction.clear();

    if (hasUserActiveModeTrigger)
    {
        uint32_t hint = 0;
        err           = cache.Get<Icd::Attributes::UserActiveModeTriggerHint::TypeInfo>(kRootEndpointId, hint);
        if (err != CHIP_NO_ERROR)
        {
            ChipLogError(Controller, "IcdManagement.UserActiveModeTriggerHint expected, but failed to read.");
            return err;
        }
        info.icd.userActiveModeTriggerHint = hint;

        // A hint of 0x20 (bit 5) overlaps the mask, so the text is required. A hint of 0x101 (bits
        // 0 and 8) does not, and the instruction stays empty.
        if ((hint & IcdLitGate::kTriggersNeedingInstruction) != 0)
        {
            CharSpan instruction;
            err = cache.Get<Icd::Attributes::UserActiveModeTriggerInstruction::TypeInfo>(kRootEndpointId, instruction);
            if (err != CHIP_NO_ERROR)
            {
                ChipLogError(Controller,
                             "IcdManagement.UserActiveModeTriggerInstruction expected for given active mode trigger hint, but "
                             "failed to read.");
                return err;
            }
            // The span does not own its characters, so they are copied, with an explicit length
            // because a span has no terminating null.
            info.icd.userActiveModeTriggerInstruction.assign(instruction.data(), instruction.size());
        }
    }

    if (!isICD)
    {
        info.icd.idleModeDuration    = 0;
        info.icd.activeModeDuration  = 0;
        info.icd.activeModeThreshold = 0;
        return CHIP_NO_ERROR;
    }

    // From here on the device is an ICD, short-idle ones included. The first of the three timings
    // that cannot be read ends the call with its error, leaving the later ones unset.
    err = cache.Get<Icd::Attributes::IdleModeDuration::TypeInfo>(kRootEndpointId, info.icd.idleModeDuration);
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(Controller, "IcdManagement.IdleModeDuration expected, but failed to read: %s", ErrorStr(err));
        return err;
    }
    err = cache.Get<Icd::Attributes::ActiveModeDuration::TypeInfo>(kRootEndpointId, info.icd.activeModeDuration);
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(Controller, "IcdManagement.ActiveModeDuration expected, but failed to read: %s", ErrorStr(err));
        return err;
    }
    err = cache.Get<Icd::Attributes::ActiveModeThreshold::TypeInfo>(kRootEndpointId, info.icd.activeModeThreshold);
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(Controller, "IcdManagement.ActiveModeThreshold expected, but failed to read: %s", ErrorStr(err));
        return err;
    }
    return CHIP_NO_ERROR;
}

} // namespace Controller
} // namespace chip
