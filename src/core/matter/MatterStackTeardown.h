// Tears the Matter stack down in the one order its objects allow: the mDNS
// interface watcher, the Matter event loop, the stack's owner (its controller
// objects), then the platform. Main thread only, never on the Matter thread.
#pragma once

#include <functional>
#include <memory>

class MatterAgent;
class MatterCommissioner;

namespace matter {
namespace core {

// Each resets `owner`. Without a stack that came up only the owner is
// destroyed; an empty pointer is left alone. `beforePlatform` runs once the
// owner is gone and before the platform goes: what the controller used to the
// end (the network transport) is released there.
void TeardownMatterStack(std::unique_ptr<MatterAgent> & owner, const std::function<void()> & beforePlatform = {});
void TeardownMatterStack(std::unique_ptr<MatterCommissioner> & owner);

} // namespace core
} // namespace matter
