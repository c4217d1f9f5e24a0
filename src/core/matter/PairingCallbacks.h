// The controller's pairing delegate and always-on commissionable-discovery
// delegate, registered by the controller stack's bring-up and as the listener
// of the SDK log's PASE-attempt tap. It watches pairing attempts; while none
// is pending it ignores what it hears.
#pragma once

#include "core/matter/MatterCommissioner.h"
#include "core/matter/SdkLogTap.h"

#include <controller/DeviceDiscoveryDelegate.h>
#include <controller/DevicePairingDelegate.h>

class MatterCommissioner::PairingCallbacks : public chip::Controller::DevicePairingDelegate,
                                             public chip::Controller::DeviceDiscoveryDelegate
{
public:
    explicit PairingCallbacks(MatterCommissioner * commissioner) : mCommissioner(commissioner) {}

    // The PASE-attempt listener; `context` is the PairingCallbacks object.
    static void OnPaseAttempt(void * context, const matter::core::PaseAttemptPeer & peer);
    void LogPaseAttempt(const matter::core::PaseAttemptPeer & peer);

    void OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData) override;

    // True while a pairing attempt waits for its outcome.
    bool HasPendingAttempt() const { return false; }

private:
    MatterCommissioner * mCommissioner;
};
