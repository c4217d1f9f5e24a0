// WebSocketSession: one request message in, one reply out, on a request worker
// thread (never on an I/O thread: handlers may wait on devices).
#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketServer.h"
#include "api/websocket/WebSocketSession.h"
#include "utils/BoundedJson.h"
#include "utils/LogExcerpt.h"

namespace {

// Turns the text of one request into the text of one reply: it is parsed, checked as an envelope,
// offered to the server's handlers and the result serialised. A failure in these steps becomes an
// error envelope whose data is an array with one detail, built here. Handlers run inside replyTo's
// first try block, so what they throw ends in its catch blocks too.
nlohmann::json ErrorReply(const std::string & name, nlohmann::json detail)
{
    return wsenvelope::BuildEnvelope("error", name, nlohmann::json::array({ std::move(detail) }));
}

} // namespace

std::string WebSocketSession::replyTo(std::string_view text)
{
    // Set by the catch blocks and serialised after them, so that an exception from serialising the
    // error reply is caught as well.
    std::optional<nlohmann::json> failure;
    try
    {
        // Depth-limited: a deeply nested message is a parse error, not a stack
        // overflow; value-limited: a message of many tiny values is one too,
        // not a tree many times its size on this worker.
        const nlohmann::json message = utils::ParseJson(text, settings_.maxMessageValues);
        if (const auto problem = wsenvelope::ValidateEnvelope(message))
        {
            return wsenvelope::Serialize(ErrorReply("invalid_format", *problem));
        }
        // These reads rely on the envelope check above: operator[] on a const JSON object is
        // undefined for a missing key.
        const std::string type = message["type"].get<std::string>();
        const std::string name = message["name"].get<std::string>();
        // Refers into message, which must stay alive until the handler has returned.
        const nlohmann::json & data = message["data"];
        logger_->info("WebSocketSession {}: Processing message - type: {}, name: {}", sessionId_, utils::LogExcerpt(type),
                      utils::LogExcerpt(name));

        if (auto reply = processWithHandlers(type, name, data))
            return wsenvelope::Serialize(*reply);
        return wsenvelope::Serialize(ErrorReply("not_implemented", { { "message", "No handler for message type and name" },
                                                                     { "received_type", type },
                                                                     { "received_name", name } }));
    }
    catch (const nlohmann::json::exception & e)
    {
        // This catch must come before the std::exception one, its base class. It also takes JSON
        // exceptions thrown by a handler, not just those of the parser.
        logger_->error("WebSocketSession {}: JSON parse error: {}", sessionId_, utils::LogExcerpt(e.what()));
        failure = ErrorReply("json_parse_error", e.what());
    }
    catch (const std::exception & e)
    {
        logger_->error("WebSocketSession {}: Processing error: {}", sessionId_, utils::LogExcerpt(e.what()));
        failure = ErrorReply("processing_error", e.what());
    }
    catch (...)
    {
        logger_->error("WebSocketSession {}: Processing error: unknown exception", sessionId_);
        failure = ErrorReply("processing_error", "unknown exception");
    }
    try
    {
        return wsenvelope::Serialize(*failure);
    }
    catch (const std::exception & e)
    {
        logger_->error("WebSocketSession {}: Could not send the error reply: {}", sessionId_, e.what());
    }
    // The last resort uses fixed text only, so nothing from the request or from an exception
    // message can make serialising fail again.
    return wsenvelope::Serialize(ErrorReply("processing_error", "unknown exception"));
}

// An empty result makes replyTo answer "not_implemented", both when no handler takes the message
// and when the server is already gone. The locked pointer keeps the server alive while a handler
// runs.
std::optional<nlohmann::json> WebSocketSession::processWithHandlers(const std::string & type, const std::string & name,
                                                                    const nlohmann::json & data)
{
    const auto server = server_.lock();
    if (!server)
    {
        logger_->error("WebSocketSession {}: Unable to access parent server", sessionId_);
        return std::nullopt;
    }
    for (const auto & handler : server->getHandlers())
    {
        // The first handler that accepts the pair ends the search, so the order of the server's
        // list decides when two would accept it.
        if (!handler->canHandle(type, name))
            continue;
        logger_->debug("WebSocketSession {}: Found handler for type: {}, name: {}", sessionId_, type, name);
        return handler->handleMessage(shared_from_this(), type, name, data);
    }
    logger_->debug("WebSocketSession {}: No handler found for type: {}, name: {}", sessionId_, utils::LogExcerpt(type),
                   utils::LogExcerpt(name));
    return std::nullopt;
}
