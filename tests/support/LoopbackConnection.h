// Test helper: a real, connected loopback TCP connection inside this process,
// the server end accepted on 127.0.0.1 and the client end either IPv4 or an
// IPv6 socket connected through ::ffff:127.0.0.1.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

struct LoopbackConnection
{
    enum class Client
    {
        IPv4,
        IPv4MappedIPv6,
    };

    explicit LoopbackConnection(Client client = Client::IPv4);

    boost::asio::io_context ioc;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::ip::tcp::socket client;
    boost::asio::ip::tcp::socket server;
};
