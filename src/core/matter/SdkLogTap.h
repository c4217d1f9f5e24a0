// The PASE-attempt tap on the Matter SDK's log: recognises the SDK's
// "Attempting PASE connection to UDP:[addr%if]:port" line and reports the peer to
// the one registered listener, on the thread that logged the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace matter::core {

// The peer of a PASE attempt as the SDK printed it.
struct PaseAttemptPeer
{
    std::string address;       // without brackets and without the interface suffix
    std::string interfaceName; // the text after '%'; empty when absent
    uint16_t port = 0;         // 1 to 65535
};

// Runs on the logging thread and must not block it. Because listener and context
// are published separately, a call racing a clear can see a null context: ignore it.
using PaseAttemptListener = void (*)(void * context, const PaseAttemptPeer & peer);

inline constexpr std::string_view kPaseAttemptPrefix = "Attempting PASE connection to ";

// Installs the listener with its context, or clears both when `listener` is null.
// Clear only while no other thread can be logging through the SDK, so that no call
// with the old context is still running when that context is destroyed.
void SetPaseAttemptListener(PaseAttemptListener listener, void * context);

// The tap: called with every (masked) SDK log line. One atomic load while no one listens.
void ObserveSdkLogLine(const std::string & message);

// Accepts only the bracketed UDP form "UDP:[address(%interface)]:port" right after
// the prefix, up to the first blank or tab.
std::optional<PaseAttemptPeer> ParsePaseAttempt(const std::string & sdkMessage);

} // namespace matter::core
