#include "api/http/HttpServer.h"

#include "api/http/HttpSession.h"
#include "api/http/handlers/ConfigHandlers.h"
#include "api/http/handlers/StatusHandlers.h"
#include "api/http/handlers/VerhoeffHandlers.h"
#include "utils/LoggerFactory.h"

#include <boost/asio/error.hpp>

namespace {

constexpr int kListenBacklog = 4096;

std::string EndpointText(const boost::asio::ip::tcp::endpoint & endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

bool IsOutOfDescriptors(const boost::system::error_code & ec)
{
    return ec == boost::asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
        ec == boost::asio::error::no_buffer_space || ec == boost::asio::error::no_memory;
}

} // namespace

HttpServer::HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                       MatterAgent & matterAgent) :
    ioc_(ioc),
    acceptor_(ioc), config_(config), matterAgent_(matterAgent), logger_(LoggerFactory::GetLogger("http")), acceptRetryTimer_(ioc)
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
        logger_->error("Error binding to {}: {}", EndpointText(endpoint), ec.message());
        return;
    }
    acceptor_.listen(kListenBacklog, ec);
    if (ec)
    {
        logger_->error("Error listening: {}", ec.message());
        return;
    }
    logger_->info("HTTP server listening on {}", EndpointText(endpoint));
    initializeHandlers();
    accept();
}

HttpServer::~HttpServer()
{
    routes_.clear();
    handlers_.clear();
    boost::system::error_code ignored;
    acceptor_.close(ignored);
}

void HttpServer::initializeHandlers()
{
    // Registration order is matching order. Each handler class adds one line
    // here, at its place in this sequence: Status, FabricCredentials, Config,
    // Device, Registration, Pairing, Identify, Verhoeff, OperationalCredentials,
    // Attribute, WindowCovering, Thermostat, SmokeCoAlarm.
    addHandler<handlers::StatusHandlers>();
    addHandler<handlers::ConfigHandlers>();
    addHandler<handlers::VerhoeffHandlers>();

    for (const auto & handler : handlers_)
        handler->RegisterRoutes(routes_);
    logger_->info("Initialized {} HTTP handlers with {} routes", handlers_.size(), routes_.size());
}

void HttpServer::accept()
{
    acceptor_.async_accept(ioc_, [this](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
        if (!acceptor_.is_open())
            return;
        if (!ec)
        {
            try
            {
                std::make_shared<HttpSession>(std::move(socket), routes_)->start();
            }
            catch (const std::exception & e)
            {
                logger_->error("HTTP session could not start: {}", e.what());
            }
        }
        else if (IsOutOfDescriptors(ec))
        {
            // The pending connection stays queued in the kernel; retrying at
            // once would spin until a descriptor is freed.
            acceptRetryTimer_.expires_after(kAcceptRetryPause);
            acceptRetryTimer_.async_wait([this](boost::system::error_code) {
                if (acceptor_.is_open())
                    accept();
            });
            return;
        }
        accept();
    });
}
