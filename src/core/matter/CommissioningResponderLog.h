// Which LAN hosts recently answered mDNS for a Matter service instance (the
// device itself, or a reflector or proxy speaking for it), to explain why a
// device could not be reached. The mDNS monitor records on the Matter thread;
// the agent and the pairing callbacks query from any thread. Thread-safe.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace matter::core {

// How far back the unreachable hints of pairing and of nodeUnreachable events look.
inline constexpr std::chrono::seconds kResponderSightingMaxAge{ 900 };

class CommissioningResponderLog
{
public:
    static constexpr size_t kMaxInstances            = 64;
    static constexpr size_t kMaxAddressesPerInstance = 8;

    struct ResponderSighting
    {
        std::string address;
        std::string interfaceName;
    };

    CommissioningResponderLog() = default;
    CommissioningResponderLog(const CommissioningResponderLog &)             = delete;
    CommissioningResponderLog & operator=(const CommissioningResponderLog &) = delete;

    // Notes that `sourceAddress` announced `instanceName` at `now`. Ignored for an
    // empty name or address and for an ignored (the host's own) source. Keeps the
    // 8 latest distinct addresses per instance and the 64 latest instances.
    void Record(const std::string & instanceName, const std::string & sourceAddress, const std::string & interfaceName,
                std::chrono::steady_clock::time_point now);

    // Replaces the set of sources never recorded; sightings already kept stay.
    void SetIgnoredSources(std::set<std::string> sources);

    void CountDroppedReflectorCopy() { droppedReflectorCopies_.fetch_add(1); }
    uint64_t DroppedReflectorCopies() const { return droppedReflectorCopies_.load(); }

    // The instance's sightings at most `maxAge` old at `now`, newest first; empty
    // for an instance never recorded. Instance names compare without ASCII case.
    std::vector<ResponderSighting> Sightings(const std::string & instanceName, std::chrono::steady_clock::duration maxAge,
                                             std::chrono::steady_clock::time_point now) const;

    // The addresses of Sightings, in the same order.
    std::vector<std::string> Responders(const std::string & instanceName, std::chrono::steady_clock::duration maxAge,
                                        std::chrono::steady_clock::time_point now) const;

    static std::string NormalizedKey(const std::string & instanceName);

private:
    struct Sighting
    {
        std::string address;
        std::string interfaceName;
        std::chrono::steady_clock::time_point lastSeen;
    };

    // Drops the instance whose newest sighting is the oldest (an empty list is
    // older than any); on a tie the first key in order.
    void PruneOldestInstanceLocked();

    mutable std::mutex mutex_;
    std::set<std::string> ignoredSources_;
    std::atomic<uint64_t> droppedReflectorCopies_{ 0 };
    std::map<std::string, std::vector<Sighting>> sightings_;
};

} // namespace matter::core
