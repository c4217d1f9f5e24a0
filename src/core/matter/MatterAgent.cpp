// Lifecycle of the agent: construction and the hooks it installs, the
// configuration and bring-up of the commissioner and the device-access
// components, the event-dispatch callback, the mDNS monitor's start and stop,
// the counted registration threads, and shutdown.
#include "core/matter/MatterAgent.h"

#include "attestation/AttestationManager.h"
#include "config/ConfigManager.h"
#include "core/matter/AttributeReader.h"
#include "core/matter/MatterCommandSender.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterDeviceReader.h"
#include "core/matter/StorageDirectoryPermissions.h"
#include "utils/LoggerFactory.h"

#include <controller/CHIPDeviceController.h>

#include <mutex>

// Creates the agent's parts, brings them up in the order they depend on each other, and takes them
// down again. The constructor only builds objects and installs hooks. Initialize passes the
// configuration to the commissioner, starts it, then hands the one controller it yields to the
// attribute reader, the command sender and the device reader. Event dispatch, mDNS monitoring and
// endpoint discovery start after those. Shutdown and the destructor share
// StopSubscriptionMachinery, which raises the stop flags before it joins. Registration threads sit
// in a mutex-guarded list that both their starter and the teardown empty.
MatterAgent::MatterAgent() :
    matterCommandSender_(std::make_unique<matter::core::MatterCommandSender>()),
    matterCommissioner_(std::make_unique<MatterCommissioner>()), matterDeviceReader_(std::make_unique<MatterDeviceReader>()),
    clock_([] { return std::chrono::steady_clock::now(); }), logger_(LoggerFactory::GetLogger("matter")),
    subscriptionLogger_(LoggerFactory::GetLogger("subscription")), mdnsLogger_(LoggerFactory::GetLogger("mdns"))
{
    // Capturing this holds because the agent owns the reader and can be neither copied nor moved.
    // Now() goes through clock_, so a clock given to SetClock also dates these records.
    matterDeviceReader_->SetIdentifyTimeObserver(
        [this](uint64_t nodeId, uint16_t identifyTimeSeconds) { identifyTracker_.Record(nodeId, identifyTimeSeconds, Now()); });
    matterCommissioner_->SetCommissioningResponderLog(&commissioningResponderLog_);
    // Both hooks run on the Matter thread; the monitor they reach is started
    // later, on the main thread, so they look it up at each call.
    matterCommissioner_->SetMdnsProber([this] { ProbeCommissionablesOnMonitor(); });
    matterCommissioner_->SetMdnsSocketsAddedHandler([this] { NotifyMonitorOfMdnsSockets(); });
    logger_->info("MatterAgent: Creating instance");
}

// The stops are called here directly because Shutdown returns at once while isInitialized_ is
// false. On an initialised agent Shutdown repeats them, so each must tolerate a second call, and
// then adds the commissioner's own shutdown.
MatterAgent::~MatterAgent()
{
    // Registration threads run also on an agent that never finished Initialize.
    StopSubscriptionMachinery();
    StopMdnsInterfaceWatcher();
    StopMdnsMonitor();
    StopEventDispatcher();
    Shutdown();
    logger_->info("MatterAgent: Instance destroyed");
}

void MatterAgent::SetConfigManager(ConfigManager * configManager)
{
    // Null is accepted: Initialize then skips ConfigureCommissioner, and none of its settings are
    // passed on.
    configManager_ = configManager;
    logger_->info("MatterAgent: ConfigManager set");
}

void MatterAgent::SetClock(SteadyClock clock)
{
    // Replaced without a lock, so this must happen before another thread can reach Now(). An empty
    // function would make the next Now() throw std::bad_function_call.
    clock_ = std::move(clock);
}

MatterAgent::SteadyTimePoint MatterAgent::Now() const
{
    return clock_();
}

// The outcome of the restriction decides only what is logged; the directory reaches the
// commissioner in every case, Failed included.
void MatterAgent::RestrictAndSetStorageDirectory(const std::string & directory)
{
    using Directory                            = matter::core::StorageRestriction::Directory;
    const matter::core::StorageRestriction out = matter::core::RestrictStorageDirectory(directory);
    const bool hasError                        = !out.error.empty();
    const bool warn = hasError || out.directory == Directory::Symlink || out.directory == Directory::NotOwned ||
        out.directory == Directory::Failed;
    // A directory that already had the right mode logs nothing, unless an error text came with it:
    // AlreadyRestricted plus an error makes hasError and warn true and silent false, so the line
    // appears as a warning ending in ": " and the error.
    const bool silent = !hasError && out.directory == Directory::AlreadyRestricted;
    if (!silent)
    {
        const auto level = warn ? spdlog::level::warn : spdlog::level::info;
        logger_->log(level, "Matter storage directory {} {}{}{}", directory, matter::core::DescribeDirectory(out.directory),
                     hasError ? ": " : "", out.error);
    }
    for (const auto & name : out.restrictedFiles)
        logger_->info("Matter storage file {} restricted to mode 0600", name);
    for (const auto & name : out.failedFiles)
        logger_->warn("Matter storage file {} could not be restricted to mode 0600", name);
    logger_->info("MatterAgent: Setting Matter storage directory to: {}", directory);
    matterCommissioner_->SetStorageDirectory(directory);
}

// Needs a non-null configManager_, which Initialize checks, and runs before the commissioner's
// Initialize so that it starts with these values.
void MatterAgent::ConfigureCommissioner()
{
    const std::string storageDirectory = configManager_->getMatterStorageDirectory();
    if (!storageDirectory.empty())
        RestrictAndSetStorageDirectory(storageDirectory);

    const bool chipLog = configManager_->isChipLogEnabled();
    logger_->info("MatterAgent: Setting chip log to: {}", chipLog ? "enabled" : "disabled");
    matterCommissioner_->SetChipLogEnabled(chipLog);

    const std::string paaStorePath      = configManager_->getPAAStorePath();
    const std::string revocationSetPath = configManager_->getRevocationSetPath();
    // The two paths count only as a pair: with one of them empty neither is passed on, and
    // start-up still continues.
    if (!paaStorePath.empty() && !revocationSetPath.empty())
    {
        logger_->info("MatterAgent: Setting attestation paths - PAA: {}, Revocation: {}", paaStorePath, revocationSetPath);
        matterCommissioner_->SetAttestationPaths(paaStorePath, revocationSetPath);
    }
    else
        logger_->error("MatterAgent: Attestation paths not configured, every device will fail attestation");

    const bool bypass = configManager_->isAttestationBypassEnabled();
    if (bypass)
        logger_->warn("MatterAgent: matter.attestation.bypass is on, a device that fails attestation will be commissioned");
    matterCommissioner_->SetAttestationBypass(bypass);
    matterCommissioner_->SetMdnsInterfaceConfig(matter::MdnsInterfaceConfig{ configManager_->getMdnsInterfacePatterns() });
    matterCommissioner_->SetListenPort(configManager_->getListenPort());
    // Without a configured value the setter is not called at all, rather than called with an empty
    // key.
    if (const auto ipk = configManager_->getDefaultIpk())
        matterCommissioner_->SetDefaultIpk(*ipk);
}

bool MatterAgent::Initialize()
{
    // isInitialized_ is a plain bool without a lock, so Initialize and Shutdown belong on one
    // thread.
    if (isInitialized_)
    {
        logger_->warn("MatterAgent: Already initialized");
        return true;
    }
    logger_->info("MatterAgent: Initializing");

    if (configManager_ != nullptr)
        ConfigureCommissioner();

    if (!matterCommissioner_->Initialize())
    {
        logger_->error("MatterAgent: Failed to initialize MatterCommissioner");
        return false;
    }

    chip::Controller::DeviceCommissioner * controller = matterCommissioner_->GetCommissioner();
    // A null controller is passed over here and refused in StartOnController. A controller without
    // fabric info leaves the fabric id at 0.
    if (controller != nullptr)
    {
        const chip::FabricInfo * fabric = controller->GetFabricInfo();
        controllerFabricId_             = fabric != nullptr ? fabric->GetFabricId() : 0;
        controllerFabricIndex_          = controller->GetFabricIndex();
        logger_->info("MatterAgent: Controller fabric 0x{:016X}, index {}", controllerFabricId_, controllerFabricIndex_);
    }

    if (attestation::AttestationManager * attestationManager = matterCommissioner_->GetAttestationManager())
    {
        // A failed start of the updates is only logged; it does not fail Initialize.
        if (attestationManager->StartBackgroundUpdates())
            logger_->info("MatterAgent: Started background attestation data updates");
        else
            logger_->warn("MatterAgent: Failed to start background attestation data updates");
    }

    matterCommissioner_->SetDeviceUnpairingCallback([this](uint64_t nodeId) { UnregisterDeviceFromAllApps(nodeId); });

    // On false the commissioner is already up but isInitialized_ stays false, so Shutdown() will
    // do nothing, while IsSDKPairingInitialized() asks the commissioner itself and can still
    // answer true.
    if (!StartOnController(controller))
        return false;
    StartMdnsMonitor();
    StartEndpointDiscoveryThread();
    isInitialized_ = true;
    logger_->info("MatterAgent: Initialization complete");
    return true;
}

bool MatterAgent::StartOnController(chip::Controller::DeviceCommissioner * controller)
{
    if (controller == nullptr)
    {
        logger_->error("MatterAgent: Failed to get commissioner for AttributeReader");
        return false;
    }
    // Set before the steps that can fail: from here on StopSubscriptionMachinery also ends
    // subscriptions, even if Initialize returns false.
    controller_      = controller;
    // Must exist before the device reader's Initialize below, which receives it as a raw pointer;
    // ownership stays with the agent.
    attributeReader_ = std::make_unique<AttributeReader>(controller);
    logger_->info("MatterAgent: AttributeReader initialized");
    if (!matterCommandSender_->Initialize(controller, configManager_, this))
    {
        logger_->error("Failed to initialize MatterCommandSender");
        return false;
    }
    logger_->info("MatterAgent: MatterCommandSender initialized");
    matterCommissioner_->SetCommandSender(matterCommandSender_.get());
    if (!matterDeviceReader_->Initialize(controller, attributeReader_.get(), configManager_))
    {
        logger_->error("MatterAgent: Failed to initialize MatterDeviceReader");
        return false;
    }
    logger_->info("MatterAgent: MatterDeviceReader initialized");
    // Last, so that a failure above leaves no dispatcher thread behind.
    StartEventDispatcher();
    return true;
}

void MatterAgent::Shutdown()
{
    if (!isInitialized_)
        return;
    logger_->info("MatterAgent: Shutting down");
    StopSubscriptionMachinery();
    StopMdnsMonitor();
    StopEventDispatcher();
    // After the stops, because the subscriptions they end run on the controller obtained from this
    // commissioner.
    matterCommissioner_->Shutdown();
    isInitialized_ = false;
}

void MatterAgent::StopSubscriptionMachinery()
{
    // Every stop flag first, so that no wait below outlasts its own step;
    // then the subscriptions, whose ends must find no retry thread to start;
    // the joins last.
    shuttingDown_ = true;
    {
        // The flags change under the mutex, though retryRunning_ is atomic: a thread that has
        // tested its condition under retryMutex_ but is not yet waiting would otherwise miss the
        // notify_all.
        std::lock_guard<std::mutex> lock(retryMutex_);
        retryShuttingDown_ = true;
        retryRunning_      = false;
    }
    retryCv_.notify_all();
    {
        std::lock_guard<std::mutex> lock(wildcardSubscriptionsMutex_);
        for (auto & [nodeId, info] : activeSetupRetryLoops_)
            info->shouldStop = true;
    }
    {
        std::lock_guard<std::mutex> lock(retryLoopsMutex_);
        for (auto & [nodeId, info] : retryLoops_)
            info->shouldStop = true;
    }
    endpointDiscoveryRunning_ = false;
    if (controller_ != nullptr)
        ShutdownAllWildcardSubscriptions();
    WaitForRegistrationThreads();
    StopRetryThread();
    StopAllSetupRetryLoops();
    StopRecoveryLoops();
    StopEndpointDiscoveryThread();
    // A second pass, after the joins, for a subscription that one of those threads stored after
    // the first pass.
    if (controller_ != nullptr)
        ShutdownAllWildcardSubscriptions();
}

// Collects the threads that have ended, then starts the new one. With A ended and B running, a
// call for C moves A out, leaves B and C in the list and joins A after unlocking. Once shutdown
// has begun, the body is dropped without being run.
void MatterAgent::StartRegistrationThread(std::function<void()> body)
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(registrationThreadsMutex_);
        for (auto it = registrationThreads_.begin(); it != registrationThreads_.end();)
        {
            if (it->second->load())
            {
                // Moved out before the erase, since destroying a joinable std::thread calls
                // std::terminate.
                ended.push_back(std::move(it->first));
                it = registrationThreads_.erase(it);
            }
            else
                ++it;
        }
        // Under the mutex: the shutdown's join either takes this thread or it never starts.
        if (!ShuttingDown())
        {
            // Shared between thread and list, so the flag keeps its address while the vector
            // shifts or grows.
            auto done = std::make_shared<std::atomic<bool>>(false);
            std::thread thread([body = std::move(body), done] {
                // Must not throw: an exception leaving a std::thread ends the process.
                body();
                *done = true;
            });
            registrationThreads_.emplace_back(std::move(thread), std::move(done));
        }
    }
    // Joined without the mutex; each has only its last step left.
    for (auto & thread : ended)
        thread.join();
}

// Takes the whole list and joins without the mutex, so a body that itself calls
// StartRegistrationThread cannot deadlock with the wait. One swap is enough because shuttingDown_
// is set beforehand and nothing is added after it. Never call this from a registration thread,
// which would join itself.
void MatterAgent::WaitForRegistrationThreads()
{
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> threads;
    {
        std::lock_guard<std::mutex> lock(registrationThreadsMutex_);
        threads.swap(registrationThreads_);
    }
    for (auto & [thread, done] : threads)
        thread.join();
}

void MatterAgent::SetEventDispatchCallback(EventDispatchCallback callback)
{
    // The exclusive lock waits for dispatches holding the shared side, so the callback must not
    // call this method itself.
    std::unique_lock<std::shared_mutex> lock(eventDispatchCallbackMutex_);
    eventDispatchCallback_ = std::move(callback);
}

bool MatterAgent::CommissionerReady() const
{
    // Asks the commissioner instead of isInitialized_, which turns true only at the end of
    // Initialize.
    return matterCommissioner_ && matterCommissioner_->IsInitialized();
}

bool MatterAgent::IsSDKPairingInitialized() const
{
    return CommissionerReady();
}

void MatterAgent::StopMdnsInterfaceWatcher()
{
    if (matterCommissioner_)
        matterCommissioner_->StopMdnsInterfaceWatcher();
}
