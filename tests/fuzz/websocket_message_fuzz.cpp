// libFuzzer target for WebSocket message handling without a client: the
// input is one text message as a connection's read loop hands it on, and the
// session's own WebSocketSession::replyTo parses it with the nesting bound,
// checks it as an envelope and dispatches it to the handlers of a real
// WebSocketServer (its own list, in its order), whose reply is serialised.
// The server listens on a loopback port of the kernel's choice but its I/O
// context never runs, so nothing is accepted; the connection is an anonymous
// one that never opened; the agent's controller stack is not up.
#include "api/websocket/MessageEnvelope.h"
#include "api/websocket/WebSocketServer.h"
#include "api/websocket/WebSocketSession.h"
#include "api/websocket/WebSocketSettings.h"
#include "core/matter/MatterAgent.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace {

struct Server
{
    boost::asio::io_context ioc;
    MatterAgent agent;
    nlohmann::json config = nlohmann::json::object();
    WebSocketSettings settings;
    std::shared_ptr<WebSocketServer> server = std::make_shared<WebSocketServer>(
        ioc, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0), config, agent, settings);
    std::shared_ptr<WebSocketSession> session =
        std::make_shared<WebSocketSession>(boost::asio::ip::tcp::socket(ioc), config, agent, settings);

    Server()
    {
        server->start(); // builds the handler list
        session->setServer(server);
    }
};

Server & TheServer()
{
    static Server * server = new Server(); // never destroyed: the agent outlives every input
    return *server;
}

volatile std::size_t gSink;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    spdlog::set_level(spdlog::level::off);
    TheServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    const std::string reply = TheServer().session->replyTo(std::string_view(reinterpret_cast<const char *>(data), size));
    // Every reply is one JSON envelope, whatever came in.
    gSink = gSink + wsenvelope::NameOf(nlohmann::json::parse(reply)).size();
    return 0;
}
