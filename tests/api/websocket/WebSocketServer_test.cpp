#include "api/websocket/WebSocketServer.h"

#include "core/matter/MatterAgent.h"
#include "api/websocket/WebSocketTestClient.h"
#include "support/LogCapture.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace asio      = boost::asio;
namespace beast     = boost::beast;
namespace websocket = boost::beast::websocket;
using asio::ip::tcp;
using namespace std::chrono_literals;
using testsupport::WebSocketTestClient;

namespace {

class WebSocketServerTest : public ::testing::Test
{
protected:
    void startServer(WebSocketSettings settings = {})
    {
        ioc_    = std::make_unique<asio::io_context>();
        server_ = std::make_shared<WebSocketServer>(*ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), config_, agent_, settings);
        server_->start();
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_->run(); });
    }

    // The process entry's order: I/O threads end, the server stops and goes, then the context.
    void shutdown()
    {
        if (!ioc_)
            return;
        ioc_->stop();
        for (auto & thread : threads_)
            thread.join();
        threads_.clear();
        server_->stop();
        server_.reset();
        ioc_.reset();
    }

    void TearDown() override { shutdown(); }

    // Lines of the session log that tell the agent `app` has gone.
    std::size_t disconnectNotices(const std::string & app)
    {
        return log_.Count(spdlog::level::info, "MatterAgent of app '" + app + "' disconnection");
    }

    bool waitForLog(spdlog::level::level_enum level, const std::string & fragment, std::size_t count = 1)
    {
        for (int i = 0; i < 1000; ++i)
        {
            if (log_.Count(level, fragment) >= count)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    uint16_t port() const { return server_->port(); }

    testsupport::LogCapture log_;
    nlohmann::json config_ = nlohmann::json::object();
    MatterAgent agent_;
    std::unique_ptr<asio::io_context> ioc_;
    std::shared_ptr<WebSocketServer> server_;
    std::vector<std::thread> threads_;
};

std::string Event(int i)
{
    return nlohmann::json{ { "type", "event" }, { "name", "status" }, { "data", { i } } }.dump();
}

TEST_F(WebSocketServerTest, EventsReachEveryConnectionOfTheirApplicationOnlyAndInOrder)
{
    WebSocketSettings settings;
    settings.dispatchPause = 1ms;
    startServer(settings);
    WebSocketTestClient a1(port(), "a"), a2(port(), "a"), b(port(), "b"), anonymous(port());
    for (WebSocketTestClient * client : { &a1, &a2, &b })
        ASSERT_NE(client->read(), std::nullopt) << "the first heartbeat";
    anonymous.send(R"({"type":"query","name":"nothing","data":[]})");
    ASSERT_NE(anonymous.read(), std::nullopt);

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(server_->queueWebSocketMessageForApp("a", nlohmann::json::parse(Event(i))));
    for (WebSocketTestClient * client : { &a1, &a2 })
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(client->readSkippingHeartbeats(), Event(i));

    EXPECT_FALSE(server_->queueWebSocketMessageForApp("A", nlohmann::json::parse(Event(99))));
    EXPECT_FALSE(server_->queueWebSocketMessageForApp("nobody", nlohmann::json::parse(Event(99))));
    // Device text that is not UTF-8 still leaves, with replacement characters.
    const nlohmann::json odd = { { "type", "event" }, { "name", "status" }, { "data", { std::string("lamp\xC3") } } };
    ASSERT_TRUE(server_->queueWebSocketMessageForApp("b", odd));
    EXPECT_EQ(b.readSkippingHeartbeats(), "{\"data\":[\"lamp\xEF\xBF\xBD\"],\"name\":\"status\",\"type\":\"event\"}");
    ASSERT_TRUE(server_->queueWebSocketMessageForApp("", nlohmann::json::parse(Event(7))));
    EXPECT_EQ(anonymous.read(), Event(7));
}

TEST_F(WebSocketServerTest, UpgradeThatNeverCompletesIsDroppedAtTheDeadline)
{
    WebSocketSettings settings;
    settings.upgradeDeadline = 200ms;
    startServer(settings);
    asio::io_context ioc;
    tcp::socket socket(ioc);
    socket.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()));
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
    char byte = 0;
    beast::error_code ec;
    socket.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_TRUE(waitForLog(spdlog::level::err, "Failed to read HTTP request"));
    EXPECT_EQ(server_->sessionCount(), 0U);
}

TEST_F(WebSocketServerTest, ConnectionThatStopsReadingIsClosedOthersGoOn)
{
    WebSocketSettings settings;
    settings.dispatchPause       = 0ms;
    settings.maxQueuedWrites     = 8;
    settings.maxQueuedWriteBytes = 1024 * 1024;
    startServer(settings);
    WebSocketTestClient slow(port(), "slow", 4096), fast(port(), "fast");
    ASSERT_NE(slow.read(), std::nullopt);
    ASSERT_NE(fast.read(), std::nullopt);

    const nlohmann::json big = { { "type", "event" }, { "name", "status" }, { "data", { std::string(64 * 1024, 'x') } } };
    for (int i = 0; i < 400 && log_.Count(spdlog::level::err, "the peer is not reading") == 0; ++i)
    {
        server_->queueWebSocketMessageForApp("slow", big);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waitForLog(spdlog::level::err, "Closing the connection of app 'slow'"));
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'slow' disconnection"));

    ASSERT_TRUE(server_->queueWebSocketMessageForApp("fast", nlohmann::json::parse(Event(1))));
    EXPECT_EQ(fast.readSkippingHeartbeats(), Event(1));
    shutdown();
    EXPECT_EQ(disconnectNotices("slow"), 1U);
}

TEST_F(WebSocketServerTest, ConnectionsOfOneApplicationAreCapped)
{
    WebSocketSettings settings;
    settings.maxConnectionsPerApp = 2;
    startServer(settings);
    auto first = std::make_unique<WebSocketTestClient>(port(), "cap");
    WebSocketTestClient second(port(), "cap");
    EXPECT_THROW(WebSocketTestClient(port(), "cap"), boost::system::system_error);
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Connection refused: app 'cap' already has 2 connections"));
    WebSocketTestClient other(port(), "other");
    WebSocketTestClient anonymous(port());

    first->close();
    first.reset();
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'cap' disconnection"));
    WebSocketTestClient third(port(), "cap");
    EXPECT_NE(third.read(), std::nullopt);
}

TEST_F(WebSocketServerTest, StopReturnsPromptlyWithLiveConnectionsAndEachAppIsToldOnce)
{
    startServer();
    WebSocketTestClient one(port(), "one"), two(port(), "two"), anonymous(port());
    ASSERT_NE(one.read(), std::nullopt);
    ASSERT_NE(two.read(), std::nullopt);
    two.close();
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Heartbeat loop ended for app 'two'"));

    // Every heartbeat thread is in its 10-s pause now.
    const auto started = std::chrono::steady_clock::now();
    shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    EXPECT_EQ(log_.Count(spdlog::level::info, "Destructor - Notifying MatterAgent of app 'one' disconnection"), 1U);
    EXPECT_EQ(disconnectNotices("one"), 1U);
    EXPECT_EQ(disconnectNotices("two"), 1U);
    EXPECT_EQ(log_.Count(spdlog::level::info, "Heartbeat loop ended for app 'one'"), 1U);
}

TEST_F(WebSocketServerTest, TakenPortLeavesTheServerIdle)
{
    startServer();
    asio::io_context ioc;
    auto second = std::make_shared<WebSocketServer>(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), config_, agent_);
    second->start();
    EXPECT_FALSE(second->isListening());
    EXPECT_TRUE(log_.Has(spdlog::level::err, "WebSocketServer: Error binding to 127.0.0.1:" + std::to_string(port()) + ": "));
    EXPECT_FALSE(second->queueWebSocketMessageForApp("a", nlohmann::json::parse(Event(1))));
    second->stop();
}

} // namespace
