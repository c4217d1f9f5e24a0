/*
 * Joins two sockets inside one thread with blocking calls, through a listener on a port the system
 * picks.
 */
#include "support/LoopbackConnection.h"

namespace asio = boost::asio;
using asio::ip::tcp;

LoopbackConnection::LoopbackConnection(Client kind) :
    acceptor(ioc, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)), client(ioc), server(ioc)
{
    const unsigned short port = acceptor.local_endpoint().port();
    if (kind == Client::IPv4)
        client.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
    else
        client.connect(tcp::endpoint(asio::ip::make_address("::ffff:127.0.0.1"), port));
    // The connection already waits in the listen queue, so accepting after the blocking connect
    // cannot deadlock.
    acceptor.accept(server);
}
