// One row of the HTTP route table and the first-match look-up over it.
#pragma once

#include <boost/beast/http.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace handlers {

using HttpRequest  = boost::beast::http::request<boost::beast::http::string_body>;
using HttpResponse = boost::beast::http::response<boost::beast::http::string_body>;

// (request, response to fill, the full target as received: path and query, nothing decoded)
using RouteHandler = std::function<void(const HttpRequest &, HttpResponse &, const std::string &)>;

// Where a route's handler runs. A handler that may wait on a device runs on a
// waiter thread, so that the I/O threads keep serving every other request.
enum class Wait
{
    None,   // answers at once: runs on the I/O thread that read the request
    Device, // may wait on a device (or sleep): runs on the server's waiter pool
};

struct Route
{
    boost::beast::http::verb method;
    std::string pattern; // begins with "/"
    RouteHandler handler;
    bool isPrefix = false; // true: the path only has to begin with pattern
    Wait wait     = Wait::None;
};

// The handler of the first route, in table order, whose method is verb and
// whose pattern equals (or, for a prefix route, begins) the target's path.
// The query never takes part; nothing is decoded; null when none matches.
const RouteHandler * FindRoute(const std::vector<Route> & routes, boost::beast::http::verb verb, std::string_view target);
// The same look-up, giving the whole row.
const Route * FindRouteEntry(const std::vector<Route> & routes, boost::beast::http::verb verb, std::string_view target);

} // namespace handlers
