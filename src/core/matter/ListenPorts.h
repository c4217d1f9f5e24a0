// Choice of the UDP port the Matter transport listens on: the configured port
// unless it is the mDNS port or already taken, in which case the kernel picks
// one (port 0); and the kernel's ephemeral port range, to warn about ports an
// outgoing connection of any program could take first.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace spdlog {
class logger;
}

namespace matter {

inline constexpr uint16_t kDefaultListenPort = 18615;
inline constexpr uint16_t kMdnsPort          = 5353;
inline constexpr const char * kEphemeralRangePath = "/proc/sys/net/ipv4/ip_local_port_range";

enum class FallbackReason
{
    None            = 0,
    Taken           = 1,
    ReservedForMdns = 2,
};

struct PortChoice
{
    uint16_t port  = 0; // handed to the SDK; 0 lets the kernel choose
    bool fellBack  = false;
    FallbackReason reason = FallbackReason::None;
};

struct EphemeralRange
{
    unsigned low  = 0;
    unsigned high = 0;
};

// A pure decision; `portIsFree` is IsUdpPortFree in the daemon.
PortChoice ChooseListenPort(uint16_t configured, const std::function<bool(uint16_t)> & portIsFree);

// True when a UDP socket can be bound to the port on both IPv6 and IPv4. A
// snapshot: the port can be taken between this test and the SDK's own bind.
bool IsUdpPortFree(uint16_t port);

std::optional<EphemeralRange> ParseEphemeralRange(std::string_view text);
// Reads and parses the kernel's range file (kEphemeralRangePath unless a test
// names another file).
std::optional<EphemeralRange> ReadEphemeralRange(const char * path = kEphemeralRangePath);
bool IsInEphemeralRange(unsigned port, EphemeralRange range);

// Logs the choice made for `configured`, then checks the chosen port against
// `range` (the kernel's range, none when it could not be read). Advice only.
void LogListenPortChoice(spdlog::logger & logger, uint16_t configured, const PortChoice & choice,
                         const std::optional<EphemeralRange> & range);

} // namespace matter
