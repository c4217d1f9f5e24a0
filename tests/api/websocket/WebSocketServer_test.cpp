/*
 * Drives a WebSocketServer over real loopback TCP connections and checks its message order, its
 * limits, its refusals and its shutdown. The fixture binds the server to a port the system picks
 * and runs its io_context on two threads, while the test thread talks to it through blocking
 * clients or calls it directly. Much of the server's work is asynchronous, so tests wait for a
 * captured log line or poll a counter before they assert. A server has to be started before port()
 * or a client is used, and the I/O threads have to end before the server is stopped.
 */
#include "api/websocket/WebSocketServer.h"

#include "api/websocket/WebSocketSession.h"

#include "core/matter/MatterAgent.h"
#include "api/websocket/WebSocketTestClient.h"
#include "support/LogCapture.h"

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <future>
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

// Members are destroyed in reverse order of declaration, so log_ goes last and config_ and agent_,
// which are handed to the server, outlive it.
class WebSocketServerTest : public ::testing::Test
{
protected:
    void startServer(WebSocketSettings settings = {})
    {
        ioc_    = std::make_unique<asio::io_context>();
        // Port 0 lets the system choose a free port, so test runs side by side do not collide;
        // port() tells which one it was.
        server_ = std::make_shared<WebSocketServer>(*ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0), config_, agent_, settings);
        // The server starts before the threads do, because run() returns at once on a context that
        // has no work yet.
        server_->start();
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_->run(); });
    }

    // The process entry's order: I/O threads end, the server stops and goes, then the context.
    void shutdown()
    {
        // A test may call this itself to look at the log after the end, and TearDown then calls it
        // again; the empty ioc_ makes the second call return. A test that ends before
        // startServer() takes the same way out.
        if (!ioc_)
            return;
        // stop() makes run() return in both threads without draining what is queued. After the
        // joins no handler can run while the server is being taken down.
        ioc_->stop();
        for (auto & thread : threads_)
            thread.join();
        threads_.clear();
        server_->stop();
        server_.reset();
        // Handlers still queued are destroyed here with the context, together with whatever they
        // own.
        ioc_.reset();
    }

    void TearDown() override { shutdown(); }

    // Lines of the session log that tell the agent `app` has gone.
    std::size_t disconnectNotices(const std::string & app)
    {
        // The fragment leaves out the start of the line, so it counts both "Notifying MatterAgent
        // ..." and "Destructor - Notifying MatterAgent ...". A count of 1 therefore means that one
        // path reported the end and the other did not repeat it.
        return log_.Count(spdlog::level::info, "MatterAgent of app '" + app + "' disconnection");
    }

    // Polls up to 1000 times with 10 ms between, so it gives up after about 10 s. It counts from
    // the start of the capture: a line logged earlier in the test satisfies it at once, unless the
    // caller asks for a higher count.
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

    // Usable only between startServer() and shutdown(), since server_ is null outside of that.
    uint16_t port() const { return server_->port(); }

    testsupport::LogCapture log_;
    nlohmann::json config_ = nlohmann::json::object();
    MatterAgent agent_;
    std::unique_ptr<asio::io_context> ioc_;
    std::shared_ptr<WebSocketServer> server_;
    std::vector<std::thread> threads_;
};

// Event(7) gives {"data":[7],"name":"status","type":"event"}. The JSON library keeps object keys
// sorted, so the text can be compared directly with what a client receives.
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
    // A heartbeat is queued through the server by application name, so having received one proves
    // that the server already holds the connection. Without this wait the events below could be
    // queued before a client is registered.
    for (WebSocketTestClient * client : { &a1, &a2, &b })
        ASSERT_NE(client->read(), std::nullopt) << "the first heartbeat";
    // A connection without a name is not expected to get heartbeats, so a request and its reply
    // show that it is up. For the same reason the last read of this test does not skip any.
    anonymous.send(R"({"type":"query","name":"nothing","data":[]})");
    ASSERT_NE(anonymous.read(), std::nullopt);

    for (int i = 0; i < 20; ++i)
        ASSERT_TRUE(server_->queueWebSocketMessageForApp("a", nlohmann::json::parse(Event(i))));
    // Both clients must see all twenty in the order queued; a heartbeat may fall in between and is
    // passed over.
    for (WebSocketTestClient * client : { &a1, &a2 })
        for (int i = 0; i < 20; ++i)
            EXPECT_EQ(client->readSkippingHeartbeats(), Event(i));

    // Names match by case, so "A" does not reach the connections of "a". False tells the caller
    // that no connection took the message.
    EXPECT_FALSE(server_->queueWebSocketMessageForApp("A", nlohmann::json::parse(Event(99))));
    EXPECT_FALSE(server_->queueWebSocketMessageForApp("nobody", nlohmann::json::parse(Event(99))));
    // Device text that is not UTF-8 still leaves, with replacement characters.
    const nlohmann::json odd = { { "type", "event" }, { "name", "status" }, { "data", { std::string("lamp\xC3") } } };
    ASSERT_TRUE(server_->queueWebSocketMessageForApp("b", odd));
    // The byte C3 opens a two-byte sequence that the string never completes, so it becomes U+FFFD,
    // written EF BF BD. That this is b's next event also shows that none of the twenty meant for
    // "a" reached it.
    EXPECT_EQ(b.readSkippingHeartbeats(), "{\"data\":[\"lamp\xEF\xBF\xBD\"],\"name\":\"status\",\"type\":\"event\"}");
    // The empty name addresses connections that sent no x-source.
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
    // The empty line that ends the HTTP headers is left out, so the request stays incomplete and
    // only the deadline can end the wait.
    asio::write(socket, asio::buffer(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n")));
    char byte = 0;
    beast::error_code ec;
    // Blocks until the server acts. End of file means that it closed the connection in an orderly
    // way without sending a reply.
    socket.read_some(asio::buffer(&byte, 1), ec);
    EXPECT_EQ(ec, asio::error::eof);
    EXPECT_TRUE(waitForLog(spdlog::level::err, "Failed to read HTTP request"));
    EXPECT_EQ(server_->sessionCount(), 0U);
}

TEST_F(WebSocketServerTest, ConnectionThatStopsReadingIsClosedOthersGoOn)
{
    WebSocketSettings settings;
    settings.dispatchPause       = 0ms;
    // The count is the bound that is met first: eight messages of about 64 KiB come to some 512
    // KiB, half of the 1 MiB allowed in bytes.
    settings.maxQueuedWrites     = 8;
    settings.maxQueuedWriteBytes = 1024 * 1024;
    startServer(settings);
    // The small receive buffer lets the system take in little on behalf of the client that does
    // not read, so the server's writes soon stall and its queue grows.
    WebSocketTestClient slow(port(), "slow", 4096), fast(port(), "fast");
    ASSERT_NE(slow.read(), std::nullopt);
    ASSERT_NE(fast.read(), std::nullopt);

    const nlohmann::json big = { { "type", "event" }, { "name", "status" }, { "data", { std::string(64 * 1024, 'x') } } };
    // At most 400 messages of 64 KiB, about 25 MiB, are offered to fill the socket buffers and
    // then the queue. The loop ends at the first log line. The result of the call is not checked,
    // since the connection may be closed between two rounds.
    for (int i = 0; i < 400 && log_.Count(spdlog::level::err, "the peer is not reading") == 0; ++i)
    {
        server_->queueWebSocketMessageForApp("slow", big);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waitForLog(spdlog::level::err, "Closing the connection of app 'slow'"));
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'slow' disconnection"));

    ASSERT_TRUE(server_->queueWebSocketMessageForApp("fast", nlohmann::json::parse(Event(1))));
    EXPECT_EQ(fast.readSkippingHeartbeats(), Event(1));
    // Shut down before counting, so that a second notice given during the teardown would be seen
    // too.
    shutdown();
    EXPECT_EQ(disconnectNotices("slow"), 1U);
}

TEST_F(WebSocketServerTest, ConnectionsThatStopReadingShareOneOutputBudgetAndGiveItBack)
{
    WebSocketSettings settings;
    settings.dispatchPause            = 0ms;
    settings.maxQueuedWriteBytes      = 4 * 1024 * 1024; // neither connection reaches its own bound
    // Both connections draw on this 1 MiB. Sixteen messages of 64 KiB plus their envelopes already
    // exceed it, so the shared bound is met long before the 4 MiB that each may hold.
    settings.maxQueuedWriteBytesTotal = 1024 * 1024;
    startServer(settings);
    // The optionals build the clients in place and let the test end each connection before the
    // scope does.
    std::optional<WebSocketTestClient> first(std::in_place, port(), "first", 4096), second(std::in_place, port(), "second", 4096);
    ASSERT_NE(first->read(), std::nullopt);
    ASSERT_NE(second->read(), std::nullopt);

    const nlohmann::json big = { { "type", "event" }, { "name", "status" }, { "data", { std::string(64 * 1024, 'x') } } };
    for (int i = 0; i < 400 && log_.Count(spdlog::level::err, "the peer is not reading") == 0; ++i)
    {
        // Even rounds go to "first" and odd ones to "second", so both queues grow together.
        server_->queueWebSocketMessageForApp(i % 2 ? "second" : "first", big);
        std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(waitForLog(spdlog::level::err, "are waiting to be written, the peer is not reading"));
    EXPECT_LE(server_->queuedOutput(), settings.maxQueuedWriteBytesTotal);
    // The size is cut out of the line: " messages (" is 11 characters long, so the text after it
    // starts with the digits, and stoul stops at the first character that is not one.
    for (const auto & line : log_.Lines())
        if (line.text.find("the peer is not reading") != std::string::npos)
        {
            // Closed for the shared bound: far below its own 4 MiB.
            const auto bytes = std::stoul(line.text.substr(line.text.find(" messages (") + 11));
            EXPECT_LE(bytes, settings.maxQueuedWriteBytesTotal) << line.text;
        }

    // Ending both clients also ends a connection that was never closed for its backlog, whose
    // queued bytes have to be given back as well.
    first.reset();
    second.reset();
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'first' disconnection"));
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'second' disconnection"));
    // The notice to the agent does not prove that the session is gone, so the count is polled for
    // up to 5 s. Bytes still booked after that would shrink the budget of later connections for
    // good.
    for (int i = 0; i < 500 && server_->sessionCount() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(server_->queuedOutput(), 0u);
}

TEST_F(WebSocketServerTest, ConnectionsOfOneApplicationAreCapped)
{
    WebSocketSettings settings;
    settings.maxConnectionsPerApp = 2;
    startServer(settings);
    auto first = std::make_unique<WebSocketTestClient>(port(), "cap");
    WebSocketTestClient second(port(), "cap");
    // A refused upgrade makes the client's handshake throw, so the failure shows in its
    // constructor.
    EXPECT_THROW(WebSocketTestClient(port(), "cap"), boost::system::system_error);
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Connection refused: app 'cap' already has 2 connections"));
    // The cap counts each name by itself: with "cap" full, another application and a nameless
    // connection still get in.
    WebSocketTestClient other(port(), "other");
    WebSocketTestClient anonymous(port());

    first->close();
    first.reset();
    // The place is freed asynchronously after the close, so a client that connected without this
    // wait could still be refused.
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'cap' disconnection"));
    WebSocketTestClient third(port(), "cap");
    EXPECT_NE(third.read(), std::nullopt);
}

TEST_F(WebSocketServerTest, ConnectionsOfAllApplicationsTogetherAreCappedAndTheRefusalIsAudited)
{
    WebSocketSettings settings;
    settings.maxConnections = 2;
    startServer(settings);
    auto first = std::make_unique<WebSocketTestClient>(port(), "one");
    // A connection without a name takes up one of the two places as well.
    WebSocketTestClient second(port());
    EXPECT_THROW(WebSocketTestClient(port(), "three"), boost::system::system_error);
    // The braces matter: with parentheses this statement would declare a function named port
    // instead of building a client, and nothing would be thrown.
    EXPECT_THROW(WebSocketTestClient{ port() }, boost::system::system_error);
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Connection refused: the server already has 2 connections (app 'three')"));
    // The fragment stops at the colon because the port of the client differs from run to run.
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "AUDIT rejected peer=127.0.0.1:"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "method=GET path=\"websocket-upgrade\" reason=\"Too many connections ('2')\" "
                                              "x-source=\"three\""));

    first->close();
    first.reset();
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Notifying MatterAgent of app 'one' disconnection"));
    WebSocketTestClient third(port(), "three");
    EXPECT_NE(third.read(), std::nullopt);
}

TEST_F(WebSocketServerTest, AcceptErrorIsLoggedAndTheLoopGoesOn)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer runtime opens a pipe of its own to probe memory; with no
    // descriptor left it reports faults that are not there.
    GTEST_SKIP() << "the sanitizer runtime needs free descriptors itself";
#endif
    startServer();
    // A connection made while the process has no descriptor left fails its accept.
    asio::io_context ioc;
    tcp::socket client(ioc);
    // The socket is opened while descriptors are still to be had, since connecting later must not
    // need a new one.
    client.open(tcp::v4());
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    std::vector<int> filler;
    rlimit tight = saved;
    // Lowering the soft limit keeps the number of fillers small, and the hard limit stays as it is
    // so that the old value can be restored.
    tight.rlim_cur = 256;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &tight), 0);
    // Duplicates descriptor 0 until the process has none left and dup() returns -1.
    for (int fd = dup(0); fd >= 0; fd = dup(0))
        filler.push_back(fd);
    boost::system::error_code ec;
    // The connect succeeds although the accept fails, because the system completes the TCP
    // handshake for a listening socket by itself.
    client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), ec);
    // The result is kept and checked only after the descriptors and the limit are restored, so
    // that a failure here does not carry over into later tests.
    const bool logged = waitForLog(spdlog::level::err, "WebSocketServer: Accept error: Too many open files");
    for (int fd : filler)
        close(fd);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_TRUE(logged);

    // Once descriptors are free again, connections are accepted as before.
    WebSocketTestClient later(port(), "later");
    EXPECT_NE(later.read(), std::nullopt);
}

TEST_F(WebSocketServerTest, RequestsBeyondTheWorkersAreRefusedAtOnceInOrder)
{
    WebSocketSettings settings;
    // One request may run and one may wait; a third in progress is refused.
    settings.requestThreads    = 1;
    settings.maxQueuedRequests = 1;
    startServer(settings);
    WebSocketTestClient a(port()), b(port());
    // Each connection's requests are answered one at a time, in the order they came.
    for (int i = 0; i < 3; ++i)
        a.send(R"({"type":"query","name":"nothing)" + std::to_string(i) + R"(","data":[]})");
    // Three requests were sent at once to a server with room for two, yet none is refused: a
    // connection has only one request in progress at a time, and its others wait their turn.
    for (int i = 0; i < 3; ++i)
    {
        const auto reply = a.read();
        ASSERT_NE(reply, std::nullopt);
        EXPECT_EQ(nlohmann::json::parse(*reply)["data"][0]["received_name"], "nothing" + std::to_string(i)) << *reply;
    }

    // The worker and the one waiting place are taken: the other connection is told at once.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> holding;
    ASSERT_TRUE(server_->requestWorkers().trySubmit([&holding, released] {
        holding.set_value();
        released.wait();
    }));
    // Once the first task runs it has left the waiting place. Without this wait the second
    // submission could find that place still taken and fail.
    holding.get_future().wait();
    ASSERT_TRUE(server_->requestWorkers().trySubmit([released] { released.wait(); }));
    b.send(R"({"type":"query","name":"nothing","data":[]})");
    // Both tasks are still blocked here, so the refusal cannot have waited for a worker.
    EXPECT_EQ(b.read(), R"({"data":["Too many requests in progress, try again later"],"name":"processing_error","type":"error"})");
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Request refused, 2 requests are being handled or waiting"));
    release.set_value();
    // Room is back only when both tasks have ended; a request sent sooner could be refused again.
    for (int i = 0; i < 500 && server_->requestWorkers().inFlight() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    b.send(R"({"type":"query","name":"nothing","data":[]})");
    const auto reply = b.read();
    ASSERT_NE(reply, std::nullopt);
    EXPECT_NE(reply->find("not_implemented"), std::string::npos);
}

TEST_F(WebSocketServerTest, AMessageOfTooManyValuesIsAnsweredAsUnparsableAndTheConnectionGoesOn)
{
    WebSocketSettings settings;
    settings.maxMessageValues = 100;
    startServer(settings);
    WebSocketTestClient client(port());
    // The envelope takes 4 values besides its data elements, so 96 fit and 97 do not.
    const auto withData = [](int elements) {
        // Builds a comma-separated list of zeros: withData(2) has "data":[0,0].
        std::string data;
        for (int i = 0; i < elements; ++i)
            data += std::string(i ? "," : "") + "0";
        return R"({"type":"query","name":"x","data":[)" + data + "]}";
    };
    client.send(withData(97));
    const auto refused = client.read();
    ASSERT_NE(refused, std::nullopt);
    const nlohmann::json reply = nlohmann::json::parse(*refused);
    EXPECT_EQ(reply["type"], "error");
    EXPECT_EQ(reply["name"], "json_parse_error");
    // The text ends in "0]}", so its size less 3 is the offset of the last element, the one that
    // goes over the limit. With 97 elements the message is 230 bytes long and the error names byte
    // 227.
    EXPECT_EQ(reply["data"], nlohmann::json::array({ "[json.exception.parse_error.101] parse error at byte " +
                                                     std::to_string(withData(97).size() - 3) +
                                                     ": JSON holds more than 100 values" }));
    EXPECT_TRUE(log_.Has(spdlog::level::err, "JSON parse error: [json.exception.parse_error.101]"));

    // The same client is used again, which shows that the refusal did not end the connection.
    client.send(withData(96));
    const auto answered = client.read();
    ASSERT_NE(answered, std::nullopt);
    EXPECT_NE(answered->find("not_implemented"), std::string::npos) << *answered;
}

TEST_F(WebSocketServerTest, LogLinesCarryABoundedExcerptOfWhatThePeerSent)
{
    startServer();
    WebSocketTestClient client(port(), std::string(2000, 's'));
    ASSERT_NE(client.read(), std::nullopt);
    // 3 MiB is 3145728 bytes, the size that the log line has to give after the excerpt.
    const std::string name(3 * 1024 * 1024, 'n');
    client.send(R"({"type":"query","name":")" + name + R"(","data":[]})");
    const auto reply = client.readSkippingHeartbeats();
    ASSERT_NE(reply, std::nullopt);
    ASSERT_NE(reply->find("not_implemented"), std::string::npos);
    // An excerpt is the first 512 bytes, an ellipsis (E2 80 A6 in UTF-8) and the full size in
    // brackets.
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Processing message - type: query, name: " + std::string(512, 'n') +
                                                  "\xE2\x80\xA6 (3145728 bytes)"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Found x-source header: '" + std::string(512, 's') + "\xE2\x80\xA6 (2000 bytes)'"));
    // Goes over all captured lines, so a line that quotes the peer's text in full is caught even
    // if no check above names it.
    for (const auto & line : log_.Lines())
        EXPECT_LT(line.text.size(), 4096U) << line.text.substr(0, 200);
}

TEST_F(WebSocketServerTest, StopReturnsPromptlyWithLiveConnectionsAndEachAppIsToldOnce)
{
    startServer();
    WebSocketTestClient one(port(), "one"), two(port(), "two"), anonymous(port());
    ASSERT_NE(one.read(), std::nullopt);
    ASSERT_NE(two.read(), std::nullopt);
    // "two" ends while the I/O threads still run, and "one" is left open for the shutdown, so both
    // ways for a session to end are covered.
    two.close();
    ASSERT_TRUE(waitForLog(spdlog::level::info, "Heartbeat loop ended for app 'two'"));

    // Every heartbeat thread is in its 10-s pause now.
    const auto started = std::chrono::steady_clock::now();
    shutdown();
    // The limit of 5 s is half of the pause, so it holds only if stopping wakes the heartbeat
    // threads instead of waiting for them.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
    // With the I/O threads gone no handler can report the end of "one", which leaves its
    // destructor to tell the agent.
    EXPECT_EQ(log_.Count(spdlog::level::info, "Destructor - Notifying MatterAgent of app 'one' disconnection"), 1U);
    EXPECT_EQ(disconnectNotices("one"), 1U);
    EXPECT_EQ(disconnectNotices("two"), 1U);
    EXPECT_EQ(log_.Count(spdlog::level::info, "Heartbeat loop ended for app 'one'"), 1U);
}

// A connection that is active while the server does not hold it (the
// session's view and the queue's disagree): its heartbeat is not queued and
// says so.
TEST_F(WebSocketServerTest, HeartbeatOfAnActiveConnectionTheServerDoesNotHoldIsReportedAsNotQueued)
{
    startServer();
    // This acceptor belongs to the test but uses the server's context, so the fixture's threads
    // run its handler and the session.
    tcp::acceptor acceptor(*ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    std::shared_ptr<WebSocketSession> session;
    std::promise<void> started;
    acceptor.async_accept(asio::make_strand(*ioc_), [&](boost::system::error_code ec, tcp::socket socket) {
        if (!ec)
        {
            // The session knows the server through setServer(), but it did not come through the
            // server's own accept, so looking up "orphan" there finds nothing.
            session = std::make_shared<WebSocketSession>(std::move(socket), config_, agent_, WebSocketSettings{});
            session->setServer(server_);
            session->start();
        }
        // Set on an accept error too, so that the test goes on to the null check below instead of
        // waiting forever.
        started.set_value();
    });
    WebSocketTestClient client(acceptor.local_endpoint().port(), "orphan");
    started.get_future().wait();
    ASSERT_NE(session, nullptr);
    EXPECT_TRUE(waitForLog(spdlog::level::err,
                           "WebSocketSession " + session->getSessionId() +
                               ": Heartbeat for app 'orphan' was not queued, no active session of the app"));
    EXPECT_EQ(client.read(200ms), std::nullopt) << "nothing reaches the connection";
    // Its heartbeat thread ends before the server joins it.
    session->beginClosing();
    session.reset();
}

TEST_F(WebSocketServerTest, TakenPortLeavesTheServerIdle)
{
    startServer();
    // This context is never run; a failed bind is already visible when start() returns.
    asio::io_context ioc;
    auto second = std::make_shared<WebSocketServer>(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), config_, agent_);
    second->start();
    EXPECT_FALSE(second->isListening());
    // The reason after the last colon is the system's text and is not compared.
    EXPECT_TRUE(log_.Has(spdlog::level::err, "WebSocketServer: Error binding to 127.0.0.1:" + std::to_string(port()) + ": "));
    EXPECT_FALSE(second->queueWebSocketMessageForApp("a", nlohmann::json::parse(Event(1))));
    // Stopping a server that never listened has to work as well.
    second->stop();
}

} // namespace
