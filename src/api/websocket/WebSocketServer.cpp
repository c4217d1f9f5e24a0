#include "api/websocket/WebSocketServer.h"

#include "utils/LoggerFactory.h"

#include <array>

namespace {
constexpr int kListenBacklog = 4096;
} // namespace

WebSocketServer::WebSocketServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint,
                                 nlohmann::json & config, MatterAgent & agent) :
    ioc_(ioc),
    acceptor_(ioc), config_(config), matterAgent_(agent), logger_(LoggerFactory::GetLogger("websocket"))
{
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (ec)
    {
        logger_->error("WebSocketServer: Error opening acceptor: {}", ec.message());
        return;
    }
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (ec)
    {
        logger_->error("WebSocketServer: Error setting reuse_address: {}", ec.message());
        acceptor_.close(ec);
        return;
    }
    acceptor_.bind(endpoint, ec);
    if (ec)
    {
        logger_->error("WebSocketServer: Error binding to {}:{}: {}", endpoint.address().to_string(), endpoint.port(), ec.message());
        acceptor_.close(ec);
        return;
    }
    acceptor_.listen(kListenBacklog, ec);
    if (ec)
    {
        logger_->error("WebSocketServer: Error listening: {}", ec.message());
        acceptor_.close(ec);
        return;
    }
    logger_->info("WebSocketServer: Listening on port {}", endpoint.port());
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

void WebSocketServer::start()
{
    if (acceptor_.is_open())
        accept();
}

void WebSocketServer::stop()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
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

void WebSocketServer::accept()
{
    auto self = shared_from_this();
    acceptor_.async_accept(boost::asio::make_strand(ioc_), [self](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
        if (ec == boost::asio::error::operation_aborted || !self->acceptor_.is_open())
            return;
        if (!ec)
        {
            auto connection = std::make_shared<boost::asio::ip::tcp::socket>(std::move(socket));
            {
                std::lock_guard<std::mutex> lock(self->connectionsMutex_);
                self->connections_.insert(connection);
            }
            self->hold(connection);
        }
        self->accept();
    });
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
