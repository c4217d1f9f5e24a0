// Asks the kernel how it would route to one address (one RTM_GETROUTE over a
// fresh NETLINK_ROUTE socket) and judges the answer for pairing: reachable on
// the LAN, no route, a route that leaves the LAN, or no usable answer.
// Stateless; any thread may call it, each call blocks for one request and reply.
#pragma once

#include <string>
#include <vector>

namespace matter {
namespace core {

enum class RouteVerdict
{
    Reachable       = 0,
    NoRoute         = 1,
    RouteOutsideLan = 2,
    LookupFailed    = 3,
};

struct KernelRoute
{
    int error = 0;              // 0 when a route was obtained, else an errno value
    bool local = false;         // RTN_LOCAL: the address is the host's own
    std::string interfaceName;  // outgoing interface; empty when absent or nameless
    std::string gateway;        // next hop; empty for an on-link route
    std::string sourceAddress;  // preferred source; empty when absent
};

// scopeInterfaceIndex is non-zero only for an IPv6 link-local address. Never
// throws; every failure is in `error`: EINVAL for text that is no address,
// ENETUNREACH for a reject-type route (blackhole, unreachable, prohibit, throw),
// the kernel's own error, EBADMSG for an unusable reply, or the errno of a
// failed system call (EAGAIN when the kernel did not answer in time).
KernelRoute LookupKernelRoute(const std::string & address, unsigned int scopeInterfaceIndex);

RouteVerdict ClassifyRoute(const KernelRoute & route, const std::vector<std::string> & lanPatterns, bool allowAllInterfaces);

// "LOOKUP_FAILED" for any value but the first three.
const char * RouteVerdictName(RouteVerdict verdict);

// For an IPv6 address, its /64 prefix in canonical text ("fd12:3456:789a:1::/64");
// the empty string for anything else.
std::string AssumedIPv6Prefix(const std::string & address);

} // namespace core
} // namespace matter
