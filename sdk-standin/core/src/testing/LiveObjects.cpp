/*
 * Keeps process-wide tallies of live objects by kind, and a registry of the callback objects that
 * still exist. The tallies are independent atomics, while the registry maps addresses to tokens
 * under a mutex. Registering hands out a token, and a later liveness check needs both that token
 * and the address.
 */
#include <testing/LiveObjects.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

namespace chip {
namespace Testing {
namespace {

std::array<std::atomic<long>, static_cast<size_t>(LiveKind::kCount)> gCounts{};

struct Registry
{
    std::mutex mutex;
    std::unordered_map<const void *, CallbackToken> live;
    CallbackToken nextToken = 1;
};

Registry & GetRegistry()
{
    static Registry * registry = new Registry(); // outlives static destructors that may still unregister
    return *registry;
}

size_t Count(LiveKind kind)
{
    // A negative tally is reported as 0, since casting -1 to size_t would give a huge count.
    long value = gCounts[static_cast<size_t>(kind)].load();
    return value < 0 ? 0 : static_cast<size_t>(value);
}

} // namespace

std::string LiveObjectCounts::ToString() const
{
    // Six counts of at most 20 digits (64-bit) and 96 characters of labels make 216, so the text
    // fits with its terminator.
    char text[256];
    std::snprintf(text, sizeof(text),
                  "readClients=%zu writeClients=%zu commandSenders=%zu interactionCallbacks=%zu deviceCallbacks=%zu "
                  "sessionSetups=%zu",
                  readClients, writeClients, commandSenders, interactionCallbacks, deviceCallbacks, sessionSetups);
    return text;
}

LiveObjectCounts GetLiveObjectCounts()
{
    // The counters are loaded one after another, so the result can mix moments while other threads
    // are counting.
    LiveObjectCounts counts;
    counts.readClients          = Count(LiveKind::kReadClient);
    counts.writeClients         = Count(LiveKind::kWriteClient);
    counts.commandSenders       = Count(LiveKind::kCommandSender);
    counts.interactionCallbacks = Count(LiveKind::kInteractionCallback);
    counts.deviceCallbacks      = Count(LiveKind::kDeviceCallback);
    counts.sessionSetups        = Count(LiveKind::kSessionSetup);
    return counts;
}

void CountLive(LiveKind kind, int delta)
{
    gCounts[static_cast<size_t>(kind)].fetch_add(delta);
}

CallbackToken RegisterCallbackObject(const void * object)
{
    Registry & registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    CallbackToken token    = registry.nextToken++;
    // Registering an address again replaces its token, after which the earlier token no longer
    // matches.
    registry.live[object] = token;
    return token;
}

void UnregisterCallbackObject(const void * object)
{
    Registry & registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    registry.live.erase(object);
}

bool IsCallbackObjectLive(const void * object, CallbackToken token)
{
    Registry & registry = GetRegistry();
    std::lock_guard<std::mutex> lock(registry.mutex);
    auto it = registry.live.find(object);
    // The address alone is not enough because memory gets reused: if token 5's object is gone and
    // a new one at the same address got 6, a check with 5 fails.
    return it != registry.live.end() && it->second == token;
}

void AbortOnDeadCallback(const char * who, const char * what)
{
    std::fprintf(stderr, "chip stand-in: %s would call %s on a callback object that was already destroyed\n", who, what);
    std::fflush(stderr);
    std::abort();
}

} // namespace Testing
} // namespace chip
