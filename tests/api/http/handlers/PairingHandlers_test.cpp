// Request checks of the pairing routes, against an agent whose controller
// stack is not up (every call that passes the checks reaches it and fails).
#include "api/http/handlers/PairingHandlers.h"

#include "core/matter/MatterAgent.h"

#include <gtest/gtest.h>

namespace http = boost::beast::http;
using handlers::PairingHandlers;
using nlohmann::json;

namespace {

// One request body with the reply it must produce. An empty error ends the check after the status;
// an empty message still has the error compared.
struct Case
{
    const char * body;
    unsigned status;
    const char * error; // "" when the reply is not a handler error object
    const char * message;
};

// The framework builds a new fixture for each test, so a configuration set in one test does not
// reach another.
class PairingHandlersTest : public ::testing::Test
{
protected:
    using Method = void (PairingHandlers::*)(const handlers::HttpRequest &, handlers::HttpResponse &, const std::string &);

    // Calls the handler directly, without going through the routes. The status is set to 200
    // first, so a handler that reports a failure must set its own status. The 11 stands for
    // HTTP/1.1.
    handlers::HttpResponse call(Method method, const std::string & body, const std::string & target = "/")
    {
        handlers::HttpRequest request{ http::verb::post, target, 11 };
        request.body() = body;
        handlers::HttpResponse response;
        response.result(http::status::ok);
        (handlers_.*method)(request, response, target);
        return response;
    }

    // Runs the cases in order on the same handler object and adds the request body to failure
    // texts, which is how a failing row is found.
    void expectCases(Method method, const std::vector<Case> & cases)
    {
        for (const Case & c : cases)
        {
            const auto response = call(method, c.body);
            EXPECT_EQ(response.result_int(), c.status) << c.body << " -> " << response.body();
            if (*c.error == '\0')
                continue;
            // With exceptions turned off, text that is not JSON gives a discarded value. That is
            // no object, so the next assertion reports it with the raw reply.
            const json reply = json::parse(response.body(), nullptr, false);
            // A failure here leaves only this helper: the remaining cases are skipped, but the
            // calling test goes on.
            ASSERT_TRUE(reply.is_object()) << c.body << " -> " << response.body();
            EXPECT_EQ(reply.value("error", ""), c.error) << c.body;
            if (*c.message != '\0')
            {
                EXPECT_EQ(reply.value("message", ""), c.message) << c.body;
            }
        }
    }

    // The order of these three members matters. Members are built in declaration order, so the
    // agent and the configuration exist before handlers_ receives them, and they are destroyed
    // after it.
    MatterAgent agent_;
    // Starts as JSON null, so the handlers find no settings unless a test assigns some. A later
    // assignment takes effect on the next call.
    json config_;
    PairingHandlers handlers_{ agent_, config_ };
};

// The upper limit is 18446744004990074879 in decimal. The table below sends exactly that value,
// which is accepted, and the value one higher, which is refused.
constexpr const char * kInvalidNodeId =
    "'nodeId' must be an operational node id from 1 to 0xFFFFFFEFFFFFFFFF, other than the controller's own 112233";

TEST_F(PairingHandlersTest, PairingByCodeFields)
{
    // A body that parses but is no object, such as 7, is treated as one without a payload and not
    // as broken JSON. The type of nodeId is checked before app: with "5" and no app the reply is
    // about nodeId. Fractions are allowed when the value is in range, so 5.9 passes, while 0.5 is
    // below 1 and fails. 1e30 does not fit in 64 bits and must be refused before any conversion to
    // an integer.
    expectCases(&PairingHandlers::handlePairingCode,
                {
                    { "", 400, "Invalid JSON", "" },
                    { "{\"payload\":", 400, "Invalid JSON", "" },
                    { "[1]", 400, "Invalid request", "Missing 'payload' field or not a string" },
                    { "7", 400, "Invalid request", "Missing 'payload' field or not a string" },
                    { R"({"payload":1})", 400, "Invalid request", "Missing 'payload' field or not a string" },
                    { R"({"payload":"MT:X","nodeId":"5"})", 400, "Invalid request", "'nodeId' field must be a number" },
                    { R"({"payload":"MT:X","nodeId":5})", 400, "Invalid request", "'app' field is required and must be a string" },
                    { R"({"payload":"MT:X","nodeId":5,"app":7})", 400, "Invalid request", "'app' field is required and must be a string" },
                    { R"({"payload":"MT:X","nodeId":5,"app":""})", 400, "Invalid request", "'app' field cannot be empty" },
                    // Ids no device may be given, checked on the value as sent.
                    { R"({"payload":"MT:X","nodeId":0,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    { R"({"payload":"MT:X","nodeId":0.5,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    { R"({"payload":"MT:X","nodeId":-1,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    { R"({"payload":"MT:X","nodeId":112233,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    { R"({"payload":"MT:X","nodeId":18446744004990074880,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    { R"({"payload":"MT:X","nodeId":1e30,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    // Valid requests reach the agent, which has no controller here.
                    { R"({"payload":"MT:X","nodeId":18446744004990074879,"app":"a"})", 500, "COMMISSIONING_FAILED", "" },
                    { R"({"payload":"MT:X","nodeId":5.9,"app":"a"})", 500, "COMMISSIONING_FAILED", "" },
                    { R"({"payload":"MT:X","app":"a"})", 500, "COMMISSIONING_FAILED", "" },
                });
}

TEST_F(PairingHandlersTest, DefaultPairingNodeIdFromTheLiveConfiguration)
{
    // Carries no nodeId, so the handler has to take one from the configuration.
    const std::string body = R"({"payload":"MT:X","app":"a"})";
    // The request body is valid here; the "Invalid JSON" reply comes from nodeIdStart being text
    // where a number is needed.
    config_                = json::parse(R"({"matter":{"sdkPairing":{"nodeIdStart":"abc"}}})");
    auto response          = call(&PairingHandlers::handlePairingCode, body);
    EXPECT_EQ(response.result_int(), 400u);
    EXPECT_EQ(json::parse(response.body())["error"], "Invalid JSON") << response.body();

    // The texts are inserted without quotes and so become JSON numbers. They break the same rule
    // as a nodeId in the request: zero, the controller's own id, and a negative value.
    for (const char * start : { "0", "112233", "-4" })
    {
        config_  = json::parse(std::string(R"({"matter":{"sdkPairing":{"nodeIdStart":)") + start + "}}}");
        response = call(&PairingHandlers::handlePairingCode, body);
        EXPECT_EQ(response.result_int(), 400u) << start;
        EXPECT_EQ(json::parse(response.body())["error"], "Invalid parameter") << start;
        // The reply has to name the setting, because the client sent no nodeId that it could
        // correct.
        EXPECT_NE(response.body().find("matter.sdkPairing.nodeIdStart"), std::string::npos) << response.body();
    }
    // Not an object on the way: the default 1, which the agent then tries.
    config_  = json::parse(R"({"matter":{"sdkPairing":5}})");
    // Status 500 shows that the request passed the checks and failed only in the agent; a refused
    // id would have given 400.
    response = call(&PairingHandlers::handlePairingCode, body);
    EXPECT_EQ(response.result_int(), 500u) << response.body();
}

// The payload may be a number or a numeric string, and both forms must meet the same range rule.
TEST_F(PairingHandlersTest, OnNetworkFields)
{
    const char * kInvalidPin = "'payload' is not a valid setup PIN code (1 to 99999998, not a trivial sequence)";
    // 4315169317 is 2^32 + 20202021, so cutting it to 32 bits would turn it into a passcode that
    // is accepted further down. The twenty nines do not fit in 64 bits and count as no number at
    // all, a different error from a number out of range. 1 and 99999998 are the outermost accepted
    // values; 99999999, the repeated digit and the rising and falling sequences are refused. "
    // 20202021xyz" passes because only its leading digits are read.
    expectCases(&PairingHandlers::handlePairingOnNetwork,
                {
                    { "nope", 400, "Invalid JSON", "" },
                    { R"({"app":"a"})", 400, "Invalid request", "Missing 'payload' field" },
                    { R"({"payload":true,"app":"a"})", 400, "Invalid request", "'payload' must be a setup PIN code number or numeric string" },
                    { R"({"payload":"abc","app":"a"})", 400, "Invalid request", "'payload' must be a valid setup PIN code number" },
                    { R"({"payload":"99999999999999999999","app":"a"})", 400, "Invalid request",
                      "'payload' must be a valid setup PIN code number" },
                    { R"({"payload":"20202021","nodeId":"1","app":"a"})", 400, "Invalid request", "'nodeId' field must be a number" },
                    { R"({"payload":"20202021","nodeId":1})", 400, "Invalid request", "'app' field is required and must be a string" },
                    { R"({"payload":20202021,"nodeId":112233,"app":"a"})", 400, "Invalid parameter", kInvalidNodeId },
                    // A passcode outside the setup-code range is refused whole, never narrowed to 32 bits.
                    { R"({"payload":4315169317,"nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":"4315169317","nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":0,"nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":99999999,"nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":100000000,"nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":"11111111","nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":12345678,"nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":87654321,"nodeId":9,"app":"a"})", 400, "Invalid parameter", kInvalidPin },
                    { R"({"payload":1,"nodeId":9,"app":"a"})", 500, "", "" },
                    { R"({"payload":99999998,"nodeId":9,"app":"a"})", 500, "", "" },
                    // The agent's failure text alone.
                    { R"({"payload":" 20202021xyz","nodeId":9,"app":"a"})", 500, "", "" },
                    { R"({"payload":20202021,"nodeId":9,"app":"a"})", 500, "", "" },
                });
    // Leading blanks are skipped and reading stops at the first character that is not a digit, so
    // trailing text is ignored.
    EXPECT_EQ(PairingHandlers::ParseDecimalPrefix(" \t20202021abc"), 20202021u);
    EXPECT_EQ(PairingHandlers::ParseDecimalPrefix("18446744073709551615"), 18446744073709551615ULL);
    // One more than the largest 64-bit value gives an empty result instead of wrapping round to 0.
    EXPECT_FALSE(PairingHandlers::ParseDecimalPrefix("18446744073709551616").has_value());
    // A sign is not skipped, so no digit is found at the start and the result is empty, just as
    // for empty text.
    EXPECT_FALSE(PairingHandlers::ParseDecimalPrefix("+5").has_value());
    EXPECT_FALSE(PairingHandlers::ParseDecimalPrefix("").has_value());
}

TEST_F(PairingHandlersTest, UnpairWindowAndRevoke)
{
    // 1e300 is a JSON number and passes the type check, but it fits no 64-bit id, so it gets a
    // range error of its own.
    expectCases(&PairingHandlers::handleUnpair,
                {
                    { "{}", 400, "Invalid request", "Missing 'nodeId' field or not a number" },
                    { R"({"nodeId":"1"})", 400, "Invalid request", "Missing 'nodeId' field or not a number" },
                    { R"({"nodeId":1e300})", 400, "Invalid parameter", "'nodeId' is out of range" },
                });
    // When the agent fails to unpair, the reply is still 200, and the failure shows only in the
    // status member of the body. The other handlers tested here answer 500, so clients of this one
    // must read the body.
    const auto unpaired = call(&PairingHandlers::handleUnpair, R"({"nodeId":77})");
    EXPECT_EQ(unpaired.result_int(), 200u);
    EXPECT_EQ(json::parse(unpaired.body()), json::parse(R"({"status":"error","nodeId":77,"message":"Failed to unpair device"})"));

    const char * timeoutRange = "Timeout must be between 1 and 43200 seconds (12 hours)";
    // The range applies to the number as sent, before any rounding: 0.5 is not raised to 1, and
    // 43200.5 is not cut down to 43200. 70000 guards against narrowing to 16 bits, which would
    // leave 4464, a value inside the range.
    expectCases(&PairingHandlers::handleOpenCommissioningWindow,
                {
                    { R"({"timeout":60})", 400, "Invalid request", "Missing 'nodeId' field or not a number" },
                    { R"({"nodeId":1})", 400, "Invalid request", "Missing 'timeout' field or not a number" },
                    { R"({"nodeId":1,"timeout":"60"})", 400, "Invalid request", "Missing 'timeout' field or not a number" },
                    { R"({"nodeId":1,"timeout":0})", 400, "Invalid request", timeoutRange },
                    { R"({"nodeId":1,"timeout":0.5})", 400, "Invalid request", timeoutRange },
                    { R"({"nodeId":1,"timeout":-1})", 400, "Invalid request", timeoutRange },
                    { R"({"nodeId":1,"timeout":43200.5})", 400, "Invalid request", timeoutRange },
                    { R"({"nodeId":1,"timeout":43201})", 400, "Invalid request", timeoutRange },
                    { R"({"nodeId":1,"timeout":70000})", 400, "Invalid request", timeoutRange },
                    // Accepted: the agent's error object passes through with 500.
                    { R"({"nodeId":1,"timeout":1})", 500, "", "" },
                    { R"({"nodeId":1,"timeout":43200})", 500, "", "" },
                });

    // The field name must match exactly: "node" counts as no nodeId. A failed command gives 500
    // with an error object of the handler's own, so error and message are both compared here.
    expectCases(&PairingHandlers::handleRevokeCommissioning,
                {
                    { R"({"node":1})", 400, "Invalid request", "Missing 'nodeId' field or not a number" },
                    { R"({"nodeId":1})", 500, "Command execution failed", "Failed to revoke commissioning" },
                });
}

TEST_F(PairingHandlersTest, ManualCodeFields)
{
    // A setupPinCode is needed unless existingPayload is a text that is not empty; an empty text
    // or a number counts as not provided. The limits follow the field widths: 4095 is the largest
    // 12-bit discriminator and 15 the largest 4-bit version, so 4096 and 16 are the first values
    // refused. The setupPinCode must be text, unlike the on-network payload, which may also be a
    // number. The first accepted row uses the upper limits together.
    expectCases(&PairingHandlers::handleGenerateManualCode,
                {
                    { "[]", 400, "Invalid request", "Missing 'discriminator' field or not a number" },
                    { R"({"existingPayload":"MT:X"})", 400, "Invalid request", "Missing 'discriminator' field or not a number" },
                    { R"({"discriminator":"1","setupPinCode":"1"})", 400, "Invalid request", "Missing 'discriminator' field or not a number" },
                    { R"({"discriminator":4096,"setupPinCode":"1"})", 400, "Invalid discriminator", "Discriminator must be in range 0-4095" },
                    { R"({"discriminator":-1,"setupPinCode":"1"})", 400, "Invalid discriminator", "Discriminator must be in range 0-4095" },
                    { R"({"discriminator":1})", 400, "Invalid request", "'setupPinCode' is required when 'existingPayload' is not provided" },
                    { R"({"discriminator":1,"existingPayload":""})", 400, "Invalid request",
                      "'setupPinCode' is required when 'existingPayload' is not provided" },
                    { R"({"discriminator":1,"existingPayload":5})", 400, "Invalid request",
                      "'setupPinCode' is required when 'existingPayload' is not provided" },
                    { R"({"discriminator":1,"setupPinCode":20202021})", 400, "Invalid request", "'setupPinCode' must be a string" },
                    { R"({"discriminator":1,"setupPinCode":"x1"})", 400, "Invalid request", "'setupPinCode' must be a valid numeric string" },
                    { R"({"discriminator":1,"setupPinCode":"1","version":"0"})", 400, "Invalid request", "'version' must be a number" },
                    { R"({"discriminator":1,"setupPinCode":"1","version":16})", 400, "Invalid version", "Version must be in range 0-15" },
                    { R"({"discriminator":1,"setupPinCode":"1","vendorId":"1"})", 400, "Invalid request", "'vendorId' must be a number" },
                    { R"({"discriminator":1,"setupPinCode":"1","productId":[]})", 400, "Invalid request", "'productId' must be a number" },
                    { R"({"discriminator":1,"setupPinCode":"1","commissioningMode":"0"})", 400, "Invalid request",
                      "'commissioningMode' must be a number" },
                    { R"({"discriminator":1,"setupPinCode":"1","commissioningMode":3})", 400, "Invalid commissioning mode",
                      "Commissioning mode must be 0 (standard), 1 (user-action), or 2 (custom)" },
                    // Accepted (forceShortCode as a string counts as false): the agent answers.
                    { R"({"discriminator":4095,"setupPinCode":"20202021","version":15,"vendorId":65535,"commissioningMode":2,"forceShortCode":"yes"})",
                      500, "", "" },
                    { R"({"discriminator":0,"existingPayload":"MT:X"})", 500, "", "" },
                });
}

TEST_F(PairingHandlersTest, RoutesAndMatching)
{
    std::vector<handlers::Route> routes;
    handlers_.RegisterRoutes(routes);
    // Stops the test if a route is added or removed, so the list of expectations below has to be
    // looked at again.
    ASSERT_EQ(routes.size(), 7u);
    // FindRoute gives a null pointer when no route fits; the method is part of the match and is
    // fixed to POST here.
    const auto served = [&](const char * target) { return handlers::FindRoute(routes, http::verb::post, target) != nullptr; };
    // The code route also accepts further path segments after its own path, and the on-network
    // route is found with a query string attached.
    EXPECT_TRUE(served("/api/v1/pairing/code/x"));
    EXPECT_TRUE(served("/api/v1/pairing/onnetwork?x=1"));
    EXPECT_TRUE(served("/api/v1/pairing/provision"));
    // Unpair and provision match only their exact path, so an extra segment finds no route.
    EXPECT_FALSE(served("/api/v1/pairing/unpair/x"));
    EXPECT_FALSE(served("/api/v1/pairing/provision/x"));
    EXPECT_TRUE(served("/api/v1/payload/generate-manualcode"));
    EXPECT_TRUE(served("/api/v1/administratorcommissioning/revoke-commissioning"));
    // The path belongs to a POST route, so a GET for it must find nothing.
    EXPECT_EQ(handlers::FindRoute(routes, http::verb::get, "/api/v1/pairing/code"), nullptr);
}

TEST_F(PairingHandlersTest, ProvisionFields)
{
    // These rows all end in the request checks and do not reach the agent. The nodeId is checked
    // before app, and the text for an absent app differs from the one handlePairingCode gives, so
    // the two messages cannot be shared without changing replies.
    expectCases(&PairingHandlers::handleProvision,
                {
                    { "x", 400, "Invalid JSON", "" },
                    { R"({"app":"a"})", 400, "Invalid request", "Missing 'nodeId' field or not a number" },
                    { R"({"nodeId":5})", 400, "Invalid request", "Missing 'app' field or not a string" },
                    { R"({"nodeId":5,"app":""})", 400, "Invalid request", "'app' field cannot be empty" },
                });
}

} // namespace
