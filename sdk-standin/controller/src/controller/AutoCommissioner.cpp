/*
 * Decides the order of commissioning stages and keeps the little state that order depends on.
 * StartCommissioning must come first, since CommissioningStepFinished refuses reports while no
 * commissioner is set. A finished kReadCommissioningInfo stores the device's breadcrumb, and
 * GetNextCommissioningStage later uses it to choose between a full run and a resumed one. An error
 * at any stage leads to kCleanup.
 */
#include <controller/AutoCommissioner.h>

namespace chip {
namespace Controller {

CHIP_ERROR AutoCommissioner::SetCommissioningParameters(const CommissioningParameters & params)
{
    mParams = params;
    return CHIP_NO_ERROR;
}

CHIP_ERROR AutoCommissioner::StartCommissioning(DeviceCommissioner * commissioner, CommissioneeDeviceProxy * proxy)
{
    VerifyOrReturnError(commissioner != nullptr && proxy != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    mCommissioner            = commissioner;
    mCommissioneeDeviceProxy = proxy;
    // Reset so that a breadcrumb from an earlier device cannot make this run skip stages.
    mBreadcrumb              = 0;
    return CHIP_NO_ERROR;
}

CHIP_ERROR AutoCommissioner::CommissioningStepFinished(CHIP_ERROR err, CommissioningReport report)
{
    VerifyOrReturnError(mCommissioner != nullptr, CHIP_ERROR_INCORRECT_STATE);
    // The report is checked for its type before Get, because it can carry different contents for
    // different stages.
    if (err == CHIP_NO_ERROR && report.stageCompleted == kReadCommissioningInfo && report.Is<ReadCommissioningInfo>())
        mBreadcrumb = report.Get<ReadCommissioningInfo>().general.breadcrumb;
    // Cleanup or a failure ends the run, so the pointers are dropped and further reports are
    // refused until the next StartCommissioning.
    if (report.stageCompleted == kCleanup || err != CHIP_NO_ERROR)
    {
        mCommissioner            = nullptr;
        mCommissioneeDeviceProxy = nullptr;
    }
    return err;
}

CommissioningStage AutoCommissioner::GetNextCommissioningStage(CommissioningStage currentStage, CHIP_ERROR & lastErr)
{
    if (lastErr != CHIP_NO_ERROR)
        return kCleanup;
    switch (currentStage)
    {
    case kSecurePairing:
        return kReadCommissioningInfo;
    // Breadcrumb 0 goes on to kArmFailsafe; a breadcrumb of 1, say, jumps past attestation and the
    // NOC stages.
    case kReadCommissioningInfo:
        // A device part-way through an earlier commissioning resumes after AddNOC.
        return mBreadcrumb > 0 ? kFindOperationalForCommissioningComplete : kArmFailsafe;
    case kArmFailsafe:
        return kConfigRegulatory;
    case kConfigRegulatory:
        return kSendPAICertificateRequest;
    case kSendPAICertificateRequest:
        return kSendDACCertificateRequest;
    case kSendDACCertificateRequest:
        return kSendAttestationRequest;
    case kSendAttestationRequest:
        return kAttestationVerification;
    case kAttestationVerification:
        return kSendOpCertSigningRequest;
    case kSendOpCertSigningRequest:
        return kValidateCSR;
    case kValidateCSR:
        return kGenerateNOCChain;
    case kGenerateNOCChain:
        return kSendTrustedRootCert;
    case kSendTrustedRootCert:
        return kSendNOC;
    case kSendNOC:
        return kFindOperationalForCommissioningComplete;
    case kFindOperationalForCommissioningComplete:
        return kSendComplete;
    case kSendComplete:
    default:
        return kCleanup;
    }
}

} // namespace Controller
} // namespace chip
