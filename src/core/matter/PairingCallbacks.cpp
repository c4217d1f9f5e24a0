#include "core/matter/PairingCallbacks.h"

void MatterCommissioner::PairingCallbacks::OnPaseAttempt(void * context, const matter::core::PaseAttemptPeer & peer)
{
    if (context != nullptr)
        static_cast<PairingCallbacks *>(context)->LogPaseAttempt(peer);
}

void MatterCommissioner::PairingCallbacks::LogPaseAttempt(const matter::core::PaseAttemptPeer & peer)
{
    // PASE attempts are evidence of a pending pairing only.
    if (!HasPendingAttempt())
        return;
}

void MatterCommissioner::PairingCallbacks::OnDiscoveredDevice(const chip::Dnssd::CommissionNodeData & nodeData)
{
    // Commissionable nodes matter only while a setup-code pairing discovers.
    if (!HasPendingAttempt())
        return;
}
