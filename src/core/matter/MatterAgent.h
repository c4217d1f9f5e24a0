// The facade through which every device, pairing and fabric request passes.
// This version configures the MatterCommissioner from the configuration and
// brings the controller stack up with it, and owns the event-dispatch
// callback; the registry, subscriptions and events come later.
#pragma once

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>

class ConfigManager;
class MatterCommissioner;

class MatterAgent
{
public:
    // (application id, event) -> whether the event was queued for at least one
    // open connection of that application. The only way events leave the agent.
    using EventDispatchCallback = std::function<bool(const std::string &, const nlohmann::json &)>;

    MatterAgent();
    // With the stack up, runs only after the Matter event loop was stopped.
    ~MatterAgent();
    MatterAgent(const MatterAgent &)             = delete;
    MatterAgent & operator=(const MatterAgent &) = delete;

    // Not owned; the configuration outlives the agent.
    void SetConfigManager(ConfigManager * configManager);
    // Once only; a false result can come after the Matter stack is already up.
    bool Initialize();
    // Idempotent; does nothing unless initialised. Runs after the event loop stopped.
    void Shutdown();

    // Replaces the callback; an empty one turns dispatch off. Once this returns,
    // no call of the previous callback is in progress or can begin.
    void SetEventDispatchCallback(EventDispatchCallback callback);

    // True when the Matter stack is up, so the process entry must tear it down.
    bool IsSDKPairingInitialized() const;
    // Safe to call more than once.
    void StopMdnsInterfaceWatcher();

private:
    void ConfigureCommissioner();

    bool isInitialized_            = false;
    ConfigManager * configManager_ = nullptr;
    std::unique_ptr<MatterCommissioner> commissioner_;
    EventDispatchCallback eventDispatchCallback_;
    mutable std::shared_mutex eventDispatchCallbackMutex_;
    std::shared_ptr<spdlog::logger> logger_;
};
