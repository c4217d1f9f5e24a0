// The loopback WebSocket API server. This first version accepts connections
// and holds them open until the peer leaves or the server stops; it carries
// no messages yet, so no event finds a connection.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include "api/http/LoopbackAcceptor.h"

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <set>
#include <string>

class MatterAgent;

class WebSocketServer : public std::enable_shared_from_this<WebSocketServer>
{
public:
    // Opens, binds and listens; failures are logged, not thrown. Held by a
    // shared pointer; destroyed, with every connection it holds, before its
    // I/O context.
    WebSocketServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                    MatterAgent & agent);
    ~WebSocketServer();

    WebSocketServer(const WebSocketServer &)             = delete;
    WebSocketServer & operator=(const WebSocketServer &) = delete;

    // Arms the first accept when the acceptor is listening. Called once.
    void start();
    // Stops accepting and closes every held connection. Called by the process
    // entry after the I/O threads have ended.
    void stop();

    // Queues `message` for every open, identified connection of `app`; true
    // when there was one.
    bool queueWebSocketMessageForApp(const std::string & app, const nlohmann::json & message);

private:
    using Connection = std::shared_ptr<boost::asio::ip::tcp::socket>;

    void hold(const Connection & connection);
    void drop(const Connection & connection);

    boost::asio::io_context & ioc_;
    std::shared_ptr<spdlog::logger> logger_;
    LoopbackAcceptor acceptor_;
    nlohmann::json & config_;
    MatterAgent & matterAgent_;
    std::mutex connectionsMutex_;
    std::set<Connection> connections_;
};
