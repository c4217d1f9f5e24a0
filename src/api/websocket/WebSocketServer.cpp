/*
 * Accepted sockets become sessions that are held in a locked set, and messages for them are copied
 * into one outbound queue whose dispatcher thread sends them later. The object has to be owned by
 * a shared pointer before start(), since the accept callback, sessions and heartbeat threads hold
 * weak references to it. Session list, connection counts and heartbeat threads have a mutex each,
 * and slow work such as joining, closing or destroying sessions is done after the lock is
 * released. stop() depends on its order: accepting ends first, then heartbeats, then request
 * workers, then the dispatcher, and last the session references.
 */
#include "api/websocket/WebSocketServer.h"

#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketSession.h"
#include "api/websocket/handlers/CertificateHandler.h"
#include "api/websocket/handlers/CommandHandler.h"
#include "api/websocket/handlers/RegistrationHandler.h"
#include "api/websocket/handlers/StatusHandler.h"
#include "utils/LoggerFactory.h"

#include <algorithm>
#include <functional>

namespace {

// Wall-clock time for matching log lines with other logs. Queue ages use the steady clock instead,
// which does not jump when the system time is set.
long long WallClockMillis()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// Called from the constructor's initialiser list with the parameter, because settings_ is declared
// after acceptor_ and does not exist yet. With maxConnections at 50, up to 100 sockets are
// admitted.
LoopbackAcceptor::Options AcceptorOptions(const WebSocketSettings & settings)
{
    LoopbackAcceptor::Options options;
    options.logAcceptErrors = true;
    // Sockets still in their upgrade count too: past twice the connection cap,
    // further connections wait in the kernel's backlog.
    options.maxConnections = 2 * settings.maxConnections;
    return options;
}

} // namespace

// Members are built in the order of their declaration, so logger_ is ready when acceptor_ and
// messageQueue_ take it. No accept loop is armed here: weak_from_this() is still empty during
// construction.
WebSocketServer::WebSocketServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
                                 MatterAgent & agent, WebSocketSettings settings) :
    ioc_(ioc),
    logger_(LoggerFactory::GetLogger("websocket")), acceptor_(ioc, logger_, "WebSocketServer: ", AcceptorOptions(settings)), config_(config), matterAgent_(agent),
    settings_(settings), messageQueue_(settings.dispatchPause, logger_),
    inputBudget_(settings.maxBufferedInputBytes), outputBudget_(settings.maxQueuedWriteBytesTotal),
    requestWorkers_(settings.requestThreads, settings.maxQueuedRequests)
{
    // After a failed open the object stays usable but idle. The dispatcher was not started, and
    // stopDispatcher() accepts that.
    if (!acceptor_.open(endpoint))
        return;
    logger_->info("WebSocketServer: Listening on port {}", port());
    messageQueue_.startDispatcher();
}

WebSocketServer::~WebSocketServer()
{
    stop();
}

bool WebSocketServer::isListening() const
{
    return acceptor_.isOpen();
}

uint16_t WebSocketServer::port() const
{
    return acceptor_.localEndpoint().port();
}

// The handlers are built before accepting begins, because sessions read the list without a lock.
void WebSocketServer::start()
{
    initializeHandlers();
    // Weak: the acceptor is the server's own member.
    acceptor_.start([weak = weak_from_this()](boost::asio::ip::tcp::socket socket, LoopbackAcceptor::Admission admission) {
        if (auto self = weak.lock())
            self->onAccept(std::move(socket), std::move(admission));
    });
}

void WebSocketServer::initializeHandlers()
{
    logger_->info("WebSocketServer: Initializing message handlers");
    // A session uses the first handler that takes a message's type and name.
    handlers_.push_back(std::make_unique<websocket_handlers::CertificateHandler>(matterAgent_, config_));
    handlers_.push_back(std::make_unique<websocket_handlers::RegistrationHandler>(matterAgent_, config_));
    handlers_.push_back(std::make_unique<websocket_handlers::StatusHandler>(matterAgent_, config_));
    handlers_.push_back(std::make_unique<websocket_handlers::CommandHandler>(matterAgent_, config_));
    logger_->info("WebSocketServer: Initialized {} message handlers", handlers_.size());
}

// The session gets its server and admission before it starts, since the upgrade path uses both. It
// is also in the set by then, so a session that fails early finds itself there to remove.
void WebSocketServer::onAccept(boost::asio::ip::tcp::socket socket, LoopbackAcceptor::Admission admission)
{
    logger_->info("WebSocketServer: New connection accepted");
    auto session = std::make_shared<WebSocketSession>(std::move(socket), config_, matterAgent_, settings_);
    session->setServer(weak_from_this());
    session->setAdmission(std::move(admission));
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        sessions_.insert(session);
        logger_->debug("WebSocketServer: Active sessions count: {}", sessions_.size());
    }
    session->start();
}

// The message is serialised once and its text copied into an entry per matching session. Entries
// hold the session weakly, so a queued message does not keep a closed connection alive.
bool WebSocketServer::queueWebSocketMessageForApp(const std::string & app, const nlohmann::json & message)
{
    const long long millis = WallClockMillis();
    logger_->debug("WebSocketServer: [{}ms] queueWebSocketMessageForApp called for x-source '{}'", millis, app);
    const auto now          = std::chrono::steady_clock::now();
    const std::string text  = wsenvelope::Serialize(message);
    const std::string name  = wsenvelope::NameOf(message);
    const std::size_t hash  = std::hash<std::string>{}(text);

    std::vector<OutboundQueue::Entry> entries;
    std::size_t total = 0;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        total = sessions_.size();
        for (const auto & session : sessions_)
        {
            // The x-source is only read once the handshake has completed.
            if (!session->isActive() || session->getXSource() != app)
                continue;
            entries.push_back({ session, text, name, now });
            logger_->debug("WebSocketServer: Queued message for session {} (session ptr: {})", session->getSessionId(),
                           static_cast<const void *>(session.get()));
        }
    }
    // Counted before the move, which leaves the vector's contents unspecified.
    const std::size_t matches = entries.size();
    messageQueue_.push(std::move(entries));
    logger_->debug("WebSocketServer: [{}ms] Queued message (hash: {}) for {} matching sessions (out of {} total). Queue size now: {}",
                   millis, hash, matches, total, messageQueue_.size());
    return matches > 0;
}

// The session must not be null. Serialising happens before the lock so that a large message does
// not block the session list. The session may still leave between the check and the push, so true
// means queued, not delivered.
bool WebSocketServer::queueWebSocketMessageForSession(const std::shared_ptr<WebSocketSession> & session, const nlohmann::json & message)
{
    const auto now = std::chrono::steady_clock::now();
    OutboundQueue::Entry entry{ session, wsenvelope::Serialize(message), wsenvelope::NameOf(message), now };
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        if (!session->isActive() || sessions_.count(session) == 0)
            return false;
    }
    std::vector<OutboundQueue::Entry> entries;
    entries.push_back(std::move(entry));
    messageQueue_.push(std::move(entries));
    return true;
}

std::optional<std::chrono::nanoseconds> WebSocketServer::oldestQueuedMessageAge() const
{
    return messageQueue_.oldestAge();
}

// The caller holds its own reference, so erasing this one does not run the session's destructor
// under sessionsMutex_. Removing twice is harmless.
void WebSocketServer::removeSession(const std::shared_ptr<WebSocketSession> & session)
{
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    const auto it = sessions_.find(session);
    if (it == sessions_.end())
        return;
    logger_->info("WebSocketServer: Removing session {} from active sessions", session->getSessionId());
    sessions_.erase(it);
    logger_->debug("WebSocketServer: Active sessions count: {}", sessions_.size());
}

const std::vector<std::unique_ptr<websocket_handlers::BaseMessageHandler>> & WebSocketServer::getHandlers() const
{
    return handlers_;
}

std::size_t WebSocketServer::sessionCount() const
{
    std::lock_guard<std::mutex> lock(sessionsMutex_);
    return sessions_.size();
}

// Both limits are tested before either count changes, so a refusal needs no undoing. The
// application's limit is tested first: with 4 allowed per app, an app holding 4 gets AppFull even
// when the server is full too.
WebSocketServer::Claim WebSocketServer::claimAppConnection(const std::string & app)
{
    std::lock_guard<std::mutex> lock(appConnectionsMutex_);
    if (!app.empty())
    {
        const auto it = appConnections_.find(app);
        if (it != appConnections_.end() && it->second >= settings_.maxConnectionsPerApp)
            return Claim::AppFull;
    }
    if (connections_ >= settings_.maxConnections)
        return Claim::ServerFull;
    ++connections_;
    if (!app.empty())
        ++appConnections_[app];
    return Claim::Granted;
}

// Call once per granted claim, with the same id. Entries that reach zero are erased, so the map
// does not grow with the ids of applications that have left.
void WebSocketServer::releaseAppConnection(const std::string & app)
{
    std::lock_guard<std::mutex> lock(appConnectionsMutex_);
    if (connections_ > 0)
        --connections_;
    if (app.empty())
        return;
    const auto it = appConnections_.find(app);
    if (it == appConnections_.end())
        return;
    if (--it->second == 0)
        appConnections_.erase(it);
}

bool WebSocketServer::reserveInput(std::size_t bytes)
{
    return inputBudget_.reserve(bytes);
}

void WebSocketServer::releaseInput(std::size_t bytes)
{
    inputBudget_.release(bytes);
}

bool WebSocketServer::reserveOutput(std::size_t bytes)
{
    return outputBudget_.reserve(bytes);
}

void WebSocketServer::releaseOutput(std::size_t bytes)
{
    outputBudget_.release(bytes);
}

// Ended threads are collected here, when a new one is wanted, rather than by a timer. They are
// joined without the lock, because a thread that has just reported its end may still be leaving
// heartbeatEnded().
bool WebSocketServer::startHeartbeatThread(const std::shared_ptr<WebSocketSession> & session)
{
    std::vector<std::thread> ended;
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        reapEndedHeartbeatsLocked(ended);
    }
    for (auto & thread : ended)
        thread.join();

    // stop() sets stopping_ under this mutex before it takes the map. A new thread is therefore
    // either in the map for stop() to join or not started.
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    if (stopping_)
        return false;
    const uint64_t key = nextHeartbeatKey_++;
    // The slot exists before the thread does, so a failed insertion leaves no thread unowned.
    std::thread & slot = heartbeatThreads_[key];
    try
    {
        // A very short heartbeat may end before this assignment does. Its heartbeatEnded() then
        // waits for the mutex held here, so its key cannot be reaped while the slot is still
        // empty.
        slot = std::thread([session = std::shared_ptr<WebSocketSession>(session), server = weak_from_this(), key]() mutable {
            session->runHeartbeat();
            // The session may end here; the server only learns that the thread is done.
            session.reset();
            if (auto owner = server.lock())
                owner->heartbeatEnded(key);
        });
    }
    catch (...)
    {
        heartbeatThreads_.erase(key);
        throw;
    }
    return true;
}

// Runs on the ending thread, which cannot join itself, so it leaves its key for a later reap.
void WebSocketServer::heartbeatEnded(uint64_t key)
{
    std::lock_guard<std::mutex> lock(heartbeatMutex_);
    endedHeartbeats_.push_back(key);
}

// Hands the threads over unjoined. The caller must join them after unlocking, since destroying a
// joinable std::thread terminates the process.
void WebSocketServer::reapEndedHeartbeatsLocked(std::vector<std::thread> & ended)
{
    for (uint64_t key : endedHeartbeats_)
    {
        const auto it = heartbeatThreads_.find(key);
        if (it == heartbeatThreads_.end())
            continue;
        ended.push_back(std::move(it->second));
        heartbeatThreads_.erase(it);
    }
    endedHeartbeats_.clear();
}

// stopped_ has no lock, so calls must not overlap; a later call returns at once.
void WebSocketServer::stop()
{
    if (stopped_)
        return;
    stopped_ = true;
    logger_->info("WebSocketServer: Shutting down");
    acceptor_.close();
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        stopping_ = true;
    }
    std::set<std::shared_ptr<WebSocketSession>> sessions;
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        // Copied rather than swapped: the sessions stay listed until the end, and beginClosing()
        // runs without this lock. It wakes the heartbeats, without which the joins below could
        // wait long.
        sessions = sessions_;
    }
    for (const auto & session : sessions)
        session->beginClosing();
    sessions.clear();

    std::map<uint64_t, std::thread> threads;
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        // The threads are taken out so that joining holds no lock; an ending thread needs this
        // mutex to report.
        threads.swap(heartbeatThreads_);
        endedHeartbeats_.clear();
    }
    for (auto & [key, thread] : threads)
    {
        // The destructor can run on a heartbeat thread that held the last
        // reference for a moment; that thread cannot wait for itself.
        if (thread.get_id() == std::this_thread::get_id())
            thread.detach();
        else if (thread.joinable())
            thread.join();
    }

    // Requests in hand finish their agent call; those waiting are dropped.
    requestWorkers_.stop();
    // Comes after the workers, so pushes made by the last running requests are queued before the
    // dispatcher's final pass.
    messageQueue_.stopDispatcher();
    {
        std::lock_guard<std::mutex> lock(sessionsMutex_);
        sessions.swap(sessions_);
    }
    // Released outside the lock: a session that ends here tells the agent, which may queue an event.
    sessions.clear();
}
