/*
 * Brings up the Matter SDK as a controller with its own certificate chain, reports that
 * controller's identity, and exports, replaces or removes the key-value file behind it.
 * Initialize() builds the storage-backed objects first, then the commissioner on top of them, and
 * starts the SDK event loop last; Shutdown() stops the helpers that point into these objects
 * before deleting them. Most getters answer only while sdkPairingInitialized_ is set. The storage
 * operations exclude commissioning through commissioningGate_ and refuse to wait for it. Once a
 * replacement or removal has stopped the event loop, the result carries mustExit, because nothing
 * here starts the loop again.
 */
#include "core/matter/MatterCommissioner.h"
#include "core/matter/ErrorReply.h"

#include "attestation/AttestationManager.h"
#include "core/matter/HexText.h"
#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/MatterCommissionerDelegates.h"
#include "core/matter/MdnsInterfaceWatcher.h"
#include "core/matter/PairingCallbacks.h"
#include "core/matter/PairingTexts.h"
#include "core/matter/SdkLogTap.h"
#include "core/matter/StorageCodec.h"
#include "core/matter/StorageFileReplacement.h"
#include "utils/ExampleCredentialIssuerCommands.h"
#include "utils/LoggerFactory.h"

#include <app/icd/client/DefaultICDClientStorage.h>
#include <controller/CHIPDeviceControllerFactory.h>
#include <controller/ExamplePersistentStorage.h>
#include <credentials/GroupDataProviderImpl.h>
#include <credentials/PersistentStorageOpCertStore.h>
#include <crypto/CHIPCryptoPAL.h>
#include <crypto/PersistentStorageOperationalKeystore.h>
#include <crypto/RawKeySessionKeystore.h>
#include <data-model-providers/codegen/Instance.h>
#include <lib/dnssd/minimal_mdns/AddressPolicy.h>
#include <lib/support/Base64.h>
#include <lib/support/CHIPMem.h>
#include <lib/support/logging/CHIPLogging.h>
#include <network/NetworkDeviceTransports.h>
#include <platform/CHIPDeviceLayer.h>

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using matter::core::FabricIdentity;
using matter::core::StorageEntries;
using matter::core::StorageExport;
using matter::core::StorageImportResult;
using matter::core::StorageOutcome;

constexpr uint32_t kAttestationRefreshIntervalHours = 24;
constexpr size_t kControllerCertBufferSize         = 600;
constexpr const char * kGateBusyText                = matter::core::kCommissioningBusyText;

// The halves are joined by their array sizes and not as C strings, so a zero byte inside the key
// would not cut it short.
std::string BuiltInIpk()
{
    return std::string(kDefaultIpkFirstHalf, sizeof(kDefaultIpkFirstHalf)) +
        std::string(kDefaultIpkSecondHalf, sizeof(kDefaultIpkSecondHalf));
}

std::string Base64Of(const std::vector<uint8_t> & bytes)
{
    // Every started group of three bytes becomes four characters, plus one place for the
    // terminator, which the encoder does not write. Four bytes give (4 + 2) / 3 * 4 + 1 = 9 places
    // for 8 characters; no bytes give one place and an empty string.
    std::vector<char> buffer((bytes.size() + 2) / 3 * 4 + 1, '\0');
    const uint32_t length = chip::Base64Encode32(bytes.data(), static_cast<uint32_t>(bytes.size()), buffer.data());
    buffer[length]        = '\0';
    return std::string(buffer.data(), length);
}

// A sleep that goes on for the rest of its time when a signal interrupts it.
void SleepFully(long milliseconds)
{
    // 1500 ms splits into 1 s and 500000000 ns, which keeps the nanoseconds below the one second
    // that nanosleep accepts. The call writes the unslept time back into the same struct, so each
    // retry waits only for the rest; an error other than EINTR ends the loop.
    timespec remaining{ milliseconds / 1000, (milliseconds % 1000) * 1000000L };
    while (nanosleep(&remaining, &remaining) != 0 && errno == EINTR)
    {
    }
}

} // namespace

// Touches no part of the SDK. The setters below only store values that bring-up reads, so they
// have to be called before Initialize() to take effect.
MatterCommissioner::MatterCommissioner() :
    logger_(LoggerFactory::GetLogger("matter")), commissionFlowLogger_(LoggerFactory::GetLogger("commission-flow"))
{
    logger_->info("MatterCommissioner created");
}

MatterCommissioner::~MatterCommissioner()
{
    logger_->info("MatterCommissioner destroying");
    // Does nothing beyond joining threads when Initialize() never succeeded, which is why the
    // branch below exists.
    Shutdown();
    // A failed bring-up leaves what it built; it is freed here, with the
    // factory's shared stack that may still point at it.
    if (!sdkPairingInitialized_)
    {
        // This branch also runs after a regular Shutdown(), which clears the flag. The first two
        // calls then find nothing left to free, and the factory is shut down in either case.
        StopMdnsInterfaceWatcher();
        ReleaseStackObjects();
        chip::Controller::DeviceControllerFactory::GetInstance().Shutdown();
    }
    // Goes last because the commissioner was given a pointer to the verifier obtained from this
    // manager.
    attestationManager_.reset();
}

// An empty directory is allowed: bring-up then passes null, and the storage class picks the place.
void MatterCommissioner::SetStorageDirectory(const std::string & storageDir)
{
    storageDirectory_ = storageDir;
    logger_->info("MatterCommissioner: Storage directory set to: {}", storageDir.empty() ? "(default)" : storageDir);
}

void MatterCommissioner::SetAttestationPaths(const std::string & paaStorePath, const std::string & revocationSetPath)
{
    paaStorePath_      = paaStorePath;
    revocationSetPath_ = revocationSetPath;
    logger_->info("MatterCommissioner: Attestation paths set - PAA: {}, Revocation: {}", paaStorePath.empty() ? "(none)" : paaStorePath,
                  revocationSetPath.empty() ? "(none)" : revocationSetPath);
}

void MatterCommissioner::SetChipLogEnabled(bool enabled)
{
    chipLogEnabled_ = enabled;
    logger_->info("MatterCommissioner: Chip log {}", enabled ? "enabled" : "disabled");
}

void MatterCommissioner::SetMdnsInterfaceConfig(const matter::MdnsInterfaceConfig & config)
{
    // Takes over the interface patterns alone; the other settings in mdnsInterfaceConfig_ keep
    // their values.
    mdnsInterfaceConfig_.interfacePatterns = config.interfacePatterns;
}

void MatterCommissioner::SetDefaultIpk(const std::string & ipk)
{
    // The length is judged later, in SetDefaultIpkForFabric(), where a key of any other size than
    // kIpkLength gives way to the built-in one.
    defaultIpk_ = ipk;
}

// Also false before bring-up has created the manager, so false does not by itself mean that
// loading failed.
bool MatterCommissioner::IsAttestationTrustStoreLoaded() const
{
    return attestationManager_ != nullptr && attestationManager_->IsTrustStoreLoaded();
}

// ---- bring-up -------------------------------------------------------------

bool MatterCommissioner::Initialize()
{
    if (isInitialized_)
    {
        logger_->warn("MatterCommissioner already initialized");
        return true;
    }
    logger_->info("Initializing MatterCommissioner");
    // On failure isInitialized_ stays false and the objects built so far remain; the destructor
    // frees them, not Shutdown().
    if (!InitializeSDKPairing())
    {
        logger_->error("Failed to initialize SDK pairing");
        return false;
    }
    isInitialized_ = true;
    logger_->info("MatterCommissioner initialized successfully");
    return true;
}

bool MatterCommissioner::InitializeSDKPairing()
{
    if (sdkPairingInitialized_)
    {
        logger_->warn("MatterCommissioner: SDK pairing already initialized");
        return true;
    }
    logger_->info("MatterCommissioner: Initializing SDK pairing components");

    // Set ahead of the first SDK call so that the filter already applies to the messages of the
    // bring-up itself.
    if (chipLogEnabled_)
    {
        chip::Logging::SetLogFilter(chip::Logging::kLogCategory_Detail);
        logger_->info("MatterCommissioner: Chip log enabled - will show Matter SDK logs including detail level");
    }
    else
    {
        chip::Logging::SetLogFilter(chip::Logging::kLogCategory_None);
        logger_->info("MatterCommissioner: Chip log disabled");
    }

    // Static because the SDK's memory setup belongs to the process, while commissioner objects may
    // come and go.
    static bool chipMemoryInitialized = false;
    if (!chipMemoryInitialized)
    {
        chip::Platform::MemoryInit();
        chipMemoryInitialized = true;
    }

    // Installed before the controller factory starts, so the policy is in place when discovery
    // opens its first sockets. The interface watcher later works on this same object.
    addressPolicy_ = new matter::LocalNetworkOnlyAddressPolicy(logger_, mdnsInterfaceConfig_);
    mdns::Minimal::SetAddressPolicy(addressPolicy_);

    CHIP_ERROR err;
    // The platform stack is process-wide and may still be up from an earlier commissioner, in
    // which case it is reused.
    if (!chip::DeviceLayer::PlatformMgr().IsInitialized())
    {
        err = chip::DeviceLayer::PlatformMgr().InitChipStack();
        if (err != CHIP_NO_ERROR)
        {
            logger_->error("MatterCommissioner: PlatformMgr().InitChipStack() failed: {}", chip::ErrorStr(err));
            return false;
        }
    }

    logger_->info("MatterCommissioner: Initializing attestation with PAA trust store and revocation checking");
    attestationManager_ =
        std::make_unique<attestation::AttestationManager>(paaStorePath_, revocationSetPath_, kAttestationRefreshIntervalHours);
    // A missing trust store does not end the bring-up: the verifier is installed all the same, and
    // identity and storage functions remain usable. Callers learn of the state through
    // IsAttestationTrustStoreLoaded().
    if (attestationManager_->Initialize())
        logger_->info("MatterCommissioner: Attestation verifier configured successfully");
    else
        logger_->error("MatterCommissioner: Attestation trust store unavailable, pairing is refused until the store is restored and "
                       "the controller restarts");
    chip::Credentials::SetDeviceAttestationVerifier(attestationManager_->GetDeviceAttestationVerifier());

    // The callbacks and the auto-commissioner created further down are given the same
    // pairingContext_, through which they share the state of a running pairing.
    pairingCallbacks_    = new PairingCallbacks(pairingContext_);
    attestationDelegate_ = new NoOpAttestationDelegate();

    // Comes before the key stores, the group data and the credentials issuer because all of them
    // read and write through it. Export and import open the file by kStorageFileName, so the name
    // given to Init() has to keep leading to that file.
    persistentStorage_ = new PersistentStorage();
    err = persistentStorage_->Init("alpha", storageDirectory_.empty() ? nullptr : storageDirectory_.c_str());
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: PersistentStorage::Init() failed: {}", chip::ErrorStr(err));
        return false;
    }
    logger_->info("MatterCommissioner: Storage directory: {}", persistentStorage_->GetDirectory());

    persistentStorageOperationalKeystore_ = new chip::PersistentStorageOperationalKeystore();
    err                                   = persistentStorageOperationalKeystore_->Init(persistentStorage_);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: PersistentStorageOperationalKeystore::Init() failed: {}", chip::ErrorStr(err));
        return false;
    }
    // One session keystore serves the group data provider, the ICD storage and the controller
    // factory, so keys made by one are usable by the others.
    sessionKeystore_ = new chip::Crypto::RawKeySessionKeystore();

    groupDataProvider_ = new chip::Credentials::GroupDataProviderImpl();
    // Both dependencies must be set before Init(), which fails without them.
    groupDataProvider_->SetStorageDelegate(persistentStorage_);
    groupDataProvider_->SetSessionKeystore(sessionKeystore_);
    err = groupDataProvider_->Init();
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: GroupDataProviderImpl::Init() failed: {}", chip::ErrorStr(err));
        return false;
    }
    // Registers the object for the whole process; ReleaseStackObjects() takes the registration
    // back before deleting it.
    chip::Credentials::SetGroupDataProvider(groupDataProvider_);

    opCertStore_ = new chip::Credentials::PersistentStorageOpCertStore();
    err          = opCertStore_->Init(persistentStorage_);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: PersistentStorageOpCertStore::Init() failed: {}", chip::ErrorStr(err));
        return false;
    }

    icdClientStorage_ = new chip::app::DefaultICDClientStorage();
    err               = icdClientStorage_->Init(persistentStorage_, sessionKeystore_);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: DefaultICDClientStorage::Init() failed: {}", chip::ErrorStr(err));
        return false;
    }

    credIssuerCommands_ = new ExampleCredentialIssuerCommands();
    // The issuer keeps its signing material in the storage, and InitCommissioner() uses it to sign
    // this controller's certificates, so it has to be ready first.
    err                 = credIssuerCommands_->InitializeCredentialsIssuer(*persistentStorage_);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: InitializeCredentialsIssuer failed: {}", chip::ErrorStr(err));
        return false;
    }

    autoCommissioner_ = new NoResumeAutoCommissioner(pairingContext_);
    // Only constructed here and unusable until InitCommissioner() has passed it through the
    // factory.
    commissioner_     = new chip::Controller::DeviceCommissioner();

    logger_->info("MatterCommissioner: Initializing commissioner instance");
    // Runs while the event loop is still stopped, so the setup cannot meet SDK work on another
    // thread.
    if (!InitCommissioner())
    {
        logger_->error("MatterCommissioner: InitCommissioner() failed - SDK pairing not initialized");
        return false;
    }

    logger_->info("MatterCommissioner: Starting Matter SDK event loop task");
    // From here on the SDK runs on its own thread, and objects handed to it may be called from
    // there.
    err = chip::DeviceLayer::PlatformMgr().StartEventLoopTask();
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to start Matter SDK event loop task: {}", chip::ErrorStr(err));
        return false;
    }

    // Set only after the last step that can fail. From this point the getters answer and
    // Shutdown() releases the stack.
    sdkPairingInitialized_ = true;
    // The listener holds a raw pointer to the callbacks, so it must be cleared before they are
    // deleted, as Shutdown() does.
    matter::core::SetPaseAttemptListener(&PairingCallbacks::OnPaseAttempt, pairingCallbacks_);
    logger_->info("MatterCommissioner: SDK pairing initialization complete");

    {
        // The mutex guards the pointer against StopMdnsInterfaceWatcher() being called from
        // another thread.
        std::lock_guard<std::mutex> lock(watcherMutex_);
        mdnsInterfaceWatcher_ = std::make_unique<matter::MdnsInterfaceWatcher>(*addressPolicy_, logger_, mdnsSocketsAddedHandler_);
        mdnsInterfaceWatcher_->Start();
    }

    SleepFully(100);
    return true;
}

void MatterCommissioner::LogListenPort(const matter::PortChoice & transport)
{
    // Both the configured port and the one finally chosen go to the log, since ChooseListenPort()
    // may settle on another.
    matter::LogListenPortChoice(*logger_, listenPort_, transport, matter::ReadEphemeralRange());
}

bool MatterCommissioner::InitCommissioner()
{
    logger_->info("MatterCommissioner: Initializing commissioner");

    // Has to be settled before the factory is initialised, because the port is part of its
    // parameters.
    const matter::PortChoice transport = matter::ChooseListenPort(listenPort_, matter::IsUdpPortFree);
    LogListenPort(transport);

    chip::Controller::FactoryInitParams factoryParams;
    // The factory gets plain pointers and owns none of these objects; they must stay alive until
    // the commissioner has been shut down.
    factoryParams.fabricIndependentStorage = persistentStorage_;
    factoryParams.groupDataProvider        = groupDataProvider_;
    factoryParams.sessionKeystore          = sessionKeystore_;
    factoryParams.operationalKeystore      = persistentStorageOperationalKeystore_;
    factoryParams.opCertStore              = opCertStore_;
    factoryParams.enableServerInteractions = false;
    factoryParams.listenPort               = transport.port;
    factoryParams.dataModelProvider        = chip::app::CodegenDataModelProviderInstance(persistentStorage_);
    factoryParams.networkTransports        = networkTransports_ ? &chip::Transport::MakeNetworkTransports : nullptr;
    CHIP_ERROR err = chip::Controller::DeviceControllerFactory::GetInstance().Init(factoryParams);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: DeviceControllerFactory::Init() failed: {}", chip::ErrorStr(err));
        return false;
    }

    chip::Controller::SetupParams commissionerParams;
    // Called before the other parameters are filled in, so that the verifier assigned further down
    // replaces whatever this call put there.
    err = credIssuerCommands_->SetupDeviceAttestation(commissionerParams, nullptr, nullptr);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: SetupDeviceAttestation failed: {}", chip::ErrorStr(err));
        return false;
    }
    chip::Credentials::DeviceAttestationVerifier * verifier = attestationManager_->GetDeviceAttestationVerifier();

    // The key pair is new at each bring-up, so the node certificate generated below is new as well
    // and matches only this key.
    operationalKeypair_ = new chip::Crypto::P256Keypair();
    err                 = operationalKeypair_->Initialize(chip::Crypto::ECPKeyTarget::ECDSA);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to initialize operational keypair: {}", chip::ErrorStr(err));
        return false;
    }

    // The buffers offer room for the largest certificate expected. The generator narrows each span
    // to the bytes written: a 240-byte certificate leaves a span of 240, not 600.
    std::vector<uint8_t> rcac(kControllerCertBufferSize), icac(kControllerCertBufferSize), noc(kControllerCertBufferSize);
    chip::MutableByteSpan rcacSpan(rcac.data(), rcac.size()), icacSpan(icac.data(), icac.size()), nocSpan(noc.data(), noc.size());
    // The undefined CATs mean that the controller's certificate carries no CASE authenticated
    // tags.
    err = credIssuerCommands_->GenerateControllerNOCChain(kLocalNodeId, kLocalFabricId, chip::kUndefinedCATs, *operationalKeypair_,
                                                          rcacSpan, icacSpan, nocSpan);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to generate NOC chain: {}", chip::ErrorStr(err));
        return false;
    }
    // Copied into members because the spans set below point at these bytes and the certificate
    // getters return them later; the local buffers end with this function. The copies take the
    // narrowed length, so no padding follows.
    controllerRCAC_.assign(rcacSpan.begin(), rcacSpan.end());
    controllerICAC_.assign(icacSpan.begin(), icacSpan.end());
    controllerNOC_.assign(nocSpan.begin(), nocSpan.end());

    commissionerParams.operationalCredentialsDelegate       = credIssuerCommands_->GetCredentialIssuer();
    commissionerParams.operationalKeypair                   = operationalKeypair_;
    // With false the SDK keeps a copy of the key pair for itself, and this object still has to
    // delete its own.
    commissionerParams.hasExternallyOwnedOperationalKeypair = false;
    commissionerParams.controllerRCAC                       = chip::ByteSpan(controllerRCAC_.data(), controllerRCAC_.size());
    commissionerParams.controllerICAC                       = chip::ByteSpan(controllerICAC_.data(), controllerICAC_.size());
    commissionerParams.controllerNOC                        = chip::ByteSpan(controllerNOC_.data(), controllerNOC_.size());
    commissionerParams.controllerVendorId                   = kKeldrathVendorId;
    // Left empty because the pairing delegate is registered on the commissioner right after the
    // setup.
    commissionerParams.pairingDelegate                      = nullptr;
    commissionerParams.permitMultiControllerFabrics         = true;
    commissionerParams.enableServerInteractions             = false;
    // Shutting down takes the fabric out of the table in memory but leaves its stored data, so the
    // next start finds it again. Setting the delete flag instead would erase the fabric at every
    // shutdown.
    commissionerParams.removeFromFabricTableOnShutdown      = true;
    commissionerParams.deleteFromFabricTableOnShutdown      = false;
    commissionerParams.deviceAttestationVerifier            = verifier;
    // Puts the project's own auto-commissioner in charge of the commissioning steps in place of
    // the SDK's default one.
    commissionerParams.defaultCommissioner                  = autoCommissioner_;
    err = chip::Controller::DeviceControllerFactory::GetInstance().SetupCommissioner(commissionerParams, *commissioner_);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: SetupCommissioner failed: {}", chip::ErrorStr(err));
        return false;
    }

    // Both delegates are in place before the event loop starts, so no pairing or discovery event
    // can arrive without a receiver.
    commissioner_->RegisterPairingDelegate(pairingCallbacks_);
    // The mux holds a pointer to the pairing callbacks and therefore has to be deleted before
    // them.
    discoveryMux_ = new DiscoveryDelegateMux(pairingCallbacks_);
    commissioner_->RegisterDeviceDiscoveryDelegate(discoveryMux_);

    // Must follow SetupCommissioner(), which gives the controller the fabric index that the key is
    // stored under.
    SetDefaultIpkForFabric();

    logger_->info("MatterCommissioner: Commissioner initialized successfully");
    return true;
}

// Failures are logged and not returned, so a bring-up succeeds even when the group key could not
// be set.
void MatterCommissioner::SetDefaultIpkForFabric()
{
    const chip::FabricIndex fabricIndex = commissioner_->GetFabricIndex();
    if (fabricIndex == chip::kUndefinedFabricIndex)
        return;

    // The operational group key is derived from the epoch key together with the compressed fabric
    // id, so the same epoch key gives different results on different fabrics.
    uint8_t compressedId[chip::Crypto::kCompressedFabricIdentifierSize];
    chip::MutableByteSpan compressedIdSpan(compressedId);
    CHIP_ERROR err = commissioner_->GetCompressedFabricIdBytes(compressedIdSpan);
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterCommissioner: Failed to get compressed fabric ID: {}", chip::ErrorStr(err));
        return;
    }

    // Only an exact length is accepted; a configured key that is one byte short is neither padded
    // nor cut, the built-in one is used instead.
    std::string ipk = defaultIpk_.size() == kIpkLength ? defaultIpk_ : BuiltInIpk();
    err = chip::Credentials::SetSingleIpkEpochKey(groupDataProvider_, fabricIndex,
                                                  chip::ByteSpan(reinterpret_cast<const uint8_t *>(ipk.data()), ipk.size()),
                                                  compressedIdSpan);
    // The local copy is wiped whatever the result was, which is why this stands before the check
    // of err. ClearSecretData() is used since the compiler may drop an ordinary memset on a dying
    // buffer.
    chip::Crypto::ClearSecretData(reinterpret_cast<uint8_t *>(ipk.data()), ipk.size());
    if (err == CHIP_NO_ERROR)
        logger_->info("MatterCommissioner: Set default IPK for fabric index {}", static_cast<unsigned>(fabricIndex));
    else
        logger_->warn("MatterCommissioner: Failed to set IPK for fabric: {}", chip::ErrorStr(err));
}

// ---- shutdown -------------------------------------------------------------

void MatterCommissioner::Shutdown()
{
    // Stands before the early return so that label threads are waited for in every state, and
    // before the release because the stack is about to go away.
    JoinFabricLabelThreads();
    if (!isInitialized_)
        return;
    logger_->info("Shutting down MatterCommissioner");

    if (sdkPairingInitialized_)
    {
        // The watcher refers to the address policy and the attempt listener to the pairing
        // callbacks. Both are detached first, since ReleaseStackObjects() deletes what they point
        // at.
        StopMdnsInterfaceWatcher();
        matter::core::SetPaseAttemptListener(nullptr, nullptr);
        ReleaseStackObjects();
        sdkPairingInitialized_ = false;
    }
    // A commissioning that completed while the stack went down may have started one more.
    JoinFabricLabelThreads();

    isInitialized_ = false;
    logger_->info("MatterCommissioner shutdown complete");
}

// Works on any stage of a bring-up: deleting null does nothing, and each pointer is cleared, so a
// second run from the destructor is harmless.
void MatterCommissioner::ReleaseStackObjects()
{
    // The commissioner goes first because its shutdown still uses the delegates, stores and keys
    // that are deleted after it.
    if (commissioner_ != nullptr)
        commissioner_->Shutdown();
    delete commissioner_;
    commissioner_ = nullptr;

    delete autoCommissioner_;
    autoCommissioner_ = nullptr;
    // Deleted ahead of the pairing callbacks it forwards to.
    delete discoveryMux_;
    discoveryMux_ = nullptr;
    delete pairingCallbacks_;
    pairingCallbacks_ = nullptr;
    delete attestationDelegate_;
    attestationDelegate_ = nullptr;
    delete addressPolicy_;
    addressPolicy_ = nullptr;
    delete credIssuerCommands_;
    credIssuerCommands_ = nullptr;
    delete icdClientStorage_;
    icdClientStorage_ = nullptr;
    delete sessionKeystore_;
    sessionKeystore_ = nullptr;
    delete opCertStore_;
    opCertStore_ = nullptr;
    delete persistentStorage_;
    persistentStorage_ = nullptr;
    delete persistentStorageOperationalKeystore_;
    persistentStorageOperationalKeystore_ = nullptr;
    // The process-wide provider must not outlive the object.
    if (chip::Credentials::GetGroupDataProvider() == groupDataProvider_)
        chip::Credentials::SetGroupDataProvider(nullptr);
    delete groupDataProvider_;
    groupDataProvider_ = nullptr;
    // Cleared without a delete: this object does not free the issuer through this pointer.
    opCredsIssuer_     = nullptr;
    delete operationalKeypair_;
    operationalKeypair_ = nullptr;
}

void MatterCommissioner::StopMdnsInterfaceWatcher()
{
    // The watcher is moved out under the lock and destroyed after it is released, so its
    // destructor never runs with the mutex held. A second call finds an empty pointer and does
    // nothing.
    std::unique_ptr<matter::MdnsInterfaceWatcher> watcher;
    {
        std::lock_guard<std::mutex> lock(watcherMutex_);
        watcher = std::move(mdnsInterfaceWatcher_);
    }
    watcher.reset();
}

// Stops the SDK thread for good, since there is no matching restart. Callers must therefore report
// mustExit from this point on, even if a later step fails.
void MatterCommissioner::StopSdkEventLoop()
{
    if (!sdkPairingInitialized_)
        return;
    StopMdnsInterfaceWatcher();
    logger_->info("MatterCommissioner: stopping the SDK event loop before replacing the fabric credentials");
    // A failed stop is only logged, and the caller goes on with the replacement.
    const CHIP_ERROR err = chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
    if (err != CHIP_NO_ERROR)
        logger_->warn("MatterCommissioner: StopEventLoopTask failed: {}", chip::ErrorStr(err));
}

// ---- controller identity ----------------------------------------------------

std::optional<FabricIdentity> MatterCommissioner::GetFabricIdentity() const
{
    // An empty result means that no fabric is live. ExportStorage() turns it into NotReady, and
    // the two replacing operations read it as nothing to protect or compare with.
    if (!sdkPairingInitialized_ || commissioner_ == nullptr || commissioner_->GetFabricIndex() == chip::kUndefinedFabricIndex)
        return std::nullopt;
    FabricIdentity identity;
    // Without fabric info the identity is still returned, with its fields at their defaults.
    if (const chip::FabricInfo * fabric = commissioner_->GetFabricInfo())
    {
        identity.fabricId           = fabric->GetFabricId();
        identity.compressedFabricId = fabric->GetCompressedFabricId();
        identity.nodeId             = fabric->GetNodeId();
    }
    return identity;
}

std::string MatterCommissioner::GetCommissioningInfo() const
{
    if (!sdkPairingInitialized_ || commissioner_ == nullptr)
        return matter::core::ErrorReply("SDK pairing not initialized");
    const chip::FabricInfo * fabric = commissioner_->GetFabricInfo();
    nlohmann::json info;
    // Without fabric info the node id and the compressed id are reported as zero. The node id is a
    // JSON number, the compressed id is hexadecimal text.
    info["basicInfo"]["fabricIndex"]        = commissioner_->GetFabricIndex();
    info["basicInfo"]["nodeId"]             = fabric != nullptr ? fabric->GetNodeId() : 0;
    info["basicInfo"]["compressedFabricId"] = matter::core::FormatHex64(fabric != nullptr ? fabric->GetCompressedFabricId() : 0);
    info["commissioningParameters"]["note"] = "Detailed parameters not available in SDK v1.4.0.0";
    return info.dump(2);
}

std::string MatterCommissioner::GetControllerCertificates() const
{
    logger_->info("MatterCommissioner::GetControllerCertificates() called");
    logger_->info("Checking if SDK pairing is initialized: sdkPairingInitialized_={}, commissioner_={}", sdkPairingInitialized_,
                  static_cast<const void *>(commissioner_));
    if (!sdkPairingInitialized_ || commissioner_ == nullptr)
    {
        logger_->warn("SDK pairing not initialized");
        return matter::core::ErrorReply("SDK pairing not initialized");
    }
    // The intermediate certificate is not required here, because a chain may run straight from the
    // root to the node certificate.
    if (controllerRCAC_.empty() || controllerNOC_.empty())
    {
        logger_->warn("Controller certificates not available");
        return matter::core::ErrorReply("Controller certificates not available");
    }
    nlohmann::json certificates;
    certificates["rcac"] = Base64Of(controllerRCAC_);
    // The key is present even without an intermediate certificate, with an empty string as its
    // value.
    certificates["icac"] = controllerICAC_.empty() ? std::string() : Base64Of(controllerICAC_);
    certificates["noc"]  = Base64Of(controllerNOC_);
    return certificates.dump(2);
}

// Signals failure with an empty string, unlike the two getters above, which answer with an error
// reply in JSON.
std::string MatterCommissioner::GetCommissionerRootCertificate() const
{
    logger_->info("MatterCommissioner::GetCommissionerRootCertificate() called");
    logger_->info("Checking if SDK pairing is initialized: sdkPairingInitialized_={}, controllerRCAC_.size()={}",
                  sdkPairingInitialized_, controllerRCAC_.size());
    if (sdkPairingInitialized_ && !controllerRCAC_.empty())
        return Base64Of(controllerRCAC_);
    logger_->warn("SDK pairing not initialized or RCAC not available");
    return "";
}

// ---- the key-value-store file ----------------------------------------------

std::string MatterCommissioner::Sha256Hex(const std::string & data)
{
    // A failed hash gives an empty string, which ExportStorage() checks for; a real digest is
    // never empty.
    uint8_t digest[chip::Crypto::kSHA256_Hash_Length];
    if (chip::Crypto::Hash_SHA256(reinterpret_cast<const uint8_t *>(data.data()), data.size(), digest) != CHIP_NO_ERROR)
        return "";
    return matter::core::LowerHexOctets(chip::ByteSpan(digest));
}

std::string MatterCommissioner::GetStorageFilePath() const
{
    // The directory reported by the running storage wins over the configured one, so that the path
    // follows the file in use. Before bring-up the configured one counts, and /tmp stands in if
    // that is empty: "/data" gives "/data/" followed by the file name.
    std::string directory = persistentStorage_ != nullptr ? persistentStorage_->GetDirectory() : storageDirectory_;
    if (directory.empty())
        directory = "/tmp";
    return directory + "/" + matter::core::kStorageFileName;
}

bool MatterCommissioner::ReadStorageFile(std::string & content, std::string & error) const
{
    std::ifstream file(GetStorageFilePath(), std::ios::binary);
    if (!file)
    {
        // Empties the output so that a caller cannot go on with text from an earlier read.
        content.clear();
        error = "cannot open storage file";
        return false;
    }
    content.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

bool MatterCommissioner::ReadDurableEntries(StorageEntries & entries, std::string & error) const
{
    std::string content;
    if (!ReadStorageFile(content, error))
        return false;
    // Volatile entries are dropped before anyone sees the result, so they take no part in an
    // export, its digest or the derived identity.
    entries = matter::core::WithoutVolatileEntries(matter::core::ParseChipIni(content));
    return true;
}

// Tells only that the file can be opened. One without entries still counts as readable here,
// although ExportStorage() rejects it.
bool MatterCommissioner::StorageReadable() const
{
    StorageEntries entries;
    std::string error;
    return ReadDurableEntries(entries, error);
}

bool MatterCommissioner::DeriveFabricIdentity(const StorageEntries & entries, FabricIdentity & identity, std::string & error) const
{
    // The qualified name is needed: without it the call would find this member function and
    // recurse.
    return matter::core::DeriveFabricIdentity(entries, identity, error);
}

// ---- fabric-credentials storage operations ----------------------------------

StorageExport MatterCommissioner::ExportStorage()
{
    // Several returns below fill in only the error text, so the default outcome of the result has
    // to stand for a failure.
    StorageExport result;
    const std::optional<FabricIdentity> live = GetFabricIdentity();
    if (!live)
    {
        result.outcome = StorageOutcome::NotReady;
        result.error   = "Commissioner not initialised";
        return result;
    }
    // Keeps commissioning from changing the file while it is read. It tries once and reports Busy,
    // so a caller is never held up for the length of a pairing. The lock is given back on every
    // return.
    std::unique_lock<matter::core::CommissioningGate> gate(commissioningGate_, std::try_to_lock);
    if (!gate.owns_lock())
    {
        result.outcome = StorageOutcome::Busy;
        return result;
    }

    // The entries are placed in the result before they are checked. They can thus be filled in on
    // a failed export, and the caller has to look at the outcome first.
    if (!ReadDurableEntries(result.entries, result.error))
        return result;
    if (result.entries.empty())
    {
        result.error = "storage file has no entries";
        return result;
    }
    FabricIdentity derived;
    std::string deriveError;
    // The file alone must yield a complete identity, since a later import derives it from the
    // entries in the same way.
    if (!DeriveFabricIdentity(result.entries, derived, deriveError))
    {
        result.error = "storage file is not a restorable fabric: " + deriveError;
        return result;
    }
    // Catches a file that was exchanged or changed under the running controller: it may be valid
    // in itself and still belong to another fabric.
    if (!(derived == *live))
    {
        result.error = "storage file does not describe the live fabric";
        return result;
    }
    // An export is only useful with the digest that lets the receiver check it.
    const std::string digest = Sha256Hex(matter::core::CanonicalForm(result.entries));
    if (digest.empty())
    {
        result.error = "storage file digest cannot be computed";
        return result;
    }
    result.fabric  = derived;
    result.sha256  = digest;
    result.outcome = StorageOutcome::Ok;
    return result;
}

StorageImportResult MatterCommissioner::ImportStorage(const StorageEntries & entries, const FabricIdentity & declared, bool force)
{
    StorageImportResult result;
    // Held through all checks and the replacement, so no commissioning can begin between the two.
    std::unique_lock<matter::core::CommissioningGate> gate(commissioningGate_, std::try_to_lock);
    if (!gate.owns_lock())
    {
        result.outcome = StorageOutcome::Busy;
        result.error   = kGateBusyText;
        return result;
    }

    // One bad key or value would make the written file unreadable at the next
    // start; neither is echoed, a value may be a secret.
    for (const auto & [key, value] : entries)
    {
        // The first bad entry ends the import before anything is written. If key and value are
        // both bad, the message names the key.
        if (!matter::core::IsValidStorageKey(key) || !matter::core::IsValidBase64(value))
        {
            result.outcome = StorageOutcome::InvalidEntries;
            result.error   = matter::core::IsValidStorageKey(key) ? "keyStore.keys holds a value that is not Base64"
                                                                  : "keyStore.keys holds a key that cannot be stored";
            return result;
        }
    }
    FabricIdentity derived;
    if (!DeriveFabricIdentity(entries, derived, result.error))
    {
        result.outcome = StorageOutcome::InvalidEntries;
        return result;
    }
    // Set before the comparison, so a mismatch also tells the caller which fabric the entries
    // really describe.
    result.fabric = derived;
    if (!(declared == derived))
    {
        result.outcome = StorageOutcome::FabricMismatch;
        result.error   = "identity block does not match the identity derived from keyStore.keys";
        return result;
    }
    // Only the identity is compared. Entries that describe the live fabric but differ elsewhere
    // are thus reported as already applied, and force is the way to write them. It skips no other
    // check.
    if (!force)
    {
        const std::optional<FabricIdentity> live = GetFabricIdentity();
        if (live && *live == derived)
        {
            result.outcome = StorageOutcome::AlreadyApplied;
            return result;
        }
    }

    const std::string finalPath = GetStorageFilePath();
    std::error_code ec;
    // Directories that already exist are not an error; ec is set only when one is missing and
    // cannot be made.
    std::filesystem::create_directories(std::filesystem::path(finalPath).parent_path(), ec);
    if (ec)
    {
        result.error = "create_directories: " + ec.message();
        return result;
    }
    // The new content is first written in full beside the real file. A failure up to here leaves
    // the old file and the running SDK as they were, so mustExit is not set.
    const std::string tempPath = finalPath + matter::core::kImportTempSuffix;
    if (!matter::core::WriteStorageTempFile(tempPath, matter::core::SerializeChipIni(entries), result.error))
        return result;

    // From here the SDK must not write the file any more: the process ends soon.
    StopSdkEventLoop();
    // Set before the commit because the event loop is already down: a failed commit also leaves a
    // process that has to end.
    result.mustExit = true;
    if (!matter::core::CommitStorageTempFile(tempPath, finalPath, *logger_, result.error))
        return result;

    logger_->info("MatterCommissioner: fabric credentials replaced with fabric {} (compressed {}), node {}",
                  matter::core::FormatHex64(derived.fabricId), matter::core::FormatHex64(derived.compressedFabricId), derived.nodeId);
    result.outcome = StorageOutcome::Accepted;
    // Gives up ownership without unlocking; a plain return would unlock the gate and let a
    // commissioning start on the stopped stack.
    gate.release(); // stays taken until the process exits
    return result;
}

StorageImportResult MatterCommissioner::InitializeStorage(bool force)
{
    StorageImportResult result;
    std::unique_lock<matter::core::CommissioningGate> gate(commissioningGate_, std::try_to_lock);
    if (!gate.owns_lock())
    {
        result.outcome = StorageOutcome::Busy;
        result.error   = kGateBusyText;
        return result;
    }

    const std::string path = GetStorageFilePath();
    struct stat st{};
    // Only ENOENT proves that there is no file. If stat fails for another reason, such as a denied
    // directory, the file counts as present and removal needs force.
    const bool absent = stat(path.c_str(), &st) != 0 && errno == ENOENT;
    // Either sign of a fabric is enough to refuse: a live one whose file has vanished, or a file
    // that the controller has not loaded.
    if (!force && (GetFabricIdentity().has_value() || !absent))
    {
        result.outcome = StorageOutcome::FabricExists;
        result.error   = "A fabric is initialised or a storage file exists; send force: true to replace it";
        return result;
    }

    StopSdkEventLoop();
    result.mustExit = true;
    // The old file is kept before the removal. If that fails, the function leaves without reaching
    // the unlink.
    if (!matter::core::KeepReplacedStorageFile(path, *logger_, result.error))
        return result;
    // A path that is already gone is the wanted state, so ENOENT passes as success.
    if (unlink(path.c_str()) != 0 && errno != ENOENT)
    {
        result.error = "unlink(" + path + "): " + std::strerror(errno);
        return result;
    }
    // The removal is reported as accepted only once the directory has been synced; otherwise a
    // power loss could bring the old entry back.
    if (!matter::core::SyncDirectory(path, result.error))
        return result;

    logger_->warn("MatterCommissioner: fabric credentials removed, a new fabric will be created at the next start");
    result.outcome = StorageOutcome::Accepted;
    gate.release(); // stays taken until the process exits
    return result;
}
