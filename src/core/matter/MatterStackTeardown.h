// Tears the Matter stack down in the one order its objects allow: the mDNS
// interface watcher, the Matter event loop, the stack's owner (its controller
// objects, and with the controller factory's stack the network transports),
// then the platform. Main thread only, never on the Matter thread.
#pragma once

#include <functional>
#include <memory>

namespace matter {
namespace core {

// What the teardown needs of the stack's owner, whichever object that is.
struct MatterStackOwner
{
    // The stack came up: there is an event loop to stop and a platform to shut down.
    bool stackUp = false;
    std::function<void()> stopInterfaceWatcher;
    // Ends the owner's use of the stack (the event loop has stopped).
    std::function<void()> shutdown;
    // Frees the owner.
    std::function<void()> release;
};

// Without a stack that came up only the owner is released.
void TeardownMatterStack(const MatterStackOwner & owner);

// The same for an owner held in a unique_ptr (the agent, or a commissioner
// alone), which is reset; an empty pointer is left alone.
template <typename Owner>
void TeardownMatterStack(std::unique_ptr<Owner> & owner)
{
    if (!owner)
        return;
    bool stackUp = false;
    if constexpr (requires { owner->IsSDKPairingInitialized(); })
        stackUp = owner->IsSDKPairingInitialized(); // the agent: its commissioner's stack
    else
        stackUp = owner->IsInitialized();
    TeardownMatterStack(MatterStackOwner{ stackUp, [&owner] { owner->StopMdnsInterfaceWatcher(); }, [&owner] { owner->Shutdown(); },
                                          [&owner] { owner.reset(); } });
}

} // namespace core
} // namespace matter
