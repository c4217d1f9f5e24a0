// The WebSocket API in front of the agent on a simulated device network: a
// command sent over WebSocket reaches the device, its status event reaches
// only the application that registered the node, and heartbeats list the
// online node.
#include "api/websocket/WebSocketServer.h"

#include "api/websocket/WebSocketTestClient.h"
#include "support/AgentFixture.h"

#include <utility>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace std::chrono_literals;
using testsupport::WebSocketTestClient;

namespace {

constexpr uint64_t kLight = 0x21;
constexpr uint64_t kPlug  = 0x22;

class WebSocketSimulatedNetworkTest : public testsupport::AgentTest
{
protected:
    void SetUp() override
    {
        AgentTest::SetUp();
        WebSocketSettings settings;
        settings.dispatchPause = 1ms;
        ioc_                   = std::make_unique<asio::io_context>();
        server_ = std::make_shared<WebSocketServer>(*ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), document_, *agent,
                                                    settings);
        server_->start();
        agent->SetEventDispatchCallback(
            [server = server_](const std::string & app, const nlohmann::json & event) { return server->queueWebSocketMessageForApp(app, event); });
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_->run(); });
    }

    void TearDown() override
    {
        ioc_->stop();
        for (auto & thread : threads_)
            thread.join();
        agent->SetEventDispatchCallback({});
        server_->stop();
        server_.reset();
        ioc_.reset();
        AgentTest::TearDown();
    }

    // The next message that is not a heartbeat, decoded.
    static nlohmann::json Next(WebSocketTestClient & client)
    {
        const auto text = client.readSkippingHeartbeats(10000ms);
        return text ? nlohmann::json::parse(*text) : nlohmann::json();
    }

    nlohmann::json document_ = nlohmann::json::object();
    std::unique_ptr<asio::io_context> ioc_;
    std::shared_ptr<WebSocketServer> server_;
    std::vector<std::thread> threads_;
};

TEST_F(WebSocketSimulatedNetworkTest, CommandReachesTheDeviceAndItsStatusEventOnlyItsApplication)
{
    AddRegistered("color-light", kLight, { "a" });
    AddRegistered("color-light", kPlug, { "b" });
    WebSocketTestClient a(server_->port(), "a"), b(server_->port(), "b");
    EXPECT_EQ(a.read(), R"({"data":[{"nodeId":33}],"name":"heartbeat","type":"event"})");
    EXPECT_EQ(b.read(), R"({"data":[{"nodeId":34}],"name":"heartbeat","type":"event"})");

    // The device answers only while the simulated clock runs. The optimistic
    // update's status event may come before or after the reply.
    nlohmann::json reply;
    nlohmann::json event;
    Call([&] {
        a.send(R"({"type":"command","name":"onoff-on","data":[{"nodeId":33,"endpointId":1}]})");
        for (int i = 0; i < 10 && (reply.is_null() || event.is_null()); ++i)
        {
            nlohmann::json message = Next(a);
            (message.value("type", "") == "event" ? event : reply) = std::move(message);
        }
        return true;
    });
    EXPECT_EQ(reply["data"][0], (nlohmann::json{ { "nodeId", 33 }, { "endpointId", 1 }, { "command", "on" }, { "success", true } }));
    ASSERT_EQ(event.value("name", ""), "status") << event.dump();
    EXPECT_EQ(event["data"][0]["nodeId"], kLight);
    nlohmann::json onOff;
    for (const auto & endpoint : event["data"][0]["endpoints"])
        if (endpoint["endpointId"] == 1)
            onOff = endpoint["attributes"]["on-off"];
    EXPECT_EQ(onOff, true);

    // b saw nothing of node 33: its next message is its own node's event.
    agent->QueueStatusEvent(kPlug, true);
    const nlohmann::json other = Next(b);
    ASSERT_EQ(other.value("name", ""), "status") << other.dump();
    EXPECT_EQ(other["data"][0]["nodeId"], kPlug);
}

} // namespace
