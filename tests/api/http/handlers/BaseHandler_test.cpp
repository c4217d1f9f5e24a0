/*
 * Pins down how request input is read and how replies are written by the static helpers shared by
 * the route handlers. Query text becomes a map of strings, and a numeric parameter is then taken
 * from such a map into a typed variable; when that fails, the helper itself fills the response
 * with a 400 and returns false. The remaining cases check the JSON shape of error and success
 * replies, and which request bodies count as malformed. No state is shared: each case hands its
 * own values and response objects to the helpers.
 */
#include "api/http/handlers/BaseHandler.h"

#include <gtest/gtest.h>

namespace http = boost::beast::http;
using handlers::BaseHandler;

namespace {

TEST(BaseHandlerTest, QueryString)
{
    // One target packs many rules together: a repeated key keeps its last value, a segment without
    // "=" or with nothing in it is dropped, and only the first "=" splits, so "e=x=y" gives "x=y".
    // In values only "%20" is decoded, so "+" and "%2B" stay as sent, and keys are not decoded at
    // all.
    const auto q = BaseHandler::parseQueryString("/api/x?nodeId=5&nodeId=7&flag&&a=a%20b&b=a+b&c=a%2Bb&d=&e=x=y&f=%20%20%2020&g%20=1");
    EXPECT_EQ(q.at("nodeId"), "7");
    EXPECT_EQ(q.count("flag"), 0u);
    EXPECT_EQ(q.at("a"), "a b");
    EXPECT_EQ(q.at("b"), "a+b");
    EXPECT_EQ(q.at("c"), "a%2Bb");
    EXPECT_EQ(q.at("d"), "");
    EXPECT_EQ(q.at("e"), "x=y");
    EXPECT_EQ(q.at("f"), "   20");
    EXPECT_EQ(q.at("g%20"), "1");
    // The eight keys are nodeId, a, b, c, d, e, f and "g%20"; the count would expose a stray entry
    // for "flag" or for the empty segment between the two ampersands.
    EXPECT_EQ(q.size(), 8u);
    EXPECT_TRUE(BaseHandler::parseQueryString("/api/x").empty());
    EXPECT_TRUE(BaseHandler::parseQueryString("/api/x?").empty());
    // "%20" made of a replaced space and what follows is not decoded twice.
    EXPECT_EQ(BaseHandler::parseQueryString("/?v=%%2020").at("v"), "% 20");
}

TEST(BaseHandlerTest, NumericParameters)
{
    struct Case
    {
        const char * value;
        bool ok;
        uint64_t wide;
        const char * message; // for failures
    };
    // Parsing skips leading blanks, takes a sign and stops at the first character that is not a
    // digit. A minus wraps modulo 2^64, so "-1" is accepted here as 2^64 - 1, while 2^64 itself is
    // out of range. "%205" fails because this helper does no decoding of its own.
    const Case cases[] = {
        { "12", true, 12, "" },
        { "12abc", true, 12, "" },
        { "  +7", true, 7, "" },
        { "-1", true, 18446744073709551615ull, "" },
        { "18446744073709551615", true, 18446744073709551615ull, "" },
        { "18446744073709551616", false, 0, "nodeId out of range" },
        { "", false, 0, "nodeId must be a number" },
        { "abc", false, 0, "nodeId must be a number" },
        { "-", false, 0, "nodeId must be a number" },
        { "%205", false, 0, "nodeId must be a number" },
    };
    for (const Case & c : cases)
    {
        handlers::HttpResponse response;
        uint64_t value = 99;
        const bool ok  = BaseHandler::parseNumericParam({ { "nodeId", c.value } }, "nodeId", value, response, true);
        EXPECT_EQ(ok, c.ok) << c.value;
        if (c.ok)
            EXPECT_EQ(value, c.wide) << c.value;
        else
        {
            EXPECT_EQ(response.result_int(), 400u);
            EXPECT_EQ(response.body(), std::string(R"({"error":"Invalid parameter","message":")") + c.message + "\"}");
        }
    }

    handlers::HttpResponse response;
    uint16_t endpoint = 1;
    EXPECT_TRUE(BaseHandler::parseNumericParam({ { "endpointId", "65535" } }, "endpointId", endpoint, response, true));
    EXPECT_EQ(endpoint, 65535);
    // Range is judged against the type of the output variable. 65536 would become 0 if cut to 16
    // bits, "-1" wraps to 2^64 - 1 first, and the last text overflows even 64 bits; the three give
    // the same message.
    for (const char * tooWide : { "65536", "-1", "99999999999999999999" })
    {
        handlers::HttpResponse refused;
        EXPECT_FALSE(BaseHandler::parseNumericParam({ { "endpointId", tooWide } }, "endpointId", endpoint, refused, true));
        EXPECT_EQ(refused.body(), R"({"error":"Invalid parameter","message":"endpointId out of range"})") << tooWide;
    }
    // A refused value must leave the output as it was, here the 65535 from the earlier success.
    EXPECT_EQ(endpoint, 65535);

    // Absent: the preset value stays unless the parameter is required.
    uint16_t preset = 3;
    EXPECT_TRUE(BaseHandler::parseNumericParam({}, "endpointId", preset, response, false));
    EXPECT_EQ(preset, 3);
    handlers::HttpResponse missing;
    EXPECT_FALSE(BaseHandler::parseNumericParam({}, "endpointId", preset, missing, true));
    EXPECT_EQ(missing.result_int(), 400u);
    EXPECT_EQ(missing.body(), R"({"error":"Invalid request","message":"Missing 'endpointId' parameter"})");
}

TEST(BaseHandlerTest, Replies)
{
    handlers::HttpResponse response;
    BaseHandler::setErrorResponse(response, http::status::gateway_timeout, "Device offline", "x \"y\"");
    EXPECT_EQ(response.result_int(), 504u);
    EXPECT_EQ(response[http::field::content_type], "application/json");
    EXPECT_EQ(response.body(), R"({"error":"Device offline","message":"x \"y\""})");

    handlers::HttpResponse success;
    // Starting from an error status shows that the success helper sets 200 itself and does not
    // rely on the default.
    success.result(http::status::bad_request);
    BaseHandler::setSuccessResponse(success, { { "b", 1 }, { "a", "é" } });
    EXPECT_EQ(success.result_int(), 200u);
    EXPECT_EQ(success.body(), "{\"a\":\"é\",\"b\":1}");

    // Invalid UTF-8 in a value must not turn a reply into an exception.
    handlers::HttpResponse odd;
    BaseHandler::setErrorResponse(odd, http::status::bad_request, "Invalid request", std::string("bad \xff byte"));
    // The byte 0xFF is replaced by EF BF BD, the UTF-8 form of U+FFFD, and the text around it is
    // kept.
    EXPECT_EQ(odd.body(), "{\"error\":\"Invalid request\",\"message\":\"bad \xEF\xBF\xBD byte\"}");
}

TEST(BaseHandlerTest, JsonBodies)
{
    EXPECT_EQ(BaseHandler::parseJsonBody(R"({"a":[1,{"b":null}]})")["a"][1]["b"], nullptr);
    EXPECT_THROW(BaseHandler::parseJsonBody(""), nlohmann::json::parse_error);
    EXPECT_THROW(BaseHandler::parseJsonBody("{\"a\":1} // c"), nlohmann::json::parse_error);
    EXPECT_THROW(BaseHandler::parseJsonBody("{/*c*/}"), nlohmann::json::parse_error);
    // Numbers beyond the parser's range are malformed input too, not an internal error.
    for (const char * tooLarge : { R"({"number":1e999})", "[-1e400]", "1E+99999" })
        EXPECT_THROW(BaseHandler::parseJsonBody(tooLarge), nlohmann::json::parse_error) << tooLarge;
    // Integers past 64 bits still parse, as floating values.
    EXPECT_TRUE(BaseHandler::parseJsonBody("123456789012345678901234567890").is_number_float());
}

} // namespace
