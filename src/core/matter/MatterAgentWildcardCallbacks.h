// The Matter-thread side of a node's wildcard subscription: the setup chain
// (connection, interview read, subscription request) and the subscription's
// callback, which feeds reports into the agent's cache and follows the
// subscription's health. Created, used and deleted on the Matter thread only.
#pragma once

#include "core/matter/DeviceRead.h"
#include "core/matter/MatterAgent.h"
#include "core/subscriptions/AttributeConfig.h"

#include <app/ReadClient.h>
#include <lib/core/CHIPCallback.h>
#include <transport/SessionHolder.h>

#include <atomic>
#include <map>
#include <optional>
#include <cstdint>
#include <memory>
#include <vector>

// How a node's subscription setup ended, as its waiting caller learns it.
enum class WildcardSetupOutcome : uint8_t
{
    kEstablished, // the subscription was established
    kFailed,      // the device could not be reached or refused
    kAbandoned,   // the setup was given up: the node was unregistered, the agent stops, or a newer setup took over
};

class WildcardSubscriptionCallback : public chip::app::ReadClient::Callback
{
public:
    WildcardSubscriptionCallback(MatterAgent * agent, uint64_t nodeId,
                                 std::shared_ptr<matter::core::ReadAnswer<WildcardSetupOutcome>> outcome);
    // A callback deleted before it answered was abandoned: its caller hears so.
    ~WildcardSubscriptionCallback() override;

    void OnReportEnd() override;
    void OnEventData(const chip::app::EventHeader & header, chip::TLV::TLVReader * data, const chip::app::StatusIB * status) override;
    void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override;
    void OnSubscriptionEstablished(chip::SubscriptionId subscriptionId) override;
    CHIP_ERROR OnResubscriptionNeeded(chip::app::ReadClient * client, CHIP_ERROR terminationCause) override;
    void OnError(CHIP_ERROR error) override;
    void OnDone(chip::app::ReadClient * client) override;
    void OnDeallocatePaths(chip::app::ReadPrepareParams && params) override;

    // An ended subscription whose flag is set schedules no retry.
    void SetShutdownRequested() { shutdownRequested_ = true; }
    // Answers the waiting caller; only the first answer counts.
    void Answer(bool established) { outcome_->Set(established ? WildcardSetupOutcome::kEstablished : WildcardSetupOutcome::kFailed); }
    void SetReadClient(chip::app::ReadClient * client) { readClient_ = client; }
    uint64_t NodeId() const { return nodeId_; }
    // The device announced itself while a resubscription attempt was under
    // way (its CASE set-up may have gone to the process that died): should
    // the attempt fail, the next one starts at once instead of after its wait.
    void NoteAnnouncementDuringAttempt() { announcedDuringAttempt_ = true; }

    // Sends the node's wildcard subscription on `session` through `callback`.
    // On failure the callback and its client are deleted and the waiting
    // caller answered; on success the subscription belongs to its map entry.
    // CHIP_ERROR_CANCELLED: the node was unregistered or the agent stops, so
    // nothing was sent and the setup was abandoned.
    static CHIP_ERROR Send(MatterAgent & agent, uint64_t nodeId, chip::Messaging::ExchangeManager & exchangeMgr,
                           const chip::SessionHandle & session, WildcardSubscriptionCallback * callback, uint16_t minInterval,
                           uint16_t maxInterval);

private:
    void CollectNetworkInterfaces(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data);
    // Gathers one endpoint's PartsList over the chunks of a report; reviewed at its end.
    void CollectPartsList(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data);

    MatterAgent * const agent_;
    const uint64_t nodeId_;
    const std::vector<AttributeConfig> attrConfigs_;
    nlohmann::json pendingNetworkInterfaces_;
    bool networkInterfacesCollecting_ = false;
    bool networkInterfacesValid_      = false;
    // Endpoint -> its PartsList in the current report; nothing once a chunk failed to decode.
    std::map<uint16_t, std::optional<std::vector<uint16_t>>> pendingPartsLists_;
    chip::SubscriptionId chipSubscriptionId_ = 0;
    std::atomic<uint32_t> resubscriptionAttemptCount_{ 0 };
    std::atomic<bool> shutdownRequested_{ false };
    bool announcedDuringAttempt_ = false;
    chip::app::ReadClient * readClient_ = nullptr;
    const std::shared_ptr<matter::core::ReadAnswer<WildcardSetupOutcome>> outcome_;
    std::shared_ptr<spdlog::logger> logger_;
};

// The interview read that fills the cache before the subscription is chained.
class WildcardReadCallback : public chip::app::ReadClient::Callback
{
public:
    WildcardReadCallback(MatterAgent * agent, uint64_t nodeId, WildcardSubscriptionCallback * subCallback,
                         chip::Messaging::ExchangeManager * exchangeMgr, const chip::SessionHandle & session, uint16_t minInterval,
                         uint16_t maxInterval);
    ~WildcardReadCallback() override;

    void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                         const chip::app::StatusIB & status) override;
    void OnError(CHIP_ERROR error) override;
    void OnDone(chip::app::ReadClient * client) override;
    // Shutdown: the subscription callback goes with it, its caller hears the setup abandoned.
    void DiscardSubscriptionCallback()
    {
        delete subCallback_;
        subCallback_ = nullptr;
    }

private:
    // Fails the setup: the subscription callback goes, the caller hears false.
    void AbandonSubscription();

    MatterAgent * const agent_;
    const uint64_t nodeId_;
    const std::vector<AttributeConfig> attrConfigs_;
    WildcardSubscriptionCallback * subCallback_;
    chip::Messaging::ExchangeManager * exchangeMgr_;
    chip::SessionHolder sessionHolder_;
    const uint16_t minInterval_;
    const uint16_t maxInterval_;
    bool receivedData_  = false;
    bool errorOccurred_ = false;
    std::shared_ptr<spdlog::logger> logger_;
};

// The connection step of one setup, posted to the Matter thread; it deletes
// itself once the connection attempt was answered.
class WildcardSubscriptionSetup
{
public:
    WildcardSubscriptionSetup(MatterAgent * agent, uint64_t nodeId, WildcardSubscriptionCallback * callback, uint16_t minInterval,
                              uint16_t maxInterval);
    ~WildcardSubscriptionSetup();
    // Runs on the Matter thread. The shutdown may have freed the setup
    // before its posted start came round, so the pointer is only trusted
    // while the agent still lists it, and a setup starts at most once.
    static void StartIfLive(MatterAgent * agent, WildcardSubscriptionSetup * setup);

private:
    void Start();
    static void OnDeviceConnected(void * context, chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session);
    static void OnDeviceConnectionFailure(void * context, const chip::ScopedNodeId & peerId, CHIP_ERROR error);
    // Ends the setup without a subscription.
    void Fail();

    MatterAgent * const agent_;
    const uint64_t nodeId_;
    WildcardSubscriptionCallback * callback_;
    const uint16_t minInterval_;
    const uint16_t maxInterval_;
    bool started_ = false; // under the agent's wildcard subscriptions mutex
    chip::Callback::Callback<chip::OnDeviceConnected> onConnected_;
    chip::Callback::Callback<chip::OnDeviceConnectionFailure> onConnectionFailure_;
};
