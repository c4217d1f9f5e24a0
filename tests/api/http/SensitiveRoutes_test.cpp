/*
 * Tests which pairs of method and request target count as sensitive, and how the path is separated
 * from the query before that decision.
 */
#include "api/http/SensitiveRoutes.h"

#include <gtest/gtest.h>

namespace http = boost::beast::http;

namespace {

TEST(SensitiveRoutesTest, GuardedRoutes)
{
    struct Case
    {
        http::verb verb;
        const char * target;
        bool guarded;
    };
    // Some paths are guarded even for GET, such as the credentials, while others are guarded for
    // POST but not for GET, such as /api/config. A prefix matches only up to a segment boundary:
    // /api/v1/pairing and /api/config/x are guarded, /api/v1/pairingx and /api/configuration are
    // not. Matching respects case and does not decode escapes, so %2F does not act as a slash.
    const Case cases[] = {
        { http::verb::get, "/api/v1/fabric/credentials", true },
        { http::verb::head, "/api/v1/fabric/credentials", true },
        { http::verb::put, "/api/v1/fabric/credentials", true },
        { http::verb::get, "/api/v1/fabric/credentials?x=1", true },
        { http::verb::get, "/api/v1/fabric/initialize", true },
        { http::verb::get, "/api/v1/fabric/status", false },
        { http::verb::get, "/api/v1/pairing/anything", false },
        { http::verb::post, "/api/v1/pairing/code", true },
        { http::verb::post, "/api/v1/pairing", true },
        { http::verb::post, "/api/v1/pairingx", false },
        { http::verb::post, "/api/v1/operationalcredentials/remove", true },
        { http::verb::post, "/api/v1/administratorcommissioning/open", true },
        { http::verb::get, "/api/v1/doorlock/state", false },
        { http::verb::post, "/api/v1/doorlock/lock", true },
        { http::verb::get, "/api/config", false },
        { http::verb::post, "/api/config", true },
        { http::verb::post, "/api/config?x=1", true },
        { http::verb::post, "/api/config/x", true },
        { http::verb::post, "/api/configuration", false },
        { http::verb::post, "/API/config", false },
        { http::verb::post, "/api/v1/onoff/on", false },
        { http::verb::post, "/api/config%2F", false },
    };
    for (const Case & c : cases)
        EXPECT_EQ(sensitive::IsSensitiveRoute(c.verb, c.target), c.guarded) << http::to_string(c.verb) << " " << c.target;
}

TEST(SensitiveRoutesTest, PathOfStopsAtFirstQuestionMark)
{
    // Everything from the first question mark on is dropped, so a target that starts with one has
    // an empty path.
    EXPECT_EQ(sensitive::PathOf("/a?b?c"), "/a");
    EXPECT_EQ(sensitive::PathOf("/a"), "/a");
    EXPECT_EQ(sensitive::PathOf("?"), "");
}

} // namespace
