/*
 * Sets up the state that the command senders rely on and starts the calls they build. Initialize
 * has to succeed first: it stores the pointers, reads the failure threshold from the configuration
 * and gives it to the failure counter. A sender then checks IsReady, builds a DeviceCall around
 * the commissioner and that counter, and passes it to Run, which adds the config manager.
 * ShouldMarkDeviceOffline puts its question to the same counter.
 */
#include "core/matter/MatterCommandSender.h"

#include "config/ConfigManager.h"
#include "config/JsonNumber.h"
#include "core/matter/DeviceCall.h"
#include "utils/LoggerFactory.h"

#include <optional>

namespace matter {
namespace core {

namespace {

// The threshold member of the raw document: none when it is absent or not a
// number; `outOfRange` holds the text of a number that does not fit an int.
std::optional<int> FindThreshold(const nlohmann::json & document, std::string & outOfRange)
{
    if (!document.is_object())
        return std::nullopt;
    auto matter = document.find("matter");
    if (matter == document.end() || !matter->is_object())
        return std::nullopt;
    auto value = matter->find("commandFailureThreshold");
    if (value == matter->end() || !value->is_number())
        return std::nullopt;
    // {"matter": {"commandFailureThreshold": 3}} gives 3. A number that does not fit also gives
    // none, and only its text in outOfRange lets the caller tell it from a missing setting.
    std::optional<int> threshold = config::NumberToInt(*value);
    if (!threshold)
        outOfRange = value->dump();
    return threshold;
}

} // namespace

// failures_ is built from logger_, which works only while logger_ is declared before it in the
// class.
MatterCommandSender::MatterCommandSender() :
    logger_(LoggerFactory::GetLogger("matter")), failures_(logger_)
{
    logger_->info("MatterCommandSender: Created");
}

MatterCommandSender::~MatterCommandSender()
{
    logger_->info("MatterCommandSender: Destroyed");
}

bool MatterCommandSender::Initialize(chip::Controller::DeviceCommissioner * commissioner, ConfigManager * configManager,
                                     MatterAgent * agent)
{
    logger_->info("MatterCommandSender: Initializing...");
    if (commissioner == nullptr)
    {
        logger_->error("MatterCommandSender: Invalid commissioner provided");
        return false;
    }
    if (configManager == nullptr)
    {
        logger_->error("MatterCommandSender: Invalid config manager provided");
        return false;
    }
    if (agent == nullptr)
    {
        logger_->error("MatterCommandSender: Invalid agent provided");
        return false;
    }
    commissioner_  = commissioner;
    configManager_ = configManager;
    agent_         = agent;

    // Stays in force when the setting is missing, not a number or out of range, or when reading
    // throws; none of these makes Initialize fail.
    int threshold = CommandFailureCounter::kDefaultThreshold;
    try
    {
        std::string outOfRange;
        const std::optional<int> configured = ConfigManager::readDocument(
            configManager->getConfig(), [&outOfRange](const nlohmann::json & document) { return FindThreshold(document, outOfRange); });
        if (configured)
        {
            threshold = *configured;
            logger_->info("MatterCommandSender: Command failure threshold set to {}", threshold);
        }
        else
        {
            if (!outOfRange.empty())
                logger_->warn("MatterCommandSender: matter.commandFailureThreshold = {} is outside the integer range", outOfRange);
            logger_->info("MatterCommandSender: Using default command failure threshold: {}", threshold);
        }
    }
    catch (const std::exception & e)
    {
        logger_->warn("MatterCommandSender: Error reading commandFailureThreshold from config, using default {}: {}", threshold,
                      e.what());
    }
    failures_.SetThreshold(threshold);

    // Set last, so IsReady answers true only once the pointers and the threshold are in place.
    initialized_ = true;
    logger_->info("MatterCommandSender: Initialized successfully");
    return true;
}

bool MatterCommandSender::ShouldMarkDeviceOffline(uint64_t nodeId)
{
    return failures_.ShouldMarkOffline(nodeId);
}

bool MatterCommandSender::IsReady() const
{
    if (initialized_ && commissioner_ != nullptr)
        return true;
    logger_->error("MatterCommandSender not initialized");
    return false;
}

// Dereferences configManager_, which is null until Initialize stored it, so callers check IsReady
// first. Ownership of the call passes on from here.
bool MatterCommandSender::Run(std::unique_ptr<DeviceCall> call)
{
    return DeviceCall::Run(std::move(call), *configManager_);
}

} // namespace core
} // namespace matter
