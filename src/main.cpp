// Process entry of tavru-matter-controller: reads the command line and the
// configuration, opens the named logs, brings the Matter agent up, serves the
// loopback HTTP and WebSocket APIs, and tears everything down in order when
// the HTTP server cannot serve. No signal handler: a signal ends it at once.
#include "api/http/CallerPolicyRuntime.h"
#include "api/http/HttpServer.h"
#include "api/websocket/WebSocketServer.h"
#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"
#include "core/matter/MatterStackTeardown.h"
#include "platform/Logging.h"
#include "utils/LoggerFactory.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio.hpp>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <getopt.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int kDefaultHttpPort           = 18510;
constexpr int kDefaultWebsocketPort      = 18520;
constexpr const char * kListenAddress    = "127.0.0.1";
constexpr size_t kHttpThreads            = 4;
constexpr size_t kWebsocketThreads       = 2;
// Identifies the set of changes this build carries to the Matter SDK.
constexpr const char * kSdkPatchSet      = "1d02b3ae6a65a7c7";

// The path given with -c / --config (the last one wins); empty without one.
// Other options and arguments are ignored; getopt reports them on stderr.
std::string ParseConfigPath(int argc, char * argv[])
{
    static const option kLongOptions[] = {
        { "config", required_argument, nullptr, 'c' },
        { nullptr, 0, nullptr, 0 },
    };
    std::string path;
    int opt;
    while ((opt = getopt_long(argc, argv, "c:", kLongOptions, nullptr)) != -1)
    {
        if (opt == 'c')
            path = optarg;
    }
    return path;
}

// The line that explains why the process ends: logged, and written to
// standard error as well so that the console and the service journal show the
// reason beside the exit code.
template <typename... Args>
void LogFatal(spdlog::format_string_t<Args...> format, Args &&... args)
{
    const std::string line = fmt::format(format, std::forward<Args>(args)...);
    spdlog::error("{}", line);
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

// Where to look for more once the log files are set up.
void PointAtLogs(const std::string & logFolder)
{
    std::fprintf(stderr, "See the logs in %s\n", logFolder.c_str());
    std::fflush(stderr);
}

// Serves until the HTTP I/O pool ends, then tears the servers down so that
// nothing of them outlives the I/O context it runs on. Returns the exit code.
int RunServers(ConfigManager & config, MatterAgent & agent, uint16_t httpPort, uint16_t websocketPort)
{
    int exitCode = 0;
    std::unique_ptr<boost::asio::io_context> httpIoc;
    std::unique_ptr<boost::asio::io_context> websocketIoc;
    std::unique_ptr<HttpServer> httpServer;
    std::shared_ptr<WebSocketServer> websocketServer;
    std::vector<std::thread> httpThreads;
    std::vector<std::thread> websocketThreads;

    try
    {
        const auto address = boost::asio::ip::make_address(kListenAddress);
        // One thread runs it (the HTTP server gives the other I/O threads contexts of their own).
        httpIoc            = std::make_unique<boost::asio::io_context>(1);
        websocketIoc       = std::make_unique<boost::asio::io_context>();

        HttpServer::Options httpOptions;
        httpOptions.ioThreads = kHttpThreads;
        httpServer            = std::make_unique<HttpServer>(*httpIoc, boost::asio::ip::tcp::endpoint(address, httpPort),
                                                  config.getConfig(), agent, httpOptions);

        const std::string modeText = config.getCallerPolicyMode();
        std::optional<callerpolicy::Mode> mode = callerpolicy::ParseMode(modeText);
        if (!mode)
        {
            spdlog::warn("api.callerPolicy.mode must be \"enforce\", \"audit\" or \"off\", using \"enforce\"");
            mode = callerpolicy::Mode::Enforce;
        }
        callerpolicy::Configure(*mode, config.getCallerPolicyAllowedUsers());

        websocketServer = std::make_shared<WebSocketServer>(*websocketIoc, boost::asio::ip::tcp::endpoint(address, websocketPort),
                                                            config.getConfig(), agent);
        websocketServer->start();
        // Accepting starts once the caller policy is in place: no request is served before it.
        httpServer->start();
        agent.SetEventDispatchCallback([server = websocketServer](const std::string & app, const nlohmann::json & event) {
            return server->queueWebSocketMessageForApp(app, event);
        });

        spdlog::info("Starting HTTP server on port {}", httpPort);
        spdlog::info("Starting WebSocket server on port {}", websocketPort);
        spdlog::info("Starting I/O service with {} threads", kHttpThreads);

        for (size_t i = 0; i < kHttpThreads; ++i)
            httpThreads.emplace_back([&ioc = httpServer->ioContext(i)] { ioc.run(); });
        for (size_t i = 0; i < kWebsocketThreads; ++i)
            websocketThreads.emplace_back([&ioc = *websocketIoc] { ioc.run(); });

        // The accepting thread returns only when the server cannot serve; the
        // others follow once told.
        httpThreads.front().join();
        httpServer->stopIo();
        for (auto & thread : httpThreads)
            if (thread.joinable())
                thread.join();
        // A listening server re-arms its accept after every connection, so the
        // pool ends only when the HTTP port could not be opened, bound or
        // listened on: the daemon cannot serve, which is a failure.
        if (!httpServer->openFailure().empty())
            std::fprintf(stderr, "%s\n", httpServer->openFailure().c_str());
        LogFatal("HTTP server is not accepting connections on {}:{}; shutting down", kListenAddress, httpPort);
        exitCode = 1;
    }
    catch (const std::exception & e)
    {
        LogFatal("Error: {}", e.what());
        exitCode = 1;
    }

    // Every path ends here: the WebSocket threads (and, after an exception, the
    // HTTP ones) are still running, so their contexts are stopped first.
    if (httpIoc)
        httpIoc->stop();
    if (httpServer)
        httpServer->stopIo();
    if (websocketIoc)
        websocketIoc->stop();
    for (auto * threads : { &httpThreads, &websocketThreads })
        for (auto & thread : *threads)
            if (thread.joinable())
                thread.join();
    httpThreads.clear();
    websocketThreads.clear();

    // No event may reach the server once it is being released; this waits for
    // a dispatch in progress.
    agent.SetEventDispatchCallback({});
    if (websocketServer)
        websocketServer->stop();
    websocketServer.reset();
    httpServer.reset();
    // Queued handlers still holding the WebSocket server go with its context.
    websocketIoc.reset();
    httpIoc.reset();
    return exitCode;
}

} // namespace

int main(int argc, char * argv[])
{
    ::umask(077);
    // Without this reference the SDK keeps its weak default hook: unmasked lines on stderr.
    platform::LinkSdkLogBridge();

    auto console = spdlog::stdout_color_mt("console");
    spdlog::set_default_logger(console);
    spdlog::set_level(spdlog::level::debug);

    ConfigManager config;
    const std::string configPath = ParseConfigPath(argc, argv);
    if (!configPath.empty() && !config.loadFromFile(configPath))
    {
        LogFatal("Failed to read config file: {}. Exiting.", configPath);
        return 1;
    }

    const std::string logLevel  = config.getLogLevel();
    const std::string logFolder = config.getLogFolder();
    if (logFolder.empty())
    {
        LogFatal("No usable log folder: every candidate failed its write test. Exiting.");
        return 1;
    }
    try
    {
        LoggerFactory::Initialize(logFolder, logLevel, [&config](const std::string & name) { return config.getLogRotation(name); });
    }
    catch (const std::exception & e)
    {
        LogFatal("Failed to set up the log files in {}: {}. Exiting.", logFolder, e.what());
        return 1;
    }
    spdlog::set_default_logger(LoggerFactory::GetLogger("general"));

    spdlog::info("Tavru Matter Controller starting up - Log level: {}, Log folder: {}", logLevel, logFolder);
    spdlog::info("Configuration loaded from: {}", configPath);
    spdlog::info("SDK patches: {}", kSdkPatchSet);

    // Both accessors range-check to 1-65535, so the narrowing below is exact.
    const int httpPort = config.getHttpPort(kDefaultHttpPort);
    spdlog::info("HTTP server port set to: {}", httpPort);
    const int websocketPort = config.getWebsocketPort(kDefaultWebsocketPort);
    spdlog::info("Starting CHIP websocket on port: {}", websocketPort);

    // The fabric's keys live in the storage directory; with no safe place for
    // them the daemon does not start.
    if (config.getMatterStorageDirectory().empty())
    {
        LogFatal("No usable Matter storage directory: every candidate failed its write test. Exiting.");
        PointAtLogs(logFolder);
        return 1;
    }

    auto agent = std::make_unique<MatterAgent>();
    agent->SetConfigManager(&config);
    if (!agent->Initialize())
    {
        LogFatal("Failed to initialize MatterAgent");
        PointAtLogs(logFolder);
        matter::core::TeardownMatterStack(agent);
        return 1;
    }
    spdlog::info("Matter SDK components initialized via MatterCommissioner");

    const int exitCode = RunServers(config, *agent, static_cast<uint16_t>(httpPort), static_cast<uint16_t>(websocketPort));
    if (exitCode != 0)
        PointAtLogs(logFolder);
    matter::core::TeardownMatterStack(agent);
    return exitCode;
}
