// The daemon's loopback HTTP/1.1 JSON API: listens on the given endpoint from
// construction, owns the handler objects and the route table they fill, and,
// once started, turns every accepted connection into one HttpSession. A socket
// failure at construction is logged and leaves the server idle (nothing
// accepted, no work queued).
#pragma once

#include "api/http/LoopbackAcceptor.h"
#include "api/http/handlers/BaseHandler.h"
#include "api/http/handlers/Route.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <vector>

class MatterAgent;

class HttpServer
{
public:
    // Connections whose request is being read at once; memory held by requests
    // in transit is bounded by this times the request limits.
    static constexpr std::size_t kMaxReadingConnections = 256;

    struct Options
    {
        // How long a failed accept waits when the process is out of file descriptors.
        std::chrono::milliseconds outOfDescriptorsPause{ 100 };
        // From the accept to the last byte of the request; a request not whole by
        // then is closed without a reply.
        std::chrono::steady_clock::duration requestDeadline = std::chrono::seconds(30);
        // Further connections wait in the kernel's backlog until a read ends.
        std::size_t maxReadingConnections = kMaxReadingConnections;
    };

    HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
               MatterAgent & matterAgent);
    HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
               MatterAgent & matterAgent, Options options);
    ~HttpServer();

    HttpServer(const HttpServer &)             = delete;
    HttpServer & operator=(const HttpServer &) = delete;

    // Arms the first accept when the server is listening. Called once, before
    // the I/O threads run.
    void start();

    // The bound address and port (the kernel's choice for port 0).
    boost::asio::ip::tcp::endpoint localEndpoint() const;

    // Why the server is not listening (the logged failure of open, bind or
    // listen); empty when it is.
    const std::string & openFailure() const { return acceptor_.openFailure(); }

    // Constructs the handler classes in registration (= matching) order and
    // appends the routes each registers: the one list of the server, from
    // which the HTTP fuzz target builds its route table as well.
    static void CreateHandlers(MatterAgent & agent, nlohmann::json & config,
                               std::vector<std::unique_ptr<handlers::BaseHandler>> & handlers,
                               std::vector<handlers::Route> & routes);

private:
    void initializeHandlers();

    boost::asio::io_context & ioc_;
    std::shared_ptr<spdlog::logger> logger_;
    LoopbackAcceptor acceptor_;
    nlohmann::json & config_;
    MatterAgent & matterAgent_;
    std::vector<std::unique_ptr<handlers::BaseHandler>> handlers_;
    std::vector<handlers::Route> routes_;
    const std::chrono::steady_clock::duration requestDeadline_;
};
