/*
 * Tests the checks that decide from a request's header whether it is let through. Tables of inputs
 * first pin down the separate tests of Host, Origin and Content-Type values. Request() then builds
 * whole headers for Check, which reduces them to one Verdict. That verdict in turn selects the
 * error reply written by FillRejection and the header value quoted by OffendingValue.
 */
#include "api/http/RequestGuard.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <optional>
#include <utility>
#include <string>

namespace http = boost::beast::http;
using requestguard::Verdict;

namespace {

TEST(RequestGuardTest, LoopbackHostLiterals)
{
    struct Case
    {
        const char * host;
        bool loopback;
    };
    const Case cases[] = {
        { "127.0.0.1", true },        { "localhost", true },          { "LOCALHOST:8080", true },
        { "[::1]:18510", true },      { " \tlocalhost:18510 \t", true }, { "localhost:0", true },
        { "localhost:99999", true },  { "[::1]", true },              { "localhost:", false },
        { "localhost:123456", false }, { "localhost:80a", false },     { "::1", false },
        { "127.0.0.2", false },       { "127.0.0.1.example", false }, { "localhost.localdomain", false },
        { "", false },                { "localhost:80:80", false },   { "localhost.", false },
        { "localhost/x", false },     { "evil.com", false },          { "\rlocalhost", false },
    };
    for (const Case & c : cases)
        EXPECT_EQ(requestguard::IsLoopbackHost(c.host), c.loopback) << "'" << c.host << "'";
}

TEST(RequestGuardTest, LoopbackOrigins)
{
    struct Case
    {
        const char * origin;
        bool loopback;
    };
    // An origin must be a scheme and a loopback host with nothing after it, so even a closing
    // slash fails. The scheme is matched without regard to case, and a host without a scheme is
    // refused.
    const Case cases[] = {
        { "http://localhost", true },  { "http://localhost:3000", true }, { "HTTPS://127.0.0.1", true },
        { "ws://[::1]:18520", true },  { "wss://localhost", true },       { "http://localhost/", false },
        { "null", false },             { "file://localhost", false },     { "", false },
        { "http://evil.com", false },  { "localhost", false },
    };
    for (const Case & c : cases)
        EXPECT_EQ(requestguard::IsLoopbackOrigin(c.origin), c.loopback) << "'" << c.origin << "'";
}

TEST(RequestGuardTest, JsonContentTypes)
{
    struct Case
    {
        const char * type;
        bool json;
    };
    // What counts is the part before the first semicolon, trimmed and compared whole without
    // regard to case. Parameters are not examined, so ";x" passes, but a blank inside the type is
    // not removed and a longer name such as "application/jsonx" does not match.
    const Case cases[] = {
        { "application/json", true },
        { "Application/JSON; charset=utf-8", true },
        { "application/json ;x", true },
        { "  application/json  ", true },
        { "application/jsonx", false },
        { "application/json-patch+json", false },
        { "text/json", false },
        { "application/ json", false },
        { "", false },
    };
    for (const Case & c : cases)
        EXPECT_EQ(requestguard::IsJsonContentType(c.type), c.json) << "'" << c.type << "'";
}

// An empty optional leaves the field out altogether, which is not the same as a field with an
// empty value. The version is written as in Beast, 11 for HTTP/1.1 and 10 for HTTP/1.0.
requestguard::RequestHeader Request(http::verb verb, std::optional<std::string> host, std::optional<std::string> type,
                                    unsigned version = 11)
{
    requestguard::RequestHeader request;
    request.method(verb);
    request.target("/api/status");
    request.version(version);
    if (host)
        request.set(http::field::host, *host);
    if (type)
        request.set(http::field::content_type, *type);
    return request;
}

TEST(RequestGuardTest, CheckOrderAndMethods)
{
    struct Case
    {
        http::verb verb;
        std::optional<std::string> host;
        std::optional<std::string> type;
        Verdict verdict;
    };
    // The host is judged before the content type: a POST that fails on both gets MissingHost or
    // ForeignHost, not NotJson. GET and HEAD need no content type, and a wrong one does them no
    // harm; the other methods listed need JSON, even DELETE and OPTIONS.
    const Case cases[] = {
        { http::verb::get, std::nullopt, std::nullopt, Verdict::MissingHost },
        { http::verb::post, std::nullopt, "text/plain", Verdict::MissingHost },
        { http::verb::get, "example.com", std::nullopt, Verdict::ForeignHost },
        { http::verb::post, "example.com", std::nullopt, Verdict::ForeignHost },
        { http::verb::get, "localhost", std::nullopt, Verdict::Allowed },
        { http::verb::get, "localhost", "text/plain", Verdict::Allowed },
        { http::verb::head, "localhost", std::nullopt, Verdict::Allowed },
        { http::verb::post, "localhost", std::nullopt, Verdict::NotJson },
        { http::verb::put, "localhost", std::nullopt, Verdict::NotJson },
        { http::verb::delete_, "localhost", std::nullopt, Verdict::NotJson },
        { http::verb::options, "localhost", std::nullopt, Verdict::NotJson },
        { http::verb::post, "localhost", "text/json", Verdict::NotJson },
        { http::verb::post, "127.0.0.1:18510", "application/json; charset=utf-8", Verdict::Allowed },
    };
    for (const Case & c : cases)
        EXPECT_EQ(requestguard::Check(Request(c.verb, c.host, c.type)), c.verdict)
            << http::to_string(c.verb) << " host=" << c.host.value_or("(none)") << " type=" << c.type.value_or("(none)");

    // An HTTP/1.0 request without Host is refused like any other.
    EXPECT_EQ(requestguard::Check(Request(http::verb::get, std::nullopt, std::nullopt, 10)), Verdict::MissingHost);
    // Origin plays no part for plain HTTP requests.
    auto withOrigin = Request(http::verb::get, "localhost", std::nullopt);
    withOrigin.set(http::field::origin, "http://evil.com");
    EXPECT_EQ(requestguard::Check(withOrigin), Verdict::Allowed);

    // Two Host fields leave the host undecided, whichever comes first.
    for (const auto & [first, second] : { std::pair{ "localhost", "evil.com" }, std::pair{ "evil.com", "localhost" },
                                          std::pair{ "127.0.0.1", "127.0.0.1" } })
    {
        auto twoHosts = Request(http::verb::get, first, std::nullopt);
        // insert adds a second field where set would replace the first. The last pair shows that
        // two equal loopback values are refused as well.
        twoHosts.insert(http::field::host, second);
        EXPECT_EQ(requestguard::Check(twoHosts), Verdict::ForeignHost) << first << ", " << second;
    }
}

TEST(RequestGuardTest, RejectionReplies)
{
    struct Case
    {
        Verdict verdict;
        unsigned status;
        const char * error;
        const char * message;
    };
    // The verdicts are handed over directly, so ForeignOrigin is covered here although Check let a
    // foreign Origin pass in the test above.
    const Case cases[] = {
        { Verdict::MissingHost, 421, "HOST_NOT_ALLOWED", "Host header is missing" },
        { Verdict::ForeignHost, 421, "HOST_NOT_ALLOWED", "Host is not a loopback literal" },
        { Verdict::ForeignOrigin, 403, "ORIGIN_NOT_ALLOWED", "Origin is not a loopback origin" },
        { Verdict::NotJson, 415, "UNSUPPORTED_MEDIA_TYPE", "Content-Type is not application/json" },
    };
    for (const Case & c : cases)
    {
        requestguard::Response response;
        requestguard::FillRejection(response, c.verdict);
        EXPECT_EQ(response.result_int(), c.status);
        EXPECT_EQ(response[http::field::content_type], "application/json");
        // The body is compared as text, so the order of the keys and the absence of blanks are
        // part of what is expected.
        EXPECT_EQ(response.body(), std::string(R"({"error":")") + c.error + R"(","message":")" + c.message + R"("})");
        // Nothing here calls prepare_payload, so FillRejection itself has to set a length that
        // fits the body it wrote.
        EXPECT_EQ(response[http::field::content_length], std::to_string(response.body().size()));
    }

    // For Allowed there is nothing to reject, and a reply that is already filled in must keep its
    // status and body.
    requestguard::Response untouched;
    untouched.result(http::status::ok);
    untouched.body() = "x";
    requestguard::FillRejection(untouched, Verdict::Allowed);
    EXPECT_EQ(untouched.result_int(), 200u);
    EXPECT_EQ(untouched.body(), "x");
    // Compares the characters; EXPECT_EQ on two C strings would compare pointers.
    EXPECT_STREQ(requestguard::Describe(Verdict::Allowed), "allowed");
}

TEST(RequestGuardTest, OffendingValueIsPrintableAndCut)
{
    // The hex escape ends before the "h", which is no hex digit, so the value is "evil", one
    // control byte and "host".
    auto request = Request(http::verb::post, std::string("evil\x01host"), std::nullopt);
    EXPECT_EQ(requestguard::OffendingValue(request, Verdict::ForeignHost), "evil?host");
    // The verdict selects the field that is quoted. This request has neither Content-Type nor
    // Origin, so both give the placeholder.
    EXPECT_EQ(requestguard::OffendingValue(request, Verdict::NotJson), "(absent)");
    EXPECT_EQ(requestguard::OffendingValue(request, Verdict::ForeignOrigin), "(absent)");

    // The limit is 80 characters before the dots: 81 are cut to 80 plus "...", 83 in all, while
    // exactly 80 stay as they are.
    request.set(http::field::host, std::string(81, 'h'));
    EXPECT_EQ(requestguard::OffendingValue(request, Verdict::ForeignHost), std::string(80, 'h') + "...");
    request.set(http::field::host, std::string(80, 'h'));
    EXPECT_EQ(requestguard::OffendingValue(request, Verdict::ForeignHost), std::string(80, 'h'));

    // Replacement goes byte by byte, so the two bytes of one UTF-8 letter become two question
    // marks. The six bytes are below the limit of 10, so nothing is cut.
    EXPECT_EQ(requestguard::detail::Printable("a\tb\x7f\xc3\xa9", 10), "a?b???");
}

} // namespace
