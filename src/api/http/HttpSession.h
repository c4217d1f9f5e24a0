// One accepted HTTP connection: reads exactly one request, passes it through
// the request guard, the caller policy (guarded routes) and the route table,
// audits it, writes the response and closes. No keep-alive, no pipelining.
#pragma once

#include "api/http/CallerPolicy.h"
#include "api/http/RequestGuard.h"
#include "api/http/handlers/Route.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <spdlog/spdlog.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    HttpSession(boost::asio::ip::tcp::socket socket, const std::vector<handlers::Route> & routes);

    void start();

private:
    void readRequest();
    void processRequest();
    const handlers::RouteHandler * findHandler(boost::beast::http::verb verb, const std::string & target) const;
    // Calls the handler; an exception that escapes it becomes a 500 reply.
    void callHandler(const handlers::RouteHandler & handler, const std::string & target);
    void auditRequest(requestguard::Verdict verdict, const std::string & target,
                      const std::optional<callerpolicy::Evaluation> & evaluation, const callerpolicy::Outcome & outcome);
    void writeResponse();
    // The response as every request starts it: 200, the request's version, not kept alive, JSON.
    void resetResponse();
    void setInternalError(const std::string & message);
    // Logs a failure outside the handler and turns the response into a 500.
    void failRequest(const std::string & message);

    boost::asio::ip::tcp::socket socket_;
    boost::beast::flat_buffer buffer_;
    handlers::HttpRequest request_;
    handlers::HttpResponse response_;
    const std::vector<handlers::Route> & routes_;
    std::shared_ptr<spdlog::logger> logger_;
};
