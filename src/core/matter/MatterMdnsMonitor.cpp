#include "core/matter/MatterMdnsMonitor.h"

#include "core/matter/MatterThread.h"

#include <platform/CHIPDeviceLayer.h>

#include <future>

namespace matter::core {

namespace {

std::shared_ptr<spdlog::logger> LoggerOr(const char * name, std::shared_ptr<spdlog::logger> fallback)
{
    auto logger = spdlog::get(name);
    return logger ? logger : std::move(fallback);
}

bool OnMatterThread()
{
    return chip::DeviceLayer::PlatformMgr().IsChipStackLockedByCurrentThread();
}

// Runs `work` on the Matter thread and waits for it. False when it did not run there: the loop is not
// running, the post failed, or the loop stopped before reaching it (the work is then claimed as abandoned,
// so it can no longer run late against a monitor that gave up on it).
bool RunOnMatterThreadAndWait(std::function<void()> work)
{
    if (OnMatterThread())
    {
        work();
        return true;
    }
    if (!chip::DeviceLayer::PlatformMgr().IsEventLoopRunning())
        return false;

    enum : int { kPending, kClaimed, kAbandoned };
    struct State
    {
        std::atomic<int> claim{ kPending };
        std::promise<void> done;
    };
    auto state                = std::make_shared<State>();
    std::future<void> waiting = state->done.get_future();
    const bool posted         = TryPostToMatterThread([state, work = std::move(work)] {
        int expected = kPending;
        if (!state->claim.compare_exchange_strong(expected, kClaimed))
            return;
        work();
        state->done.set_value();
    });
    if (!posted)
        return false;
    while (waiting.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready)
    {
        if (chip::DeviceLayer::PlatformMgr().IsEventLoopRunning())
            continue;
        int expected = kPending;
        if (state->claim.compare_exchange_strong(expected, kAbandoned))
            return false;
        // The loop took it just before stopping; it finishes without us.
    }
    return true;
}

} // namespace

MatterMdnsMonitor::MatterMdnsMonitor(Hooks hooks, CommissioningResponderLog * responderLog,
                                     chip::Dnssd::MdnsPacketDelegate * originalDelegate, Clock clock) :
    hooks_(std::move(hooks)),
    responderLog_(responderLog), logger_(LoggerOr("mdns", spdlog::default_logger())),
    commissionFlowLogger_(LoggerOr("commission-flow", logger_)),
    clock_(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })), originalDelegate_(originalDelegate)
{}

MatterMdnsMonitor::~MatterMdnsMonitor()
{
    Shutdown();
}

void MatterMdnsMonitor::InstallOnMatterThread()
{
    chip::Dnssd::GlobalMinimalMdnsServer & server = chip::Dnssd::GlobalMinimalMdnsServer::Instance();
    // Without a resolver named at construction, the one installed now is the one displaced.
    if (originalDelegate_ == nullptr && server.GetResponseDelegate() != this)
        originalDelegate_ = server.GetResponseDelegate();
    server.SetResponseDelegate(this);
    delegateInstalled_ = true;
    lastLocalAddressRefresh_ = Now();
    RefreshLocalAddressFilter();
    isRunning_ = true;
}

CHIP_ERROR MatterMdnsMonitor::Initialize(uint64_t compressedFabricId)
{
    logger_->info("Initialize() called with fabric 0x{:016X}", compressedFabricId);
    if (isRunning_.load() || flushThread_.joinable())
    {
        logger_->warn("Already initialized");
        return CHIP_NO_ERROR;
    }
    compressedFabricId_ = compressedFabricId;

    // Installing, the first address refresh and the running flag form one work item on the thread that
    // delivers packets, so no packet meets a half-installed monitor.
    if (!RunOnMatterThreadAndWait([this] { InstallOnMatterThread(); }))
    {
        logger_->error("Could not install the mDNS response monitor on the Matter thread");
        return CHIP_ERROR_INCORRECT_STATE;
    }
    logger_->info("Successfully registered with GlobalMinimalMdnsServer for _matter._tcp monitoring (forwarding to original "
                  "delegate)");

    shouldStopFlush_ = false;
    flushThread_     = std::thread([this] { FlushPendingServices(); });
    logger_->info("Started background flush thread for pending mDNS services");
    return CHIP_NO_ERROR;
}

void MatterMdnsMonitor::GiveBackResponseDelegate()
{
    auto giveBack = [this] {
        if (!delegateInstalled_.exchange(false))
            return;
        chip::Dnssd::GlobalMinimalMdnsServer::Instance().SetResponseDelegate(originalDelegate_);
    };
    // With the loop still running a packet may be in delivery on the Matter thread: hand the server back
    // there, and wait, so that no packet reaches this monitor once it is gone.
    if (!RunOnMatterThreadAndWait(giveBack))
        giveBack();
}

void MatterMdnsMonitor::Shutdown()
{
    const bool wasRunning = isRunning_.exchange(false);
    if (!wasRunning && !delegateInstalled_.load() && !flushThread_.joinable())
        return;
    logger_->info("Shutting down");
    GiveBackResponseDelegate();
    {
        std::lock_guard<std::mutex> lock(pendingServicesMutex_);
        shouldStopFlush_ = true;
    }
    flushCondition_.notify_all();
    if (flushThread_.joinable())
        flushThread_.join();
    logger_->info("Shutdown complete");
}

} // namespace matter::core
