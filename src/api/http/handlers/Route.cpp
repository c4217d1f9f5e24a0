/*
 * Finds the route for a verb and target by scanning the table in order, so a prefix route placed
 * early hides later routes it covers.
 */
#include "api/http/handlers/Route.h"

#include "api/http/SensitiveRoutes.h"

namespace handlers {

const RouteHandler * FindRoute(const std::vector<Route> & routes, boost::beast::http::verb verb, std::string_view target)
{
    const Route * route = FindRouteEntry(routes, verb, target);
    // The result points into routes and is valid only while that vector is unchanged.
    return route ? &route->handler : nullptr;
}

const Route * FindRouteEntry(const std::vector<Route> & routes, boost::beast::http::verb verb, std::string_view target)
{
    const std::string_view path = sensitive::PathOf(target);
    for (const Route & route : routes)
    {
        if (route.method != verb)
            continue;
        // substr stops at the end of a short path, which then simply compares unequal.
        const bool matches = route.isPrefix ? path.substr(0, route.pattern.size()) == route.pattern : path == route.pattern;
        if (matches)
            return &route;
    }
    return nullptr;
}

} // namespace handlers
