// The loopback HTTP API server. It opens, binds and listens in its constructor
// and re-arms its accept after every connection, so its I/O context runs out
// of work only when the port could not be opened, bound or listened on.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <memory>

class MatterAgent;

class HttpServer
{
public:
    // Never throws for a socket failure: it is logged and the server stays idle.
    HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
               MatterAgent & agent);
    // Closes the listening socket; runs before the I/O context is destroyed.
    ~HttpServer();

    HttpServer(const HttpServer &)             = delete;
    HttpServer & operator=(const HttpServer &) = delete;

private:
    void accept();

    boost::asio::io_context & ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    nlohmann::json & config_;
    MatterAgent & matterAgent_;
    std::shared_ptr<spdlog::logger> logger_;
};
