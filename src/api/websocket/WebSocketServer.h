// The loopback WebSocket API server: listens on the given endpoint, makes one
// WebSocketSession per accepted connection and keeps the live ones, owns the
// message handlers the sessions consult, carries every pushed message through
// one paced outbound queue, caps the connections of each application and of
// all together, keeps the input budget all connections share, owns the request
// workers that handle the sessions' requests off the I/O threads, and owns the
// heartbeat threads; stop() ends and joins them all. A socket failure at
// construction is logged and leaves the server idle.
#pragma once

#include "api/http/LoopbackAcceptor.h"
#include "api/websocket/OutboundQueue.h"
#include "api/websocket/WebSocketSettings.h"
#include "api/websocket/handlers/BaseMessageHandler.h"
#include "utils/SharedBudget.h"
#include "utils/WorkerPool.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

class MatterAgent;
class WebSocketSession;

class WebSocketServer : public std::enable_shared_from_this<WebSocketServer>
{
public:
    // Opens, binds and listens, and starts the dispatcher when listening
    // succeeded; failures are logged, not thrown. Held by a shared pointer.
    WebSocketServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                    MatterAgent & agent, WebSocketSettings settings = {});
    // Runs stop() when it has not run.
    ~WebSocketServer();

    WebSocketServer(const WebSocketServer &)             = delete;
    WebSocketServer & operator=(const WebSocketServer &) = delete;

    // Builds the handler list, then arms the accept loop when listening. Once.
    void start();
    // Every session begins closing, every heartbeat thread is joined, the
    // dispatcher finishes its pass and is joined. Once; the destructor runs it
    // otherwise. Connections themselves end with the I/O context.
    void stop();

    // Whether the acceptor is listening.
    bool isListening() const;
    // The port the server listens on (0 when it does not).
    uint16_t port() const;

    // Queues `message` for every active connection of `app` (compared byte for
    // byte; the empty id is the anonymous connections'); true when at least
    // one entry was queued. Any thread.
    bool queueWebSocketMessageForApp(const std::string & app, const nlohmann::json & message);
    // Queues `message` for that one connection when it is active and known.
    bool queueWebSocketMessageForSession(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & message);

    std::optional<std::chrono::nanoseconds> oldestQueuedMessageAge() const;

    // No effect when the session is not held. Called by sessions.
    void removeSession(const std::shared_ptr<WebSocketSession> & session);
    const std::vector<std::unique_ptr<websocket_handlers::BaseMessageHandler>> & getHandlers() const;

    enum class Claim
    {
        Granted,
        AppFull,    // the application holds maxConnectionsPerApp
        ServerFull, // all applications together hold maxConnections
    };
    // Counts one more connection of `app` (the empty id: an anonymous one,
    // which only the server-wide cap limits); nothing counted unless granted.
    Claim claimAppConnection(const std::string & app);
    void releaseAppConnection(const std::string & app);

    // Starts the session's heartbeat thread, owned by the server; false once
    // stop() has begun (then nothing is started).
    bool startHeartbeatThread(const std::shared_ptr<WebSocketSession> & session);

    std::size_t sessionCount() const;

    // Where the sessions hand their requests.
    utils::WorkerPool & requestWorkers() { return requestWorkers_; }

    // The input budget shared by all connections (maxBufferedInputBytes):
    // false (nothing taken) when `bytes` more would exceed it.
    bool reserveInput(std::size_t bytes);
    void releaseInput(std::size_t bytes);
    std::size_t bufferedInput() const { return inputBudget_.held(); }
    // The same for messages waiting to be written (maxQueuedWriteBytesTotal).
    bool reserveOutput(std::size_t bytes);
    void releaseOutput(std::size_t bytes);
    std::size_t queuedOutput() const { return outputBudget_.held(); }

private:
    void initializeHandlers();
    void onAccept(boost::asio::ip::tcp::socket socket, LoopbackAcceptor::Admission admission);
    void heartbeatEnded(uint64_t key);
    // Joins the heartbeat threads that have ended. Caller holds heartbeatMutex_.
    void reapEndedHeartbeatsLocked(std::vector<std::thread> & ended);

    boost::asio::io_context & ioc_;
    std::shared_ptr<spdlog::logger> logger_;
    LoopbackAcceptor acceptor_;
    nlohmann::json & config_;
    MatterAgent & matterAgent_;
    const WebSocketSettings settings_;

    OutboundQueue messageQueue_;

    mutable std::mutex sessionsMutex_;
    std::set<std::shared_ptr<WebSocketSession>> sessions_;

    std::vector<std::unique_ptr<websocket_handlers::BaseMessageHandler>> handlers_;

    std::mutex appConnectionsMutex_;
    std::map<std::string, std::size_t> appConnections_;
    std::size_t connections_ = 0;

    utils::SharedBudget inputBudget_;
    utils::SharedBudget outputBudget_;
    utils::WorkerPool requestWorkers_;

    std::mutex heartbeatMutex_;
    bool stopping_             = false;
    uint64_t nextHeartbeatKey_ = 0;
    std::map<uint64_t, std::thread> heartbeatThreads_;
    std::vector<uint64_t> endedHeartbeats_;

    bool stopped_ = false;
};
