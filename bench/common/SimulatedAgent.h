// A MatterAgent and its WebSocket server on a simulated device network that
// runs on the real clock, for the benchmark programs: the agent has the
// production timings unless told otherwise (its endpoint-discovery thread
// runs, its mDNS monitor does not) and the server its production settings and
// threads.
// Logging, the SDK's lines included (through the daemon's bridge), goes to
// spdlog's default logger, here one that drops every line at level info (the
// daemon's default level), so lines are built as in production but never
// written.
#pragma once

#include "api/websocket/WebSocketServer.h"
#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"
#include "platform/Logging.h"
#include "support/AgentFixture.h"

#include <sim/TestEnvironment.h>

#include <boost/asio.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

namespace bench {

class SimulatedAgent
{
public:
    // `configDocument` is the daemon's configuration file's content.
    explicit SimulatedAgent(nlohmann::json configDocument, const AgentTimings & timings = AgentTimings{}) :
        previousLogger_(spdlog::default_logger())
    {
        auto logger = std::make_shared<spdlog::logger>("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::info);
        spdlog::set_default_logger(logger);
        platform::LinkSdkLogBridge();

        chip::sim::TestEnvironmentOptions options;
        options.mockClock = false;
        env               = std::make_unique<chip::sim::TestEnvironment>(options);
        ConfigManager::updateDocument(config.getConfig(), [&](nlohmann::json & doc) { doc = std::move(configDocument); });
        agent = std::make_unique<MatterAgent>();
        agent->SetConfigManager(&config);
        agent->SetTimings(timings);
        if (!MatterAgentTestPeer::Start(*agent, &env->Commissioner()))
            throw std::runtime_error("the agent did not start on the simulated controller");
        // What Initialize starts besides the controller; the mDNS monitor stays
        // off, as it would open sockets on the host's interfaces.
        MatterAgentTestPeer::StartEndpointDiscovery(*agent);

        ioc_   = std::make_unique<boost::asio::io_context>();
        server = std::make_shared<WebSocketServer>(
            *ioc_, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0), config.getConfig(), *agent);
        server->start();
        agent->SetEventDispatchCallback(
            [server = server](const std::string & app, const nlohmann::json & event) { return server->queueWebSocketMessageForApp(app, event); });
        // As many I/O threads as the daemon gives its WebSocket server.
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_->run(); });
    }

    ~SimulatedAgent()
    {
        ioc_->stop();
        for (auto & thread : threads_)
            thread.join();
        agent->SetEventDispatchCallback({});
        server->stop();
        server.reset();
        ioc_.reset();
        agent.reset();
        env.reset();
        spdlog::set_default_logger(previousLogger_);
    }

    SimulatedAgent(const SimulatedAgent &)             = delete;
    SimulatedAgent & operator=(const SimulatedAgent &) = delete;

    uint16_t WebSocketPort() const { return server->port(); }

    std::unique_ptr<chip::sim::TestEnvironment> env;
    ConfigManager config;
    std::unique_ptr<MatterAgent> agent;
    std::shared_ptr<WebSocketServer> server;

private:
    std::shared_ptr<spdlog::logger> previousLogger_;
    std::unique_ptr<boost::asio::io_context> ioc_;
    std::vector<std::thread> threads_;
};

} // namespace bench
