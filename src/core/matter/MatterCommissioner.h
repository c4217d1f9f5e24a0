// MatterCommissioner: the daemon's wrapper around the SDK's DeviceCommissioner.
// It brings the Matter controller stack up on the daemon's fabric (address
// policy, platform, attestation verifier, storage and keystores, credentials
// issuer, commissioner, listen port, controller certificates, default IPK,
// event loop, PASE tap and interface watcher) and frees it again; it reports
// the controller's identity and moves the fabric's credentials file.
//
// Initialize and Shutdown run on the main thread (Shutdown with the event loop
// stopped). The fabric look-ups and the storage operations may run on any
// thread after bring-up.
#pragma once

#include "core/matter/CommissioningGate.h"
#include "core/matter/ListenPorts.h"
#include "core/matter/MdnsInterfaceConfig.h"
#include "core/matter/PairingResult.h"
#include "core/matter/StorageTypes.h"

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <string>
#include <thread>
#include <vector>

class PersistentStorage;
class ExampleCredentialIssuerCommands;

namespace chip {
class PersistentStorageOperationalKeystore;
namespace Controller {
class DeviceCommissioner;
class ExampleOperationalCredentialsIssuer;
} // namespace Controller
namespace Credentials {
class GroupDataProviderImpl;
class PersistentStorageOpCertStore;
} // namespace Credentials
namespace Crypto {
class RawKeySessionKeystore;
class P256Keypair;
} // namespace Crypto
namespace app {
class DefaultICDClientStorage;
} // namespace app
} // namespace chip

namespace attestation {
class AttestationManager;
} // namespace attestation

namespace matter {
class LocalNetworkOnlyAddressPolicy;
class MdnsInterfaceWatcher;
namespace core {
class MatterCommandSender;
class CommissioningResponderLog;
} // namespace core
} // namespace matter

// The controller's own operational node id and its fabric.
inline constexpr uint64_t kLocalNodeId       = 112233;
inline constexpr uint64_t kLocalFabricId     = 1;
// The controller's vendor id as the SDK reports it (the CSA's test vendor id
// until an assigned one is configured here).
inline constexpr uint16_t kKeldrathVendorId  = 0xFFF1;
inline constexpr uint16_t kCaseFailsafeSeconds = 120;
inline constexpr const char * kFabricLabel   = "Tavru Network";
// The built-in IPK of the fabric ("tavru-matter-ipk"), in two halves; the
// configuration may name another (matter.defaultIpk).
inline constexpr char kDefaultIpkFirstHalf[]  = { 't', 'a', 'v', 'r', 'u', '-', 'm', 'a' };
inline constexpr char kDefaultIpkSecondHalf[] = { 't', 't', 'e', 'r', '-', 'i', 'p', 'k' };
inline constexpr size_t kIpkLength            = 16;

// How long a pairing may take; production keeps the defaults, tests shorten them.
struct PairingTimings
{
    // The caller's wait before the attempt is aborted.
    std::chrono::milliseconds pairingWait{ 180000 };
    // The bound on the wait for the abort's settlement.
    std::chrono::milliseconds abortWait{ 30000 };
    // The grace before an attempt that found only unroutable devices fails.
    uint32_t unreachableGraceMs = 2000;
    // Replaces the computed PASE fail-fast deadline when set.
    std::optional<uint32_t> paseDeadlineMs;
};

class MatterCommissioner
{
public:
    class PairingCallbacks;
    class DiscoveryDelegateMux;
    class NoOpAttestationDelegate;
    class NoResumeAutoCommissioner;

    MatterCommissioner();
    ~MatterCommissioner();
    MatterCommissioner(const MatterCommissioner &)             = delete;
    MatterCommissioner & operator=(const MatterCommissioner &) = delete;

    // Read by the bring-up; later calls store values the running stack does not see.
    void SetStorageDirectory(const std::string & storageDir);
    void SetAttestationPaths(const std::string & paaStorePath, const std::string & revocationSetPath);
    void SetChipLogEnabled(bool enabled);
    void SetMdnsInterfaceConfig(const matter::MdnsInterfaceConfig & config);
    void SetAttestationBypass(bool bypass) { attestationBypass_ = bypass; }
    void SetListenPort(uint16_t port) { listenPort_ = port; }
    // Whether the stack reaches devices over the network (the default): its
    // factory attaches the network transports. Off, it uses the transports
    // registered with the stand-in (tests on the simulated network).
    void SetNetworkTransports(bool attach) { networkTransports_ = attach; }
    // The fabric's IPK: exactly 16 bytes, the same at every start.
    void SetDefaultIpk(const std::string & ipk);
    void SetCommissioningResponderLog(const matter::core::CommissioningResponderLog * responderLog) { responderLog_ = responderLog; }
    void SetMdnsProber(std::function<void()> prober) { mdnsProber_ = std::move(prober); }
    void SetMdnsSocketsAddedHandler(std::function<void()> handler) { mdnsSocketsAddedHandler_ = std::move(handler); }
    void SetDeviceUnpairingCallback(std::function<void(uint64_t)> callback) { deviceUnpairingCallback_ = std::move(callback); }
    void SetCommandSender(matter::core::MatterCommandSender * commandSender) { commandSender_ = commandSender; }
    // Writes the controller's fabric label to a newly commissioned node (off
    // the Matter thread); false when the write failed. Unset: the command
    // sender's fabric-label update.
    void SetFabricLabelWriter(std::function<bool(uint64_t nodeId)> writer) { fabricLabelWriter_ = std::move(writer); }
    void SetPairingTimings(const PairingTimings & timings) { pairingTimings_ = timings; }

    // Brings one device into the fabric from a setup code (QR text or manual
    // code) under `nodeId`. Blocks until the attempt is settled; never on the
    // Matter thread. Every failure comes back as an outcome.
    matter::core::PairingOutcome PairDevice(uint64_t nodeId, const std::string & setupCode);
    // Pairs the first commissionable node with an open window that the browse
    // finds, with `setupPinCode`. Refused as busy while another pairing is
    // pending; bounded by the same wait as PairDevice. (success, message).
    std::pair<bool, std::string> PairDeviceOnNetworkWithError(uint64_t nodeId, uint32_t setupPinCode);
    // Starts removing the controller's fabric from the device; true when the
    // removal was started (its end is not awaited), and then the
    // device-unpairing callback runs on this thread. Never on the Matter thread.
    bool UnpairDevice(uint64_t nodeId);
    // Opens an enhanced commissioning window (discriminator 3840, a random
    // PIN) on a node of the fabric for `timeout` seconds; the reply text is
    // the new codes or {"error":...}. Blocks at most 30 s; never on the Matter thread.
    std::string OpenCommissioningWindow(uint64_t nodeId, uint16_t timeout);

    // The bring-up; once only.
    bool Initialize();
    // Frees the controller stack objects; does nothing unless initialised.
    void Shutdown();
    // Destroys the interface watcher (stopping its thread); harmless when there is none.
    void StopMdnsInterfaceWatcher();

    bool IsInitialized() const { return isInitialized_; }
    bool IsAttestationTrustStoreLoaded() const;
    attestation::AttestationManager * GetAttestationManager() const { return attestationManager_.get(); }
    chip::Controller::DeviceCommissioner * GetCommissioner() const { return commissioner_; }

    // Controller identity (any thread, no waiting).
    std::optional<matter::core::FabricIdentity> GetFabricIdentity() const;
    std::string GetCommissioningInfo() const;
    std::string GetControllerCertificates() const;
    std::string GetCommissionerRootCertificate() const;

    // The key-value-store file.
    static std::string Sha256Hex(const std::string & data);
    std::string GetStorageFilePath() const;
    bool ReadStorageFile(std::string & content, std::string & error) const;
    bool ReadDurableEntries(matter::core::StorageEntries & entries, std::string & error) const;
    bool StorageReadable() const;
    bool DeriveFabricIdentity(const matter::core::StorageEntries & entries, matter::core::FabricIdentity & identity,
                              std::string & error) const;

    // Fabric-credentials storage operations (API threads).
    matter::core::StorageExport ExportStorage();
    matter::core::StorageImportResult ImportStorage(const matter::core::StorageEntries & entries,
                                                    const matter::core::FabricIdentity & declared, bool force);
    matter::core::StorageImportResult InitializeStorage(bool force);

private:
    friend class MatterCommissionerTestPeer;

    bool InitializeSDKPairing();
    // The pairing work on the Matter thread.
    struct PairingWork;
    static void RunPairingWork(const PairingWork & work);
    static void RunPairingAbort(const PairingWork & work);
    struct OnNetworkPairing;
    class OnNetworkDiscoveryDelegate;
    static void RunOnNetworkDiscovery(const std::shared_ptr<OnNetworkPairing> & pairing);
    static void RunOnNetworkAbort(const std::shared_ptr<OnNetworkPairing> & pairing);
    // Waits for an attempt; past the pairing wait, `postAbort` posts its abort
    // and the settlement is awaited no longer than the abort wait, after which
    // the caller answers a time-out itself.
    matter::core::PairingResult AwaitPairingResult(std::future<matter::core::PairingResult> & future,
                                                   matter::core::PairingAttempt & attempt, const std::function<void()> & postAbort);
    // Starts the fabric-label write for `nodeId` on a thread of its own.
    void WriteFabricLabel(uint64_t nodeId);
    // Joins the fabric-label threads whose write has ended, so one finished
    // thread per paired device is not kept for the daemon's lifetime.
    void ReapFinishedFabricLabelThreads();
    // Waits for the fabric-label writes still running.
    void JoinFabricLabelThreads();
    bool InitCommissioner();
    void LogListenPort(const matter::PortChoice & transport);
    void StopSdkEventLoop();
    void SetDefaultIpkForFabric();
    // Deletes the controller stack objects in their teardown order.
    void ReleaseStackObjects();

    bool isInitialized_                                                        = false;
    chip::Controller::DeviceCommissioner * commissioner_                       = nullptr;
    chip::Controller::ExampleOperationalCredentialsIssuer * opCredsIssuer_     = nullptr;
    chip::Credentials::GroupDataProviderImpl * groupDataProvider_              = nullptr;
    chip::PersistentStorageOperationalKeystore * persistentStorageOperationalKeystore_ = nullptr;
    PersistentStorage * persistentStorage_                                     = nullptr;
    chip::Credentials::PersistentStorageOpCertStore * opCertStore_             = nullptr;
    chip::Crypto::RawKeySessionKeystore * sessionKeystore_                     = nullptr;
    chip::app::DefaultICDClientStorage * icdClientStorage_                     = nullptr;
    ExampleCredentialIssuerCommands * credIssuerCommands_                      = nullptr;
    PairingCallbacks * pairingCallbacks_                                       = nullptr;
    DiscoveryDelegateMux * discoveryMux_                                       = nullptr;
    NoOpAttestationDelegate * attestationDelegate_                             = nullptr;
    NoResumeAutoCommissioner * autoCommissioner_                               = nullptr;
    matter::core::MatterCommandSender * commandSender_                         = nullptr;
    matter::LocalNetworkOnlyAddressPolicy * addressPolicy_                     = nullptr;
    matter::MdnsInterfaceConfig mdnsInterfaceConfig_;
    std::unique_ptr<matter::MdnsInterfaceWatcher> mdnsInterfaceWatcher_;
    const matter::core::CommissioningResponderLog * responderLog_              = nullptr;
    std::function<void()> mdnsProber_;
    std::function<void()> mdnsSocketsAddedHandler_;
    std::vector<uint8_t> controllerRCAC_;
    std::vector<uint8_t> controllerICAC_;
    std::vector<uint8_t> controllerNOC_;
    bool sdkPairingInitialized_ = false;
    matter::core::CommissioningGate commissioningGate_;
    std::function<void(uint64_t)> deviceUnpairingCallback_;
    std::function<bool(uint64_t)> fabricLabelWriter_;
    PairingTimings pairingTimings_;
    struct LabelThread
    {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::mutex labelThreadsMutex_;
    std::vector<LabelThread> labelThreads_;
    chip::Crypto::P256Keypair * operationalKeypair_ = nullptr;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> commissionFlowLogger_;
    std::string storageDirectory_;
    std::string paaStorePath_;
    std::string revocationSetPath_;
    bool chipLogEnabled_ = false;
    std::unique_ptr<attestation::AttestationManager> attestationManager_;
    bool attestationBypass_ = false;
    uint16_t listenPort_    = matter::kDefaultListenPort;
    bool networkTransports_ = true;
    std::string defaultIpk_;
    // The watcher is stopped by the main thread at exit or by a storage
    // operation on an API thread.
    std::mutex watcherMutex_;

    // What the pairing callbacks and the auto-commissioner may use of the
    // commissioner, handed to them when they are built: its live members under
    // their own names, and the fabric-label write.
    struct PairingContext
    {
        chip::Controller::DeviceCommissioner * const & commissioner_;
        matter::LocalNetworkOnlyAddressPolicy * const & addressPolicy_;
        const matter::MdnsInterfaceConfig & mdnsInterfaceConfig_;
        const PairingTimings & pairingTimings_;
        const matter::core::CommissioningResponderLog * const & responderLog_;
        const std::shared_ptr<spdlog::logger> & commissionFlowLogger_;
        std::function<void(uint64_t nodeId)> WriteFabricLabel;
    };
    const PairingContext pairingContext_{ commissioner_,        addressPolicy_,
                                          mdnsInterfaceConfig_, pairingTimings_,
                                          responderLog_,        commissionFlowLogger_,
                                          [this](uint64_t nodeId) { WriteFabricLabel(nodeId); } };
};
