// The callbacks of operational (CASE) session set-up, wrapped in
// chip::Callback::Callback holders when handed to the SDK.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/ScopedNodeId.h>
#include <system/SystemClock.h>
#include <transport/SessionHandle.h>

namespace chip {

namespace Messaging {
class ExchangeManager;
}

// The session is ready; the handle is valid for the duration of the call (grab
// it in a SessionHolder to keep following it).
using OnDeviceConnected = void (*)(void * context, Messaging::ExchangeManager & exchangeMgr, const SessionHandle & sessionHandle);
// No session could be set up.
using OnDeviceConnectionFailure = void (*)(void * context, const ScopedNodeId & peerId, CHIP_ERROR error);
// An attempt failed and another follows after `retryTimeout`.
using OnDeviceConnectionRetry = void (*)(void * context, const ScopedNodeId & peerId, CHIP_ERROR error,
                                         System::Clock::Seconds16 retryTimeout);

} // namespace chip
