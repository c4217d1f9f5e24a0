/*
 * Drives HttpSession through real loopback sockets and judges it by the bytes a client receives
 * and by the log. The first fixture accepts connections itself on one I/O thread and shows that a
 * throwing handler costs a 500 reply, not the thread. The second takes connections from a
 * LoopbackAcceptor with a limited number of places and gives each session a request deadline; the
 * admission moves into the session, so its place is held for as long as the session keeps it.
 * Routes are filled in before the I/O threads start. Clients read until the server closes, so the
 * tests also depend on sessions ending their connections.
 */
#include "api/http/HttpSession.h"

#include "support/LogCapture.h"

#include <utility>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;
using namespace std::chrono_literals;

namespace {

// Sessions on a real loopback listener, with a route table the test makes.
class HttpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        routes_.push_back({ http::verb::get, "/boom",
                            [](const handlers::HttpRequest &, handlers::HttpResponse & rs, const std::string &) {
                                // Written before the throw so the test can check that a partly
                                // built reply is discarded.
                                rs.body() = "half-written";
                                throw std::runtime_error("boom \"quoted\"");
                            },
                            false });
        // Throws an int, which a handler for std::exception does not catch.
        routes_.push_back({ http::verb::get, "/odd",
                            [](const handlers::HttpRequest &, handlers::HttpResponse &, const std::string &) { throw 42; }, false });
        routes_.push_back({ http::verb::get, "/echo",
                            [](const handlers::HttpRequest &, handlers::HttpResponse & rs, const std::string & target) {
                                rs.body() = "{\"target\":\"" + target + "\"}";
                            },
                            true });
        // An accept must be pending before the thread starts, since run returns at once when the
        // context has no work.
        acceptNext();
        thread_ = std::thread([this] { ioc_.run(); });
    }

    void TearDown() override
    {
        // The pending accept would keep run going forever, so the context is stopped first. The
        // join must come before the members the thread uses are destroyed.
        ioc_.stop();
        thread_.join();
    }

    void acceptNext()
    {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            // This shared pointer is a temporary, so the session has to keep itself alive once
            // start has returned.
            std::make_shared<HttpSession>(std::move(socket), routes_)->start();
            acceptNext();
        });
    }

    // The whole reply to one GET, read until the server closes.
    std::string get(const std::string & target)
    {
        // The client's blocking calls run on the test's thread with a context of their own, apart
        // from the server's single I/O thread.
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(acceptor_.local_endpoint());
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        std::string reply;
        boost::system::error_code ec;
        // Reads until an error, normally end of file when the server closes. The error is
        // expected, and the bytes read so far are the reply.
        asio::read(socket, asio::dynamic_buffer(reply), ec);
        return reply;
    }

    testsupport::LogCapture log_;
    std::vector<handlers::Route> routes_;
    asio::io_context ioc_;
    // Port 0 lets the system choose a free port, which get reads back from the acceptor. It is
    // declared after ioc_ because it is built on it.
    tcp::acceptor acceptor_{ ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0) };
    std::thread thread_;
};

TEST_F(HttpSessionTest, AnEscapingExceptionBecomesA500AndTheThreadLivesOn)
{
    const std::string reply = get("/boom?x=1");
    EXPECT_EQ(reply.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
    // The quotes in the exception text must be escaped, or the body would not be valid JSON.
    EXPECT_NE(reply.find("\r\n\r\n{\"error\":\"Internal error\",\"message\":\"boom \\\"quoted\\\"\"}"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("half-written"), std::string::npos);
    // The query value stays out of the log line.
    EXPECT_TRUE(log_.Has(spdlog::level::err, "HTTP handler for GET /boom?x threw: boom \"quoted\""));

    // A thrown value that is not a std::exception has no message to show, so a fixed text takes
    // its place.
    EXPECT_NE(get("/odd").find("{\"error\":\"Internal error\",\"message\":\"unknown exception\"}"), std::string::npos);

    // The one I/O thread survived both.
    const std::string after = get("/echo/more?q");
    EXPECT_EQ(after.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << after;
    EXPECT_NE(after.find("{\"target\":\"/echo/more?q\"}"), std::string::npos);
    EXPECT_TRUE(log_.Has(spdlog::level::info, "HTTP Response 200 for GET /echo/more?q ("));
}

} // namespace

namespace {

// A blocking client socket that gives up after 10 s, so a hang fails the test instead of stalling it.
class RawClient
{
public:
    explicit RawClient(const tcp::endpoint & server)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval limit{ 10, 0 };
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port   = htons(server.port());
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The kernel completes a connection while it is still in the backlog, so success here does
        // not mean that the server has accepted it.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    }
    ~RawClient() { ::close(fd_); }
    // A copy would close the same descriptor a second time.
    RawClient(const RawClient &)             = delete;
    RawClient & operator=(const RawClient &) = delete;

    bool connected() const { return connected_; }
    // Without MSG_NOSIGNAL, writing to a connection the server has closed would raise SIGPIPE and
    // end the test program. A partial send counts as failure.
    bool send(const std::string & bytes) { return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size()); }

    // Everything until the server closes; `closed` says whether it did (rather than the wait running out).
    std::string readAll(bool * closed = nullptr)
    {
        std::string reply;
        char piece[4096];
        while (true)
        {
            const ssize_t n = ::recv(fd_, piece, sizeof(piece), 0);
            if (n > 0)
            {
                reply.append(piece, static_cast<std::size_t>(n));
                continue;
            }
            // Zero is an orderly close. A reset also counts, since closing a socket with unread
            // input can send one. When the 10 s limit runs out, errno is a different value and
            // closed becomes false.
            if (closed)
                *closed = n == 0 || errno == ECONNRESET;
            return reply;
        }
    }

    // Whether the server has closed this connection already, without waiting.
    bool closedByServer()
    {
        char byte;
        // Peeking leaves the byte in place for a later readAll. If nothing has arrived and the
        // connection is open, recv fails with another errno and the answer is false.
        const ssize_t n = ::recv(fd_, &byte, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno == ECONNRESET);
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Sessions started the way the server starts them: from a bounded acceptor,
// with a short request deadline, on two I/O threads.
class HttpSessionLimitsTest : public ::testing::Test
{
protected:
    // Short where the test waits for it; long enough elsewhere that a busy machine never reaches it.
    void start(std::size_t maxConnections, std::chrono::milliseconds deadline = 10s)
    {
        routes_.push_back({ http::verb::post, "/body",
                            [](const handlers::HttpRequest & rq, handlers::HttpResponse & rs, const std::string &) {
                                rs.body() = "{\"body\":\"" + rq.body() + "\"}";
                            },
                            false });
        // The handler fills in a body even for HEAD, so leaving it out is up to the session.
        routes_.push_back({ http::verb::head, "/head",
                            [](const handlers::HttpRequest &, handlers::HttpResponse & rs, const std::string &) {
                                rs.body() = "{\"would\":\"be the body\"}";
                            },
                            false });
        acceptor_.emplace(ioc_, spdlog::default_logger(), "", LoopbackAcceptor::Options{ 100ms, maxConnections, {} });
        ASSERT_TRUE(acceptor_->open(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)));
        // The admission must travel with the session. Dropped here, it would give its place back
        // while the connection was still open.
        acceptor_->start([this, deadline](tcp::socket socket, LoopbackAcceptor::Admission admission) {
            std::make_shared<HttpSession>(std::move(socket), routes_, deadline, std::move(admission))->start();
        });
        // Started after the acceptor has queued its accept, otherwise run could return for lack of
        // work.
        for (int i = 0; i < 2; ++i)
            threads_.emplace_back([this] { ioc_.run(); });
    }

    void TearDown() override
    {
        ioc_.stop();
        for (auto & thread : threads_)
            thread.join();
    }

    std::string exchange(const std::string & request)
    {
        RawClient client(acceptor_->localEndpoint());
        EXPECT_TRUE(client.connected());
        client.send(request);
        return client.readAll();
    }

    testsupport::LogCapture log_;
    std::vector<handlers::Route> routes_;
    asio::io_context ioc_;
    std::optional<LoopbackAcceptor> acceptor_;
    std::vector<std::thread> threads_;
};

TEST_F(HttpSessionLimitsTest, ARequestNotWholeByItsDeadlineIsClosedWithoutAReply)
{
    start(16, 1s);
    const std::string head = "POST /body HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
    struct Case
    {
        const char * name;
        std::string sent;
    };
    // Each case stops at a later stage of reading. The fourth promises 10 bytes and sends 5; the
    // last sends one whole chunk but not the zero-length chunk that ends a chunked body.
    const Case cases[] = {
        { "nothing sent", "" },
        { "half a start line", "POST /bo" },
        { "header block never ended", head },
        { "body shorter than its length", head + "Content-Length: 10\r\n\r\n{\"a\":" },
        { "chunked body never ended", head + "Transfer-Encoding: chunked\r\n\r\n2\r\n{}\r\n" },
    };
    for (const Case & c : cases)
    {
        RawClient client(acceptor_->localEndpoint());
        ASSERT_TRUE(client.connected());
        client.send(c.sent);
        bool closed = false;
        EXPECT_EQ(client.readAll(&closed), "") << c.name;
        // The client waits up to 10 s against a deadline of 1 s, so a false value means the server
        // held on far too long.
        EXPECT_TRUE(closed) << c.name << ": the server kept the connection";
    }

    // One byte at a time, each well inside the deadline, does not extend it.
    RawClient trickle(acceptor_->localEndpoint());
    ASSERT_TRUE(trickle.connected());
    // The request is 93 bytes, so at 50 ms each it needs over 4.6 s and the 1 s deadline falls
    // while the header is still arriving. A deadline restarted by each byte would let it finish
    // and be answered.
    std::thread sender([&trickle, request = head + "Content-Length: 2\r\n\r\n{}"] {
        for (char c : request)
        {
            if (!trickle.send(std::string(1, c)))
                return;
            std::this_thread::sleep_for(50ms);
        }
    });
    bool closed = false;
    // From here to the join only EXPECT is used: leaving the test with the thread still joinable
    // would terminate the program.
    EXPECT_EQ(trickle.readAll(&closed), "");
    EXPECT_TRUE(closed);
    // The thread uses trickle by reference, so it must end before that client is destroyed.
    sender.join();

    // A request that is whole in time is served.
    const std::string reply = exchange(head + "Content-Length: 2\r\n\r\n{}");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
}

TEST_F(HttpSessionLimitsTest, ConnectionsBeyondTheBoundWaitUntilAReadEnds)
{
    // The 1 s deadline is what frees a place here, and it lies well within the 10 s for which the
    // third client waits.
    start(2, 1s);
    RawClient idle1(acceptor_->localEndpoint());
    RawClient idle2(acceptor_->localEndpoint());
    ASSERT_TRUE(idle1.connected() && idle2.connected());

    // Both places are held by connections that send nothing: this request is
    // taken from the backlog only when their deadline ends them.
    const std::string reply = exchange("POST /body HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
                                       "Content-Length: 2\r\n\r\n{}");
    EXPECT_EQ(reply.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << reply;
    // The third request could be served only after one place came back, so at least one idle
    // connection must be closed by now.
    EXPECT_TRUE(idle1.closedByServer() || idle2.closedByServer()) << "served while both places were held";

    for (RawClient * idle : { &idle1, &idle2 })
    {
        bool closed = false;
        EXPECT_EQ(idle->readAll(&closed), "");
        EXPECT_TRUE(closed);
    }
    // The places go back once the sessions are gone, just after their sockets close.
    for (int i = 0; i < 500 && acceptor_->admitted() != 0; ++i)
        std::this_thread::sleep_for(10ms);
    // The wait before this is limited to 500 rounds of 10 ms, about 5 s, so a place that is never
    // returned fails the test instead of hanging it.
    EXPECT_EQ(acceptor_->admitted(), 0u);
}

TEST_F(HttpSessionLimitsTest, OnlyChunkedIsATransferCodingThatIsRead)
{
    start(16);
    const std::string head = "POST /body HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n";
    struct Case
    {
        const char * name;
        std::string fields;
        std::string body;
        bool served;
    };
    // Coding names ignore case, but the field must amount to exactly one chunked. Any other coding
    // is refused even when a valid length comes with it, in either order, because two ways of
    // finding the end of the body could disagree. A repeated chunked field is refused as well.
    const Case cases[] = {
        { "length only", "Content-Length: 2\r\n", "{}", true },
        { "chunked", "Transfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", true },
        { "Chunked in capitals", "Transfer-Encoding: Chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", true },
        { "unknown coding with a length", "Transfer-Encoding: xchunked\r\nContent-Length: 2\r\n", "{}", false },
        { "length before an unknown coding", "Content-Length: 2\r\nTransfer-Encoding: xchunked\r\n", "{}", false },
        { "gzip before chunked", "Transfer-Encoding: gzip, chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", false },
        { "chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n", "2\r\n{}\r\n0\r\n\r\n", false },
        { "empty coding", "Transfer-Encoding: \r\nContent-Length: 2\r\n", "{}", false },
    };
    for (const Case & c : cases)
    {
        const std::string reply = exchange(head + c.fields + "\r\n" + c.body);
        // The handler echoes what it was given, so a reply of {} also proves that the chunk sizes
        // were removed from the body.
        if (c.served)
            EXPECT_NE(reply.find("\r\n\r\n{\"body\":\"{}\"}"), std::string::npos) << c.name << ": " << reply;
        else
            EXPECT_EQ(reply, "") << c.name;
    }
}

TEST_F(HttpSessionLimitsTest, RepliesToHeadCarryTheLengthButNoBody)
{
    start(16);
    struct Case
    {
        const char * target;
        const char * status;
        std::size_t length;
    };
    // The lengths are computed from the JSON a body would have held, 23 bytes for /head. The
    // second target matches no route, so the rule is checked for the built-in 404 as well.
    const Case cases[] = {
        { "/head", "HTTP/1.1 200 OK\r\n", std::string("{\"would\":\"be the body\"}").size() },
        { "/nowhere", "HTTP/1.1 404 Not Found\r\n", std::string("{\"error\":\"Not found\", \"path\":\"/nowhere\"}").size() },
    };
    for (const Case & c : cases)
    {
        const std::string reply = exchange(std::string("HEAD ") + c.target + " HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_EQ(reply.rfind(c.status, 0), 0u) << reply;
        EXPECT_NE(reply.find("Content-Length: " + std::to_string(c.length) + "\r\n"), std::string::npos) << reply;
        // The reply must end with the blank line that closes the header block. Body bytes after it
        // would be taken by a client for the start of the next reply.
        EXPECT_EQ(reply.size(), reply.find("\r\n\r\n") + 4) << c.target << ": a body followed the head: " << reply;
    }
}

} // namespace
