#include "api/websocket/WebSocketServer.h"

#include "utils/LoggerFactory.h"

#include <array>

WebSocketServer::WebSocketServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint,
                                 nlohmann::json & config, MatterAgent & agent) :
    ioc_(ioc),
    logger_(LoggerFactory::GetLogger("websocket")), acceptor_(ioc, logger_, "WebSocketServer: "), config_(config), matterAgent_(agent)
{
    if (acceptor_.open(endpoint))
        logger_->info("WebSocketServer: Listening on port {}", endpoint.port());
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

void WebSocketServer::start()
{
    // Weak: the acceptor is the server's own member.
    std::weak_ptr<WebSocketServer> weak = shared_from_this();
    acceptor_.start([weak](boost::asio::ip::tcp::socket socket, LoopbackAcceptor::Admission) {
        auto self = weak.lock();
        if (!self)
            return;
        auto connection = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
        {
            std::lock_guard<std::mutex> lock(self->connectionsMutex_);
            self->connections_.insert(connection);
        }
        self->hold(connection);
    });
}

void WebSocketServer::stop()
{
    acceptor_.close();
    boost::system::error_code ignored;
    std::set<Connection> connections;
    {
        std::lock_guard<std::mutex> lock(connectionsMutex_);
        connections.swap(connections_);
    }
    for (const Connection & connection : connections)
        connection->close(ignored);
}

bool WebSocketServer::queueWebSocketMessageForApp(const std::string &, const nlohmann::json &)
{
    return false;
}

void WebSocketServer::hold(const Connection & connection)
{
    // Reads and discards until the peer closes; the read keeps the connection open.
    auto buffer = std::make_shared<std::array<char, 512>>();
    auto self   = shared_from_this();
    connection->async_read_some(boost::asio::buffer(*buffer), [self, connection, buffer](boost::system::error_code ec, size_t) {
        if (ec)
        {
            self->drop(connection);
            return;
        }
        self->hold(connection);
    });
}

void WebSocketServer::drop(const Connection & connection)
{
    std::lock_guard<std::mutex> lock(connectionsMutex_);
    connections_.erase(connection);
}
