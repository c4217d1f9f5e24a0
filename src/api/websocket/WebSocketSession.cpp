/*
 * Takes one connection from its HTTP upgrade request to its end. The upgrade is checked, counted
 * against the connection limits and accepted; then messages are read in pieces, handed whole to a
 * worker, and answered before the next read begins, so a connection has one request in hand at a
 * time. Asynchronous handlers hold a shared pointer to the session, which keeps its buffers and
 * stream alive while they are pending. Input memory is charged to the server's shared budget
 * before it is used. The slot, the budget share and the agent's notice are each given back once,
 * whichever path ends the connection first.
 */
#include "api/websocket/WebSocketSession.h"

#include "api/http/AuditRecorder.h"
#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketServer.h"
#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"
#include "utils/LoggerFactory.h"
#include "utils/LogExcerpt.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/error.hpp>

#include <boost/asio/post.hpp>

#include <malloc.h>

#include <algorithm>
#include <random>
#include <string_view>

namespace beast     = boost::beast;
namespace http      = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

constexpr const char * kServerHeader   = "Matter WebSocket API v1.0";
// 16777216 bytes for a whole message, however many reads it takes; the stream fails the read that
// goes beyond it.
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;
constexpr std::size_t kUpgradeBodyLimit = 8 * 1024;
// What one read may add to a message: the granularity of the input budget.
constexpr std::size_t kReadChunk = 64 * 1024;
// Freeing a block this large gives memory back to the system at once; the
// allocator would otherwise keep it for a reuse that may never come.
constexpr std::size_t kTrimThreshold = 1024 * 1024;

// The view borrows the buffer's memory and is valid until the buffer is changed or freed.
std::string_view MessageText(const beast::flat_buffer & buffer)
{
    const auto data = buffer.data();
    return std::string_view(static_cast<const char *>(data.data()), data.size());
}

// Call it after the block is freed, with the capacity noted beforehand. A block of 1048576 bytes
// triggers the trim, one of 65536 does not.
void ReturnFreedMemory(std::size_t freedBytes)
{
    if (freedBytes >= kTrimThreshold)
        malloc_trim(0);
}

// There are 9000 possible ids, so two live sessions may share one. The id serves to follow a
// session in the log; the server tells sessions apart by pointer.
std::string MakeSessionId()
{
    std::random_device device;
    std::mt19937 generator(device());
    std::uniform_int_distribution<int> digits(1000, 9999);
    return "ws_" + std::to_string(digits(generator));
}

} // namespace

WebSocketSession::WebSocketSession(boost::asio::ip::tcp::socket socket, const nlohmann::json & config, MatterAgent & matterAgent,
                                   const WebSocketSettings & settings) :
    strand_(socket.get_executor()),
    ws_(std::move(socket)), config_(config), matterAgent_(matterAgent), settings_(settings), sessionId_(MakeSessionId()),
    logger_(LoggerFactory::GetLogger("websocket")), createdAt_(std::chrono::steady_clock::now())
{
    logger_->info("WebSocketSession: Created session {}", sessionId_);
}

// Covers whatever the normal end did not reach, and the steps already done have no effect here.
// shared_from_this() cannot be used in a destructor, so nothing here removes the session from the
// server's set; it must have left already.
WebSocketSession::~WebSocketSession()
{
    notifyDisconnected("Destructor - Notifying");
    releaseAppSlot();
    // Noted before the buffer is replaced, as the new one has no capacity to report.
    const std::size_t freed = buffer_.capacity();
    buffer_                 = beast::flat_buffer();
    releaseInput();
    releaseQueued(queuedBytes_);
    ReturnFreedMemory(freed);
    // At info, as "Created session" is: the end of a session is in the file as soon as its start.
    logger_->info("WebSocketSession {}: Destroyed", sessionId_);
}

void WebSocketSession::setServer(std::weak_ptr<WebSocketServer> server)
{
    server_ = std::move(server);
}

void WebSocketSession::start()
{
    logger_->info("WebSocketSession {}: Starting - reading HTTP upgrade request", sessionId_);
    // A client that never completes its request must not hold the connection.
    beast::get_lowest_layer(ws_).expires_after(settings_.upgradeDeadline);
    // An upgrade carries no body; a large one would only take memory from
    // every connection still upgrading.
    upgradeParser_.emplace();
    upgradeParser_->body_limit(kUpgradeBodyLimit);
    // The captured self keeps buffer_ and the parser alive until the handler has run.
    http::async_read(beast::get_lowest_layer(ws_), buffer_, *upgradeParser_,
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                         // Nothing may escape into the I/O loop: it would end the I/O thread.
                         try
                         {
                             // A failed read leaves no complete request to take, but the parser is
                             // discarded either way.
                             if (!ec)
                                 self->request_ = self->upgradeParser_->release();
                             self->upgradeParser_.reset();
                             self->onUpgradeRead(ec);
                         }
                         catch (const std::exception & e)
                         {
                             self->logger_->error("WebSocketSession {}: Upgrade failed: {}", self->sessionId_, e.what());
                             // The failure may come after a slot was claimed; dropping the
                             // connection also returns that.
                             self->dropBeforeUpgrade();
                         }
                     });
}

// Returns nothing when the upgrade may go on. Host is required, while Origin is judged if present:
// a client that sends no Origin passes on its Host alone.
std::optional<requestguard::Verdict> WebSocketSession::checkUpgrade() const
{
    const auto [hasHost, host] = requestguard::detail::HeaderValue(request_, http::field::host);
    if (!hasHost)
        return requestguard::Verdict::MissingHost;
    // Two Host fields leave the host undecided, as for HTTP requests.
    if (!requestguard::IsLoopbackHost(host) || request_.count(http::field::host) > 1)
        return requestguard::Verdict::ForeignHost;
    const auto [hasOrigin, origin] = requestguard::detail::HeaderValue(request_, http::field::origin);
    if (hasOrigin && !requestguard::IsLoopbackOrigin(origin))
        return requestguard::Verdict::ForeignOrigin;
    return std::nullopt;
}

// The header checks run before the claim, so a request they refuse does not use up a place of the
// application it names.
void WebSocketSession::onUpgradeRead(boost::system::error_code ec)
{
    if (ec)
    {
        logger_->error("WebSocketSession {}: Failed to read HTTP request: {}", sessionId_, ec.message());
        dropBeforeUpgrade();
        return;
    }
    if (const auto verdict = checkUpgrade())
    {
        refuseUpgrade(*verdict);
        return;
    }

    // A header with an empty value ends up like a missing one: xSource_ is empty, the server-wide
    // limit alone applies, and the agent is not told.
    const auto xSource = request_.find("x-source");
    if (xSource == request_.end())
    {
        logger_->info("WebSocketSession {}: No x-source header found - anonymous connection", sessionId_);
        logger_->debug("WebSocketSession {}: Will NOT notify MatterAgent (no app identifier)", sessionId_);
    }
    else
    {
        xSource_   = std::string(xSource->value());
        // The excerpt is for log lines. Matching, counting and the agent's notices use the full
        // xSource_.
        logSource_ = utils::LogExcerpt(xSource_);
        logger_->info("WebSocketSession {}: Found x-source header: '{}'", sessionId_, logSource_);
        logger_->debug("WebSocketSession {}: Will notify MatterAgent on successful connection", sessionId_);
    }

    if (const auto server = server_.lock())
    {
        const auto claim = server->claimAppConnection(xSource_);
        if (claim != WebSocketServer::Claim::Granted)
        {
            refuseOverCapacity(claim == WebSocketServer::Claim::AppFull);
            return;
        }
        // Set after the grant, so a refused connection does not later release a place it never
        // had. Without a server there is nothing to claim and the upgrade goes on.
        holdsAppSlot_ = true;
    }
    acceptUpgrade();
}

// The x-source comes from the client, so a printable form of limited length goes into the log and
// the audit entry.
void WebSocketSession::refuseUpgrade(requestguard::Verdict verdict)
{
    const auto xSource    = request_.find("x-source");
    std::string xs;
    if (xSource != request_.end())
        xs = requestguard::detail::Printable(std::string_view(xSource->value().data(), xSource->value().size()),
                                             requestguard::detail::kHeaderValueLimit);
    const std::string why = std::string(requestguard::Describe(verdict)) + " ('" + requestguard::OffendingValue(request_, verdict) + "')";
    logger_->warn("WebSocketSession {}: Upgrade rejected: {} ('{}'), x-source '{}'", sessionId_, requestguard::Describe(verdict),
                  requestguard::OffendingValue(request_, verdict), xs);

    audit::Entry entry;
    entry.rejected = true;
    entry.method   = "GET";
    entry.path     = "websocket-upgrade";
    entry.reason   = why;
    entry.source   = xs;
    // Recorded before the response is written, while the socket is still open.
    audit::Record(std::move(entry), beast::get_lowest_layer(ws_).socket());

    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request_.version());
    response->keep_alive(false);
    requestguard::FillRejection(*response, verdict);
    writeRejection(std::move(response));
}

// Answers with status 429 and a JSON body that tells the two limits apart. No slot was granted, so
// there is none to give back.
void WebSocketSession::refuseOverCapacity(bool appFull)
{
    const std::string xs = requestguard::detail::Printable(xSource_, requestguard::detail::kHeaderValueLimit);
    if (appFull)
        logger_->warn("WebSocketSession {}: Connection refused: app '{}' already has {} connections", sessionId_, xs,
                      settings_.maxConnectionsPerApp);
    else
        logger_->warn("WebSocketSession {}: Connection refused: the server already has {} connections (app '{}')", sessionId_,
                      settings_.maxConnections, xs);

    // Audited like the guard's refusals: a crowd of connections is as telling as a foreign origin.
    audit::Entry entry;
    entry.rejected = true;
    entry.method   = "GET";
    entry.path     = "websocket-upgrade";
    entry.reason   = appFull ? "Too many connections for this application ('" + xs + "')"
                             : "Too many connections ('" + std::to_string(settings_.maxConnections) + "')";
    entry.source   = xs;
    audit::Record(std::move(entry), beast::get_lowest_layer(ws_).socket());

    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request_.version());
    response->keep_alive(false);
    response->result(http::status::too_many_requests);
    response->set(http::field::content_type, "application/json");
    response->body() = appFull ? R"({"error":"TOO_MANY_CONNECTIONS","message":"Too many connections for this application"})"
                               : R"({"error":"TOO_MANY_CONNECTIONS","message":"Too many connections"})";
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    response->prepare_payload();
    writeRejection(std::move(response));
}

// The deadline is renewed because reading the request has used up part of the first one. A client
// that does not take the answer is cut off.
void WebSocketSession::writeRejection(std::shared_ptr<http::response<http::string_body>> response)
{
    beast::get_lowest_layer(ws_).expires_after(settings_.upgradeDeadline);
    // Bound before the call below, because the same call moves response into the handler and the
    // order in which arguments are evaluated is unspecified. The handler then owns the message
    // until the write ends.
    auto & message = *response;
    http::async_write(beast::get_lowest_layer(ws_), message,
                      [self = shared_from_this(), response = std::move(response)](boost::system::error_code, std::size_t) {
                          // The write's result does not matter: the connection is dropped either
                          // way.
                          self->dropBeforeUpgrade();
                      });
}

// Ends a connection that has not become a WebSocket. The agent has not heard of it at this point,
// so no disconnection notice is due.
void WebSocketSession::dropBeforeUpgrade()
{
    boost::system::error_code ignored;
    auto & socket = beast::get_lowest_layer(ws_).socket();
    // Shutting down the sending side first marks the end of the data already sent. Errors are
    // ignored because the peer may be gone.
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    releaseAppSlot();
    admission_.release();
    if (const auto server = server_.lock())
        server->removeSession(shared_from_this());
}

// The TCP deadline must be cleared, or it would cut the open WebSocket once the upgrade's time was
// up.
void WebSocketSession::acceptUpgrade()
{
    // The WebSocket stream keeps its own time-outs from here on.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = settings_.handshakeTimeout;
    timeouts.idle_timeout      = settings_.idleTimeout;
    // A quiet peer is pinged before the idle time-out, and its pong keeps the connection open. A
    // peer that does not answer is timed out.
    timeouts.keep_alive_pings  = true;
    ws_.set_option(timeouts);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::response_type & response) { response.set(http::field::server, kServerHeader); }));
    ws_.read_message_max(kMaxMessageBytes);
    ws_.async_accept(request_, [self = shared_from_this()](boost::system::error_code ec) {
        try
        {
            self->onAccept(ec);
        }
        catch (const std::exception & e)
        {
            self->logger_->error("WebSocketSession {}: Opening the connection failed: {}", self->sessionId_, e.what());
            // onAccept() may have failed before or after the agent was told, so the full ending is
            // run here; the parts that do not apply do nothing.
            self->beginClosing();
            boost::system::error_code ignored;
            beast::get_lowest_layer(self->ws_).socket().close(ignored);
            self->notifyDisconnected("Notifying");
            self->releaseAppSlot();
            if (const auto server = self->server_.lock())
                server->removeSession(self);
        }
    });
}

void WebSocketSession::onAccept(boost::system::error_code ec)
{
    if (ec)
    {
        logger_->error("WebSocketSession {}: Accept failed: {}", sessionId_, ec.message());
        dropBeforeUpgrade();
        return;
    }
    // Bytes read past the upgrade request are not a message.
    buffer_ = beast::flat_buffer();
    ws_.text(true);
    isOpen_ = true;
    logger_->info("WebSocketSession {}: WebSocket connection established", sessionId_);
    // Anonymous connections get neither a notice nor a heartbeat thread.
    if (!xSource_.empty())
    {
        logger_->info("WebSocketSession {}: Notifying MatterAgent of app '{}' connection", sessionId_, logSource_);
        // Set before the call, so that a throwing OnAppConnected() is still followed by a
        // disconnection notice.
        appConnected_ = true;
        matterAgent_.OnAppConnected(xSource_);
        startHeartbeat();
    }
    // Reading starts last, so the agent knows the application before its first request is handled.
    doRead();
}

// A fresh buffer is charged max(0, 65536) = 65536 bytes. With 65536 bytes filling a block of that
// size, the charge is 65536 for the old block plus max(131072, 131072) for the new one, 196608 in
// all. A buffer with 65536 bytes free is charged its present capacity, as it need not grow.
void WebSocketSession::doRead()
{
    // The buffer is charged for what it will occupy once this read has made
    // room, and the old block too while a growing buffer copies itself over.
    const std::size_t size     = buffer_.size();
    const std::size_t capacity = buffer_.capacity();
    const std::size_t needed   = capacity - size >= kReadChunk ? capacity : capacity + std::max(2 * size, size + kReadChunk);
    if (!holdInput(needed))
    {
        closeForInputLimit();
        return;
    }
    // Reading in pieces lets the budget be asked again before each one, rather than after a large
    // message has already been taken in.
    ws_.async_read_some(buffer_, kReadChunk,
                        [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->onRead(ec); });
}

void WebSocketSession::onRead(boost::system::error_code ec)
{
    if (ec)
    {
        // A closed stream is the ordinary end and is not logged as an error.
        if (ec != websocket::error::closed)
            logger_->error("WebSocketSession {}: Read error: {}", sessionId_, ec.message());
        endReadLoop();
        return;
    }
    // Lowers the charge to what the buffer really occupies now that any old block is gone. If
    // 196608 was held and the block is 131072, 65536 goes back.
    if (!holdInput(buffer_.capacity()))
    {
        closeForInputLimit();
        return;
    }
    // The next piece is appended to the same buffer.
    if (!ws_.is_message_done())
    {
        doRead();
        return;
    }
    // A binary message is handled exactly like a text one. The buffer itself
    // goes to the worker, so the next message starts in a fresh, small one.
    auto message = std::make_shared<beast::flat_buffer>(std::move(buffer_));
    // inputHeld_ is left as it is, since the block still exists in the worker's hands. The next
    // doRead() adjusts it to the new buffer, after the job has freed the old block.
    buffer_      = beast::flat_buffer();
    logger_->debug("WebSocketSession {}: Received message: {}", sessionId_, utils::LogExcerpt(MessageText(*message)));
    handOff(std::move(message));
}

// No read is pending while the job runs, which keeps replies in the order of the requests. The job
// copies the message pointer because the refusal path below still needs its own.
void WebSocketSession::handOff(std::shared_ptr<beast::flat_buffer> message)
{
    const auto server = server_.lock();
    auto job = [self = shared_from_this(), message]() mutable {
        // The reply has to be complete before message is reset, as it is made from a view into
        // that buffer.
        std::string reply = self->replyTo(MessageText(*message));
        const std::size_t freed = message->capacity();
        message.reset();
        ReturnFreedMemory(freed);
        // The worker does not touch the connection's read or write state itself; it posts the rest
        // to the strand.
        boost::asio::post(self->strand_, [self, reply = std::move(reply)]() mutable { self->finishRequest(std::move(reply)); });
    };
    // A server that has gone counts as a refusal too, and the log line then reports 0 requests.
    if (server && server->requestWorkers().trySubmit(std::move(job)))
        return;
    logger_->warn("WebSocketSession {}: Request refused, {} requests are being handled or waiting", sessionId_,
                  server ? server->requestWorkers().inFlight() : 0);
    const std::size_t freed = message->capacity();
    message.reset();
    ReturnFreedMemory(freed);
    // A refused request is answered with an error and reading goes on, so the client can try again
    // on the same connection.
    finishRequest(wsenvelope::Serialize(wsenvelope::BuildEnvelope(
        "error", "processing_error", nlohmann::json::array({ "Too many requests in progress, try again later" }))));
}

// The reply is handed over before the next read starts. Resuming here, not in onRead(), is what
// limits the connection to one request at a time.
void WebSocketSession::finishRequest(std::string reply)
{
    sendResponse(std::move(reply));
    // Closed by the server or by a failed write: the read goes on until the peer closes.
    if (readLoopEnded_)
        return;
    doRead();
}

// Sets this connection's share to `bytes` in total; it does not add them. Going from 65536 to
// 196608 reserves 131072 more, and going back to 131072 releases 65536. On false the share is
// unchanged.
bool WebSocketSession::holdInput(std::size_t bytes)
{
    if (bytes == inputHeld_)
        return true;
    const auto server = server_.lock();
    // Without a server there is no shared budget, so the figure is merely noted.
    if (!server)
    {
        inputHeld_ = bytes;
        return true;
    }
    if (bytes < inputHeld_)
    {
        server->releaseInput(inputHeld_ - bytes);
        inputHeld_ = bytes;
        return true;
    }
    if (!server->reserveInput(bytes - inputHeld_))
        return false;
    inputHeld_ = bytes;
    return true;
}

// Call it after the buffer is dropped, so that the budget does not offer memory still in use. A
// second call finds zero and does nothing.
void WebSocketSession::releaseInput()
{
    if (inputHeld_ == 0)
        return;
    if (const auto server = server_.lock())
        server->releaseInput(inputHeld_);
    inputHeld_ = 0;
}

void WebSocketSession::closeForInputLimit()
{
    const auto server = server_.lock();
    // Logged before this connection's share is released, so the figure shows the state that caused
    // the refusal.
    logger_->error("WebSocketSession {}: Read error: the WebSocket input buffers of all connections are full ({} bytes held, "
                   "limit {}), closing the connection of app '{}'",
                   sessionId_, server ? server->bufferedInput() : 0, settings_.maxBufferedInputBytes, logSource_);
    const std::size_t freed = buffer_.capacity();
    buffer_                 = beast::flat_buffer();
    releaseInput();
    ReturnFreedMemory(freed);
    // The stream allows one write at a time, and a close frame counts as one.
    if (!isWriting_)
    {
        // The same close code as a message over the per-message limit.
        ws_.async_close(websocket::close_reason(websocket::close_code::too_big),
                        [self = shared_from_this()](boost::system::error_code) {
                            // Reached whether the closing handshake succeeded or failed; the
                            // socket is closed in both cases.
                            boost::system::error_code ignored;
                            beast::get_lowest_layer(self->ws_).socket().close(ignored);
                        });
    }
    else
    {
        // A close frame cannot overtake the write in flight: end the connection outright.
        boost::system::error_code ignored;
        beast::get_lowest_layer(ws_).socket().close(ignored);
    }
    // Runs while the close may still be under way; the close handler's self keeps the stream
    // alive. The buffer and budget steps in there find nothing left.
    endReadLoop();
}

// Also reached from closeForInputLimit(), without a read error. Once readLoopEnded_ is set,
// finishRequest() starts no further read.
void WebSocketSession::endReadLoop()
{
    readLoopEnded_ = true;
    logger_->info("WebSocketSession {}: Connection closed", sessionId_);
    beginClosing();
    const std::size_t freed = buffer_.capacity();
    buffer_                 = beast::flat_buffer();
    releaseInput();
    ReturnFreedMemory(freed);
    // The application's place is free before anyone hears that it left.
    releaseAppSlot();
    admission_.release();
    notifyDisconnected("Notifying");
    // Drops the server's reference last. The session itself lives on until pending handlers, a
    // running job or the heartbeat thread let go of it.
    if (const auto server = server_.lock())
        server->removeSession(shared_from_this());
}

// Called from the server's stop() as well as from the session's own handlers; repeating it is
// harmless. The flag changes under the mutex so that a heartbeat cannot test it, miss the
// notification and then go to sleep.
void WebSocketSession::beginClosing()
{
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        isClosing_.exchange(true);
    }
    heartbeatWake_.notify_all();
}

// Several paths may end a session, and the exchange lets one of them send the notice. It also does
// nothing for connections the agent was not told about.
void WebSocketSession::notifyDisconnected(const char * context)
{
    if (!appConnected_.exchange(false))
        return;
    logger_->info("WebSocketSession {}: {} MatterAgent of app '{}' disconnection", sessionId_, context, logSource_);
    try
    {
        matterAgent_.OnAppDisconnected(xSource_);
    }
    catch (const std::exception & e)
    {
        // Caught here because the destructor calls this too, and an exception leaving a destructor
        // terminates the process.
        logger_->error("WebSocketSession {}: Disconnection notice failed: {}", sessionId_, e.what());
    }
}

// The server subtracts without checking who claimed, so a second release would free another
// connection's place; the exchange prevents that. xSource_ must still be the id used for the
// claim.
void WebSocketSession::releaseAppSlot()
{
    if (!holdsAppSlot_.exchange(false))
        return;
    if (const auto server = server_.lock())
        server->releaseAppConnection(xSource_);
}
