// libFuzzer target for the HTTP request path without sockets: the input is
// the raw bytes a client sends, read by the request parser under the server's
// limits, then taken through the request guard, the caller policy's decisions,
// the audit line's fields, the route table of every handler class and the
// matched handler, which parses the body. The agent's controller stack is not
// up, so a request that passes a handler's checks reaches it and fails. The
// import and the initialisation of fabric credentials are left out: on a
// commissioner that never started, an initialisation replaces the store at
// its default path and ends the process (the daemon serves only after a
// successful start). fabric_envelope_fuzz covers their body checks.
#include "api/http/AuditLog.h"
#include "api/http/CallerPolicy.h"
#include "api/http/HttpServer.h"
#include "api/http/RequestGuard.h"
#include "api/http/SensitiveRoutes.h"
#include "api/http/TransferCoding.h"
#include "core/matter/MatterAgent.h"

#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace http = boost::beast::http;

// The server's own handler classes and route table (HttpServer::CreateHandlers).
struct Server
{
    MatterAgent agent;
    nlohmann::json config = nlohmann::json::object();
    std::vector<std::unique_ptr<handlers::BaseHandler>> classes;
    std::vector<handlers::Route> routes;

    Server()
    {
        std::vector<handlers::Route> all;
        HttpServer::CreateHandlers(agent, config, classes, all);
        for (auto & route : all)
            if (route.pattern != "/api/v1/fabric/initialize" &&
                !(route.pattern == "/api/v1/fabric/credentials" && route.method == http::verb::put))
                routes.push_back(std::move(route));
    }
};

Server & TheServer()
{
    static Server * server = new Server(); // never destroyed: the agent outlives every input
    return *server;
}

volatile std::size_t gSink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    spdlog::set_level(spdlog::level::off);
    TheServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    http::request_parser<http::string_body> parser;
    parser.header_limit(8192);
    parser.body_limit(1048576);
    parser.eager(true);
    // The request must be whole within the input: the session closes a
    // connection that ends before that without a reply.
    boost::system::error_code ec;
    std::size_t used = 0;
    while (!ec && !parser.is_done() && used < size)
    {
        const std::size_t n = parser.put(boost::asio::buffer(data + used, size - used), ec);
        if (n == 0)
            break;
        used += n;
    }
    if (ec || !parser.is_done() || !transfercoding::HasOnlyKnownTransferCoding(parser.get()))
        return 0;
    const handlers::HttpRequest request = parser.release();

    Server & server = TheServer();
    server.config   = nlohmann::json::object(); // POST /api/config changes it
    const std::string target(request.target());

    handlers::HttpResponse response;
    response.result(http::status::ok);
    response.version(request.version());
    response.keep_alive(false);
    response.set(http::field::content_type, "application/json");

    const requestguard::Verdict verdict = requestguard::Check(request);
    gSink = gSink + requestguard::OffendingValue(request, verdict).size();
    gSink = gSink + audit::SafeQuery(target).size() +
        requestguard::detail::Printable(sensitive::PathOf(target), audit::kPathLimit).size();
    if (verdict != requestguard::Verdict::Allowed)
    {
        requestguard::FillRejection(response, verdict);
        return 0;
    }
    if (sensitive::IsSensitiveRoute(request.method(), target))
    {
        // A caller the policy does not know: audit mode lets it through.
        const auto decision = callerpolicy::Decide({ 0 }, size % 2 == 0 ? std::optional<uint64_t>(1000) : std::nullopt);
        const auto outcome  = callerpolicy::Resolve(callerpolicy::Mode::Audit, decision, std::nullopt);
        handlers::HttpResponse refusal;
        callerpolicy::FillRejection(refusal, decision);
        gSink = gSink + outcome.reason.size() + refusal.body().size();
    }
    if (const handlers::RouteHandler * handler = handlers::FindRoute(server.routes, request.method(), target))
    {
        try
        {
            (*handler)(request, response, target);
        }
        catch (...)
        {
            // The session turns an escaping exception into a 500.
        }
    }
    response.prepare_payload();
    gSink = gSink + response.body().size();
    return 0;
}
