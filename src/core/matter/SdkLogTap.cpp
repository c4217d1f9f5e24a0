/*
 * Filters SDK log lines down to PASE attempts and hands the parsed peer to one process-wide
 * callback. ObserveSdkLogLine runs its tests from cheapest to dearest: is a listener set, does the
 * prefix occur, does ParsePaseAttempt accept the rest. Listener and context live in two separate
 * atomics with no lock, so SetPaseAttemptListener and the observer depend on the order in which
 * they touch them.
 */
#include "core/matter/SdkLogTap.h"

#include <atomic>

namespace matter::core {
namespace {

std::atomic<PaseAttemptListener> gListener{ nullptr };
std::atomic<void *> gListenerContext{ nullptr };

constexpr std::string_view kTransport = "UDP";
constexpr size_t kMaxPortDigits       = 5;

// 1 to 5 decimal digits with a value of 1 to 65535.
std::optional<uint16_t> ParsePort(std::string_view text)
{
    if (text.empty() || text.size() > kMaxPortDigits)
        return std::nullopt;
    uint32_t value = 0;
    for (char c : text)
    {
        if (c < '0' || c > '9')
            return std::nullopt;
        // The length limit above keeps this at 99999 at most, so it cannot overflow before the
        // range check.
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    if (value == 0 || value > 65535)
        return std::nullopt;
    return static_cast<uint16_t>(value);
}

} // namespace

void SetPaseAttemptListener(PaseAttemptListener listener, void * context)
{
    // Context before listener on install, listener before context on clear: an
    // observer that sees a listener sees its context (or null during a clear).
    if (listener != nullptr)
    {
        gListenerContext.exchange(context);
        gListener.exchange(listener);
    }
    else
    {
        gListener.exchange(nullptr);
        gListenerContext.exchange(nullptr);
    }
}

void ObserveSdkLogLine(const std::string & message)
{
    // Listener first, context later: the reverse of the install order, so a listener seen here
    // already has its context stored.
    const PaseAttemptListener listener = gListener.load();
    if (listener == nullptr)
        return;
    if (message.find(kPaseAttemptPrefix) == std::string::npos)
        return;
    const std::optional<PaseAttemptPeer> peer = ParsePaseAttempt(message);
    if (!peer)
        return;
    listener(gListenerContext.load(), *peer);
}

std::optional<PaseAttemptPeer> ParsePaseAttempt(const std::string & sdkMessage)
{
    const size_t prefixAt = sdkMessage.find(kPaseAttemptPrefix);
    if (prefixAt == std::string::npos)
        return std::nullopt;

    std::string_view token = std::string_view(sdkMessage).substr(prefixAt + kPaseAttemptPrefix.size());
    token                  = token.substr(0, token.find_first_of(" \t"));

    const size_t colon = token.find(':');
    if (colon == std::string_view::npos || token.substr(0, colon) != kTransport)
        return std::nullopt;
    const std::string_view peer = token.substr(colon + 1);

    if (peer.empty() || peer.front() != '[')
        return std::nullopt;
    const size_t close = peer.find(']');
    // A character must follow ']' before peer[close + 1] is read, so "[fe80::1]" alone fails here.
    // "[fe80::1]:" passes and is refused by ParsePort for its empty port.
    if (close == std::string_view::npos || close + 1 >= peer.size() || peer[close + 1] != ':')
        return std::nullopt;

    const std::optional<uint16_t> port = ParsePort(peer.substr(close + 2));
    if (!port)
        return std::nullopt;

    std::string_view address = peer.substr(1, close - 1);
    std::string_view interfaceName;
    // "[fe80::1%eth0]:5540" gives the address "fe80::1" and the interface "eth0". The interface is
    // taken first because the next step cuts it off `address`.
    if (const size_t percent = address.find('%'); percent != std::string_view::npos)
    {
        interfaceName = address.substr(percent + 1);
        address       = address.substr(0, percent);
    }
    if (address.empty())
        return std::nullopt;

    return PaseAttemptPeer{ std::string(address), std::string(interfaceName), *port };
}

} // namespace matter::core
