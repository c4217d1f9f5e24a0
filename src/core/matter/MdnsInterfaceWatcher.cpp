/*
 * Re-opens the mDNS sockets when the addresses of the LAN interfaces change. A thread of its own
 * reads kernel notifications, filters them and lets a debouncer decide when a check is due. The
 * check itself is posted to the Matter thread, where it compares the wanted endpoints with those
 * last opened and restarts the server if they differ, falling back to the previous set on failure.
 * Posted checks reach the watcher through a shared Link, whose mutex and pointer let Stop cut them
 * off. If sockets were added, the caller's hook runs last.
 */
#include "core/matter/MdnsInterfaceWatcher.h"

#include "core/matter/MdnsChangeDebouncer.h"
#include "core/matter/MatterThread.h"

#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <platform/CHIPDeviceLayer.h>

#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

namespace matter {
namespace {

// Link, IPv4 address and IPv6 address notifications.
constexpr uint32_t kNotificationGroups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
constexpr size_t kReceiveBufferSize    = 16384;

// Gives poll its timeout: -1 waits without limit when no change is pending, and 0 returns at once
// when the deadline has passed.
int PollTimeoutMs(const std::optional<core::MdnsChangeDebouncer::TimePoint> & deadline)
{
    if (!deadline)
        return -1;
    const auto now = core::MdnsChangeDebouncer::Clock::now();
    if (*deadline <= now)
        return 0;
    // Rounded up, so 2.3 ms becomes 3. Rounding down would wake the thread just before the
    // deadline and make it spin until the time came. Longer waits are cut to 60000 ms; the loop
    // then finds nothing due and waits again.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - now).count();
    return wait > 60000 ? 60000 : static_cast<int>(wait);
}

CHIP_ERROR RestartMdnsServer()
{
    return chip::Dnssd::GlobalMinimalMdnsServer::Instance().StartServer(&chip::DeviceLayer::ConnectivityMgr().UDPEndPointManager(),
                                                                         mdns::Minimal::kMdnsPort);
}

} // namespace

MdnsInterfaceWatcher::MdnsInterfaceWatcher(LocalNetworkOnlyAddressPolicy & policy, std::shared_ptr<spdlog::logger> logger,
                                           std::function<void()> onSocketsAdded, Timing timing) :
    policy_(policy),
    logger_(std::move(logger)), onSocketsAdded_(std::move(onSocketsAdded)),
    netlinkFilter_([&policy](const char * name) { return policy.IsInterfaceAllowed(name); }), timing_(timing)
{}

MdnsInterfaceWatcher::~MdnsInterfaceWatcher()
{
    Stop();
    lastFailed_.reset();
}

// Works once per watcher: link_ stays set after Stop, so a later Start returns at once. If
// watching cannot be set up, the startup check is still posted, but no thread runs.
void MdnsInterfaceWatcher::Start()
{
    if (link_)
        return;
    link_          = std::make_shared<Link>();
    link_->watcher = this;

    bool ok    = false;
    netlinkFd_ = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (netlinkFd_ >= 0)
    {
        sockaddr_nl local{};
        local.nl_family = AF_NETLINK;
        local.nl_pid    = 0; // the kernel assigns one
        local.nl_groups = kNotificationGroups;
        if (bind(netlinkFd_, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0)
        {
            wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
            ok      = wakeFd_ >= 0;
        }
    }
    if (!ok)
    {
        // Saved first, because logging and closing descriptors can change errno.
        const int error = errno;
        if (logger_)
            logger_->error("MdnsInterfaceWatcher: cannot watch LAN interface addresses: {}; mDNS keeps the sockets opened at startup "
                           "until the service restarts",
                           std::strerror(error));
        CloseDescriptors();
        PostCheck(true);
        return;
    }
    // Done after the bind, so a change during seeding is still queued on the socket, and before
    // the thread starts, because from then on the thread uses the filter.
    netlinkFilter_.SeedInterfaceNames();
    // The thread must exist before the first check is posted: that check may
    // run, and its hook stop the watcher, before this call returns. Stopping
    // first would close the descriptors, leave the thread to start afterwards
    // on closed descriptors and make the next Stop wait for it forever.
    thread_ = std::thread([this] { Run(); });
    PostCheck(true);
}

// Can be called repeatedly. Once it returns, no posted check can reach the watcher: the lock waits
// for a check in progress, and later ones find a null pointer.
void MdnsInterfaceWatcher::Stop()
{
    if (thread_.joinable())
    {
        // A nonzero eventfd count makes the descriptor readable. Run never reads it back, so the
        // wake-up is not lost if it comes while the thread is busy elsewhere.
        const uint64_t one = 1;
        if (write(wakeFd_, &one, sizeof(one)) != static_cast<ssize_t>(sizeof(one)) && logger_)
            logger_->error("MdnsInterfaceWatcher: cannot wake the watch thread: {}", std::strerror(errno));
        thread_.join();
    }
    // Only after the join, since the thread polls and reads these descriptors until it ends.
    CloseDescriptors();
    if (link_)
    {
        std::lock_guard<std::mutex> lock(link_->mutex);
        link_->watcher = nullptr;
    }
}

void MdnsInterfaceWatcher::CloseDescriptors()
{
    if (netlinkFd_ >= 0)
        close(netlinkFd_);
    netlinkFd_ = -1;
    if (wakeFd_ >= 0)
        close(wakeFd_);
    wakeFd_ = -1;
}

void MdnsInterfaceWatcher::Run()
{
    using Clock = core::MdnsChangeDebouncer::Clock;
    // The last check is "now", so no change-driven check comes before the
    // minimum spacing has passed since the thread started.
    core::MdnsChangeDebouncer debouncer(timing_.quietPeriod, timing_.maxDelay, timing_.minCheckSpacing, Clock::now());
    while (true)
    {
        pollfd fds[2] = { { netlinkFd_, POLLIN, 0 }, { wakeFd_, POLLIN, 0 } };
        const int ready = poll(fds, 2, PollTimeoutMs(debouncer.Deadline()));
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            if (logger_)
                logger_->error("MdnsInterfaceWatcher: waiting for interface notifications failed: {}; LAN address changes no longer "
                               "re-open the mDNS sockets",
                               std::strerror(errno));
            return;
        }
        // Tested before the notifications, so a stop wins over changes that are still waiting.
        if (fds[1].revents != 0)
            return;
        // Compared with 0 and not with POLLIN, so that error conditions also lead to a read, which
        // reports and clears them.
        if (fds[0].revents != 0)
        {
            bool changed = false;
            if (!DrainNetlink(changed))
                return;
            if (changed)
                debouncer.OnChange(Clock::now());
        }
        if (debouncer.TakeDue(Clock::now()))
            PostCheck(false);
    }
}

// Reads until the socket is empty, so one burst counts as one change. Returns false only for a
// read error that ends the watching; changed is set but never cleared here.
bool MdnsInterfaceWatcher::DrainNetlink(bool & changed)
{
    alignas(nlmsghdr) static thread_local unsigned char buffer[kReceiveBufferSize];
    while (true)
    {
        sockaddr_nl from{};
        iovec iov{ buffer, sizeof(buffer) };
        msghdr message{};
        message.msg_name    = &from;
        message.msg_namelen = sizeof(from);
        message.msg_iov     = &iov;
        message.msg_iovlen  = 1;
        const ssize_t received = recvmsg(netlinkFd_, &message, 0);
        if (received < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                return true;
            if (errno == ENOBUFS)
            {
                if (logger_)
                    logger_->debug("MdnsInterfaceWatcher: the kernel dropped interface notifications; checking the interfaces");
                // Dropped messages may have included renames or new interfaces, so the known names
                // are read afresh and a change is assumed.
                netlinkFilter_.SeedInterfaceNames();
                changed = true;
                continue;
            }
            if (logger_)
                logger_->error("MdnsInterfaceWatcher: reading interface notifications failed: {}; LAN address changes no longer "
                               "re-open the mDNS sockets",
                               std::strerror(errno));
            return false;
        }
        if (from.nl_pid != 0)
            continue; // not from the kernel
        // A cut-off message cannot be parsed in full, so it is handled like a dropped one.
        if ((message.msg_flags & MSG_TRUNC) != 0)
        {
            netlinkFilter_.SeedInterfaceNames();
            changed = true;
            continue;
        }
        if (netlinkFilter_.HasRelevantChange(buffer, static_cast<size_t>(received)))
            changed = true;
    }
}

void MdnsInterfaceWatcher::PostCheck(bool startup)
{
    // The posted check holds the Link, so it outlives the watcher.
    CHIP_ERROR err = core::PostToMatterThread([link = link_, startup] { RunPostedCheck(link, startup); });
    if (err != CHIP_NO_ERROR)
    {
        if (logger_)
            logger_->warn("MdnsInterfaceWatcher: cannot schedule the mDNS interface check: {}", chip::ErrorStr(err));
    }
}

// Runs on the Matter thread. The hook is copied while the lock is held, because after the unlock
// the watcher may already be gone.
void MdnsInterfaceWatcher::RunPostedCheck(const std::shared_ptr<Link> & link, bool startup)
{
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> lock(link->mutex);
        MdnsInterfaceWatcher * watcher = link->watcher;
        if (watcher != nullptr && watcher->Check(startup))
            hook = watcher->onSocketsAdded_;
    }
    // Outside the lock: the hook may call back into the watcher, even stop it.
    if (hook)
        hook();
}

bool MdnsInterfaceWatcher::Check(bool startup)
{
    // Taken by value before anything is re-opened: Relisten needs the old set to compute the
    // differences and to restore it.
    const core::MdnsListenSet current = policy_.LastListenSet();
    if (startup && logger_)
        logger_->info("MdnsInterfaceWatcher: mDNS sockets at startup: [{}]", core::FormatMdnsListenSet(current));
    policy_.NarrowToMatchingInterfaces();
    const core::MdnsListenSet wanted = policy_.CurrentListenSet();
    switch (core::DecideMdnsRelisten(wanted, current, lastFailed_))
    {
    case core::MdnsRelistenDecision::Keep:
        // The wanted set needs no re-opening, so an earlier failure is forgotten and that set may
        // be tried again if it comes back.
        lastFailed_.reset();
        return false;
    case core::MdnsRelistenDecision::SkipFailedSet:
        if (logger_)
            logger_->debug("MdnsInterfaceWatcher: [{}] failed before; waiting for another interface change",
                           core::FormatMdnsListenSet(wanted));
        return false;
    case core::MdnsRelistenDecision::Relisten:
        break;
    }
    return Relisten(wanted, current);
}

// Returns true only if the restart gained endpoints and a hook exists. Going from [A] to [A, B]
// calls the hook; going from [A, B] to [A] does not, and neither does restoring the previous set.
bool MdnsInterfaceWatcher::Relisten(const core::MdnsListenSet & wanted, const core::MdnsListenSet & previous)
{
    CHIP_ERROR err = RestartMdnsServer();
    if (err == CHIP_NO_ERROR)
    {
        lastFailed_.reset();
        const core::MdnsListenSet & now   = policy_.LastListenSet();
        const core::MdnsListenSet added   = core::MdnsListenSetDifference(now, previous);
        const core::MdnsListenSet removed = core::MdnsListenSetDifference(previous, now);
        if (logger_)
        {
            logger_->info("MdnsInterfaceWatcher: LAN interface addresses changed; mDNS sockets now on [{}] (added [{}], removed [{}])",
                          core::FormatMdnsListenSet(now), core::FormatMdnsListenSet(added), core::FormatMdnsListenSet(removed));
            if (now.empty())
                logger_->warn("MdnsInterfaceWatcher: no LAN interface has an address; mDNS has no socket until one gets an address");
        }
        return !added.empty() && static_cast<bool>(onSocketsAdded_);
    }

    if (logger_)
        logger_->error("MdnsInterfaceWatcher: opening mDNS sockets on [{}] failed: {}; restoring [{}]", core::FormatMdnsListenSet(wanted),
                       chip::ErrorStr(err), core::FormatMdnsListenSet(previous));
    // Remembered whether or not the restore works, so that the next check can recognise the same
    // set and skip it.
    lastFailed_ = wanted;
    // Only endpoints of the previous set that still exist can come back.
    policy_.SetListenRestriction(previous);
    err = RestartMdnsServer();
    // Lifted before the result is examined, so neither outcome leaves later checks limited to the
    // old set.
    policy_.SetListenRestriction(std::nullopt);
    if (err != CHIP_NO_ERROR)
    {
        // No socket is open now. Keeping the old set on record would make the next check compare
        // against endpoints that are not there.
        policy_.ForgetLastListenSet();
        if (logger_)
            logger_->error("MdnsInterfaceWatcher: restoring the mDNS sockets failed: {}; mDNS has no socket until the LAN interfaces "
                           "change again or the service restarts",
                           chip::ErrorStr(err));
        return false;
    }
    if (logger_)
        logger_->warn("MdnsInterfaceWatcher: mDNS sockets restored on [{}]; [{}] is tried again only after the LAN interfaces change",
                      core::FormatMdnsListenSet(policy_.LastListenSet()), core::FormatMdnsListenSet(wanted));
    return false;
}

} // namespace matter
