/*
 * Puts a commissioner on its fabric and takes it off again. Setup turns the caller's certificates
 * into Matter TLV, enters them in the fabric table, starts the DeviceController base with the
 * identity the table holds for them, and then opens mDNS. Shutdown stops discovery, the pairing
 * and mDNS first, then drops the fabric entry if asked to, then ends the base, and tells the
 * factory last because that call may destroy the stack and table used until then. Both ask
 * IsInitialized first, so a second Setup is refused and a second Shutdown does nothing.
 */
#include "PairingSession.h"

#include <controller/CHIPDeviceControllerFactory.h>

#include <credentials/CHIPCert.h>
#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/ConnectivityManager.h>
#include <transport/CommissioningTransport.h>

#include <cinttypes>
#include <vector>

namespace chip {
namespace Controller {

namespace {

constexpr uint16_t kMdnsPort = 5353;

// The chain may come as X.509 DER (a SEQUENCE) or already in the Matter TLV form.
CHIP_ERROR ToChipCert(const ByteSpan & cert, std::vector<uint8_t> & out)
{
    // An empty certificate is a valid input and gives an empty output. Setup needs this for the
    // ICAC, which is absent when the root signs the NOC directly; it rejects an empty NOC or RCAC
    // before coming here.
    if (cert.empty())
    {
        out.clear();
        return CHIP_NO_ERROR;
    }
    if (cert[0] != 0x30)
    {
        out.assign(cert.begin(), cert.end());
        return CHIP_NO_ERROR;
    }
    // The buffer starts at the largest size a converted certificate may have. The conversion
    // shrinks the span to what it wrote, and the resize then cuts the vector to that length, so no
    // zero padding reaches the fabric table.
    out.assign(Credentials::kMaxCHIPCertLength, 0);
    MutableByteSpan span(out.data(), out.size());
    ReturnErrorOnFailure(Credentials::ConvertX509CertToChipCert(cert, span));
    out.resize(span.size());
    return CHIP_NO_ERROR;
}

} // namespace

DeviceCommissioner::DeviceCommissioner() = default;

DeviceCommissioner::~DeviceCommissioner()
{
    Shutdown();
}

CHIP_ERROR DeviceCommissioner::Setup(const SetupParams & params, DeviceControllerSystemState * systemState, FabricTable * fabricTable,
                                     DeviceControllerFactory * factory)
{
    VerifyOrReturnError(!IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(fabricTable != nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(params.operationalCredentialsDelegate != nullptr && params.operationalKeypair != nullptr &&
                            !params.controllerNOC.empty() && !params.controllerRCAC.empty(),
                        CHIP_ERROR_INVALID_ARGUMENT);

    std::vector<uint8_t> rcac, icac, noc;
    ReturnErrorOnFailure(ToChipCert(params.controllerRCAC, rcac));
    ReturnErrorOnFailure(ToChipCert(params.controllerICAC, icac));
    ReturnErrorOnFailure(ToChipCert(params.controllerNOC, noc));

    // The index is an output here: the table picks it, and the fabric and node ids are then read
    // back from its entry. The controller therefore runs under the identity in the certificates,
    // not one the caller states separately.
    FabricIndex fabricIndex = kUndefinedFabricIndex;
    ReturnErrorOnFailure(fabricTable->AddOrUpdateFabricWithProvidedOpKey(
        ByteSpan(rcac.data(), rcac.size()), ByteSpan(icac.data(), icac.size()), ByteSpan(noc.data(), noc.size()),
        params.controllerVendorId, params.operationalKeypair, params.hasExternallyOwnedOperationalKeypair, fabricIndex));
    const FabricInfo * fabric = fabricTable->FindFabricWithIndex(fabricIndex);
    VerifyOrReturnError(fabric != nullptr, CHIP_ERROR_INTERNAL);

    ControllerInitParams controllerParams;
    controllerParams.systemState        = systemState;
    controllerParams.fabricIndex        = fabricIndex;
    controllerParams.fabricId           = fabric->GetFabricId();
    controllerParams.controllerNodeId   = fabric->GetNodeId();
    controllerParams.compressedFabricId = fabric->GetCompressedFabricId();
    controllerParams.controllerVendorId = params.controllerVendorId;
    // This is the last step that can make Setup fail. The members below are filled only after it,
    // so a failed Setup leaves IsInitialized false and no factory to notify on Shutdown.
    ReturnErrorOnFailure(DeviceController::Init(controllerParams));

    mFabricTable                     = fabricTable;
    mFactory                         = factory;
    mPairingDelegate                 = params.pairingDelegate;
    mOperationalCredentialsDelegate  = params.operationalCredentialsDelegate;
    mDeviceAttestationVerifier       = params.deviceAttestationVerifier != nullptr ? params.deviceAttestationVerifier
                                                                                   : Credentials::GetDeviceAttestationVerifier();
    mDefaultCommissioner             = params.defaultCommissioner;
    mRemoveFromFabricTableOnShutdown = params.removeFromFabricTableOnShutdown;
    mDeleteFromFabricTableOnShutdown = params.deleteFromFabricTableOnShutdown;
    ChipLogProgress(Controller, "Commissioner set up on fabric index %u, node " ChipLogFormatX64, static_cast<unsigned>(fabricIndex),
                    ChipLogValueX64(fabric->GetNodeId()));

    // Commissionable discovery listens for mDNS on the address policy's endpoints.
    CHIP_ERROR err =
        Dnssd::GlobalMinimalMdnsServer::Instance().StartServer(&DeviceLayer::ConnectivityMgr().UDPEndPointManager(), kMdnsPort);
    // A failure here is only logged, and Setup still succeeds with the commissioner on its fabric.
    if (err != CHIP_NO_ERROR)
        ChipLogError(Discovery, "Failed to start the mDNS server: %s", ErrorStr(err));
    return CHIP_NO_ERROR;
}

void DeviceCommissioner::Shutdown()
{
    if (!IsInitialized())
        return;
    StopCommissionableDiscovery();
    if (mPairing != nullptr)
    {
        DeviceLayer::SystemLayer().CancelTimer(OnPairingTimer, this);
        // A PASE or step still under way must not answer into a commissioner that is gone.
        if (auto * transport = Transport::GetCommissioningTransport(); transport != nullptr && !mPairing->instanceName.empty())
            transport->ClosePase(mPairing->instanceName);
        // The pairing is dropped without a report to the pairing delegate from here. Steps already
        // scheduled for it find no pairing and do nothing.
        mPairing.reset();
    }
    Dnssd::GlobalMinimalMdnsServer::Instance().ShutdownServer();
    if (mFabricTable != nullptr)
    {
        // Delete wins when both flags are set; with neither, the fabric stays in the table.
        if (mDeleteFromFabricTableOnShutdown)
        {
            CHIP_ERROR err = mFabricTable->Delete(GetFabricIndex());
            if (err != CHIP_NO_ERROR)
                ChipLogError(Controller, "Failed to delete fabric index %u: %s", static_cast<unsigned>(GetFabricIndex()),
                             ErrorStr(err));
        }
        else if (mRemoveFromFabricTableOnShutdown)
            mFabricTable->Forget(GetFabricIndex());
    }
    DeviceController::Shutdown();

    mPairingDelegate                = nullptr;
    mDeviceDiscoveryDelegate        = nullptr;
    mOperationalCredentialsDelegate = nullptr;
    mDeviceAttestationVerifier      = nullptr;
    mDefaultCommissioner            = nullptr;
    mFabricTable                    = nullptr;
    // The pointer is copied so that every member is cleared before the factory is told. When this
    // was the last controller, the call destroys the shared stack, including a fabric table the
    // factory owns.
    DeviceControllerFactory * factory = mFactory;
    mFactory                          = nullptr;
    if (factory != nullptr)
        factory->ControllerShutDown();
}

const FabricInfo * DeviceCommissioner::GetFabricInfo() const
{
    return mFabricTable != nullptr ? mFabricTable->FindFabricWithIndex(GetFabricIndex()) : nullptr;
}


} // namespace Controller
} // namespace chip
