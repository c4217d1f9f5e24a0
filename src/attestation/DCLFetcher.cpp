/*
 * Fetches one URL at a time over HTTPS for the ledger refresh code and polls the flag that ends a
 * refresh early. HttpGet splits the URL with ParseUrl, sets up a TLS 1.2 connection that verifies
 * the server's chain and host name, and steps connect, handshake, write, read and shutdown through
 * RunToCompletion. Each asynchronous step thus reads like a blocking call while the stream's timer
 * can still cut it off. Errors travel as exceptions inside HttpGet and leave it as a logged false.
 * The contexts and the stream are local to a call, so only settings, logger and stop flag outlive
 * it.
 */
#include "attestation/DCLFetcher.h"

#include "utils/LoggerFactory.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <regex>

namespace attestation {
namespace {

namespace net   = boost::asio;
namespace ssl   = boost::asio::ssl;
namespace beast = boost::beast;
namespace http  = boost::beast::http;
using tcp       = boost::asio::ip::tcp;

constexpr const char * kUserAgent  = "tavru-matter-controller/1.0";
constexpr size_t kHeaderLimitBytes = 8 * 1024;
constexpr size_t kBodyLimitBytes   = 8 * 1024 * 1024;

struct ParsedUrl
{
    std::string host;
    std::string port;
    std::string target;
};

// URLs come from the ledger's answers; a control character or space could
// otherwise split the request line or a header.
std::optional<ParsedUrl> ParseUrl(const std::string & url)
{
    static const std::regex kPattern(R"(https?://([^/:]+)(?::(\d+))?(/.*))", std::regex::ECMAScript);
    const bool printable = std::all_of(url.begin(), url.end(), [](unsigned char c) { return c > 0x20 && c != 0x7F; });
    std::smatch match;
    if (!printable || !std::regex_match(url, match, kPattern))
        return std::nullopt;
    return ParsedUrl{ match[1].str(), match[2].matched ? match[2].str() : "443", match[3].str() };
}

std::string OpenSslErrorText()
{
    // Takes the oldest entry off this thread's OpenSSL error queue; 0 means the queue is empty.
    const unsigned long code = ERR_get_error();
    if (code == 0)
        return "unknown error";
    char text[256];
    ERR_error_string_n(code, text, sizeof(text));
    return text;
}

// Starts one asynchronous operation and runs the I/O context until it completes;
// its error, if any, is thrown, which the caller turns into a false result.
template <typename Start>
void RunToCompletion(net::io_context & ioc, Start && start)
{
    std::optional<beast::error_code> result;
    start([&result](beast::error_code ec, auto &&...) { result = ec; });
    // A context that runs out of work is left stopped and runs nothing until restarted; without
    // this the next operation on the same context would end as operation_aborted.
    ioc.restart();
    // The handler writes through a reference to the local result, so the loop must not end while
    // it is pending. run_one returning 0 means no work remains though the handler never ran,
    // reported below as operation_aborted.
    while (!result && ioc.run_one() > 0)
    {
    }
    if (!result)
        throw beast::system_error(net::error::operation_aborted);
    if (*result)
        throw beast::system_error(*result);
}

// Like RunToCompletion, for an operation whose error the caller judges itself.
template <typename Start>
beast::error_code RunForError(net::io_context & ioc, Start && start)
{
    try
    {
        RunToCompletion(ioc, std::forward<Start>(start));
    } catch (const beast::system_error & e)
    {
        return e.code();
    }
    return {};
}

} // namespace

DCLFetcher::DCLFetcher() : DCLFetcher(DCLClientSettings{}) {}

DCLFetcher::DCLFetcher(DCLClientSettings settings) :
    settings_(std::move(settings)), logger_(LoggerFactory::GetLogger("attestation"))
{
    logger_->debug("DCLFetcher: Created instance");
}

bool DCLFetcher::StopRequested()
{
    // Nothing in the class clears the flag, so once set it ends later fetches too.
    if (!stopRequested_.load())
        return false;
    logger_->info("DCLFetcher: Stop requested, the refresh ends before its next request");
    return true;
}

bool DCLFetcher::HttpGet(const std::string & url, std::string & response, uint32_t timeoutSeconds)
{
    try
    {
        const auto parsed = ParseUrl(url);
        if (!parsed)
        {
            logger_->error("DCLFetcher: Invalid URL format: {}", url);
            return false;
        }

        net::io_context ioc;
        ssl::context ctx(ssl::context::tls_client);
        if (SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1 ||
            SSL_CTX_set_max_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1)
            throw std::runtime_error("cannot limit the TLS context to TLS 1.2: " + OpenSslErrorText());
        ctx.set_options(ssl::context::no_compression);
        ctx.set_default_verify_paths();
        // These anchors add to the system's default ones, they do not replace them.
        if (!settings_.additionalTrustAnchorsPem.empty())
            ctx.add_certificate_authority(net::buffer(settings_.additionalTrustAnchorsPem));
        ctx.set_verify_mode(ssl::verify_peer);

        beast::ssl_stream<beast::tcp_stream> stream(ioc, ctx);
        if (SSL_set_tlsext_host_name(stream.native_handle(), parsed->host.c_str()) != 1)
        {
            logger_->error("DCLFetcher: Failed to set SNI: {}", OpenSslErrorText());
            return false;
        }
        // verify_peer checks the chain only; this ties the certificate to the host asked for, and
        // like the server name above it must be set before the handshake.
        if (SSL_set1_host(stream.native_handle(), parsed->host.c_str()) != 1)
        {
            logger_->error("DCLFetcher: Failed to set the expected certificate host name {}", parsed->host);
            return false;
        }

        tcp::resolver resolver(ioc);
        const auto endpoints = resolver.resolve(parsed->host, parsed->port);

        // One deadline for the whole exchange; when it passes, the socket is closed
        // and the operation under way fails with a time-out.
        beast::get_lowest_layer(stream).expires_after(std::chrono::seconds(timeoutSeconds));
        RunToCompletion(ioc, [&](auto handler) { beast::get_lowest_layer(stream).async_connect(endpoints, handler); });
        RunToCompletion(ioc, [&](auto handler) { stream.async_handshake(ssl::stream_base::client, handler); });

        http::request<http::empty_body> request{ http::verb::get, parsed->target, 11 };
        request.set(http::field::host, parsed->host);
        request.set(http::field::user_agent, kUserAgent);
        RunToCompletion(ioc, [&](auto handler) { http::async_write(stream, request, handler); });

        beast::flat_buffer buffer;
        http::response_parser<http::string_body> parser;
        parser.header_limit(kHeaderLimitBytes);
        parser.body_limit(kBodyLimitBytes);
        // Boost 1.74's parser loses its body-limit error when body bytes arrive with
        // the header, so the declared length is checked here before the body is read.
        RunToCompletion(ioc, [&](auto handler) { http::async_read_header(stream, buffer, parser, handler); });
        // Any other status is a failure whatever its body; redirects are not followed.
        const unsigned status = parser.get().result_int();
        if (status != 200)
        {
            logger_->error("DCLFetcher: HTTP request returned status {}", status);
            return false;
        }
        if (parser.content_length() && *parser.content_length() > kBodyLimitBytes)
            throw beast::system_error(http::error::body_limit);
        // A response declaring Content-Length 0 is complete with its header and has no body left
        // to read.
        if (!parser.is_done())
            RunToCompletion(ioc, [&](auto handler) { http::async_read(stream, buffer, parser, handler); });
        std::string body = parser.release().body();

        // The body is complete by now, so a failed shutdown is at most logged. Many servers just
        // close the connection, which shows up as eof or stream_truncated.
        const beast::error_code shutdownError = RunForError(ioc, [&](auto handler) { stream.async_shutdown(handler); });
        if (shutdownError && shutdownError != net::error::eof && shutdownError != ssl::error::stream_truncated)
            logger_->warn("DCLFetcher: Error during SSL shutdown: {}", shutdownError.message());
        // Assigned last, so the caller's string keeps its old value on each failure path above.
        response = std::move(body);
        return true;
    } catch (const std::exception & e)
    {
        logger_->error("DCLFetcher: HTTP GET exception: {}", e.what());
        return false;
    }
}

} // namespace attestation
