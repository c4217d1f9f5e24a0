/*
 * Looks a request's path up in kRoutes, ignoring the query, and lets the first matching row decide
 * by method.
 */
#include "api/http/SensitiveRoutes.h"

namespace sensitive {

std::string_view PathOf(std::string_view target)
{
    return target.substr(0, target.find('?'));
}

bool IsSensitiveRoute(boost::beast::http::verb verb, std::string_view target)
{
    const std::string_view path = PathOf(target);
    for (const Route & route : kRoutes)
    {
        // The slash test keeps whole segments: "/api/v1/pairing/x" matches "/api/v1/pairing", but
        // "/api/v1/pairings" does not.
        const bool matches = path == route.prefix ||
            (path.size() > route.prefix.size() && path.substr(0, route.prefix.size()) == route.prefix &&
             path[route.prefix.size()] == '/');
        if (!matches)
            continue;
        const bool isRead = verb == boost::beast::http::verb::get || verb == boost::beast::http::verb::head;
        return route.includeReads || !isRead;
    }
    return false;
}

} // namespace sensitive
