// DeviceControllerFactory: brings up the stack that controllers share (the
// fabric table over the given stores, the Matter UDP port, the transports to
// the devices, sessions and the interaction model) and sets controllers up on
// their fabrics. The shared stack lives while a controller set up by the
// factory does: when the last one shuts down the stack is released and the
// factory can be initialised again.
// Init, SetupCommissioner and Shutdown run while the event loop does not run
// (or on the Matter thread).
#pragma once

#include <app/data-model-provider/Provider.h>
#include <controller/CHIPDeviceController.h>
#include <controller/CommissioningDelegate.h>
#include <controller/DevicePairingDelegate.h>
#include <controller/DeviceTransports.h>
#include <controller/OperationalCredentialsDelegate.h>
#include <credentials/FabricTable.h>
#include <credentials/GroupDataProvider.h>
#include <credentials/PersistentStorageOpCertStore.h>
#include <credentials/attestation_verifier/DeviceAttestationVerifier.h>
#include <crypto/CHIPCryptoPAL.h>
#include <crypto/PersistentStorageOperationalKeystore.h>
#include <crypto/SessionKeystore.h>
#include <lib/core/CHIPPersistentStorageDelegate.h>
#include <lib/core/Optional.h>
#include <protocols/secure_channel/CaseHandshake.h>
#include <system/SystemLayer.h>

#include <cstdint>
#include <memory>

namespace chip {
namespace Controller {

struct FactoryInitParams
{
    System::Layer * systemLayer                          = nullptr; // null: the device layer's
    PersistentStorageDelegate * fabricIndependentStorage = nullptr; // required
    Credentials::GroupDataProvider * groupDataProvider   = nullptr;
    Crypto::SessionKeystore * sessionKeystore            = nullptr; // required
    FabricTable * fabricTable                            = nullptr; // null: the factory builds one
    Crypto::OperationalKeystore * operationalKeystore    = nullptr;
    Credentials::OperationalCertificateStore * opCertStore = nullptr; // required
    bool enableServerInteractions                        = false;
    uint16_t listenPort                                  = 0; // 0: the kernel picks one
    app::DataModel::Provider * dataModelProvider         = nullptr;
    // How the stack reaches devices. Set (the daemon passes
    // Transport::MakeNetworkTransports): the factory makes these transports,
    // attaches them on the stack's UDP socket once the socket is bound and
    // before sessions and the interaction model come up, and releases them
    // with the stack, after its interactions and sessions. Null: the stack
    // uses the transports registered through SetInteractionTransport and
    // SetCommissioningTransport, then or later (a test's simulated network).
    DeviceTransportsMaker networkTransports = nullptr;
};

struct SetupParams
{
    OperationalCredentialsDelegate * operationalCredentialsDelegate = nullptr;
    Crypto::P256Keypair * operationalKeypair                      = nullptr;
    // Not externally owned: the fabric table keeps its own copy of the key pair.
    bool hasExternallyOwnedOperationalKeypair = false;
    // The controller's chain, X.509 DER or Matter TLV; the ICAC may be empty.
    ByteSpan controllerNOC;
    ByteSpan controllerICAC;
    ByteSpan controllerRCAC;
    Optional<FabricIndex> fabricIndex;
    VendorId controllerVendorId                    = 0;
    DevicePairingDelegate * pairingDelegate         = nullptr;
    bool permitMultiControllerFabrics               = false;
    bool enableServerInteractions                   = false;
    bool removeFromFabricTableOnShutdown            = true;
    bool deleteFromFabricTableOnShutdown            = false;
    Credentials::DeviceAttestationVerifier * deviceAttestationVerifier = nullptr;
    CommissioningDelegate * defaultCommissioner     = nullptr;
};

class DeviceControllerFactory
{
public:
    static DeviceControllerFactory & GetInstance();

    // A second call while the stack is up changes nothing and succeeds.
    CHIP_ERROR Init(FactoryInitParams params);
    CHIP_ERROR SetupCommissioner(SetupParams params, DeviceCommissioner & commissioner);
    // Releases the shared stack unless a controller still uses it.
    void Shutdown();

    bool IsInitialized() const { return mState != nullptr; }
    // The Matter UDP port in use; 0 while the stack is down.
    uint16_t GetListenPort() const;
    FabricTable * GetFabricTable() const;
    // The CASE credentials of a controller on the stack's fabrics (see
    // SecureChannel::GetCaseCredentials; kUndefinedNodeId: the controller on
    // that fabric); CHIP_ERROR_INCORRECT_STATE while the
    // stack is down or has no group data provider. Matter thread.
    CHIP_ERROR GetCaseCredentials(CompressedFabricId compressedFabricId, NodeId controllerNodeId,
                                  SecureChannel::CaseFabricCredentials & out) const;
    // The stack's Matter UDP socket (dual-stack, bound to the listen port), for
    // the network transport to send and receive on; -1 while the stack is
    // down. The factory keeps ownership.
    int GetListenSocket() const;

    // Called by a controller the factory set up when it shuts down.
    void ControllerShutDown();

private:
    struct SharedStack;

    DeviceControllerFactory() = default;

    std::unique_ptr<SharedStack> mState;
};

} // namespace Controller
} // namespace chip
