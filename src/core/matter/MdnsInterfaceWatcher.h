// Keeps the mDNS sockets on the LAN interfaces as they come and go: a thread
// reads the kernel's link and address notifications, keeps those about
// interfaces the address policy allows, debounces them and posts a check to
// the Matter thread. The check narrows the policy, compares the endpoints it
// would hand out with those in use and restarts the mDNS server when they
// differ, restoring the previous sockets when the new ones cannot be opened.
#pragma once

#include "core/matter/LocalNetworkOnlyAddressPolicy.h"
#include "core/matter/MdnsListenSet.h"
#include "core/matter/MdnsNetlinkChange.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace matter {

// How the watcher debounces interface changes; tests shorten it.
struct MdnsWatcherTiming
{
    static constexpr std::chrono::milliseconds kQuietPeriod{ 2000 };
    static constexpr std::chrono::milliseconds kMaxDelay{ 10000 };
    static constexpr std::chrono::milliseconds kMinCheckSpacing{ 15000 };

    std::chrono::milliseconds quietPeriod     = kQuietPeriod;
    std::chrono::milliseconds maxDelay        = kMaxDelay;
    std::chrono::milliseconds minCheckSpacing = kMinCheckSpacing;
};

class MdnsInterfaceWatcher
{
public:
    using Timing = MdnsWatcherTiming;

    // onSocketsAdded runs on the Matter thread after a restart that added
    // endpoints, with no lock of the watcher held; it may be empty.
    MdnsInterfaceWatcher(LocalNetworkOnlyAddressPolicy & policy, std::shared_ptr<spdlog::logger> logger,
                         std::function<void()> onSocketsAdded, Timing timing = Timing());
    ~MdnsInterfaceWatcher();
    MdnsInterfaceWatcher(const MdnsInterfaceWatcher &)             = delete;
    MdnsInterfaceWatcher & operator=(const MdnsInterfaceWatcher &) = delete;

    // Posts the start-up check and starts watching; a second call does nothing.
    void Start();
    // Ends and joins the thread and detaches posted checks; returns only after a
    // running check has finished. Safe to repeat; not from within a check.
    void Stop();

private:
    struct Link
    {
        std::mutex mutex;
        MdnsInterfaceWatcher * watcher = nullptr;
    };

    void Run();
    bool DrainNetlink(bool & changed);
    void PostCheck(bool startup);
    static void RunPostedCheck(const std::shared_ptr<Link> & link, bool startup);
    // Both return true when the sockets-added hook is due.
    bool Check(bool startup);
    bool Relisten(const core::MdnsListenSet & wanted, const core::MdnsListenSet & previous);
    void CloseDescriptors();

    LocalNetworkOnlyAddressPolicy & policy_;
    std::shared_ptr<spdlog::logger> logger_;
    std::function<void()> onSocketsAdded_;
    core::MdnsNetlinkChangeFilter netlinkFilter_;
    std::shared_ptr<Link> link_;
    std::thread thread_;
    int netlinkFd_ = -1;
    int wakeFd_    = -1;
    std::optional<core::MdnsListenSet> lastFailed_;
    const Timing timing_;
};

} // namespace matter
