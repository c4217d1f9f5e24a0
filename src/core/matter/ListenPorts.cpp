/*
 * Probes UDP ports by binding throwaway sockets, decides which port to pass on, and reports that
 * decision beside the kernel's ephemeral range. ChooseListenPort receives the probe as a callable,
 * so the decision itself opens no socket. The range takes a separate path: ReadEphemeralRange
 * loads the text, ParseEphemeralRange validates it, and LogListenPortChoice brings it together
 * with the choice. Nothing is kept between calls.
 */
#include "core/matter/ListenPorts.h"

#include <spdlog/spdlog.h>

#include <arpa/inet.h>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace matter {

namespace {

// The probe socket is closed whatever bind returned, which leaves the port free for the real
// listener. A socket that cannot be created for a reason other than a missing address family
// counts as not bindable.
bool CanBind(int family, uint16_t port)
{
    const int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        // A host without IPv6 does not make the port count as taken.
        return errno == EAFNOSUPPORT;

    int result = -1;
    if (family == AF_INET6)
    {
        const int on = 1;
        // On Linux an IPv6 wildcard socket may claim the IPv4 side as well; limiting it to IPv6
        // lets each family be tested by itself.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof(on));
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr   = in6addr_any;
        addr.sin6_port   = htons(port);
        result           = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    }
    else
    {
        sockaddr_in addr{};
        addr.sin_family      = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_ANY);
        addr.sin_port        = htons(port);
        result               = bind(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof(addr));
    }
    close(fd);
    return result == 0;
}

bool ParseUnsigned(std::string_view text, unsigned & value)
{
    if (text.empty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    uint32_t parsed = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    // Overflow past 32 bits shows up in ec. The output is written only after this check, so a
    // failed parse leaves it untouched.
    if (ec != std::errc() || end != text.data() + text.size())
        return false;
    value = parsed;
    return true;
}

} // namespace

PortChoice ChooseListenPort(uint16_t configured, const std::function<bool(uint16_t)> & portIsFree)
{
    if (configured == 0)
        return { 0, false, FallbackReason::None };
    // Tested before the probe, so the mDNS port reports this reason even when another program also
    // holds it.
    if (configured == kMdnsPort)
        return { 0, true, FallbackReason::ReservedForMdns };
    if (!portIsFree(configured))
        return { 0, true, FallbackReason::Taken };
    return { configured, false, FallbackReason::None };
}

bool IsUdpPortFree(uint16_t port)
{
    // The IPv6 socket is closed before the IPv4 one is opened, so the two probes cannot collide
    // with each other.
    return CanBind(AF_INET6, port) && CanBind(AF_INET, port);
}

std::optional<EphemeralRange> ParseEphemeralRange(std::string_view text)
{
    const size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(start);

    // For "32768\t60999\n" the gap is at 5, the low text is "32768", and the rest is trimmed to
    // "60999".
    const size_t gap = text.find_first_of(" \t");
    if (gap == std::string_view::npos)
        return std::nullopt;
    const std::string_view lowText = text.substr(0, gap);

    std::string_view rest = text.substr(gap);
    const size_t highStart = rest.find_first_not_of(" \t");
    if (highStart == std::string_view::npos)
        return std::nullopt;
    rest.remove_prefix(highStart);
    // If only a line break follows the gap, highEnd is npos and adding 1 wraps to 0, giving an
    // empty text that ParseUnsigned refuses. A third number stays inside highText and fails there
    // on the space.
    const size_t highEnd = rest.find_last_not_of(" \t\r\n");
    const std::string_view highText = rest.substr(0, highEnd + 1);

    EphemeralRange range;
    if (!ParseUnsigned(lowText, range.low) || !ParseUnsigned(highText, range.high))
        return std::nullopt;
    // The low end needs no limit of its own, since it may not exceed the high end. Equal ends form
    // a valid range of one port.
    if (range.high > 65535 || range.high < range.low)
        return std::nullopt;
    return range;
}

std::optional<EphemeralRange> ReadEphemeralRange(const char * path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    const std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseEphemeralRange(content);
}

bool IsInEphemeralRange(unsigned port, EphemeralRange range)
{
    return range.low <= port && port <= range.high;
}

void LogListenPortChoice(spdlog::logger & logger, uint16_t configured, const PortChoice & choice,
                         const std::optional<EphemeralRange> & range)
{
    if (choice.fellBack)
        logger.warn("MatterCommissioner: listen port: transport UDP: configured {} {}, the kernel picks a port (see ss -ulpn)",
                    configured, choice.reason == FallbackReason::ReservedForMdns ? "is the mDNS port" : "is taken");
    else if (choice.port != 0)
        logger.info("MatterCommissioner: listen port: transport UDP {}", choice.port);
    else
        logger.info("MatterCommissioner: listen port: transport UDP: configured 0, the kernel picks a port (see ss -ulpn)");

    // Port 0 skips the range check, because the number the kernel will pick is not known here.
    if (!range)
        logger.warn("MatterCommissioner: could not read /proc/sys/net/ipv4/ip_local_port_range, the listen port is not checked "
                    "against it");
    else if (choice.port != 0 && IsInEphemeralRange(choice.port, *range))
        logger.warn("MatterCommissioner: transport port {} is inside the kernel's ephemeral range {}-{}; another program can be "
                    "given it first",
                    choice.port, range->low, range->high);
}

} // namespace matter
