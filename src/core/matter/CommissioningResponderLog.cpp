/*
 * Keeps a bounded in-memory record of which source addresses were seen for each instance name.
 * Record files a sighting under the upper-cased name and moves its address to the front of the
 * list, so each list runs newest first as long as callers pass times that do not go back.
 * PruneOldestInstanceLocked relies on that order by looking only at the front, and Sightings
 * returns it. One mutex covers the map and the ignored set. Age is checked only on reading; old
 * entries stay until a size limit pushes them out.
 */
#include "core/matter/CommissioningResponderLog.h"

#include <algorithm>
#include <cctype>

namespace matter::core {

std::string CommissioningResponderLog::NormalizedKey(const std::string & instanceName)
{
    std::string key = instanceName;
    // The cast to unsigned char is needed because toupper is undefined for negative values, which
    // a plain char can hold for non-ASCII bytes.
    for (char & c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

void CommissioningResponderLog::Record(const std::string & instanceName, const std::string & sourceAddress,
                                       const std::string & interfaceName, std::chrono::steady_clock::time_point now)
{
    if (instanceName.empty() || sourceAddress.empty())
        return;

    std::lock_guard<std::mutex> lock(mutex_);
    if (ignoredSources_.count(sourceAddress) != 0)
        return;

    const std::string key = NormalizedKey(instanceName);
    auto entry            = sightings_.find(key);
    if (entry == sightings_.end())
    {
        // Pruning must come before the new key goes in: its still empty list would count as the
        // oldest and be dropped at once, leaving `entry` dangling.
        if (sightings_.size() >= kMaxInstances)
            PruneOldestInstanceLocked();
        entry = sightings_.emplace(key, std::vector<Sighting>{}).first;
    }

    std::vector<Sighting> & list = entry->second;
    auto same = std::find_if(list.begin(), list.end(), [&](const Sighting & s) { return s.address == sourceAddress; });
    // A known address is taken out and put back in front, so repeating one of 8 addresses evicts
    // nothing; a ninth address drops the last, least recently seen one.
    if (same != list.end())
        list.erase(same);
    else if (list.size() >= kMaxAddressesPerInstance)
        list.pop_back();
    list.insert(list.begin(), Sighting{ sourceAddress, interfaceName, now });
}

// The caller must hold mutex_; locking here again would deadlock, as the mutex is not recursive.
void CommissioningResponderLog::PruneOldestInstanceLocked()
{
    auto oldest = sightings_.end();
    for (auto it = sightings_.begin(); it != sightings_.end(); ++it)
    {
        if (oldest == sightings_.end())
        {
            oldest = it;
            continue;
        }
        if (oldest->second.empty())
            break; // nothing is older than an empty list, and earlier keys win ties
        if (it->second.empty() || it->second.front().lastSeen < oldest->second.front().lastSeen)
            oldest = it;
    }
    if (oldest != sightings_.end())
        sightings_.erase(oldest);
}

void CommissioningResponderLog::SetIgnoredSources(std::set<std::string> sources)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ignoredSources_ = std::move(sources);
}

std::vector<CommissioningResponderLog::ResponderSighting>
CommissioningResponderLog::Sightings(const std::string & instanceName, std::chrono::steady_clock::duration maxAge,
                                     std::chrono::steady_clock::time_point now) const
{
    std::vector<ResponderSighting> result;
    std::lock_guard<std::mutex> lock(mutex_);
    auto entry = sightings_.find(NormalizedKey(instanceName));
    if (entry == sightings_.end())
        return result;
    for (const Sighting & sighting : entry->second)
    {
        // The limit is inclusive: with a maxAge of 900 s, a sighting exactly 900 s old is still
        // returned.
        if (now - sighting.lastSeen <= maxAge)
            result.push_back({ sighting.address, sighting.interfaceName });
    }
    return result;
}

std::vector<std::string> CommissioningResponderLog::Responders(const std::string & instanceName,
                                                               std::chrono::steady_clock::duration maxAge,
                                                               std::chrono::steady_clock::time_point now) const
{
    std::vector<std::string> addresses;
    // No lock is taken here because Sightings takes it. The loop owns the returned copy, so moving
    // the addresses out does not touch the log.
    for (ResponderSighting & sighting : Sightings(instanceName, maxAge, now))
        addresses.push_back(std::move(sighting.address));
    return addresses;
}

} // namespace matter::core
