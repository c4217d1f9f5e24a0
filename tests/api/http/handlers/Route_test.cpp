/*
 * Checks how a request is matched to a handler by verb and target. A small table of routes is
 * searched with FindRoute(), and the handler it returns is called so that the name it writes shows
 * which entry won.
 */
#include "api/http/handlers/Route.h"

#include <gtest/gtest.h>

namespace http = boost::beast::http;
using handlers::Route;

namespace {

// Each route's handler writes its own name, so a match is identified by calling it.
Route Named(http::verb verb, const std::string & pattern, bool isPrefix, const std::string & name)
{
    return { verb, pattern, [name](const handlers::HttpRequest &, handlers::HttpResponse & rs, const std::string &) { rs.body() = name; },
             isPrefix };
}

std::string Match(const std::vector<Route> & routes, http::verb verb, const std::string & target)
{
    // The result is a pointer, null when nothing matches, so it is tested before the call.
    const handlers::RouteHandler * handler = handlers::FindRoute(routes, verb, target);
    if (!handler)
        return "(none)";
    handlers::HttpRequest rq;
    handlers::HttpResponse rs;
    (*handler)(rq, rs, target);
    return rs.body();
}

TEST(RouteTest, FirstMatchInTableOrder)
{
    // The prefix entry stands before the exact one with the same pattern, so "/api/v1/nocInfo"
    // gives "noc-prefix"; swapping them would change that result.
    const std::vector<Route> routes = {
        Named(http::verb::get, "/api/v1/nocInfo", true, "noc-prefix"),
        Named(http::verb::get, "/api/v1/nocInfo", false, "noc-exact"),
        Named(http::verb::get, "/api/v1/fabric/credentials", false, "export"),
        Named(http::verb::put, "/api/v1/fabric/credentials", false, "import"),
        Named(http::verb::get, "/", false, "root"),
        Named(http::verb::put, "/api/v1/register-devices", true, "register"),
    };
    struct Case
    {
        http::verb verb;
        const char * target;
        const char * expected;
    };
    // Exact patterns ignore a query, so "/?a=b" finds "root", but an encoded %3F is not taken for
    // one. Case and a trailing slash count, and HEAD does not fall back to GET. Prefixes compare
    // plain text, not path segments, so "nocInfoAnything" matches too.
    const Case cases[] = {
        { http::verb::get, "/api/v1/nocInfo", "noc-prefix" },
        { http::verb::get, "/api/v1/nocInfoAnything", "noc-prefix" },
        { http::verb::get, "/api/v1/nocInfo/x?y=1", "noc-prefix" },
        { http::verb::get, "/api/v1/fabric/credentials", "export" },
        { http::verb::get, "/api/v1/fabric/credentials?x=1", "export" },
        { http::verb::put, "/api/v1/fabric/credentials", "import" },
        { http::verb::head, "/api/v1/fabric/credentials", "(none)" },
        { http::verb::get, "/api/v1/fabric/credentials/", "(none)" },
        { http::verb::get, "/API/v1/fabric/credentials", "(none)" },
        { http::verb::get, "/api/v1/fabric/credentials%3F", "(none)" },
        { http::verb::get, "/", "root" },
        { http::verb::get, "/?a=b", "root" },
        { http::verb::get, "", "(none)" },
        { http::verb::put, "/api/v1/register-devices/extra", "register" },
        { http::verb::post, "/api/v1/register-devices", "(none)" },
    };
    for (const Case & c : cases)
        EXPECT_EQ(Match(routes, c.verb, c.target), c.expected) << http::to_string(c.verb) << " " << c.target;
}

} // namespace
