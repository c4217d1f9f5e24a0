// The WebSocket server with the real agent behind it: status events reach the
// application that registered the node, in the order the agent raised them,
// heartbeats list the online nodes, and the agent hears of each connection's
// end once.
#include "api/websocket/WebSocketServer.h"

#include "api/websocket/WebSocketTestClient.h"
#include "core/matter/MatterAgent.h"
#include "support/LogCapture.h"

#include <utility>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using testsupport::WebSocketTestClient;
using matter::core::DeviceStatus;

namespace {

// Runs a real server and agent in one process and connects test clients over loopback. The agent's
// events go through the dispatch callback into the server's queue for the application, and from
// there to its client.
class WebSocketAgentEventsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        WebSocketSettings settings;
        // The short pause and heartbeat interval keep the tests quick, but they also mean that
        // heartbeats arrive between the other messages.
        settings.dispatchPause     = 1ms;
        settings.heartbeatInterval = 100ms;
        ioc_    = std::make_unique<asio::io_context>();
        // Port 0 lets the system choose a free port; the clients ask the server for it through
        // port().
        server_ = std::make_shared<WebSocketServer>(*ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), config_, agent_, settings);
        server_->start();
        // The lambda holds its own shared_ptr to the server, so the server stays alive until this
        // callback is replaced as well as server_ reset.
        agent_.SetEventDispatchCallback(
            [server = server_](const std::string & app, const nlohmann::json & event) { return server->queueWebSocketMessageForApp(app, event); });
        agent_.StartEventDispatcher();
        // The server is started first, because run() returns at once when the io_context has no
        // work.
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_->run(); });
    }

    // The process entry's order.
    void shutdown()
    {
        // One test calls shutdown() itself and TearDown() calls it again; the empty server_ turns
        // the second call into a no-op.
        if (!server_)
            return;
        // After the stop and the joins no thread runs handlers any more, so the server can be
        // taken apart without racing them.
        ioc_->stop();
        for (auto & thread : threads_)
            thread.join();
        // Replacing the callback also drops the reference to the server that it held.
        agent_.SetEventDispatchCallback({});
        server_->stop();
        server_.reset();
        // Sessions still held by pending operations end here, before the agent.
        ioc_.reset();
    }

    void TearDown() override { shutdown(); }

    // The next status event's one node object.
    static std::optional<nlohmann::json> nextStatus(WebSocketTestClient & client)
    {
        // Heartbeats come on their own schedule and would otherwise be taken for the expected
        // event.
        const auto text = client.readSkippingHeartbeats();
        if (!text)
            return std::nullopt;
        const auto message = nlohmann::json::parse(*text);
        if (message.value("name", "") != "status")
            return std::nullopt;
        return message["data"][0];
    }

    testsupport::LogCapture log_;
    nlohmann::json config_ = nlohmann::json::object();
    MatterAgent agent_;
    std::unique_ptr<asio::io_context> ioc_;
    std::shared_ptr<WebSocketServer> server_;
    std::vector<std::thread> threads_;
};

TEST_F(WebSocketAgentEventsTest, StatusEventsReachTheRegisteringApplicationInOrder)
{
    agent_.RegisterDevices("a", { 1 });
    agent_.RegisterDevices("b", { 2 });
    WebSocketTestClient a(server_->port(), "a"), b(server_->port(), "b");
    // Reading a first message makes sure the server has set up the session before events are
    // raised for it.
    ASSERT_NE(a.read(), std::nullopt);
    ASSERT_NE(b.read(), std::nullopt);

    // Online is the one state that gives isOnline true; Unavailable counts as not online, just
    // like Offline.
    const std::vector<DeviceStatus> states = { DeviceStatus::Online, DeviceStatus::Unavailable, DeviceStatus::Online,
                                               DeviceStatus::Offline };
    for (DeviceStatus state : states)
    {
        agent_.UpdateDeviceOnlineStatus(1, state);
        // The status is set before the event is queued, and each event is read before the next
        // change, so every reply can be matched to its state.
        agent_.QueueStatusEvent(1, true);
        const auto node = nextStatus(a);
        ASSERT_TRUE(node.has_value());
        EXPECT_EQ((*node)["nodeId"], 1);
        EXPECT_EQ((*node)["isOnline"], state == DeviceStatus::Online);
    }
    // b saw none of node 1's events: its next one is its own node's.
    agent_.QueueStatusEvent(2, true);
    const auto node = nextStatus(b);
    ASSERT_TRUE(node.has_value());
    EXPECT_EQ((*node)["nodeId"], 2);
}

TEST_F(WebSocketAgentEventsTest, HeartbeatsListTheOnlineNodesOnly)
{
    agent_.RegisterDevices("a", { 3, 7, 12 });
    agent_.UpdateDeviceOnlineStatus(3, DeviceStatus::Online);
    agent_.UpdateDeviceOnlineStatus(7, DeviceStatus::Unavailable);
    agent_.UpdateDeviceOnlineStatus(12, DeviceStatus::Online);
    WebSocketTestClient a(server_->port(), "a");
    std::optional<std::string> beat;
    // Other messages may come first, so up to 20 are read until one is a heartbeat.
    for (int i = 0; i < 20 && (!beat || beat->find("heartbeat") == std::string::npos); ++i)
        beat = a.read();
    // Node 7 is registered but Unavailable, so it is left out. The whole text is compared,
    // including the sorted keys.
    EXPECT_EQ(beat, R"({"data":[{"nodeId":3},{"nodeId":12}],"name":"heartbeat","type":"event"})");
    // The summary is written just after the heartbeat was handed over.
    const std::string summary = "3 registered, 2 online (registered: [3,7,12], unregistered: [], now online: [3,12]";
    // Polls for up to 500 times 10 ms, about 5 s, and stops as soon as the line appears.
    for (int i = 0; i < 500 && !log_.Has(spdlog::level::info, summary); ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(log_.Has(spdlog::level::info, summary));
}

TEST_F(WebSocketAgentEventsTest, TheAgentHearsOfEachConnectionEndOnce)
{
    {
        WebSocketTestClient gone(server_->port(), "gone");
        // The connection must be established before it is closed, or there would be no end to
        // report.
        ASSERT_NE(gone.read(), std::nullopt);
        gone.close();
    }
    WebSocketTestClient stays(server_->port(), "stays");
    ASSERT_NE(stays.read(), std::nullopt);
    // Waits until the closed connection has been handled, so that "gone" ends by itself and
    // "stays" is ended by the shutdown below.
    for (int i = 0; i < 500 && !log_.Has(spdlog::level::info, "App 'gone' disconnected from WebSocket"); ++i)
        std::this_thread::sleep_for(10ms);
    // Shutting down here, not in TearDown(), puts the last disconnects into the log before they
    // are counted. The count of 1 for "gone" shows that stopping the server does not report it
    // again.
    shutdown();
    EXPECT_EQ(log_.Count(spdlog::level::info, "MatterAgent: App 'gone' connected via WebSocket"), 1U);
    EXPECT_EQ(log_.Count(spdlog::level::info, "MatterAgent: App 'gone' disconnected from WebSocket"), 1U);
    EXPECT_EQ(log_.Count(spdlog::level::info, "MatterAgent: App 'stays' disconnected from WebSocket"), 1U);
    EXPECT_EQ(log_.Count(spdlog::level::warn, "was not marked as connected"), 0U);
}

} // namespace
