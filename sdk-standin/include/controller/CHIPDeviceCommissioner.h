// DeviceCommissioner: the controller that brings devices into its fabric. The
// factory sets it up on the fabric its certificate chain names; this stand-in
// holds the delegates and the fabric look-ups the daemon's controller stack
// uses. Included by <controller/CHIPDeviceController.h>.
#pragma once

#include <controller/CHIPDeviceController.h>
#include <controller/CommissioningDelegate.h>
#include <controller/DeviceDiscoveryDelegate.h>
#include <controller/DevicePairingDelegate.h>
#include <controller/OperationalCredentialsDelegate.h>
#include <credentials/FabricTable.h>
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>

namespace chip {

class DeviceProxy;

namespace Controller {

struct SetupParams;
class DeviceControllerFactory;

class DeviceCommissioner : public DeviceController
{
public:
    DeviceCommissioner() = default;
    ~DeviceCommissioner() override;

    // Leaves the fabric (forgetting it in the fabric table, or deleting it when
    // set up so), closes the commissioner's mDNS sockets, releases its sessions
    // and the factory's shared stack. Runs with the event loop stopped or on
    // the Matter thread. Does nothing when not set up.
    void Shutdown() override;

    void RegisterPairingDelegate(DevicePairingDelegate * pairingDelegate) { mPairingDelegate = pairingDelegate; }
    DevicePairingDelegate * GetPairingDelegate() const { return mPairingDelegate; }
    void RegisterDeviceDiscoveryDelegate(DeviceDiscoveryDelegate * delegate) { mDeviceDiscoveryDelegate = delegate; }
    DeviceDiscoveryDelegate * GetDeviceDiscoveryDelegate() const { return mDeviceDiscoveryDelegate; }

    // This controller's entry in the fabric table; null when it has none.
    const FabricInfo * GetFabricInfo() const;

    OperationalCredentialsDelegate * GetOperationalCredentialsDelegate() const { return mOperationalCredentialsDelegate; }
    Credentials::DeviceAttestationVerifier * GetDeviceAttestationVerifier() const { return mDeviceAttestationVerifier; }
    CommissioningDelegate * GetDefaultCommissioner() const { return mDefaultCommissioner; }

    // Resumes a commissioning paused at device attestation.
    // CHIP_ERROR_INCORRECT_STATE when no commissioning waits for it.
    CHIP_ERROR ContinueCommissioningAfterDeviceAttestation(DeviceProxy * device, Credentials::AttestationVerificationResult result);

protected:
    // Fills info.icd from the ICD Management attributes of the commissioning
    // cache (root endpoint). This system carries its own version of it, the
    // LIT revision gate in src/sdk-changes/, built in place of the stock one.
    CHIP_ERROR ParseICDInfo(ReadCommissioningInfo & info);

    // What the ReadCommissioningInfo stage read from the commissionee.
    Platform::UniquePtr<app::ClusterStateCache> mAttributeCache;

private:
    friend class DeviceControllerFactory;

    // The factory's part of SetupCommissioner, once it has the shared stack.
    CHIP_ERROR Setup(const SetupParams & params, DeviceControllerSystemState * systemState, FabricTable * fabricTable,
                     DeviceControllerFactory * factory);

    DevicePairingDelegate * mPairingDelegate                          = nullptr;
    DeviceDiscoveryDelegate * mDeviceDiscoveryDelegate                = nullptr;
    OperationalCredentialsDelegate * mOperationalCredentialsDelegate  = nullptr;
    Credentials::DeviceAttestationVerifier * mDeviceAttestationVerifier = nullptr;
    CommissioningDelegate * mDefaultCommissioner                      = nullptr;
    FabricTable * mFabricTable                                        = nullptr;
    DeviceControllerFactory * mFactory                                = nullptr;
    bool mRemoveFromFabricTableOnShutdown                             = true;
    bool mDeleteFromFabricTableOnShutdown                             = false;
};

} // namespace Controller
} // namespace chip
