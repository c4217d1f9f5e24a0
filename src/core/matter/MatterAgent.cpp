#include "core/matter/MatterAgent.h"

#include "utils/LoggerFactory.h"

#include <lib/core/CHIPError.h>
#include <platform/CHIPDeviceLayer.h>

#include <mutex>

MatterAgent::MatterAgent() : logger_(LoggerFactory::GetLogger("matter"))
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

bool MatterAgent::Initialize()
{
    if (isInitialized_)
    {
        logger_->warn("MatterAgent: Already initialized");
        return true;
    }
    logger_->info("MatterAgent: Initializing");

    auto & platform = chip::DeviceLayer::PlatformMgr();
    CHIP_ERROR err  = platform.InitChipStack();
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterAgent: Failed to initialize the Matter stack: {}", chip::ErrorStr(err));
        return false;
    }
    stackUp_ = true;
    err      = platform.StartEventLoopTask();
    if (err != CHIP_NO_ERROR)
    {
        logger_->error("MatterAgent: Failed to start the Matter event loop: {}", chip::ErrorStr(err));
        return false;
    }

    isInitialized_ = true;
    logger_->info("MatterAgent: Initialization complete");
    return true;
}

void MatterAgent::Shutdown()
{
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
    return stackUp_;
}

void MatterAgent::StopMdnsInterfaceWatcher() {}
