// Test helper: a blocking WebSocket client of the daemon's server, with an
// optional "x-source" and a deadline on every read.
#pragma once

#include <utility>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <optional>
#include <string>

namespace testsupport {

// A blocking client with a deadline on every read.
class WebSocketTestClient
{
public:
    explicit WebSocketTestClient(uint16_t port, const std::optional<std::string> & source = std::nullopt, int receiveBuffer = 0) : ws_(ioc_)
    {
        auto & socket = boost::beast::get_lowest_layer(ws_).socket();
        socket.open(boost::asio::ip::tcp::v4());
        if (receiveBuffer > 0)
            socket.set_option(boost::asio::socket_base::receive_buffer_size(receiveBuffer));
        socket.connect(boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        ws_.set_option(boost::beast::websocket::stream_base::decorator([source](boost::beast::websocket::request_type & request) {
            if (source)
                request.set("x-source", *source);
        }));
        ws_.handshake("127.0.0.1", "/");
    }

    void send(const std::string & text) { ws_.write(boost::asio::buffer(text)); }

    // The next message, or nothing when none came within `timeout` or the connection ended.
    std::optional<std::string> read(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        if (failed_)
            return std::nullopt;
        boost::beast::flat_buffer buffer;
        std::optional<boost::beast::error_code> result;
        ws_.async_read(buffer, [&](boost::beast::error_code ec, std::size_t) { result = ec; });
        ioc_.restart();
        ioc_.run_for(timeout);
        if (!result)
        {
            // The stream cannot be read again after a cancelled read.
            boost::beast::get_lowest_layer(ws_).cancel();
            ioc_.restart();
            ioc_.run();
            failed_ = true;
            return std::nullopt;
        }
        if (*result)
        {
            failed_ = true;
            return std::nullopt;
        }
        return boost::beast::buffers_to_string(buffer.data());
    }

    // The next message that is not a heartbeat.
    std::optional<std::string> readSkippingHeartbeats(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
    {
        while (auto message = read(timeout))
            if (message->find("\"name\":\"heartbeat\"") == std::string::npos)
                return message;
        return std::nullopt;
    }

    void close()
    {
        boost::beast::error_code ignored;
        ws_.close(boost::beast::websocket::close_code::normal, ignored);
    }

private:
    boost::asio::io_context ioc_;
    boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
    bool failed_ = false;
};

} // namespace testsupport
