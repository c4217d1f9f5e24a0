#include "core/matter/MatterAgent.h"

#include "attestation/AttestationManager.h"
#include "config/ConfigManager.h"
#include "core/matter/MatterCommissioner.h"
#include "utils/LoggerFactory.h"
#include "utils/PrivateFiles.h"

#include <mutex>

MatterAgent::MatterAgent() : commissioner_(std::make_unique<MatterCommissioner>()), logger_(LoggerFactory::GetLogger("matter"))
{
    logger_->info("MatterAgent: Creating instance");
}

MatterAgent::~MatterAgent()
{
    StopMdnsInterfaceWatcher();
    Shutdown();
    logger_->info("MatterAgent: Instance destroyed");
}

void MatterAgent::SetConfigManager(ConfigManager * configManager)
{
    configManager_ = configManager;
    logger_->info("MatterAgent: ConfigManager set");
}

void MatterAgent::ConfigureCommissioner()
{
    if (configManager_ == nullptr)
        return;
    const std::string storageDirectory = configManager_->getMatterStorageDirectory();
    if (!storageDirectory.empty())
    {
        std::string error;
        if (!fileutil::RestrictToOwner(storageDirectory, error))
            logger_->warn("MatterAgent: Could not restrict the storage directory: {}", error);
        commissioner_->SetStorageDirectory(storageDirectory);
    }
    commissioner_->SetChipLogEnabled(configManager_->isChipLogEnabled());
    const std::string paaStorePath      = configManager_->getPAAStorePath();
    const std::string revocationSetPath = configManager_->getRevocationSetPath();
    if (!paaStorePath.empty() && !revocationSetPath.empty())
        commissioner_->SetAttestationPaths(paaStorePath, revocationSetPath);
    else
        logger_->error("MatterAgent: Attestation paths not configured, every device will fail attestation");
    const bool bypass = configManager_->isAttestationBypassEnabled();
    if (bypass)
        logger_->warn("MatterAgent: matter.attestation.bypass is on, a device that fails attestation will be commissioned");
    commissioner_->SetAttestationBypass(bypass);
    commissioner_->SetMdnsInterfaceConfig(matter::MdnsInterfaceConfig{ configManager_->getMdnsInterfacePatterns() });
    commissioner_->SetListenPort(configManager_->getListenPort());
    if (const auto ipk = configManager_->getDefaultIpk())
        commissioner_->SetDefaultIpk(*ipk);
}

bool MatterAgent::Initialize()
{
    if (isInitialized_)
    {
        logger_->warn("MatterAgent: Already initialized");
        return true;
    }
    logger_->info("MatterAgent: Initializing");

    if (!commissioner_->IsInitialized())
    {
        ConfigureCommissioner();
        if (!commissioner_->Initialize())
        {
            logger_->error("MatterAgent: Failed to initialize MatterCommissioner");
            return false;
        }
        attestation::AttestationManager * attestationManager = commissioner_->GetAttestationManager();
        if (attestationManager != nullptr && attestationManager->StartBackgroundUpdates())
            logger_->info("MatterAgent: Started background attestation data updates");
        else
            logger_->warn("MatterAgent: Failed to start background attestation data updates");
    }

    isInitialized_ = true;
    logger_->info("MatterAgent: Initialization complete");
    return true;
}

void MatterAgent::Shutdown()
{
    if (commissioner_)
        commissioner_->Shutdown();
    if (!isInitialized_)
        return;
    logger_->info("MatterAgent: Shutting down");
    isInitialized_ = false;
}

void MatterAgent::SetEventDispatchCallback(EventDispatchCallback callback)
{
    std::unique_lock<std::shared_mutex> lock(eventDispatchCallbackMutex_);
    eventDispatchCallback_ = std::move(callback);
}

bool MatterAgent::IsSDKPairingInitialized() const
{
    return commissioner_ && commissioner_->IsInitialized();
}

void MatterAgent::StopMdnsInterfaceWatcher()
{
    if (commissioner_)
        commissioner_->StopMdnsInterfaceWatcher();
}
