// WebSocketSession: the heartbeat of an identified connection, on its own
// thread owned by the server. Each heartbeat goes to this connection only.
#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketServer.h"
#include "api/websocket/WebSocketSession.h"
#include "core/matter/MatterAgent.h"

#include <set>
#include <vector>

// Runs a loop that asks the agent on each pass for the application's registered nodes, keeps those
// online and queues them as one event for this session. The server is handed a shared pointer to
// the session to start the loop, which then goes on until the session begins closing. The times
// and node sets of a pass go to a monitor that the first pass creates and later passes share.
void WebSocketSession::startHeartbeat()
{
    logger_->info("WebSocketSession {}: Starting heartbeat for app '{}'", sessionId_, logSource_);
    const auto server = server_.lock();
    if (!server)
        return;
    try
    {
        server->startHeartbeatThread(shared_from_this());
    }
    catch (const std::exception & e)
    {
        logger_->error("WebSocketSession {}: Exception in startHeartbeat: {}", sessionId_, e.what());
    }
}

// The pause starts when a pass ends: with a 10 s interval and a pass of 2 s, passes begin 12 s
// apart. sendHeartbeat catches standard exceptions itself, so a failed pass is logged and the next
// one still comes.
void WebSocketSession::runHeartbeat()
{
    try
    {
        while (!isClosing_)
        {
            sendHeartbeat();
            std::unique_lock<std::mutex> lock(heartbeatMutex_);
            // The predicate covers spurious wake-ups and a session that began closing during the
            // pass, before this wait. The mutex is not held while a pass runs.
            heartbeatWake_.wait_for(lock, settings_.heartbeatInterval, [this] { return isClosing_.load(); });
        }
    }
    catch (const std::exception & e)
    {
        logger_->error("WebSocketSession {}: Exception in heartbeat loop: {}", sessionId_, e.what());
    }
    logger_->info("WebSocketSession {}: Heartbeat loop ended for app '{}'", sessionId_, logSource_);
}

void WebSocketSession::sendHeartbeat()
{
    try
    {
        const auto t0 = std::chrono::steady_clock::now();
        if (!heartbeatMonitor_)
            heartbeatMonitor_.emplace(settings_, logger_, sessionId_, logSource_, createdAt_);
        logger_->debug("WebSocketSession {}: sendHeartbeat() called for app '{}'", sessionId_, logSource_);
        logger_->debug("WebSocketSession {}: Calling GetRegisteredNodeIds...", sessionId_);
        const std::vector<uint64_t> ids = matterAgent_.GetRegisteredNodeIds(xSource_);
        logger_->debug("WebSocketSession {}: GetRegisteredNodeIds returned {} nodes", sessionId_, ids.size());
        logger_->debug("WebSocketSession {}: App '{}' has {} registered nodes", sessionId_, logSource_, ids.size());
        for (std::size_t i = 0; i < ids.size(); ++i)
            logger_->debug("  - Node[{}]: {}", i, ids[i]);

        // An explicit array, so that an application with no node online gets [] and not null. With
        // nodes 5 and 7 registered and 7 offline, data becomes [{"nodeId":5}] and online holds 5.
        nlohmann::json data = nlohmann::json::array();
        std::set<uint64_t> online;
        for (uint64_t id : ids)
        {
            if (matterAgent_.IsDeviceOnline(xSource_, id))
            {
                data.push_back({ { "nodeId", id } });
                online.insert(id);
                logger_->debug("WebSocketSession {}: Node {} is online, including in heartbeat", sessionId_, id);
            }
            else
            {
                logger_->debug("WebSocketSession {}: Node {} is offline, excluding from heartbeat", sessionId_, id);
            }
        }
        const nlohmann::json event = wsenvelope::BuildEnvelope("event", "heartbeat", std::move(data));

        const auto server = server_.lock();
        if (!server)
        {
            logger_->error("WebSocketSession {}: Unable to access server for heartbeat queue", sessionId_);
            return;
        }
        const bool queued = server->queueWebSocketMessageForSession(shared_from_this(), event);
        const auto t1     = std::chrono::steady_clock::now();
        // A session that began closing during the pass is no error. The monitor records the pass
        // whether or not it was queued.
        if (!queued && isActive())
            logger_->error("WebSocketSession {}: Heartbeat for app '{}' was not queued, no active session of the app", sessionId_,
                           logSource_);
        heartbeatMonitor_->recordHeartbeat(t0, t1, ids, online, server->oldestQueuedMessageAge());
    }
    catch (const std::exception & e)
    {
        logger_->error("WebSocketSession {}: Exception in sendHeartbeat: {}", sessionId_, e.what());
    }
}
