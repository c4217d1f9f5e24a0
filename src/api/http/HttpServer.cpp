#include "api/http/HttpServer.h"

#include "utils/LoggerFactory.h"

namespace {
constexpr int kListenBacklog = 4096;
} // namespace

HttpServer::HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                       MatterAgent & agent) :
    ioc_(ioc),
    acceptor_(ioc), config_(config), matterAgent_(agent), logger_(LoggerFactory::GetLogger("http"))
{
    boost::system::error_code ec;
    acceptor_.open(endpoint.protocol(), ec);
    if (ec)
    {
        logger_->error("Error opening acceptor: {}", ec.message());
        return;
    }
    acceptor_.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (ec)
    {
        logger_->error("Error setting reuse_address: {}", ec.message());
        return;
    }
    acceptor_.bind(endpoint, ec);
    if (ec)
    {
        logger_->error("Error binding to {}: {}", endpoint.address().to_string() + ":" + std::to_string(endpoint.port()),
                       ec.message());
        return;
    }
    acceptor_.listen(kListenBacklog, ec);
    if (ec)
    {
        logger_->error("Error listening: {}", ec.message());
        return;
    }
    logger_->info("HTTP server listening on {}", endpoint.address().to_string() + ":" + std::to_string(endpoint.port()));
    accept();
}

HttpServer::~HttpServer()
{
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

void HttpServer::accept()
{
    // Requests are not served yet: a connection is accepted and closed.
    acceptor_.async_accept(boost::asio::make_strand(ioc_),
                           [this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
                               if (ec == boost::asio::error::operation_aborted)
                                   return;
                               if (!ec)
                               {
                                   boost::system::error_code ignored;
                                   socket.shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
                                   socket.close(ignored);
                               }
                               accept();
                           });
}
