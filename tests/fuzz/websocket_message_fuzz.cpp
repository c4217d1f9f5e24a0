// libFuzzer target for WebSocket message handling without sockets: the input
// is one text message as a connection's read loop hands it on, parsed with
// the nesting bound, checked as an envelope and dispatched to the first
// handler class that takes its type and name, whose reply is serialised. The
// connection is an anonymous one that never opened; the agent's controller
// stack is not up.
#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketSession.h"
#include "api/websocket/WebSocketSettings.h"
#include "api/websocket/handlers/CertificateHandler.h"
#include "api/websocket/handlers/CommandHandler.h"
#include "api/websocket/handlers/RegistrationHandler.h"
#include "api/websocket/handlers/StatusHandler.h"
#include "core/matter/MatterAgent.h"
#include "utils/BoundedJson.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// The server's handler classes in its dispatch order.
struct Server
{
    boost::asio::io_context ioc;
    MatterAgent agent;
    nlohmann::json config = nlohmann::json::object();
    WebSocketSettings settings;
    std::shared_ptr<WebSocketSession> session =
        std::make_shared<WebSocketSession>(boost::asio::ip::tcp::socket(ioc), config, agent, settings);
    std::vector<std::unique_ptr<websocket_handlers::BaseMessageHandler>> handlers;

    Server()
    {
        handlers.push_back(std::make_unique<websocket_handlers::CertificateHandler>(agent, config));
        handlers.push_back(std::make_unique<websocket_handlers::RegistrationHandler>(agent, config));
        handlers.push_back(std::make_unique<websocket_handlers::StatusHandler>(agent, config));
        handlers.push_back(std::make_unique<websocket_handlers::CommandHandler>(agent, config));
    }
};

Server & TheServer()
{
    static Server * server = new Server(); // never destroyed: the agent outlives every input
    return *server;
}

volatile std::size_t gSink;

nlohmann::json ErrorReply(const std::string & name, nlohmann::json detail)
{
    return wsenvelope::BuildEnvelope("error", name, nlohmann::json::array({ std::move(detail) }));
}

// The session's processing of one message, reply included.
nlohmann::json Process(const std::string & text)
{
    Server & server = TheServer();
    try
    {
        const nlohmann::json message = utils::ParseJson(text);
        if (const auto problem = wsenvelope::ValidateEnvelope(message))
            return ErrorReply("invalid_format", *problem);
        const std::string type      = message["type"].get<std::string>();
        const std::string name      = message["name"].get<std::string>();
        const nlohmann::json & data = message["data"];
        for (const auto & handler : server.handlers)
            if (handler->canHandle(type, name))
                return handler->handleMessage(server.session, type, name, data);
        return ErrorReply("not_implemented", { { "received_type", type }, { "received_name", name } });
    }
    catch (const nlohmann::json::exception & e)
    {
        return ErrorReply("json_parse_error", e.what());
    }
    catch (const std::exception & e)
    {
        return ErrorReply("processing_error", e.what());
    }
    catch (...)
    {
        return ErrorReply("processing_error", "unknown exception");
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    spdlog::set_level(spdlog::level::off);
    TheServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    const nlohmann::json reply = Process(std::string(reinterpret_cast<const char *>(data), size));
    gSink = gSink + wsenvelope::Serialize(reply).size() + wsenvelope::NameOf(reply).size();
    return 0;
}
