// A MatterAgent on a simulated network: started on the simulated controller
// (device access, command sender, event dispatcher) without a controller stack
// of its own, with short waits, a recording event-dispatch callback and a
// test peer that reaches the registry and the status-event queue. A manual
// steady clock makes debounce and identify periods exact.
// Header-only: only tests that link chip_sim include it.
#pragma once

#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterMdnsMonitor.h"
#include "support/LogCapture.h"
#include "support/SimClockDriver.h"
#include "support/sim_test_helpers.h"

#include <controller/CHIPDeviceController.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class MatterAgentTestPeer
{
public:
    static bool Start(MatterAgent & agent, chip::Controller::DeviceCommissioner * controller)
    {
        return agent.StartOnController(controller);
    }
    // Changes one application's entry of a registered node.
    static void Edit(MatterAgent & agent, const std::string & app, uint64_t nodeId,
                     const std::function<void(MatterAgent::DeviceEndpointInfo &)> & edit)
    {
        std::lock_guard<std::mutex> lock(agent.registrationMutex_);
        edit(agent.appRegistrations_.at(app).devices.at(nodeId));
    }
    static MatterAgent::DeviceEndpointInfo Entry(MatterAgent & agent, const std::string & app, uint64_t nodeId)
    {
        std::lock_guard<std::mutex> lock(agent.registrationMutex_);
        return agent.appRegistrations_.at(app).devices.at(nodeId);
    }
    static MatterCommissioner & Commissioner(MatterAgent & agent) { return *agent.matterCommissioner_; }
    static bool DispatcherRunning(MatterAgent & agent) { return agent.eventDispatcherRunning_.load(); }
    static std::vector<MatterAgent::QueuedEvent> TakeDue(MatterAgent & agent, MatterAgent::SteadyTimePoint now)
    {
        std::lock_guard<std::mutex> lock(agent.pendingEventsMutex_);
        return agent.TakeDueEvents(now);
    }
    static void Deliver(MatterAgent & agent, const std::vector<MatterAgent::QueuedEvent> & events) { agent.DeliverStatusEvents(events); }
    // Registers a node without the background subscriber RegisterDevices starts.
    static void AddEntry(MatterAgent & agent, const std::string & app, uint64_t nodeId)
    {
        std::lock_guard<std::mutex> lock(agent.registrationMutex_);
        agent.appRegistrations_[app].devices[nodeId].nodeId = nodeId;
    }
    // What RegisterDevices records, without its background subscriber: for
    // tests of commands and reads that must not see subscription reports.
    static void RegisterWithoutSubscribing(MatterAgent & agent, const std::string & app, uint64_t nodeId)
    {
        std::lock_guard<std::mutex> lock(agent.registrationMutex_);
        auto & devices = agent.appRegistrations_[app].devices;
        if (devices.count(nodeId) == 0)
            devices.emplace(nodeId, agent.NewEntryFor(nodeId));
    }
    static void StopSubscriptions(MatterAgent & agent) { agent.StopSubscriptionMachinery(); }
    static size_t RetryQueueSize(MatterAgent & agent)
    {
        std::lock_guard<std::mutex> lock(agent.retryMutex_);
        return agent.retryQueue_.size();
    }
    static bool RetryThreadStarted(MatterAgent & agent) { return agent.retryThread_.joinable(); }
    static void StartEndpointDiscovery(MatterAgent & agent) { agent.StartEndpointDiscoveryThread(); }
    static void ScheduleRetry(MatterAgent & agent, uint64_t nodeId) { agent.ScheduleSubscriptionRetry(nodeId); }
    static void StartSetupRetryLoop(MatterAgent & agent, uint64_t nodeId) { agent.StartSetupRetryLoop(nodeId); }
    static void StopSetupRetryLoop(MatterAgent & agent, uint64_t nodeId) { agent.StopSetupRetryLoop(nodeId); }
    // Creates and starts the agent's mDNS monitor on the simulated controller's fabric.
    static void StartMonitor(MatterAgent & agent)
    {
        const chip::FabricInfo * fabric = agent.controller_ != nullptr ? agent.controller_->GetFabricInfo() : nullptr;
        agent.compressedFabricId_       = fabric != nullptr ? fabric->GetCompressedFabricId() : 0;
        agent.CreateMdnsMonitorIfAbsent();
        agent.InitializeMdnsMonitor();
    }
    static uint64_t CompressedFabricId(MatterAgent & agent) { return agent.compressedFabricId_; }
    static matter::core::MatterMdnsMonitor * Monitor(MatterAgent & agent) { return agent.mdnsMonitor_.load(); }
    static void ServiceNetworkInterfaces(MatterAgent & agent) { agent.ServiceNetworkInterfaces(); }
    static size_t PendingCount(MatterAgent & agent)
    {
        std::lock_guard<std::mutex> lock(agent.pendingEventsMutex_);
        size_t count = 0;
        for (const auto & [app, events] : agent.pendingEvents_)
            count += events.size();
        return count;
    }
};

namespace testsupport {

// A steady clock that moves only when the test says so, and counts how often
// it was read (a read counted after an Advance sees the advanced time).
class ManualClock
{
public:
    MatterAgent::SteadyTimePoint Now() const
    {
        ++reads_;
        return MatterAgent::SteadyTimePoint(std::chrono::nanoseconds(ns_.load()));
    }
    void Advance(std::chrono::milliseconds by) { ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(by).count(); }
    MatterAgent::SteadyClock AsClock() const
    {
        return [this] { return Now(); };
    }
    uint64_t Reads() const { return reads_.load(); }

private:
    std::atomic<int64_t> ns_{ std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::hours(1000)).count() };
    mutable std::atomic<uint64_t> reads_{ 0 };
};

// Every event the agent handed to its callback, in order.
class EventRecorder
{
public:
    MatterAgent::EventDispatchCallback Callback()
    {
        return [this](const std::string & app, const nlohmann::json & event) {
            std::lock_guard<std::mutex> lock(mutex_);
            events_.emplace_back(app, event);
            changed_.notify_all();
            return true;
        };
    }
    std::vector<std::pair<std::string, nlohmann::json>> Events()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return events_;
    }
    // Waits (real time) until at least `count` events arrived.
    bool WaitFor(size_t count, std::chrono::milliseconds limit = std::chrono::milliseconds(10000))
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return events_.size() >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<std::string, nlohmann::json>> events_;
};

inline matter::core::EndpointClusterInfo Endpoint(uint16_t endpointId, uint32_t deviceType, const std::string & deviceTypeName,
                                                  nlohmann::json attributes = nullptr)
{
    matter::core::EndpointClusterInfo endpoint;
    endpoint.endpointId     = endpointId;
    endpoint.deviceType     = deviceType;
    endpoint.deviceTypeName = deviceTypeName;
    endpoint.clusterIds     = { 6 };
    endpoint.clusterNames   = { "onoff" };
    endpoint.attributes     = std::move(attributes);
    return endpoint;
}

class AgentTest : public chip::sim::testing::SimTest
{
protected:
    void SetUp() override
    {
        SimTest::SetUp();
        ConfigManager::updateDocument(config.getConfig(), [&](nlohmann::json & doc) { doc = ConfigDocument(); });
        agent = std::make_unique<MatterAgent>();
        agent->SetConfigManager(&config);
        AgentTimings timings;
        timings.pairingDiscoveryPause = std::chrono::milliseconds(10);
        timings.detectionWait         = std::chrono::milliseconds(2000);
        agent->SetTimings(timings);
        agent->SetEventDispatchCallback(events.Callback());
        ASSERT_TRUE(MatterAgentTestPeer::Start(*agent, &env->Commissioner()));
    }
    void TearDown() override
    {
        agent.reset();
        SimTest::TearDown();
    }

    virtual nlohmann::json ConfigDocument()
    {
        return { { "matter",
                   { { "commandTimeout", { { "seconds", 2 } } },
                     { "attributeRead", { { "timeoutSeconds", 5 } } },
                     { "commandFailureThreshold", 1 } } } };
    }

    template <class Fn>
    auto Call(Fn && fn)
    {
        return CallWhileAdvancing(*env, std::forward<Fn>(fn));
    }

    // Moves the simulated clock until `done` holds, at most `limit` of simulated time.
    bool AdvanceUntil(const std::function<bool()> & done, std::chrono::milliseconds limit = std::chrono::seconds(120),
                      std::chrono::milliseconds step = std::chrono::milliseconds(100))
    {
        for (std::chrono::milliseconds advanced{ 0 }; advanced <= limit; advanced += step)
        {
            if (done())
                return true;
            env->Advance(step, step);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return done();
    }

    // A catalogue node registered for every application given (without a
    // subscription), its endpoints discovered from the device and its status Online.
    chip::sim::Node & AddRegistered(const std::string & catalogueName, uint64_t nodeId, const std::vector<std::string> & apps)
    {
        chip::sim::Node & node = env->AddCommissionedNode(catalogueName, nodeId);
        for (const auto & app : apps)
            MatterAgentTestPeer::RegisterWithoutSubscribing(*agent, app, nodeId);
        EXPECT_TRUE(Call([&] { return agent->DiscoverAndPopulateEndpointsIfNeeded(nodeId); }));
        agent->UpdateDeviceOnlineStatus(nodeId, matter::core::DeviceStatus::Online);
        return node;
    }

    LogCapture capture; // before the agent, which takes its loggers
    ConfigManager config;
    EventRecorder events;
    std::unique_ptr<MatterAgent> agent;
};

} // namespace testsupport
