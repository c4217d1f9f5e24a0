// The commissioner's commissioning delegate, told when each commissioning stage
// has finished, and what the commissioner learns of a device at the
// ReadCommissioningInfo stage as far as this system uses it: the General
// Commissioning Breadcrumb and the ICD Management information that decides
// check-in registration.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/Optional.h>

#include <cstdint>
#include <optional>
#include <type_traits>
#include <string>

namespace chip {
class CommissioneeDeviceProxy;
namespace Credentials {
class DeviceAttestationDelegate;
} // namespace Credentials
namespace Controller {

class DeviceCommissioner;

enum CommissioningStage : uint8_t
{
    kError                                   = 0,
    kSecurePairing                           = 1,
    kReadCommissioningInfo                   = 2,
    kArmFailsafe                             = 3,
    kConfigRegulatory                        = 4,
    kConfigureUTCTime                        = 5,
    kConfigureTimeZone                       = 6,
    kConfigureDSTOffset                      = 7,
    kConfigureDefaultNTP                     = 8,
    kSendPAICertificateRequest               = 9,
    kSendDACCertificateRequest               = 10,
    kSendAttestationRequest                  = 11,
    kAttestationVerification                 = 12,
    kAttestationRevocationCheck              = 13,
    kSendOpCertSigningRequest                = 15,
    kValidateCSR                             = 16,
    kGenerateNOCChain                        = 17,
    kSendTrustedRootCert                     = 18,
    kSendNOC                                 = 19,
    kConfigureTrustedTimeSource              = 20,
    kICDGetRegistrationInfo                  = 21,
    kICDRegistration                         = 22,
    kWiFiNetworkSetup                        = 23,
    kThreadNetworkSetup                      = 24,
    kFailsafeBeforeWiFiEnable                = 25,
    kFailsafeBeforeThreadEnable              = 26,
    kWiFiNetworkEnable                       = 27,
    kThreadNetworkEnable                     = 28,
    kEvictPreviousCaseSessions               = 29,
    kFindOperationalForStayActive            = 30,
    kFindOperationalForCommissioningComplete = 31,
    kSendComplete                            = 32,
    kICDSendStayActive                       = 33,
    kScanNetworks                            = 34,
    kNeedsNetworkCreds                       = 35,
    kPrimaryOperationalNetworkFailed         = 36,
    kRemoveWiFiNetworkConfig                 = 37,
    kRemoveThreadNetworkConfig               = 38,
    kCleanup                                 = 42,
};

struct GeneralCommissioningInfo
{
    // Non-zero when an earlier, unfinished commissioning left state on the device.
    uint64_t breadcrumb = 0;
};

struct ICDManagementClusterInfo
{
    // A long-idle-time ICD, registered for check-in messages during commissioning.
    bool isLIT                  = false;
    bool checkInProtocolSupport = false;
    // The UserActiveModeTriggerBitmap bits and, for those that need one, the
    // instruction (held by value: the commissioning cache may go first).
    uint32_t userActiveModeTriggerHint = 0;
    std::string userActiveModeTriggerInstruction;
    uint32_t idleModeDuration    = 0; // seconds
    uint32_t activeModeDuration  = 0; // milliseconds
    uint16_t activeModeThreshold = 0; // milliseconds
};

struct ReadCommissioningInfo
{
    GeneralCommissioningInfo general;
    ICDManagementClusterInfo icd;
};

// What a finished stage reports; the ReadCommissioningInfo stage carries what it read.
struct CommissioningReport
{
    CommissioningStage stageCompleted = kError;

    template <class T>
    bool Is() const
    {
        static_assert(std::is_same_v<T, ReadCommissioningInfo>);
        return readCommissioningInfo.has_value();
    }
    template <class T>
    T & Get()
    {
        static_assert(std::is_same_v<T, ReadCommissioningInfo>);
        return *readCommissioningInfo;
    }
    template <class T>
    const T & Get() const
    {
        static_assert(std::is_same_v<T, ReadCommissioningInfo>);
        return *readCommissioningInfo;
    }
    void Set(const ReadCommissioningInfo & info) { readCommissioningInfo = info; }

    std::optional<ReadCommissioningInfo> readCommissioningInfo;
};

// What a pairing asks of the commissioning: the CASE fail-safe and the
// attestation delegate (none: the commissioner enforces the verifier's verdict).
class CommissioningParameters
{
public:
    CommissioningParameters & SetCASEFailsafeTimerSeconds(uint16_t seconds)
    {
        mCASEFailsafeTimerSeconds.SetValue(seconds);
        return *this;
    }
    Optional<uint16_t> GetCASEFailsafeTimerSeconds() const { return mCASEFailsafeTimerSeconds; }
    CommissioningParameters & SetDeviceAttestationDelegate(Credentials::DeviceAttestationDelegate * delegate)
    {
        mAttestationDelegate = delegate;
        return *this;
    }
    Credentials::DeviceAttestationDelegate * GetDeviceAttestationDelegate() const { return mAttestationDelegate; }

private:
    Optional<uint16_t> mCASEFailsafeTimerSeconds;
    Credentials::DeviceAttestationDelegate * mAttestationDelegate = nullptr;
};

class CommissioningDelegate
{
public:
    virtual ~CommissioningDelegate() = default;
    virtual CHIP_ERROR SetCommissioningParameters(const CommissioningParameters & params) = 0;
    // The commissioner starts a commissioning over the commissionee's PASE session.
    virtual CHIP_ERROR StartCommissioning(DeviceCommissioner * commissioner, CommissioneeDeviceProxy * proxy) = 0;
    virtual CHIP_ERROR CommissioningStepFinished(CHIP_ERROR err, CommissioningReport report) = 0;
    // The stage after `currentStage`; kCleanup once the sequence is done.
    virtual CommissioningStage GetNextCommissioningStage(CommissioningStage currentStage, CHIP_ERROR & lastErr) = 0;
};

} // namespace Controller
} // namespace chip
