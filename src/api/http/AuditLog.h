// One audit line per refused request and per request to a guarded route:
// the record, its text form with every query value hidden but those of a few
// keys, and the rate limit of refused-request lines. Writing is AuditRecorder.h.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace audit {

// Who refused a request; each has its own quota of audit lines, so a flood of
// one kind cannot hide the other.
enum class Refusal
{
    RequestGuard,
    CallerPolicy,
};

struct Entry
{
    bool rejected    = false; // refused by the request guard or the caller policy
    Refusal refusedBy = Refusal::RequestGuard; // for a rejected entry: whose quota it counts against
    bool wouldRefuse = false; // the caller policy found the caller not allowed
    std::string method;
    std::string path;  // already printable and cut
    std::string query; // SafeQuery of the target
    uint32_t status = 0; // 0 when there is no response (a refused WebSocket upgrade)
    std::string reason;
    std::string peer; // address:port, filled by Record
    std::string uid;  // decimal, "unknown", or empty for Record to look up
    std::string source; // the WebSocket upgrade's x-source
};

// At most max admissions in a window that opens with the first admission
// after the previous window ended; the count refused in between is handed to
// the first admission of the next window.
class Throttle
{
public:
    struct Decision
    {
        bool allow = false;
        std::size_t suppressedBefore = 0;
    };

    Throttle(std::size_t max, std::chrono::seconds window);

    Decision Admit(std::chrono::steady_clock::time_point now);

private:
    std::mutex mutex_;
    const std::size_t max_;
    const std::chrono::seconds window_;
    bool started_ = false;
    std::chrono::steady_clock::time_point windowStart_;
    std::size_t count_      = 0;
    std::size_t suppressed_ = 0;
};

inline constexpr std::size_t kPathLimit       = 160;
inline constexpr std::size_t kQueryPartLimit  = 24;

std::string FormatEntry(const Entry & entry);

// Double quotes around the text, with '"' and '\' escaped by a backslash.
std::string Quoted(std::string_view text);

// The query's keys joined by ','; values only for kLoggedQueryKeys. Nothing is decoded.
std::string SafeQuery(std::string_view target);

// The target as the request log lines show it: its path, then '?' and its SafeQuery when it has a query, so that
// a secret a caller put into the query (a door-lock PIN, a setup code) never reaches a log.
std::string LoggedTarget(std::string_view target);

namespace detail {
inline constexpr std::array<std::string_view, 3> kLoggedQueryKeys = { "force", "nodeId", "endpointId" };
} // namespace detail

} // namespace audit
