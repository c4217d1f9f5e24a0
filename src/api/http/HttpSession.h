// One accepted HTTP connection: reads exactly one request, which must arrive
// whole within the request deadline, passes it through the request guard, the
// caller policy (guarded routes) and the route table, audits it, writes the
// response and closes. No keep-alive, no pipelining. A request that is late,
// oversized, malformed or framed by a transfer coding other than chunked is
// closed without a reply. A route that may wait on a device runs its handler
// on the server's waiter pool and the reply is sent from the I/O threads when
// it is done; with every waiter busy it gets 503 "Service busy" at once.
#pragma once

#include "api/http/CallerPolicy.h"
#include "api/http/LoopbackAcceptor.h"
#include "api/http/RequestGuard.h"
#include "api/http/handlers/Route.h"
#include "utils/UniqueFd.h"
#include "utils/WorkerPool.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/string_body.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HttpSession : public std::enable_shared_from_this<HttpSession>
{
public:
    static constexpr std::chrono::seconds kRequestDeadline{ 30 };
    static constexpr std::size_t kHeaderLimit = 8192;
    static constexpr std::size_t kBodyLimit   = 1048576;

    // The admission is held while the request is read and released once it has
    // arrived (or the connection ends). Without waiters every handler runs on
    // the I/O thread.
    HttpSession(boost::asio::ip::tcp::socket socket, const std::vector<handlers::Route> & routes,
                std::chrono::steady_clock::duration requestDeadline = kRequestDeadline, LoopbackAcceptor::Admission admission = {},
                utils::WorkerPool * waiters = nullptr);
    // From an accepted non-blocking descriptor that no context has registered
    // yet: a request that has arrived whole and a reply the send buffer takes
    // are served on the descriptor alone, and only a connection that has to
    // wait becomes a socket of the executor's context (one registration
    // saved per request that needs no waiting). Run start() on the executor's thread.
    HttpSession(fileutil::UniqueFd descriptor, boost::asio::ip::tcp protocol, boost::asio::any_io_executor executor,
                const std::vector<handlers::Route> & routes, std::chrono::steady_clock::duration requestDeadline,
                LoopbackAcceptor::Admission admission, utils::WorkerPool * waiters);

    // Reads what has arrived; when the request is not whole yet, starts the
    // request deadline and reads on asynchronously. Call right after the accept.
    void start();

private:
    // What processRequest learnt before the handler ran, for the steps after it.
    struct InFlight
    {
        std::string target;
        std::string method;
        std::string logged; // the target as log lines show it
        std::chrono::steady_clock::time_point started;
        requestguard::Verdict verdict = requestguard::Verdict::Allowed;
        bool guarded                  = false;
        callerpolicy::Evaluation evaluation;
        callerpolicy::Outcome outcome;
    };

    // The connection as a stream of the executor's context, made from the
    // descriptor on first use. Throws when the context cannot take it.
    boost::beast::tcp_stream & stream();
    const boost::asio::ip::tcp::socket & socket() { return stream().socket(); }

    void readRequest();
    void readBody();
    // The request is whole: releases the admission and the read state, then serves.
    void requestRead();
    // Runs processRequest and, unless the handler went to a waiter, completes.
    void serve();
    // True when the response is ready; false when a waiter will complete it.
    bool processRequest();
    const handlers::Route * findRoute(boost::beast::http::verb verb, const std::string & target) const;
    const handlers::RouteHandler * findHandler(boost::beast::http::verb verb, const std::string & target) const;
    // Calls the handler; an exception that escapes it becomes a 500 reply.
    void callHandler(const handlers::RouteHandler & handler, const std::string & target);
    // Hands the handler to a waiter, which posts complete() back when done;
    // false (and a 503 reply) when every waiter is busy.
    bool startWaiter(const handlers::RouteHandler & handler);
    // Steps after the handler (payload, log line, audit), then the write.
    void complete();
    void finishResponse();
    void auditRequest(requestguard::Verdict verdict, const std::string & target,
                      const std::optional<callerpolicy::Evaluation> & evaluation, const callerpolicy::Outcome & outcome);
    void writeResponse();
    void responseWritten();
    // The response as every request starts it: 200, the request's version, not kept alive, JSON.
    void resetResponse();
    void setInternalError(const std::string & message);
    // Logs a failure outside the handler and turns the response into a 500.
    void failRequest(const std::string & message);

    // Until stream() is first needed the session holds the bare descriptor.
    fileutil::UniqueFd descriptor_;
    const int fd_;
    const boost::asio::ip::tcp protocol_;
    const boost::asio::any_io_executor executor_;
    std::optional<boost::beast::tcp_stream> stream_;
    boost::beast::flat_buffer buffer_;
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> parser_;
    handlers::HttpRequest request_;
    handlers::HttpResponse response_;
    std::optional<boost::beast::http::response_serializer<boost::beast::http::string_body>> serializer_;
    const std::vector<handlers::Route> & routes_;
    const std::chrono::steady_clock::duration requestDeadline_;
    LoopbackAcceptor::Admission admission_;
    utils::WorkerPool * waiters_;
    InFlight inFlight_;
    std::shared_ptr<spdlog::logger> logger_;
};
