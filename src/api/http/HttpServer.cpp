#include "api/http/HttpServer.h"

#include "api/http/HttpSession.h"
#include "api/http/handlers/AttributeHandlers.h"
#include "api/http/handlers/ConfigHandlers.h"
#include "api/http/handlers/DeviceHandlers.h"
#include "api/http/handlers/FabricCredentialsHandlers.h"
#include "api/http/handlers/IdentifyHandlers.h"
#include "api/http/handlers/OperationalCredentialsHandlers.h"
#include "api/http/handlers/PairingHandlers.h"
#include "api/http/handlers/RegistrationHandlers.h"
#include "api/http/handlers/SmokeCoAlarmHandlers.h"
#include "api/http/handlers/StatusHandlers.h"
#include "api/http/handlers/ThermostatHandlers.h"
#include "api/http/handlers/VerhoeffHandlers.h"
#include "api/http/handlers/WindowCoveringHandlers.h"
#include "utils/LoggerFactory.h"

#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

HttpServer::HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                       MatterAgent & matterAgent) :
    HttpServer(ioc, endpoint, config, matterAgent, Options{})
{}

HttpServer::HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                       MatterAgent & matterAgent, Options options) :
    ioc_(ioc),
    logger_(LoggerFactory::GetLogger("http")),
    acceptor_(ioc, logger_, "", { options.outOfDescriptorsPause, options.maxReadingConnections, [this] { return nextConnectionExecutor(); } }),
    config_(config),
    matterAgent_(matterAgent), requestDeadline_(options.requestDeadline),
    waiters_(std::make_unique<utils::WorkerPool>(options.maxDeviceWaits, 0))
{
    if (!acceptor_.open(endpoint))
        return;
    for (std::size_t i = 1; i < options.ioThreads; ++i)
    {
        // Concurrency hint 1: one thread runs it, so a completion is run by
        // the thread that caused it instead of waking another.
        lanes_.push_back(std::make_unique<boost::asio::io_context>(1));
        laneWork_.push_back(boost::asio::make_work_guard(*lanes_.back()));
        // The context's reactor (its descriptors) is made now: made by the
        // first accepted socket, it would throw there when the process is out
        // of descriptors, when the socket is made on its thread.
        boost::asio::steady_timer timer(*lanes_.back());
        boost::asio::ip::tcp::socket socket(*lanes_.back());
    }
    logger_->info("HTTP server listening on {}:{}", endpoint.address().to_string(), endpoint.port());
    initializeHandlers();
}

HttpServer::~HttpServer()
{
    stopIo();
    acceptor_.close();
    // Waits for handlers still running on waiters; their replies go with the I/O context.
    waiters_.reset();
    routes_.clear();
    handlers_.clear();
}

void HttpServer::start()
{
    // Runs on the connection's own thread, the one whose context will register it, if it has to wait.
    acceptor_.startDescriptors([this](fileutil::UniqueFd descriptor, boost::asio::ip::tcp protocol,
                                      const boost::asio::any_io_executor & executor, LoopbackAcceptor::Admission admission) {
        try
        {
            std::make_shared<HttpSession>(std::move(descriptor), protocol, executor, routes_, requestDeadline_, std::move(admission),
                                          waiters_.get())
                ->start();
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

boost::asio::io_context & HttpServer::ioContext(std::size_t thread)
{
    return thread == 0 || thread > lanes_.size() ? ioc_ : *lanes_[thread - 1];
}

void HttpServer::stopIo()
{
    laneWork_.clear();
    for (auto & lane : lanes_)
        lane->stop();
}

boost::asio::any_io_executor HttpServer::nextConnectionExecutor()
{
    const std::size_t lane = nextLane_++ % (lanes_.size() + 1);
    return lane == 0 ? boost::asio::any_io_executor(ioc_.get_executor()) : boost::asio::any_io_executor(lanes_[lane - 1]->get_executor());
}

void HttpServer::initializeHandlers()
{
    CreateHandlers(matterAgent_, config_, handlers_, routes_);
    logger_->info("Initialized {} HTTP handlers with {} routes", handlers_.size(), routes_.size());
}

namespace {

template <typename Handler>
void AddHandler(MatterAgent & agent, nlohmann::json & config, std::vector<std::unique_ptr<handlers::BaseHandler>> & handlers)
{
    handlers.push_back(std::make_unique<Handler>(agent, config));
}

} // namespace

void HttpServer::CreateHandlers(MatterAgent & agent, nlohmann::json & config,
                                std::vector<std::unique_ptr<handlers::BaseHandler>> & handlers,
                                std::vector<handlers::Route> & routes)
{
    const std::size_t first = handlers.size();
    // Registration order is matching order. Each handler class adds one line
    // here, at its place in this sequence: Status, FabricCredentials, Config,
    // Device, Registration, Pairing, Identify, Verhoeff, OperationalCredentials,
    // Attribute, WindowCovering, Thermostat, SmokeCoAlarm.
    AddHandler<handlers::StatusHandlers>(agent, config, handlers);
    AddHandler<handlers::FabricCredentialsHandlers>(agent, config, handlers);
    AddHandler<handlers::ConfigHandlers>(agent, config, handlers);
    AddHandler<handlers::DeviceHandlers>(agent, config, handlers);
    AddHandler<handlers::RegistrationHandlers>(agent, config, handlers);
    AddHandler<handlers::PairingHandlers>(agent, config, handlers);
    AddHandler<handlers::IdentifyHandlers>(agent, config, handlers);
    AddHandler<handlers::VerhoeffHandlers>(agent, config, handlers);
    AddHandler<handlers::OperationalCredentialsHandlers>(agent, config, handlers);
    AddHandler<handlers::AttributeHandlers>(agent, config, handlers);
    AddHandler<handlers::WindowCoveringHandlers>(agent, config, handlers);
    AddHandler<handlers::ThermostatHandlers>(agent, config, handlers);
    AddHandler<handlers::SmokeCoAlarmHandlers>(agent, config, handlers);

    for (std::size_t i = first; i < handlers.size(); ++i)
        handlers[i]->RegisterRoutes(routes);
}
