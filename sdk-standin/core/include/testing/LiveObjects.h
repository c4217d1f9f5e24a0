// Checks that make a controller's faults visible in tests.
//
// The stand-in counts the objects of an interaction that must all be gone once
// the interaction is over: read clients, write clients, command senders, the
// callback objects handed to them, the chip::Callback holders handed to session
// set-up, and pending session set-ups. A test that ends with a non-zero count has
// leaked or forgotten one of them.
//
// Every callback object the stand-in calls back into is registered while it
// lives. Calling into one that was destroyed is a use-after-free in the caller's
// code; the stand-in aborts with a message naming the object instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace chip {
namespace Testing {

enum class LiveKind : uint8_t
{
    kReadClient,
    kWriteClient,
    kCommandSender,
    kInteractionCallback, // ReadClient::Callback, WriteClient::Callback, CommandSender::Callback
    kDeviceCallback,      // chip::Callback::Callback holders
    kSessionSetup,        // CASE set-ups waiting for their answer
    kCount,
};

struct LiveObjectCounts
{
    size_t readClients          = 0;
    size_t writeClients         = 0;
    size_t commandSenders       = 0;
    size_t interactionCallbacks = 0;
    size_t deviceCallbacks      = 0;
    size_t sessionSetups        = 0;

    bool AllZero() const
    {
        return readClients == 0 && writeClients == 0 && commandSenders == 0 && interactionCallbacks == 0 && deviceCallbacks == 0 &&
            sessionSetups == 0;
    }
    std::string ToString() const;
};

LiveObjectCounts GetLiveObjectCounts();

// Bookkeeping used by the stand-in's own classes.
void CountLive(LiveKind kind, int delta);

template <LiveKind K>
class LiveCounted
{
public:
    LiveCounted() { CountLive(K, 1); }
    LiveCounted(const LiveCounted &) { CountLive(K, 1); }
    LiveCounted & operator=(const LiveCounted &) = default;
    ~LiveCounted() { CountLive(K, -1); }
};

// The registry of live callback objects. A token is what a caller keeps to ask
// later whether the same object (not merely the same address) is still alive.
using CallbackToken = uint64_t;
CallbackToken RegisterCallbackObject(const void * object);
void UnregisterCallbackObject(const void * object);
bool IsCallbackObjectLive(const void * object, CallbackToken token);

// Aborts: `who` was about to call `what` on a callback object that no longer exists.
[[noreturn]] void AbortOnDeadCallback(const char * who, const char * what);

} // namespace Testing
} // namespace chip
