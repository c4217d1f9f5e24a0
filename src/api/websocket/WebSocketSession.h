// One client connection of the WebSocket API: the guarded upgrade with the
// "x-source" identity, the read loop that answers requests in order, the
// connection's single writer (replies and pushed messages, one write at a
// time, bounded), the agent's connect/disconnect notices (exactly once) and
// the heartbeat of an identified connection. Everything touching the stream
// runs on the connection's strand; requests are handled on the server's
// request workers, one at a time per connection, within the input budget.
#pragma once

#include "api/http/LoopbackAcceptor.h"
#include "api/http/RequestGuard.h"
#include "api/websocket/HeartbeatMonitor.h"
#include "api/websocket/WebSocketSettings.h"

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

class MatterAgent;
class WebSocketServer;

class WebSocketSession : public std::enable_shared_from_this<WebSocketSession>
{
public:
    // `socket` must be bound to the connection's own strand.
    WebSocketSession(boost::asio::ip::tcp::socket socket, const nlohmann::json & config, MatterAgent & matterAgent,
                     const WebSocketSettings & settings);
    ~WebSocketSession();

    WebSocketSession(const WebSocketSession &)             = delete;
    WebSocketSession & operator=(const WebSocketSession &) = delete;

    void setServer(std::weak_ptr<WebSocketServer> server);
    // The acceptor's place this connection holds until its read loop ends.
    void setAdmission(LoopbackAcceptor::Admission admission) { admission_ = std::move(admission); }
    // Begins reading the upgrade request. Once, after setServer.
    void start();

    // Empty for an anonymous connection. Read by other threads only once isActive() was true.
    const std::string & getXSource() const { return xSource_; }
    const std::string & getSessionId() const { return sessionId_; }

    // Handshake done and not closing. Any thread.
    bool isActive() const { return isOpen_ && !isClosing_; }

    // Hands one pushed message to the connection's writer without waiting for
    // the network; false when the session is not active. Dispatcher thread.
    bool sendMessageDirect(std::string text, const std::string & name);

    // Marks the session closing and ends its heartbeat pause. Any thread.
    void beginClosing();

    // The heartbeat thread's body: one pass at once, then one per interval
    // until the session begins closing.
    void runHeartbeat();
    // One heartbeat pass: queue the application's online nodes to this connection, then check and summarise.
    void sendHeartbeat();

    // The serialised reply to one request message: parsed with the nesting
    // and value bounds, checked as an envelope, answered by the first of the server's
    // handlers that takes its type and name, else the session's own error
    // reply. A request worker runs it and the strand sends what it returns;
    // the WebSocket fuzz target calls it.
    std::string replyTo(std::string_view text);

private:
    struct Outgoing
    {
        std::string text;
        bool reply = false;
    };

    // Strand only.
    void onUpgradeRead(boost::system::error_code ec);
    std::optional<requestguard::Verdict> checkUpgrade() const;
    void refuseUpgrade(requestguard::Verdict verdict);
    // 429 TOO_MANY_CONNECTIONS, audited: the application or the server is full.
    void refuseOverCapacity(bool appFull);
    void writeRejection(std::shared_ptr<boost::beast::http::response<boost::beast::http::string_body>> response);
    void dropBeforeUpgrade();
    void acceptUpgrade();
    void onAccept(boost::system::error_code ec);
    void doRead();
    void onRead(boost::system::error_code ec);
    // Hands a whole message to the request workers (or answers "busy").
    void handOff(std::shared_ptr<boost::beast::flat_buffer> message);
    // The reply of the message in hand goes to the writer; then the next read.
    void finishRequest(std::string reply);
    // Charges this connection's share of the server's input budget to `bytes`.
    bool holdInput(std::size_t bytes);
    void releaseInput();
    // Takes bytes off queuedBytes_ and gives them back to the server's output budget.
    void releaseQueued(std::size_t bytes);
    void closeForInputLimit();
    void endReadLoop();
    std::optional<nlohmann::json> processWithHandlers(const std::string & type, const std::string & name, const nlohmann::json & data);
    void sendResponse(std::string text);
    void enqueue(Outgoing entry);
    void doWrite();
    void onWrite(boost::system::error_code ec, std::size_t bytes);
    void startHeartbeat();

    // Any thread; each does its work at most once.
    void notifyDisconnected(const char * context);
    void releaseAppSlot();

    boost::asio::any_io_executor strand_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    boost::beast::flat_buffer buffer_;
    const nlohmann::json & config_;
    MatterAgent & matterAgent_;
    const WebSocketSettings settings_;
    std::string sessionId_;
    boost::beast::http::request<boost::beast::http::string_body> request_;
    // While the upgrade request is read.
    std::optional<boost::beast::http::request_parser<boost::beast::http::string_body>> upgradeParser_;
    std::string xSource_;
    // The x-source as log lines show it (cut when long).
    std::string logSource_;

    // Strand only. The entry being written stays at the head until its write completes.
    std::deque<Outgoing> writeQueue_;
    std::size_t queuedBytes_ = 0;
    bool isWriting_          = false;
    std::chrono::steady_clock::time_point writeStartedAt_;

    // Strand only. Bytes of the server's input budget this connection holds:
    // its read buffer, or the message its request worker is handling.
    std::size_t inputHeld_ = 0;
    bool readLoopEnded_    = false;
    LoopbackAcceptor::Admission admission_;

    std::atomic<bool> isClosing_{ false };
    std::weak_ptr<WebSocketServer> server_;
    std::shared_ptr<spdlog::logger> logger_;
    std::atomic<bool> isOpen_{ false };
    std::atomic<bool> appConnected_{ false };
    // This connection counts towards its application's connection cap.
    std::atomic<bool> holdsAppSlot_{ false };

    std::mutex heartbeatMutex_;
    std::condition_variable heartbeatWake_;
    // Heartbeat thread only.
    std::optional<HeartbeatMonitor> heartbeatMonitor_;
    const std::chrono::steady_clock::time_point createdAt_;
};
