#include "api/http/HttpSession.h"

#include "support/LogCapture.h"

#include <utility>

#include <boost/asio.hpp>
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Sessions on a real loopback listener, with a route table the test makes.
class HttpSessionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        routes_.push_back({ http::verb::get, "/boom",
                            [](const handlers::HttpRequest &, handlers::HttpResponse & rs, const std::string &) {
                                rs.body() = "half-written";
                                throw std::runtime_error("boom \"quoted\"");
                            },
                            false });
        routes_.push_back({ http::verb::get, "/odd",
                            [](const handlers::HttpRequest &, handlers::HttpResponse &, const std::string &) { throw 42; }, false });
        routes_.push_back({ http::verb::get, "/echo",
                            [](const handlers::HttpRequest &, handlers::HttpResponse & rs, const std::string & target) {
                                rs.body() = "{\"target\":\"" + target + "\"}";
                            },
                            true });
        acceptNext();
        thread_ = std::thread([this] { ioc_.run(); });
    }

    void TearDown() override
    {
        ioc_.stop();
        thread_.join();
    }

    void acceptNext()
    {
        acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec)
                return;
            std::make_shared<HttpSession>(std::move(socket), routes_)->start();
            acceptNext();
        });
    }

    // The whole reply to one GET, read until the server closes.
    std::string get(const std::string & target)
    {
        asio::io_context client;
        tcp::socket socket(client);
        socket.connect(acceptor_.local_endpoint());
        const std::string request = "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
        asio::write(socket, asio::buffer(request));
        std::string reply;
        boost::system::error_code ec;
        asio::read(socket, asio::dynamic_buffer(reply), ec);
        return reply;
    }

    testsupport::LogCapture log_;
    std::vector<handlers::Route> routes_;
    asio::io_context ioc_;
    tcp::acceptor acceptor_{ ioc_, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0) };
    std::thread thread_;
};

TEST_F(HttpSessionTest, AnEscapingExceptionBecomesA500AndTheThreadLivesOn)
{
    const std::string reply = get("/boom?x=1");
    EXPECT_EQ(reply.rfind("HTTP/1.1 500 Internal Server Error\r\n", 0), 0u) << reply;
    EXPECT_NE(reply.find("Content-Type: application/json\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("Connection: close\r\n"), std::string::npos) << reply;
    EXPECT_NE(reply.find("\r\n\r\n{\"error\":\"Internal error\",\"message\":\"boom \\\"quoted\\\"\"}"), std::string::npos) << reply;
    EXPECT_EQ(reply.find("half-written"), std::string::npos);
    EXPECT_TRUE(log_.Has(spdlog::level::err, "HTTP handler for GET /boom?x=1 threw: boom \"quoted\""));

    EXPECT_NE(get("/odd").find("{\"error\":\"Internal error\",\"message\":\"unknown exception\"}"), std::string::npos);

    // The one I/O thread survived both.
    const std::string after = get("/echo/more?q");
    EXPECT_EQ(after.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << after;
    EXPECT_NE(after.find("{\"target\":\"/echo/more?q\"}"), std::string::npos);
    EXPECT_TRUE(log_.Has(spdlog::level::info, "HTTP Response 200 for GET /echo/more?q ("));
}

} // namespace
