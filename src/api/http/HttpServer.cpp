#include "api/http/HttpServer.h"

#include "api/http/HttpSession.h"
#include "api/http/handlers/ConfigHandlers.h"
#include "api/http/handlers/StatusHandlers.h"
#include "api/http/handlers/VerhoeffHandlers.h"
#include "utils/LoggerFactory.h"

HttpServer::HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                       MatterAgent & matterAgent) :
    HttpServer(ioc, endpoint, config, matterAgent, Options{})
{}

HttpServer::HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                       MatterAgent & matterAgent, Options options) :
    ioc_(ioc),
    logger_(LoggerFactory::GetLogger("http")),
    acceptor_(ioc, logger_, "", { options.outOfDescriptorsPause, options.maxReadingConnections }), config_(config),
    matterAgent_(matterAgent), requestDeadline_(options.requestDeadline)
{
    if (!acceptor_.open(endpoint))
        return;
    logger_->info("HTTP server listening on {}:{}", endpoint.address().to_string(), endpoint.port());
    initializeHandlers();
}

HttpServer::~HttpServer()
{
    acceptor_.close();
    routes_.clear();
    handlers_.clear();
}

void HttpServer::start()
{
    acceptor_.start([this](boost::asio::ip::tcp::socket socket, LoopbackAcceptor::Admission admission) {
        try
        {
            std::make_shared<HttpSession>(std::move(socket), routes_, requestDeadline_, std::move(admission))->start();
        }
        catch (const std::exception & e)
        {
            logger_->error("HTTP session could not start: {}", e.what());
        }
    });
}

boost::asio::ip::tcp::endpoint HttpServer::localEndpoint() const
{
    return acceptor_.localEndpoint();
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
