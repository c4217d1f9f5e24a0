/*
 * Builds the text of audit entries for HTTP requests and limits how many are admitted in a time
 * window. Throttle keeps its counters under its own mutex, so threads can share one; the text
 * functions keep no state. LoggedTarget uses SafeQuery to cut a query down to what may be logged,
 * and FormatEntry prints the fields of an entry as it receives them.
 */
#include "api/http/AuditLog.h"

#include "api/http/RequestGuard.h"

#include <algorithm>

namespace audit {

Throttle::Throttle(std::size_t max, std::chrono::seconds window) : max_(max), window_(window) {}

// With a maximum of 2 and a 10 s window, calls at 0, 1, 2 and 3 s give two admitted and two
// refused; a call at 10 s opens a new window and returns the 2 suppressed. That first call is
// admitted even if the maximum is 0.
Throttle::Decision Throttle::Admit(std::chrono::steady_clock::time_point now)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ && now - windowStart_ < window_)
    {
        if (count_ < max_)
        {
            ++count_;
            return { true, 0 };
        }
        ++suppressed_;
        return { false, 0 };
    }
    Decision decision{ true, suppressed_ };
    started_     = true;
    windowStart_ = now;
    count_       = 1;
    suppressed_  = 0;
    return decision;
}

std::string Quoted(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (char c : text)
    {
        if (c == '"' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

// Keys are kept, but values only for listed keys. If id is listed and pin is not, "?id=5&&pin=9"
// gives "id=5,pin"; empty pieces are skipped.
std::string SafeQuery(std::string_view target)
{
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return {};
    std::string_view rest = target.substr(mark + 1);
    std::string out;
    while (true)
    {
        const std::size_t amp = rest.find('&');
        const std::string_view piece = rest.substr(0, amp);
        if (!piece.empty())
        {
            const std::size_t eq = piece.find('=');
            const std::string_view key = piece.substr(0, eq);
            if (!out.empty())
                out += ",";
            out += requestguard::detail::Printable(key, kQueryPartLimit);
            const bool logged = std::find(detail::kLoggedQueryKeys.begin(), detail::kLoggedQueryKeys.end(), key) !=
                detail::kLoggedQueryKeys.end();
            if (eq != std::string_view::npos && logged)
            {
                out += "=";
                out += requestguard::detail::Printable(piece.substr(eq + 1), kQueryPartLimit);
            }
        }
        // The last piece has no "&" after it, and adding 1 to npos would wrap to 0 and loop
        // forever.
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return out;
}

std::string LoggedTarget(std::string_view target)
{
    const std::size_t mark = target.find('?');
    if (mark == std::string_view::npos)
        return std::string(target);
    std::string out(target.substr(0, mark));
    const std::string query = SafeQuery(target);
    if (!query.empty())
        out += "?" + query;
    return out;
}

std::string FormatEntry(const Entry & entry)
{
    std::string line = "AUDIT ";
    line += entry.rejected ? "rejected" : "served";
    line += " peer=" + (entry.peer.empty() ? std::string("unknown") : entry.peer);
    line += " uid=" + (entry.uid.empty() ? std::string("unknown") : entry.uid);
    line += " method=" + entry.method;
    line += " path=" + Quoted(entry.path);
    if (!entry.query.empty())
        line += " query=" + Quoted(entry.query);
    // A status of 0 stands for none and is left out, as are the empty optional fields; an empty
    // peer or uid is printed as unknown.
    if (entry.status != 0)
        line += " status=" + std::to_string(entry.status);
    if (!entry.reason.empty())
        line += " reason=" + Quoted(entry.reason);
    if (!entry.source.empty())
        line += " x-source=" + Quoted(entry.source);
    return line;
}

} // namespace audit
