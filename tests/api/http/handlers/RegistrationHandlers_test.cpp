/*
 * Checks the device registration routes in two steps: first the request validation on its own,
 * then the route table and the handlers with a MatterAgent that is never initialized. Validation
 * fills the application name and node ids through reference parameters, or writes a 400 reply and
 * returns false.
 */
#include "api/http/handlers/RegistrationHandlers.h"

#include "core/matter/MatterAgent.h"

#include <gtest/gtest.h>

namespace http = boost::beast::http;
using handlers::RegistrationHandlers;
using nlohmann::json;

namespace {

TEST(RegistrationHandlersTest, RequestChecks)
{
    struct Case
    {
        const char * body;
        bool ok;
        const char * error;
        const char * message;
    };
    // The checks run in order: app, then nodeIds, then the elements. An array as the body is
    // therefore reported as a missing app. An empty app name and an empty list are both accepted.
    const Case cases[] = {
        { R"({"app":"a","nodeIds":[]})", true, "", "" },
        { R"({"app":"","nodeIds":[1,2.7,-1]})", true, "", "" },
        { R"({"app":7,"nodeIds":[1]})", false, "Invalid request", "Missing 'app' field or not a string" },
        { R"([1])", false, "Invalid request", "Missing 'app' field or not a string" },
        { R"({"app":"a"})", false, "Invalid request", "Missing 'nodeIds' field or not an array" },
        { R"({"app":"a","nodeIds":5})", false, "Invalid request", "Missing 'nodeIds' field or not an array" },
        { R"({"app":"a","nodeIds":[1,"2"]})", false, "Invalid request", "All nodeIds must be numbers" },
        { R"({"app":"a","nodeIds":[1,1e300]})", false, "Invalid parameter", "A node id is out of range" },
    };
    for (const Case & c : cases)
    {
        // The marker value shows that a refused request leaves the caller's app untouched.
        std::string app = "unchanged";
        std::vector<uint64_t> nodeIds;
        handlers::HttpResponse response;
        const bool ok = RegistrationHandlers::validateRegistrationRequest(json::parse(c.body), app, nodeIds, response);
        EXPECT_EQ(ok, c.ok) << c.body;
        if (ok)
            continue;
        EXPECT_EQ(response.result_int(), 400u) << c.body;
        EXPECT_EQ(json::parse(response.body()), json({ { "error", c.error }, { "message", c.message } })) << c.body;
        EXPECT_EQ(app, "unchanged");
    }
    std::string app;
    std::vector<uint64_t> nodeIds;
    handlers::HttpResponse response;
    ASSERT_TRUE(RegistrationHandlers::validateRegistrationRequest(json::parse(R"({"app":"","nodeIds":[1,2.7,-1]})"), app, nodeIds, response));
    EXPECT_EQ(app, "");
    // Numbers are converted, not refused: 2.7 is cut to 2 and -1 wraps to 2^64 - 1, while 1e300 in
    // the table above is out of range.
    EXPECT_EQ(nodeIds, (std::vector<uint64_t>{ 1, 2, 18446744073709551615ULL }));
}

TEST(RegistrationHandlersTest, RoutesAndReplies)
{
    MatterAgent agent;
    const json config;
    RegistrationHandlers registration(agent, config);
    std::vector<handlers::Route> routes;
    registration.RegisterRoutes(routes);
    // The pattern matches as a prefix, so a longer path still finds the route, but the verb has to
    // agree.
    EXPECT_NE(handlers::FindRoute(routes, http::verb::put, "/api/v1/register-devices/extra"), nullptr);
    EXPECT_EQ(handlers::FindRoute(routes, http::verb::post, "/api/v1/register-devices"), nullptr);
    EXPECT_NE(handlers::FindRoute(routes, http::verb::post, "/api/v1/unregister-devices"), nullptr);

    handlers::HttpRequest request{ http::verb::put, "/api/v1/register-devices", 11 };
    handlers::HttpResponse response;
    request.body() = "{not json";
    registration.handleRegisterDevices(request, response, "/api/v1/register-devices");
    EXPECT_EQ(response.result_int(), 400u);
    EXPECT_EQ(json::parse(response.body())["error"], "Invalid JSON");

    // The agent's text passes through unchanged.
    request.body() = R"({"app":"a","nodeIds":[1]})";
    // Starts from an empty response, so the 400 and its error body cannot carry over.
    response       = {};
    registration.handleUnregisterDevices(request, response, "/api/v1/unregister-devices");
    EXPECT_EQ(response.result_int(), 200u);
    // App "a" has registered nothing, so the handler's call and this direct one meet the same
    // agent state and their texts can be compared.
    EXPECT_EQ(response.body(), agent.UnregisterDevices("a", { 1 }));
}

} // namespace
