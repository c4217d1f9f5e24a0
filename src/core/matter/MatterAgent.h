// The facade through which every device, pairing and fabric request passes:
// it owns the commissioner and the device-access components, keeps the
// registry of applications and their nodes with each node's status and
// attribute cache, and turns what the devices report into events, which leave
// only through the event-dispatch callback. Operations block their caller
// (never the Matter thread) for as long as the device takes to answer.
#pragma once

#include "core/matter/CommissioningResponderLog.h"
#include "core/matter/IdentifyTracker.h"
#include "core/matter/MatterTypes.h"
#include "core/matter/PairingOutcome.h"
#include "core/matter/SetupRetryBackoff.h"
#include "core/matter/StorageTypes.h"
#include "core/subscriptions/AttributeConfig.h"

#include <lib/core/CHIPError.h>

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

class AttributeReader;
class ConfigManager;
class MatterCommissioner;
class MatterDeviceReader;
class MatterAgentTestPeer;
class WildcardReadCallback;
class WildcardSubscriptionCallback;
class WildcardSubscriptionSetup;

namespace chip {
namespace app {
class ReadClient;
} // namespace app
} // namespace chip

namespace chip {
namespace Controller {
class DeviceCommissioner;
} // namespace Controller
} // namespace chip

namespace matter {
namespace core {
class MatterCommandSender;
class MatterMdnsMonitor;
} // namespace core
} // namespace matter

// How long the agent's own waits last; production keeps the defaults, tests
// shorten them. Set before Initialize.
struct AgentTimings
{
    // The pause between two endpoint discoveries of a freshly paired node.
    std::chrono::milliseconds pairingDiscoveryPause{ 3000 };
    // Used when the agent has no configuration to read the session-count wait from.
    std::chrono::milliseconds sessionCountWait{ 5000 };
    // How long each device-type detection after pairing waits for its answer.
    std::chrono::milliseconds detectionWait{ 30000 };
    // How long SubscribeNodeWildcard waits for the subscription to be established.
    std::chrono::milliseconds subscriptionEstablishmentWait{ 30000 };
    // Resubscription attempts older than this give the node up to Offline.
    std::chrono::seconds resubscriptionGiveUp{ 1800 };
    // The retry queue's waits before attempts 1 to 7 of a node.
    std::vector<std::chrono::milliseconds> retryQueueDelays{ std::chrono::seconds(5),   std::chrono::seconds(15),
                                                             std::chrono::seconds(30),  std::chrono::seconds(60),
                                                             std::chrono::seconds(300), std::chrono::seconds(600),
                                                             std::chrono::seconds(900) };
    // One step of a setup-retry loop's wait, and the steps of one cycle.
    std::chrono::milliseconds setupRetryStep{ 1000 };
    int setupRetryCycleSteps = 60;
    // A setup-retry loop gives up when the node was not seen on mDNS for this long.
    std::chrono::seconds setupRetryGiveUp{ 1800 };
    // The endpoint-discovery thread's pass period.
    std::chrono::milliseconds endpointDiscoveryPeriod{ 10000 };
    // One step of an mDNS recovery loop's waits, and the steps of one wait
    // between two passes.
    std::chrono::milliseconds recoveryRetryStep{ 1000 };
    int recoveryRetryCycleSteps = 60;
    // A recovery loop that made an attempt gives up once more whole seconds
    // than this have passed since it started.
    std::chrono::seconds recoveryRetryGiveUp{ 1800 };
    // How long a subscription's health check waits for the device to answer
    // (whole seconds, at least 1), and the least time between two checks that
    // cache-flush announcements of one node bring on.
    std::chrono::milliseconds subscriptionHealthCheckWait{ 3000 };
    std::chrono::milliseconds subscriptionHealthCheckGap{ 30000 };
    // A cache-flush announcement counts as a restart's only after this long
    // without a sighting of the node: the later announcements of one burst
    // (1, 2, 4 s apart) are the same start, a restart is a silence first.
    std::chrono::milliseconds announcementSilence{ 8000 };
    // An optimistic cache value that no report confirmed within the command's
    // transition time plus this grace is read back from the device.
    std::chrono::milliseconds optimisticConfirmationGrace{ 2000 };
};

class MatterAgent
{
public:
    using DeviceStatus = matter::core::DeviceStatus;
    using SteadyTimePoint = std::chrono::steady_clock::time_point;
    // The agent's source of the steady time it compares due times and periods with.
    using SteadyClock = std::function<SteadyTimePoint()>;

    // (application id, event) -> whether the event was queued for at least one
    // open connection of that application. The only way events leave the agent.
    using EventDispatchCallback = std::function<bool(const std::string &, const nlohmann::json &)>;

    // What the agent knows of one node for one application.
    struct DeviceEndpointInfo
    {
        uint64_t nodeId = 0;
        std::vector<matter::core::EndpointClusterInfo> endpointClusters;
        DeviceStatus status = DeviceStatus::Offline;
        bool isOnline = false;
        bool endpointDiscovered = false;
        matter::core::RoutingRole routingRole = matter::core::RoutingRole::Unknown;
        bool isICD = false;
        matter::core::ResubscriptionState resubState;
        SteadyTimePoint lastSeenOnMdns{};
        std::string ipv4;
        std::string ipv6;
        nlohmann::json networkInterfaces;
        SteadyTimePoint networkInterfacesObservedAt{};
        SteadyTimePoint networkInterfacesPushedAt{};
        bool networkInterfacesPushPending = false;
        bool networkInterfacesRefreshRequested = false;
        // Every endpoint the last discovery saw, controllable or not; empty
        // when unknown. A PartsList report is measured against it.
        std::vector<uint16_t> deviceEndpoints;
    };

    // The node's live subscription: the ReadClient and its callback, owned
    // by whoever takes the entry out of the map (end, shutdown, replacement).
    struct WildcardSubscriptionEntry
    {
        chip::app::ReadClient * readClient = nullptr;
        WildcardSubscriptionCallback * callback = nullptr;
    };

    // One running retry loop of a node (a setup-retry or an mDNS recovery loop).
    struct SetupRetryInfo
    {
        std::thread thread;
        std::atomic<bool> shouldStop{ false };
        std::atomic<bool> finished{ false };
    };

    struct AppRegistration
    {
        std::map<uint64_t, DeviceEndpointInfo> devices;
    };

    // One queued status event; at most one per application and node.
    struct QueuedEvent
    {
        SteadyTimePoint scheduledTime{};
        std::string app;
        nlohmann::json event;
        uint64_t nodeId = 0;
        // When the oldest snapshot this event replaced was queued: a node that
        // keeps reporting still gets an event within a few debounce periods.
        SteadyTimePoint firstQueuedTime{};
    };

    // One network-interface event to hand to the event-dispatch callback.
    struct NetworkInterfacesPush
    {
        std::string app;
        uint64_t nodeId = 0;
        nlohmann::json event;
    };

    MatterAgent();
    // With the stack up, runs only after the Matter event loop was stopped.
    ~MatterAgent();
    MatterAgent(const MatterAgent &)             = delete;
    MatterAgent & operator=(const MatterAgent &) = delete;

    // ---- Lifecycle and wiring ----

    // Not owned; the configuration outlives the agent.
    void SetConfigManager(ConfigManager * configManager);
    // Start-up only, before Initialize.
    void SetTimings(const AgentTimings & timings) { timings_ = timings; }
    void SetClock(SteadyClock clock);
    // Once only; a false result can come after the Matter stack is already up.
    bool Initialize();
    // Idempotent; does nothing unless initialised. Runs after the event loop stopped.
    void Shutdown();
    // Replaces the callback; an empty one turns dispatch off. Once this returns,
    // no call of the previous callback is in progress or can begin.
    void SetEventDispatchCallback(EventDispatchCallback callback);
    void StartMdnsMonitor();
    void StopMdnsMonitor();
    // True when the Matter stack is up, so the process entry must tear it down.
    bool IsSDKPairingInitialized() const;
    // Safe to call more than once.
    void StopMdnsInterfaceWatcher();

    // ---- Pairing, commissioning and fabric storage (the commissioner's) ----

    matter::core::PairingOutcome PairDevice(uint64_t nodeId, const std::string & setupCode);
    std::pair<bool, std::string> PairDeviceOnNetworkWithError(uint64_t nodeId, uint32_t setupPinCode);
    // On success the node is gone from every application.
    bool UnpairDevice(uint64_t nodeId);
    std::string OpenCommissioningWindow(uint64_t nodeId, uint16_t timeout);
    std::string GenerateManualCode(const std::string & existingPayload, uint16_t discriminator, uint32_t setupPinCode, uint8_t version,
                                   uint16_t vendorId, uint16_t productId, uint8_t commissioningMode, bool forceShortCode,
                                   bool allowInvalidPayload);
    std::string GetCommissioningInfo() const;
    std::string GetControllerCertificates() const;
    std::string GetCommissionerRootCertificate() const;
    matter::core::FabricStatus GetFabricStatus() const;
    std::string Sha256Hex(const std::string & data) const;
    matter::core::StorageExport ExportStorage();
    matter::core::StorageImportResult ImportStorage(const matter::core::StorageEntries & entries,
                                                    const matter::core::FabricIdentity & declared, bool force);
    matter::core::StorageImportResult InitializeStorage(bool force);

    // ---- Application registry and device status ----
    // Reads of one node's state use the first application (by id) holding it;
    // an unregistered node reads as Offline. Writes reach every application's entry.

    // JSON replies; subscriptions start on a background thread after the reply.
    std::string RegisterDevices(const std::string & app, const std::vector<uint64_t> & nodeIds);
    std::string UnregisterDevices(const std::string & app, const std::vector<uint64_t> & nodeIds);
    // Records a freshly paired node afresh for `app` and discovers its
    // endpoints (blocking); subscribes it on a thread of its own. Always true.
    bool RegisterSingleNodeForPairing(const std::string & app, uint64_t nodeId, bool skipSubscription);
    void UnregisterDeviceFromAllApps(uint64_t nodeId);
    bool IsNodeRegistered(uint64_t nodeId) const;
    bool IsDeviceOnline(uint64_t nodeId) const;
    bool IsDeviceOnline(const std::string & app, uint64_t nodeId) const;
    DeviceStatus GetDeviceStatus(uint64_t nodeId) const;
    bool IsNodeEndpointDiscovered(uint64_t nodeId) const;
    SteadyTimePoint GetDeviceLastSeenOnMdns(uint64_t nodeId) const;
    void UpdateDeviceLastSeenOnMdns(uint64_t nodeId);
    std::vector<uint64_t> GetRegisteredNodeIds(const std::string & app) const;
    std::vector<matter::core::EndpointClusterInfo> GetRegisteredDeviceEndpointClusters(const std::string & app, uint64_t nodeId) const;
    std::string GetDeviceList() const;
    // Empty texts and "0.0.0.0" never replace a stored address. True when one changed.
    bool UpdateDeviceIPs(uint64_t nodeId, const std::string & ipv4, const std::string & ipv6);
    // The one status setter; queues no event.
    void UpdateDeviceOnlineStatus(uint64_t nodeId, DeviceStatus newStatus);
    // After a failed command: Unavailable once the failures reach the
    // threshold, unless the node's sessions were dropped since the command
    // was sent (`sessionGeneration`, taken before it): that failure came from
    // the dead session the agent has already replaced.
    void CheckAndMarkDeviceOffline(uint64_t nodeId, std::optional<uint64_t> sessionGeneration = std::nullopt);
    // Grows each time the agent drops the node's sessions as dead.
    uint64_t SessionGeneration(uint64_t nodeId);
    bool HasWildcardSubscription(uint64_t nodeId) const;
    bool HasPendingSubscription(uint64_t nodeId) const;
    // Waits on the Matter thread; 0 on every failure. Never call with an agent lock held.
    size_t GetActiveCaseSessionCount() const;

    // ---- Commands (optimistic cache update first for on/off, level, colour) ----

    bool SendOnOffOn(uint64_t nodeId, uint16_t endpointId);
    bool SendOnOffOff(uint64_t nodeId, uint16_t endpointId);
    bool SendOnOffToggle(uint64_t nodeId, uint16_t endpointId);
    bool SendLevelControlMoveToLevel(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime, uint8_t optionsMask,
                                     uint8_t optionsOverride);
    bool SendLevelControlMoveToLevelWithOnOff(uint64_t nodeId, uint16_t endpointId, uint8_t level, uint16_t transitionTime,
                                              uint8_t optionsMask, uint8_t optionsOverride);
    bool SendColorControlMoveToColorTemperature(uint64_t nodeId, uint16_t endpointId, uint16_t colorTemperatureMireds,
                                                uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride);
    bool SendColorControlMoveToHueAndSaturation(uint64_t nodeId, uint16_t endpointId, uint8_t hue, uint8_t saturation,
                                                uint16_t transitionTime, uint8_t optionsMask, uint8_t optionsOverride);
    // The PIN goes to the device only; it is never logged.
    bool SendDoorLockLockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode);
    bool SendDoorLockUnlockDoor(uint64_t nodeId, uint16_t endpointId, const std::string & pinCode);
    bool SendWindowCoveringUpOrOpen(uint64_t nodeId, uint16_t endpointId);
    bool SendWindowCoveringDownOrClose(uint64_t nodeId, uint16_t endpointId);
    bool SendWindowCoveringStopMotion(uint64_t nodeId, uint16_t endpointId);
    bool SendWindowCoveringGoToLiftValue(uint64_t nodeId, uint16_t endpointId, uint16_t liftValue);
    bool SendWindowCoveringGoToLiftPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t liftPercent100ths);
    bool SendWindowCoveringGoToTiltValue(uint64_t nodeId, uint16_t endpointId, uint16_t tiltValue);
    bool SendWindowCoveringGoToTiltPercentage(uint64_t nodeId, uint16_t endpointId, uint16_t tiltPercent100ths);
    bool SendSmokeCoAlarmSelfTestRequest(uint64_t nodeId, uint16_t endpointId);
    bool SendThermostatSetpointRaiseLower(uint64_t nodeId, uint16_t endpointId, uint8_t mode, int8_t amount);
    bool WriteThermostatSystemMode(uint64_t nodeId, uint16_t endpointId, uint8_t systemMode);
    bool WriteThermostatOccupiedHeatingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint);
    bool WriteThermostatOccupiedCoolingSetpoint(uint64_t nodeId, uint16_t endpointId, int16_t setpoint);
    bool SendOperationalCredentialsRemoveFabric(uint64_t nodeId, uint16_t endpointId, uint8_t fabricIndex);
    bool SendAdministratorCommissioningRevokeCommissioning(uint64_t nodeId);
    // A success starts the node's identify period.
    bool SendIdentifyIdentify(uint64_t nodeId, uint16_t endpointId, uint16_t identifyTime);

    // Cache writers: every application holding the node, that endpoint only
    // (no endpoint is created).
    void UpdateEndpointAttribute(uint64_t nodeId, uint16_t endpointId, const std::string & attributeKey, const nlohmann::json & value);
    void UpdateNestedAttribute(uint64_t nodeId, uint16_t endpointId, const std::string & parentKey, const std::string & childKey,
                               const nlohmann::json & value);
    // Stores one reported value of a table row in every application entry of
    // the node (a null report as JSON null); an endpoint the node did not
    // list is added and its endpoints are discovered again. False, with the
    // cache unchanged, for a value that did not decode.
    bool UpdateRegistrationData(uint64_t nodeId, uint16_t endpointId, const AttributeConfig & config, const DecodedAttribute & decoded);

    // ---- Status events ----

    // Snapshots the node for every application holding it now; due at once
    // when immediate, else after the debounce delay (a newer snapshot replaces it).
    void QueueStatusEvent(uint64_t nodeId, bool immediate);
    void StartEventDispatcher();
    // Queued events are not dispatched; returns once a dispatch in progress ended.
    void StopEventDispatcher();
    // An identified WebSocket connection of `app` opened / ended.
    void OnAppConnected(const std::string & app);
    void OnAppDisconnected(const std::string & app);

    // ---- Reads (JSON texts; failures carry "error") ----

    std::string ReadMatterInfo(uint64_t nodeId);
    std::string ReadThreadTopology(uint64_t nodeId);
    // Wildcards 0xFFFF / 0xFFFFFFFF allowed; timeout 0 picks the default.
    std::string ReadAttribute(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId, bool fabricFiltered,
                              uint16_t timeoutSeconds);
    std::string ReadDoorLockState(uint64_t nodeId, uint16_t endpointId);
    // Fresh: a live read of the device; otherwise the agent's cache.
    std::string ReadDeviceStatus(uint64_t nodeId, bool fresh);
    std::string ReadBasicInformationBatch(uint64_t nodeId, uint16_t endpointId);
    std::string ReadNetworkInterfaces(uint64_t nodeId, uint16_t endpointId);
    std::string ReadUpTime(uint64_t nodeId, uint16_t endpointId);
    std::string ReadDeviceTypeList(uint64_t nodeId, uint16_t endpointId);
    std::string ReadCurrentLevel(uint64_t nodeId, uint16_t endpointId);

    // ---- Identify ----

    std::vector<matter::core::ActiveIdentify> GetActiveIdentifies();
    void RecordIdentifyReport(uint64_t nodeId, uint16_t identifyTimeSeconds);

    // ---- Subscriptions and network interfaces ----

    // Blocks until the node's subscription is set up or failed; true at once
    // when one exists or is being set up.
    bool SubscribeNodeWildcard(uint64_t nodeId);
    void ShutdownWildcardSubscription(uint64_t nodeId);
    // Stores the node's interface list; with notify, pushes it when it changed.
    void UpdateNetworkInterfaces(uint64_t nodeId, const nlohmann::json & interfaces, bool notify);
    void RequestNetworkInterfacesRefresh(uint64_t nodeId);
    // True when at least one application entry of the node received endpoints.
    bool DiscoverAndPopulateEndpointsIfNeeded(uint64_t nodeId);
    void RequestEndpointRediscovery(uint64_t nodeId);
    // One endpoint's PartsList as a report delivered it (nothing when it did
    // not decode): asks for a discovery, at once, only when it differs from
    // the endpoints known (PartsListAsksRediscovery).
    void ReviewPartsList(uint64_t nodeId, uint16_t endpointId, const std::optional<std::vector<uint16_t>> & reported);
    // Posts an immediate resubscription of the node's subscription, when one
    // is scheduled; `reason` (may be null) is for the log only.
    void TriggerResubscribeForNode(uint64_t nodeId, const char * reason);

    // ---- Resubscription bookkeeping (first application's entry) ----

    void UpdateDeviceResubscriptionAttempt(uint64_t nodeId, uint32_t attemptCount, CHIP_ERROR terminationCause);
    void ResetDeviceResubscriptionState(uint64_t nodeId);
    uint32_t GetDeviceResubscriptionAttemptCount(uint64_t nodeId) const;
    int64_t GetTimeSinceFirstResubscriptionAttempt(uint64_t nodeId) const;

    // ---- Recovery ----

    bool IsSetupAttemptAllowed(uint64_t nodeId) const;
    int64_t GetSetupRetryCooldownRemainingSeconds(uint64_t nodeId) const;
    bool HasActiveSetupRetryLoop(uint64_t nodeId) const;
    // The node's mDNS recovery loop exists and has not finished.
    bool HasActiveRetryLoop(uint64_t nodeId) const;
    // Counts one failed setup; warns at the 5th and every 20th.
    uint32_t RecordSetupFailure(uint64_t nodeId, const std::string & context);
    // Queues the node for the retry thread, starting it on first use (never
    // once the agent shuts down).
    void ScheduleSubscriptionRetry(uint64_t nodeId);

    // ---- Switch and unreachable events (Matter thread) ----

    void QueueSwitchEvent(uint64_t nodeId, uint16_t endpointId, const char * eventKind, const std::optional<uint8_t> & previousPosition,
                          const std::optional<uint8_t> & newPosition, const std::optional<uint8_t> & presses);
    // Once per unreachable episode; re-armed when the node goes Online.
    void EmitNodeUnreachableEvent(uint64_t nodeId);

private:
    friend class MatterAgentTestPeer;
    friend class WildcardReadCallback;
    friend class WildcardSubscriptionCallback;
    friend class WildcardSubscriptionSetup;

    // Wildcard subscriptions, on the Matter thread.
    // Stores the entry before the request is sent (its callbacks may run
    // inside the send); a replaced subscription is shut down at once. False,
    // with nothing stored, for a node no application holds any more.
    bool StoreWildcardSubscription(uint64_t nodeId, chip::app::ReadClient * client, WildcardSubscriptionCallback * callback);
    // Takes the entry out when it is this callback's; true when it was.
    bool TakeWildcardSubscription(uint64_t nodeId, const WildcardSubscriptionCallback * callback);
    // The node's setup chain ended: it leaves the pending set. A chain
    // `abandoned` because the node was unregistered, under a node registered
    // again meanwhile, starts a fresh setup: the registration found the node
    // pending and started none of its own.
    void EndWildcardSetup(uint64_t nodeId, bool abandoned = false);
    void SubscriptionIntervals(uint64_t nodeId, uint16_t & minInterval, uint16_t & maxInterval) const;
    // Ends every remaining subscription, on the Matter thread when it runs.
    void ShutdownAllWildcardSubscriptions();
    void StopRetryThread();
    void RetryThreadLoop();
    void SetupRetryLoop(uint64_t nodeId, std::shared_ptr<SetupRetryInfo> info);
    // Joins the setup-retry loops that ended by themselves.
    void ReapFinishedSetupRetryLoops();
    // Sleeps up to `duration` in short steps; false once the agent shuts down.
    bool SleepUnlessShuttingDown(std::chrono::milliseconds duration) const;

    // Initialize from the controller stack on: device access, hooks, threads.
    bool StartOnController(chip::Controller::DeviceCommissioner * controller);
    void ConfigureCommissioner();
    void RestrictAndSetStorageDirectory(const std::string & directory);
    bool CommissionerReady() const;
    SteadyTimePoint Now() const;
    // The Matter-thread hooks of the commissioner into the mDNS monitor.
    void ProbeCommissionablesOnMonitor();
    void NotifyMonitorOfMdnsSockets();
    void ProbeOperationalsOnMonitor();
    // The monitor is created once (its hooks lead here) and started on
    // compressedFabricId_; StartMdnsMonitor does both on a ready commissioner.
    void CreateMdnsMonitorIfAbsent();
    void InitializeMdnsMonitor();

    // mDNS sightings and recovery loops. A sighting of a registered node that
    // is not Online resubscribes it or starts its recovery loop (flush thread).
    void OnOperationalNodeSeen(uint64_t nodeId, bool cacheFlush);
    void OnOperationalNodeGoodbye(uint64_t nodeId);
    // Whether this sighting of an Online node is a fresh announcement after a
    // silence: the first after a goodbye, or one with cache-flush records that
    // follows at least announcementSilence without a sighting, arrives after
    // the node went Online and not within the check gap of a check of the
    // same session. `previous` is the node's sighting before this one (zero:
    // none). Sets `why` to the log text.
    bool IsFreshAnnouncement(uint64_t nodeId, bool cacheFlush, SteadyTimePoint previous, std::string & why);
    // The device may have restarted under a subscription that still looks
    // alive: a short read over the subscription's session decides. Answered,
    // the subscription stays (an Unavailable node with a live subscription is
    // Online again); not answered, or that session already out of use (a
    // command timed out on it), the node goes Unavailable, its sessions and
    // subscription are dropped and it is subscribed afresh. One check per
    // node at a time, on a registration thread.
    void StartSubscriptionHealthCheck(uint64_t nodeId, const std::string & why);
    void RunSubscriptionHealthCheck(uint64_t nodeId, const std::string & why);
    void ReestablishAfterHealthCheck(uint64_t nodeId);
    // The node's subscription exists and is established (asked on the Matter thread).
    bool IsSubscriptionActive(uint64_t nodeId);
    void StartRecoveryRetry(uint64_t nodeId, bool offline);
    // Starts the node's recovery loop unless one runs; joins a finished one.
    void RetrySubscriptionLoop(uint64_t nodeId);
    void RecoveryLoop(uint64_t nodeId, std::shared_ptr<SetupRetryInfo> info);
    // Stops every recovery loop and joins it; none starts afterwards until
    // the monitor is launched again.
    void StopRecoveryLoops();

    // Registration threads: they end at their next step once the agent shuts
    // down; Shutdown joins them, a later start joins those that ended.
    void StartRegistrationThread(std::function<void()> body);
    bool ShuttingDown() const { return shuttingDown_.load(); }
    void WaitForRegistrationThreads();
    // Shutdown's part for subscriptions and their threads; idempotent.
    void StopSubscriptionMachinery();
    void SubscribeSequentially(const std::string & app, const std::vector<uint64_t> & nodeIds);
    void DetectAndSubscribe(uint64_t nodeId);
    void LogDetailedAppRegistrations(const std::string & context) const;
    // The read rule's entry: the first application (by id) holding the node.
    // The caller holds registrationMutex_.
    const DeviceEndpointInfo * FindFirstEntry(uint64_t nodeId) const;
    DeviceEndpointInfo * FindFirstEntry(uint64_t nodeId);
    // A new entry for a node, with the node-level state of an existing entry
    // of another application. The caller holds registrationMutex_.
    DeviceEndpointInfo NewEntryFor(uint64_t nodeId) const;

    // Setup-retry loops and the endpoint-discovery thread.
    void StartSetupRetryLoop(uint64_t nodeId);
    void StopSetupRetryLoop(uint64_t nodeId);
    void StopAllSetupRetryLoops();
    void ResetSetupRetryBackoff(uint64_t nodeId);
    void StartEndpointDiscoveryThread();
    void StopEndpointDiscoveryThread();
    void EndpointDiscoveryLoop();
    // Brings the discovery thread's next pass forward to now.
    void WakeEndpointDiscovery();
    // One pass: due network-interface pushes and at most one list refresh.
    void ServiceNetworkInterfaces();
    // The caller holds registrationMutex_.
    nlohmann::json BuildNetworkInterfacesEvent(uint64_t nodeId, const DeviceEndpointInfo & info);
    // Called without registrationMutex_; undelivered pushes stay pending.
    void DispatchNetworkInterfacesPushes(const std::vector<NetworkInterfacesPush> & pushes);
    std::chrono::seconds MinPushInterval() const;
    std::chrono::seconds RefreshInterval() const;

    // Status events.
    std::chrono::milliseconds StatusDebounceDelay() const;
    nlohmann::json BuildStatusEvent(uint64_t nodeId, const DeviceEndpointInfo & info) const;
    void DispatchPendingEvents();
    // Takes the events due at `now` out of the queue, in application then node order.
    std::vector<QueuedEvent> TakeDueEvents(SteadyTimePoint now);
    void DeliverStatusEvents(const std::vector<QueuedEvent> & events);

    // Commands.
    // (group, key) of a cached attribute; the group is empty at the top level.
    using CacheKey = std::pair<std::string, std::string>;
    // Sends a command whose optimistic values are `keys`: from now on a report
    // of each confirms it; what no report confirmed by the command's
    // transition time (tenths of a second) plus the grace is read back from
    // the device, and the cache and an event follow the device.
    bool SendConfirmed(uint64_t nodeId, uint16_t endpointId, const std::vector<CacheKey> & keys, uint16_t transitionTime,
                       const std::function<bool()> & send);
    // A report of the attribute arrived: nothing to read back for it.
    void NoteReported(uint64_t nodeId, uint16_t endpointId, const CacheKey & key);
    // One thread per node and endpoint while values await confirmation.
    void ConfirmationLoop(uint64_t nodeId, uint16_t endpointId);
    void ReadBackCachedValues(uint64_t nodeId, uint16_t endpointId, const std::vector<CacheKey> & keys);
    bool CommandSenderAvailable() const;
    bool CurrentOnOff(uint64_t nodeId, uint16_t endpointId) const;
    // On or Off with the optimistic cache write both share.
    bool SendOnOffValue(uint64_t nodeId, uint16_t endpointId, bool on);

    // Reads.
    std::string DeviceReaderMissingReply() const;

    bool isInitialized_ = false;
    matter::core::CommissioningResponderLog commissioningResponderLog_;
    std::unique_ptr<matter::core::MatterCommandSender> matterCommandSender_;
    std::unique_ptr<MatterCommissioner> matterCommissioner_;
    std::unique_ptr<MatterDeviceReader> matterDeviceReader_;
    // Published complete or not at all; the Matter-thread hooks read it.
    std::atomic<matter::core::MatterMdnsMonitor *> mdnsMonitor_{ nullptr };

    std::map<std::string, AppRegistration> appRegistrations_;
    mutable std::mutex registrationMutex_;

    matter::core::IdentifyTracker identifyTracker_;

    std::map<uint64_t, WildcardSubscriptionEntry> wildcardSubscriptions_;
    std::set<uint64_t> pendingWildcardSubscriptions_;
    // Setup chains still under way on the Matter thread; shutdown ends them,
    // since their callbacks would otherwise reach the agent after it is gone.
    std::set<WildcardSubscriptionSetup *> setupsInFlight_;
    std::map<WildcardReadCallback *, chip::app::ReadClient *> interviewsInFlight_;
    std::map<uint64_t, std::shared_ptr<SetupRetryInfo>> activeSetupRetryLoops_;
    // Loops stopped or ended, still to be joined (at the next start or at shutdown).
    std::vector<std::shared_ptr<SetupRetryInfo>> endedSetupRetryLoops_;
    mutable std::mutex wildcardSubscriptionsMutex_;

    std::vector<uint64_t> retryQueue_;
    std::mutex retryMutex_;
    std::condition_variable retryCv_;
    std::atomic<bool> retryRunning_{ false };
    // Set under retryMutex_ at shutdown: no retry thread starts after it.
    bool retryShuttingDown_ = false;
    std::thread retryThread_;
    matter::core::SetupRetryBackoff setupRetryBackoff_{ std::chrono::seconds(60), std::chrono::seconds(1800) };

    EventDispatchCallback eventDispatchCallback_;
    mutable std::shared_mutex eventDispatchCallbackMutex_;

    std::unique_ptr<AttributeReader> attributeReader_;
    // The SDK controller the device-access components run on; null before start.
    chip::Controller::DeviceCommissioner * controller_ = nullptr;
    ConfigManager * configManager_ = nullptr;
    uint64_t controllerFabricId_ = 0;
    uint8_t controllerFabricIndex_ = 0;
    uint64_t compressedFabricId_ = 0;

    std::mutex unreachableEventMutex_;
    std::set<uint64_t> unreachableEventSent_;

    std::map<std::string, std::map<uint64_t, QueuedEvent>> pendingEvents_;
    std::mutex pendingEventsMutex_;
    std::unique_ptr<std::thread> eventDispatcherThread_;
    std::atomic<bool> eventDispatcherRunning_{ false };
    std::condition_variable eventDispatcherCondition_;
    std::atomic<uint64_t> eventSequence_{ 0 };

    std::unique_ptr<std::thread> endpointDiscoveryThread_;
    std::atomic<bool> endpointDiscoveryRunning_{ false };
    // A pass asked for before the period is up; taken alone.
    bool endpointDiscoveryWake_ = false;
    std::mutex endpointDiscoveryWakeMutex_;
    std::condition_variable endpointDiscoveryWakeCv_;

    // Open identified connections per application: one application may hold several.
    std::map<std::string, size_t> connectedApps_;
    std::mutex connectedAppsMutex_;

    // mDNS recovery loops by node; a finished loop stays until the next start
    // for its node or the stop joins it. The threads never take the mutex.
    std::map<uint64_t, std::shared_ptr<SetupRetryInfo>> retryLoops_;
    bool retryLoopsStopping_ = false;
    mutable std::mutex retryLoopsMutex_;

    // Optimistic values awaiting a report: (node, endpoint, group, key) -> when
    // to read them back; and the (node, endpoint) pairs whose loop runs. Taken alone.
    std::map<std::tuple<uint64_t, uint16_t, std::string, std::string>, SteadyTimePoint> expectedReports_;
    std::set<std::pair<uint64_t, uint16_t>> confirmationLoops_;
    std::mutex expectedReportsMutex_;

    // Per node: what its announcements and health checks have been; taken alone.
    struct AnnouncementState
    {
        bool goodbye = false;
        bool checking = false;
        SteadyTimePoint onlineSince{};
        SteadyTimePoint lastCheck{};
        SteadyTimePoint lastSighting{};
        uint64_t sessionGeneration = 0;
    };
    std::map<uint64_t, AnnouncementState> announcements_;
    std::mutex announcementsMutex_;

    std::atomic<bool> shuttingDown_{ false };
    // Each thread with the flag it sets as its last act.
    std::vector<std::pair<std::thread, std::shared_ptr<std::atomic<bool>>>> registrationThreads_;
    std::mutex registrationThreadsMutex_;

    AgentTimings timings_;
    SteadyClock clock_;

    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> subscriptionLogger_;
    std::shared_ptr<spdlog::logger> mdnsLogger_;
};
