// Which API routes are guarded by the caller policy and always audited:
// credentials, pairing, fabric removal, commissioning windows, door locks and
// configuration. Matching is on the path alone, byte for byte.
#pragma once

#include <ostream> // before verb.hpp, which uses std::ostream without including it

#include <boost/beast/http/verb.hpp>

#include <array>
#include <string_view>

namespace sensitive {

struct Route
{
    std::string_view prefix;
    bool includeReads; // GET and HEAD are guarded too
};

inline constexpr std::array<Route, 7> kRoutes = { {
    { "/api/v1/fabric/credentials", true },
    { "/api/v1/fabric/initialize", true },
    { "/api/v1/pairing", false },
    { "/api/v1/operationalcredentials", false },
    { "/api/v1/administratorcommissioning", false },
    { "/api/v1/doorlock", false },
    { "/api/config", false },
} };

// The target up to its first '?'.
std::string_view PathOf(std::string_view target);

// A row matches its prefix exactly or followed by '/'; the first matching row decides.
bool IsSensitiveRoute(boost::beast::http::verb verb, std::string_view target);

} // namespace sensitive
