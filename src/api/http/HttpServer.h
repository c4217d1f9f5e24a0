// The daemon's loopback HTTP/1.1 JSON API: listens on the given endpoint,
// owns the handler objects and the route table they fill, and turns every
// accepted connection into one HttpSession. A socket failure at construction
// is logged and leaves the server idle (nothing accepted, no work queued).
#pragma once

#include "api/http/handlers/BaseHandler.h"
#include "api/http/handlers/Route.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <memory>
#include <vector>

class MatterAgent;

class HttpServer
{
public:
    // How long a failed accept waits when the process is out of file descriptors.
    static constexpr std::chrono::milliseconds kAcceptRetryPause{ 100 };

    HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
               MatterAgent & matterAgent);
    ~HttpServer();

    HttpServer(const HttpServer &)             = delete;
    HttpServer & operator=(const HttpServer &) = delete;

private:
    void initializeHandlers();
    void accept();

    template <typename Handler>
    void addHandler()
    {
        handlers_.push_back(std::make_unique<Handler>(matterAgent_, config_));
    }

    boost::asio::io_context & ioc_;
    boost::asio::ip::tcp::acceptor acceptor_;
    nlohmann::json & config_;
    MatterAgent & matterAgent_;
    std::vector<std::unique_ptr<handlers::BaseHandler>> handlers_;
    std::vector<handlers::Route> routes_;
    std::shared_ptr<spdlog::logger> logger_;
    boost::asio::steady_timer acceptRetryTimer_;
};
