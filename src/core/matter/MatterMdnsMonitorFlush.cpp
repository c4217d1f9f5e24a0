// The flush thread of the mDNS monitor: hands each announcement on once its window has closed.
#include "core/matter/MatterMdnsMonitor.h"

#include <algorithm>
#include <exception>

namespace matter::core {

namespace {

// Joins for the log lines only; an empty list gives empty text, so a node without IPv6 shows as
// "IPv6 []".
std::string Join(const std::vector<std::string> & items)
{
    std::string text;
    for (const auto & item : items)
    {
        if (!text.empty())
            text += ", ";
        text += item;
    }
    return text;
}

} // namespace

// Body of flushThread_. Each round sleeps under the mutex until the oldest pending entry has aged
// a full window, moves every expired entry into local lists, then handles those with the mutex
// released, so a slow hook doesn't hold up threads that need the pending maps.
void MatterMdnsMonitor::FlushPendingServices()
{
    logger_->debug("Flush thread started");
    const auto window = std::chrono::milliseconds(FLUSH_TIMEOUT_MS);
    while (true)
    {
        std::vector<PendingMdnsService> operational;
        std::vector<PendingCommissioningService> commissionable;
        {
            std::unique_lock<std::mutex> lock(pendingServicesMutex_);
            // Both maps are scanned again after every wake-up, because a notification, a time-out
            // and a spurious wake look alike here and the oldest entry may have changed meanwhile.
            while (!shouldStopFlush_.load())
            {
                bool any = false;
                SteadyTimePoint oldest{};
                for (const auto & [name, service] : pendingServices_)
                    if (!any || service.timestamp < oldest)
                        oldest = service.timestamp, any = true;
                for (const auto & [name, service] : pendingCommissioningServices_)
                    if (!any || service.timestamp < oldest)
                        oldest = service.timestamp, any = true;
                if (!any)
                {
                    // With nothing pending there is no deadline, so only a notification ends this
                    // wait. Shutdown sets the stop flag under the same mutex, so its notify cannot
                    // slip in between the flag test and the wait.
                    flushCondition_.wait(lock);
                    continue;
                }
                const auto now = Now();
                // An entry stamped at 1000 ms closes at 1200 ms: seen at 1150 it makes the thread
                // wait 50 ms more, seen at 1200 it ends the wait.
                if (oldest + window <= now)
                    break;
                // Relative, so an injected clock steers the window as well as the real one.
                flushCondition_.wait_for(lock, oldest + window - now);
            }
            // Stopping takes precedence over expired entries: whatever is still in the maps is
            // left there and reaches no hook.
            if (shouldStopFlush_.load())
            {
                lock.unlock();
                logger_->debug("Flush thread stopped");
                return;
            }
            const auto now = Now();
            for (auto it = pendingServices_.begin(); it != pendingServices_.end();)
            {
                // Age equal to the window counts as expired, matching the test that ended the
                // wait. A strict comparison would find nothing at exactly 200 ms and send the loop
                // round again without sleeping.
                if (now - it->second.timestamp >= window)
                {
                    operational.push_back(std::move(it->second));
                    // erase returns the following element, which is why the loop header has no
                    // increment.
                    it = pendingServices_.erase(it);
                }
                else
                    ++it;
            }
            for (auto it = pendingCommissioningServices_.begin(); it != pendingCommissioningServices_.end();)
            {
                if (now - it->second.timestamp >= window)
                {
                    commissionable.push_back(std::move(it->second));
                    it = pendingCommissioningServices_.erase(it);
                }
                else
                    ++it;
            }
        }
        // A throwing hook must not end the thread that every later sighting depends on.
        for (const auto & service : operational)
        {
            // The try sits inside the loop, so a failure costs one sighting and the rest of the
            // batch is still handled.
            try
            {
                HandleOperationalSighting(service);
            } catch (const std::exception & e)
            {
                logger_->error("Handling the sighting of node {} failed: {}", service.nodeId, e.what());
            }
        }
        for (const auto & service : commissionable)
        {
            try
            {
                HandleCommissionableSighting(service);
            } catch (const std::exception & e)
            {
                logger_->error("Handling the sighting of {} failed: {}", service.instanceName, e.what());
            }
        }
    }
}

// Returns the word for the log line: "first seen" for a key not in memory, "addresses changed"
// when the signature differs, "announced" when it is the same. They are string literals, so the
// pointer stays valid after the call.
const char * MatterMdnsMonitor::RememberSignature(const NodeKey & key, const std::string & signature)
{
    // Serves as a logical clock: it rises on each call, so no two entries share a lastUse and the
    // least recently used one is unambiguous.
    ++signatureUses_;
    auto found = loggedOperationalAddresses_.find(key);
    if (found != loggedOperationalAddresses_.end())
    {
        found->second.lastUse = signatureUses_;
        if (found->second.signature == signature)
            return "announced";
        found->second.signature = signature;
        return "addresses changed";
    }
    // Only a new key evicts, before it is inserted, so the map never exceeds 256 entries. A node
    // that was evicted is reported as "first seen" when it announces itself again.
    if (loggedOperationalAddresses_.size() >= kMaxLoggedOperationalNodes)
    {
        auto stalest = std::min_element(loggedOperationalAddresses_.begin(), loggedOperationalAddresses_.end(),
                                        [](const auto & a, const auto & b) { return a.second.lastUse < b.second.lastUse; });
        loggedOperationalAddresses_.erase(stalest);
    }
    loggedOperationalAddresses_.emplace(key, LoggedAddresses{ signature, signatureUses_ });
    return "first seen";
}

// Sightings of other fabrics are only logged; the hooks are reached for the controller's own
// fabric alone.
void MatterMdnsMonitor::HandleOperationalSighting(const PendingMdnsService & service)
{
    const uint64_t ourFabric = compressedFabricId_.load();
    const bool ours          = service.fabricId == ourFabric;
    // A withdrawal and an announcement in the same window count as a sighting, so a device that
    // drops its records and publishes them again within 200 ms is not reported as leaving.
    if (service.withdrawn && !service.announced)
    {
        // A goodbye: the device is leaving, which is no sighting of it.
        logger_->info("Operational node {} of fabric 0x{:016X}{} withdrew its records on mDNS", service.nodeId, service.fabricId,
                      ours ? " (our fabric)" : "");
        if (ours && hooks_.operationalNodeGoodbye)
            hooks_.operationalNodeGoodbye(service.nodeId);
        return;
    }

    // Sorted in a copy so that the same addresses in another order give the same signature; the
    // service's own lists keep their order, since the first of each is handed on below.
    std::vector<std::string> all = service.ipv4Addresses;
    all.insert(all.end(), service.ipv6Addresses.begin(), service.ipv6Addresses.end());
    std::sort(all.begin(), all.end());

    const char * change = "announced";
    // An announcement without addresses leaves the remembered signature alone; otherwise the next
    // complete one would be logged as a change. With port 5540 and addresses B and A the signature
    // is "5540 A B".
    if (!all.empty())
    {
        std::string signature = std::to_string(service.port);
        for (const auto & address : all)
            signature += " " + address;
        change = RememberSignature({ service.fabricId, service.nodeId }, signature);
    }
    // The string_view makes this compare text; comparing the bare pointers would depend on how
    // literals are stored. Repeats go to debug, news to info.
    logger_->log(std::string_view(change) == "announced" ? spdlog::level::debug : spdlog::level::info,
                 "Operational node {} of fabric 0x{:016X}{} {} on mDNS: IPv4 [{}], IPv6 [{}], port {}", service.nodeId,
                 service.fabricId, ours ? " (our fabric)" : "", change, Join(service.ipv4Addresses), Join(service.ipv6Addresses),
                 service.port);

    // Comes before the address checks, so a node that announced no address still counts as seen.
    HandleOperationalNode(service.nodeId, service.fabricId, service.cacheFlush);

    if (!ours)
        return;
    const std::string ipv4 = service.ipv4Addresses.empty() ? std::string() : service.ipv4Addresses.front();
    const std::string ipv6 = service.ipv6Addresses.empty() ? std::string() : service.ipv6Addresses.front();
    if ((ipv4.empty() && ipv6.empty()) || !hooks_.updateDeviceIps)
        return;
    // False means the stored addresses were already current, so routine announcements don't each
    // trigger a network interface read.
    if (!hooks_.updateDeviceIps(service.nodeId, ipv4, ipv6))
        return;
    logger_->info("Device {} IP changed via mDNS (ipv4={}, ipv6={})", service.nodeId, ipv4, ipv6);
    if (hooks_.requestNetworkInterfacesRefresh)
        hooks_.requestNetworkInterfacesRefresh(service.nodeId);
}

// Tests the fabric itself because the caller reaches it before its own return for other fabrics.
void MatterMdnsMonitor::HandleOperationalNode(uint64_t nodeId, uint64_t fabricId, bool cacheFlush)
{
    // Node ids of other fabrics name other devices.
    if (fabricId != compressedFabricId_.load())
        return;
    if (hooks_.operationalNodeSeen)
        hooks_.operationalNodeSeen(nodeId, cacheFlush);
}

void MatterMdnsMonitor::HandleCommissionableSighting(const PendingCommissioningService & service)
{
    // Mode 0 means the device is not open for commissioning. It is also the default of a pending
    // entry, so one that never received a mode stays silent too.
    if (service.commissioningMode == 0)
        return;
    std::string modeText;
    if (service.commissioningMode == 1)
        modeText = "(standard commissioning)";
    else if (service.commissioningMode == 2)
        modeText = "(enhanced commissioning)";
    else
        modeText = fmt::format("(mode {})", service.commissioningMode);

    std::string block = "=== COMMISSIONING DEVICE DISCOVERED ===\n";
    block += "  Instance: " + service.instanceName + "\n";
    block += fmt::format("  Discriminator: {}\n", service.discriminator);
    block += fmt::format("  Vendor ID: 0x{:04X}\n", service.vendorId);
    block += fmt::format("  Product ID: 0x{:04X}\n", service.productId);
    block += fmt::format("  Commissioning Mode: {} {}\n", service.commissioningMode, modeText);
    if (!service.deviceName.empty())
        block += "  Device Name: " + service.deviceName + "\n";
    if (!service.sourceIP.empty())
        block += "  Announced by (mDNS responder): " + service.sourceIP + "\n";
    if (!service.ipv4Addresses.empty())
        block += "  IPv4: " + Join(service.ipv4Addresses) + "\n";
    if (!service.ipv6Addresses.empty())
        block += "  IPv6: " + Join(service.ipv6Addresses) + "\n";
    // Logged as one message so lines from other threads cannot split the block, and passed as an
    // argument so braces in a device name are not read as format fields.
    commissionFlowLogger_->info("{}", block);
}

} // namespace matter::core
