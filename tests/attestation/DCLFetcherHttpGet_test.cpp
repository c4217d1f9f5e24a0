// The ledger client's HTTPS GET against a local TLS server with a CA and a
// "localhost" certificate made at test time.
#include "attestation/DCLFetcher.h"

#include "support/LogCapture.h"
#include "support/TestTlsServer.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

using attestation::DCLClientSettings;
using attestation::DCLFetcher;
using testsupport::CannedResponse;
using testsupport::Respond;
using testsupport::TestTlsServer;
using Framing = CannedResponse::Framing;

// Each test gets its own TLS server, certificate identity and log capture, so routes, recorded
// requests and log lines never carry over from one test to the next. Within a test they do add up,
// which the loops over several cases have to allow for.
class HttpGetTest : public ::testing::Test
{
protected:
    // The CA is made at run time, so the fetcher can accept the test server only if that CA is
    // passed in as an additional trust anchor.
    static DCLClientSettings TrustingTestCa(const testsupport::TlsIdentity & identity)
    {
        DCLClientSettings settings;
        settings.additionalTrustAnchorsPem = identity.ca.Pem();
        return settings;
    }

    // The host has to be "localhost" to match the certificate. The path is appended unchanged, so
    // it must bring its own leading "/" and any query.
    std::string Url(const std::string & path) const { return "https://localhost:" + std::to_string(server_.Port()) + path; }

    // Answers `response` at "/doc" and fetches it.
    bool Fetch(CannedResponse response, std::string & body, uint32_t timeoutSeconds = 5)
    {
        // Loops call this once per case, so they rely on a new route for "/doc" taking the place
        // of the earlier one.
        server_.Route("/doc", std::move(response));
        return fetcher_.HttpGet(Url("/doc"), body, timeoutSeconds);
    }

    testsupport::LogCapture log_;
    // Declared before the server and the fetcher because both read it in their initializers, and
    // members are initialized in declaration order.
    testsupport::TlsIdentity identity_ = testsupport::MakeTlsIdentity("localhost");
    TestTlsServer server_{ identity_ };
    DCLFetcher fetcher_{ TrustingTestCa(identity_) };
};

TEST_F(HttpGetTest, ReturnsTheBodyOfEveryFraming)
{
    struct Case
    {
        const char * name;
        Framing framing;
        bool closeNotify;
    } cases[] = {
        { "length", Framing::ContentLength, true },
        { "chunked", Framing::Chunked, true },
        { "until close", Framing::CloseDelimited, true },
        { "length, then TCP closed without close-notify", Framing::ContentLength, false },
    };
    // The last case succeeds although the connection is cut, because Content-Length already proves
    // the body complete. The same cut on a body that runs until close is refused in
    // EnforcesSizeLimitsAndRejectsTruncatedBodies.
    for (const auto & c : cases)
    {
        // The case name becomes part of the body, for example {"a":1}chunked, so an answer left
        // from an earlier case could not pass the comparison.
        CannedResponse response = Respond(200, std::string("{\"a\":1}") + c.name);
        response.framing        = c.framing;
        response.closeNotify    = c.closeNotify;
        std::string body;
        EXPECT_TRUE(Fetch(response, body)) << c.name;
        EXPECT_EQ(body, response.body) << c.name;
    }
}

TEST_F(HttpGetTest, SendsTargetHostAndUserAgentOnly)
{
    // The query holds a second "/", so the request target has to start at the first slash after
    // the port and run to the end, query included.
    server_.Route("/dcl/pki/x?a=1&b=/2", Respond(200, "ok"));
    std::string body;
    ASSERT_TRUE(fetcher_.HttpGet(Url("/dcl/pki/x?a=1&b=/2"), body, 5));
    // The plain-HTTP scheme is fetched over TLS as well; a lone "/" is a target.
    server_.Route("/", Respond(200, "root"));
    ASSERT_TRUE(fetcher_.HttpGet("http://localhost:" + std::to_string(server_.Port()) + "/", body, 5));
    EXPECT_EQ(body, "root");

    const auto requests = server_.Requests();
    // An assertion rather than an expectation, because the lines below index both elements.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/dcl/pki/x?a=1&b=/2");
    EXPECT_EQ(requests[1].target, "/");
    // Comparing the whole vector fixes names, values, order and count: one additional header would
    // fail the test. Host carries no port although the URL has one.
    const std::vector<std::pair<std::string, std::string>> expectedHeaders = { { "Host", "localhost" },
                                                                               { "User-Agent", "tavru-matter-controller/1.0" } };
    EXPECT_EQ(requests[0].headers, expectedHeaders);
}

TEST_F(HttpGetTest, OtherStatusesFailWithoutFollowingAndKeepTheOutput)
{
    for (unsigned status : { 301u, 404u, 500u })
    {
        CannedResponse response = Respond(status, "moved or missing");
        // The redirect target is on the same server, so a client that followed it would show up in
        // the request count after the loop.
        response.headers        = { { "Location", Url("/elsewhere") } };
        // The answer has a body of its own, so this value survives only if the fetcher leaves the
        // output alone on failure.
        std::string body        = "untouched";
        EXPECT_FALSE(Fetch(response, body)) << status;
        EXPECT_EQ(body, "untouched") << status;
        EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: HTTP request returned status " + std::to_string(status)));
    }
    EXPECT_EQ(server_.CountRequests("/elsewhere"), 0u);
}

TEST_F(HttpGetTest, RefusesServersItCannotTrust)
{
    // Signed by the trusted CA, but for another name.
    const auto otherName = testsupport::MakeTlsIdentity("otherhost.test", &identity_.ca);
    // For "localhost", but by an unknown CA.
    const auto unknownCa = testsupport::MakeTlsIdentity("localhost");
    // Each identity has just one defect: the first chains to the trusted CA but has the wrong
    // name, the second has the right name but the wrong issuer. Both the chain check and the name
    // check are therefore needed to pass.
    for (const auto * identity : { &otherName, &unknownCa })
    {
        TestTlsServer server(*identity);
        server.Route("/doc", Respond(200, "secret"));
        std::string body = "untouched";
        EXPECT_FALSE(fetcher_.HttpGet("https://localhost:" + std::to_string(server.Port()) + "/doc", body, 5));
        EXPECT_EQ(body, "untouched");
        // The handshake must fail before the GET is written, so the target never reaches such a
        // server.
        EXPECT_EQ(server.CountRequests("/"), 0u) << "no request is sent to an untrusted server";
    }
    EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: HTTP GET exception: "));
}

TEST_F(HttpGetTest, ASilentServerIsBoundedByTheTimeOut)
{
    CannedResponse silent = Respond(200, "never");
    silent.neverAnswer    = true;
    std::string body;
    // A steady clock, so that an adjustment of the system time cannot distort the measurement.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(Fetch(silent, body, 1));
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the fetch really waited for its 1 second limit instead of failing
    // at once, with 100 ms of slack. The upper bound of 4 seconds lies below the helper's default
    // of 5, so ignoring the argument would be noticed.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(4));
    EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: HTTP GET exception: "));
}

TEST_F(HttpGetTest, EnforcesSizeLimitsAndRejectsTruncatedBodies)
{
    // The limit is inclusive: 8388608 bytes are accepted below and 8388609 are refused.
    constexpr size_t kBodyLimit = 8 * 1024 * 1024;
    std::string body;

    EXPECT_TRUE(Fetch(Respond(200, std::string(kBodyLimit, 'x')), body));
    EXPECT_EQ(body.size(), kBodyLimit);
    // Compared inside EXPECT_TRUE so that a failure does not print two strings of 8 MiB.
    EXPECT_TRUE(body == std::string(kBodyLimit, 'x'));

    struct Case
    {
        const char * name;
        CannedResponse response;
    } cases[] = {
        { "body over 8 MiB", Respond(200, std::string(kBodyLimit + 1, 'x')) },
        { "chunked body over 8 MiB", [] {
             // Chunked framing announces no total length up front, so the limit has to be applied
             // while the chunks arrive.
             CannedResponse r = Respond(200, std::string(kBodyLimit + 1, 'x'));
             r.framing        = Framing::Chunked;
             return r;
         }() },
        { "header over 8 KiB", [] {
             CannedResponse r = Respond(200, "small");
             // The filler value alone is 8192 bytes; its name and the status line push the header
             // past 8 KiB.
             r.headers        = { { "X-Filler", std::string(8 * 1024, 'h') } };
             return r;
         }() },
        { "body until close, cut without close-notify", [] {
             CannedResponse r = Respond(200, "maybe incomplete");
             r.framing        = Framing::CloseDelimited;
             // With no length given, close-notify is the only proof that the body is whole, so its
             // absence must count as truncation.
             r.closeNotify    = false;
             return r;
         }() },
    };
    for (const auto & c : cases)
    {
        // Reset for each case, since the successful fetch above left 8 MiB in it.
        body = "untouched";
        EXPECT_FALSE(Fetch(c.response, body)) << c.name;
        EXPECT_TRUE(body == "untouched") << c.name << ": " << body.size() << " bytes returned";
    }
}

TEST_F(HttpGetTest, RejectsInvalidUrlsWithoutAnyRequest)
{
    const std::string port = std::to_string(server_.Port());
    // In order: no path, neither port nor path, foreign scheme, IPv6 literal, no scheme, letters
    // in the port, a line break that would add a header, a space in the host, a leading space, and
    // nothing at all.
    const std::vector<std::string> urls = { "https://localhost:" + port, "https://localhost", "ftp://localhost:" + port + "/",
                                   "https://[::1]:" + port + "/", "localhost:" + port + "/", "https://localhost:12ab/",
                                   "https://localhost:" + port + "/a\r\nX-Injected: 1", "https://local host:" + port + "/",
                                   " https://localhost:" + port + "/", "" };
    for (const std::string & url : urls)
    {
        std::string body = "untouched";
        EXPECT_FALSE(fetcher_.HttpGet(url, body, 5)) << url;
        EXPECT_EQ(body, "untouched");
        EXPECT_TRUE(log_.Has(spdlog::level::err, "DCLFetcher: Invalid URL format: " + url)) << url;
    }
    // Several of these URLs name the running server, so an empty list shows that they were refused
    // before anything was sent.
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpGetTest, AnUnreachablePortFails)
{
    // A port that was free a moment ago: the server is gone before the request.
    uint16_t port;
    {
        // The inner scope destroys the server and frees its port before the fetch. Its identity is
        // the trusted one, leaving the missing listener as the cause of failure.
        TestTlsServer gone(identity_);
        port = gone.Port();
    }
    std::string body = "untouched";
    EXPECT_FALSE(fetcher_.HttpGet("https://localhost:" + std::to_string(port) + "/doc", body, 2));
    EXPECT_EQ(body, "untouched");
}

} // namespace
