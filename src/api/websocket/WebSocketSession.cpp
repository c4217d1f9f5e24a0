#include "api/websocket/WebSocketSession.h"

#include "api/http/AuditRecorder.h"
#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketServer.h"
#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"
#include "utils/LoggerFactory.h"

#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/error.hpp>

#include <random>

namespace beast     = boost::beast;
namespace http      = boost::beast::http;
namespace websocket = boost::beast::websocket;

namespace {

constexpr const char * kServerHeader   = "Matter WebSocket API v1.0";
constexpr std::size_t kMaxMessageBytes = 16 * 1024 * 1024;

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

WebSocketSession::~WebSocketSession()
{
    notifyDisconnected("Destructor - Notifying");
    releaseAppSlot();
    logger_->debug("WebSocketSession {}: Destroyed", sessionId_);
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
    http::async_read(beast::get_lowest_layer(ws_), buffer_, request_,
                     [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
                         // Nothing may escape into the I/O loop: it would end the I/O thread.
                         try
                         {
                             self->onUpgradeRead(ec);
                         }
                         catch (const std::exception & e)
                         {
                             self->logger_->error("WebSocketSession {}: Upgrade failed: {}", self->sessionId_, e.what());
                             self->dropBeforeUpgrade();
                         }
                     });
}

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

    const auto xSource = request_.find("x-source");
    if (xSource == request_.end())
    {
        logger_->info("WebSocketSession {}: No x-source header found - anonymous connection", sessionId_);
        logger_->debug("WebSocketSession {}: Will NOT notify MatterAgent (no app identifier)", sessionId_);
    }
    else
    {
        xSource_ = std::string(xSource->value());
        logger_->info("WebSocketSession {}: Found x-source header: '{}'", sessionId_, xSource_);
        logger_->debug("WebSocketSession {}: Will notify MatterAgent on successful connection", sessionId_);
    }

    if (!xSource_.empty())
    {
        const auto server = server_.lock();
        if (server && !server->claimAppConnection(xSource_))
        {
            refuseOverCapacity();
            return;
        }
        holdsAppSlot_ = server != nullptr;
    }
    acceptUpgrade();
}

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
    audit::Record(std::move(entry), beast::get_lowest_layer(ws_).socket());

    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request_.version());
    response->keep_alive(false);
    requestguard::FillRejection(*response, verdict);
    writeRejection(std::move(response));
}

void WebSocketSession::refuseOverCapacity()
{
    logger_->warn("WebSocketSession {}: Connection refused: app '{}' already has {} connections", sessionId_,
                  requestguard::detail::Printable(xSource_, requestguard::detail::kHeaderValueLimit), settings_.maxConnectionsPerApp);
    auto response = std::make_shared<http::response<http::string_body>>();
    response->version(request_.version());
    response->keep_alive(false);
    response->result(http::status::too_many_requests);
    response->set(http::field::content_type, "application/json");
    response->body() = R"({"error":"TOO_MANY_CONNECTIONS","message":"Too many connections for this application"})";
    response->prepare_payload();
    writeRejection(std::move(response));
}

void WebSocketSession::writeRejection(std::shared_ptr<http::response<http::string_body>> response)
{
    beast::get_lowest_layer(ws_).expires_after(settings_.upgradeDeadline);
    auto & message = *response;
    http::async_write(beast::get_lowest_layer(ws_), message,
                      [self = shared_from_this(), response = std::move(response)](boost::system::error_code, std::size_t) {
                          self->dropBeforeUpgrade();
                      });
}

void WebSocketSession::dropBeforeUpgrade()
{
    boost::system::error_code ignored;
    auto & socket = beast::get_lowest_layer(ws_).socket();
    socket.shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
    socket.close(ignored);
    releaseAppSlot();
    if (const auto server = server_.lock())
        server->removeSession(shared_from_this());
}

void WebSocketSession::acceptUpgrade()
{
    // The WebSocket stream keeps its own time-outs from here on.
    beast::get_lowest_layer(ws_).expires_never();
    websocket::stream_base::timeout timeouts{};
    timeouts.handshake_timeout = settings_.handshakeTimeout;
    timeouts.idle_timeout      = settings_.idleTimeout;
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
    buffer_.consume(buffer_.size());
    ws_.text(true);
    isOpen_ = true;
    logger_->info("WebSocketSession {}: WebSocket connection established", sessionId_);
    if (!xSource_.empty())
    {
        logger_->info("WebSocketSession {}: Notifying MatterAgent of app '{}' connection", sessionId_, xSource_);
        appConnected_ = true;
        matterAgent_.OnAppConnected(xSource_);
        startHeartbeat();
    }
    doRead();
}

void WebSocketSession::doRead()
{
    ws_.async_read(buffer_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) { self->onRead(ec); });
}

void WebSocketSession::onRead(boost::system::error_code ec)
{
    if (ec)
    {
        if (ec != websocket::error::closed)
            logger_->error("WebSocketSession {}: Read error: {}", sessionId_, ec.message());
        logger_->info("WebSocketSession {}: Connection closed", sessionId_);
        beginClosing();
        // The application's place is free before anyone hears that it left.
        releaseAppSlot();
        notifyDisconnected("Notifying");
        if (const auto server = server_.lock())
            server->removeSession(shared_from_this());
        return;
    }
    // A binary message is handled exactly like a text one.
    const std::string text = beast::buffers_to_string(buffer_.data());
    buffer_.consume(buffer_.size());
    logger_->debug("WebSocketSession {}: Received message: {}", sessionId_, text);
    processMessage(text);
    doRead();
}

void WebSocketSession::beginClosing()
{
    {
        std::lock_guard<std::mutex> lock(heartbeatMutex_);
        isClosing_.exchange(true);
    }
    heartbeatWake_.notify_all();
}

void WebSocketSession::notifyDisconnected(const char * context)
{
    if (!appConnected_.exchange(false))
        return;
    logger_->info("WebSocketSession {}: {} MatterAgent of app '{}' disconnection", sessionId_, context, xSource_);
    try
    {
        matterAgent_.OnAppDisconnected(xSource_);
    }
    catch (const std::exception & e)
    {
        logger_->error("WebSocketSession {}: Disconnection notice failed: {}", sessionId_, e.what());
    }
}

void WebSocketSession::releaseAppSlot()
{
    if (!holdsAppSlot_.exchange(false))
        return;
    if (const auto server = server_.lock())
        server->releaseAppConnection(xSource_);
}
