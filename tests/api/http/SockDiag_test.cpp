#include "api/http/SockDiag.h"

#include "support/LoopbackConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>

namespace {

using peercred::sockdiag::Endpoint;
using peercred::sockdiag::QueryTcpOwner;
using peercred::sockdiag::Status;
namespace asio = boost::asio;

Endpoint Of(const asio::ip::tcp::endpoint & endpoint)
{
    return { endpoint.address().to_v4().to_bytes(), endpoint.port() };
}

const char * Name(LoopbackConnection::Client kind)
{
    return kind == LoopbackConnection::Client::IPv4 ? "IPv4 client" : "IPv4-mapped IPv6 client";
}

TEST(SockDiagTest, FindsTheOwnerOfExactlyTheAskedConnection)
{
    for (auto kind : { LoopbackConnection::Client::IPv4, LoopbackConnection::Client::IPv4MappedIPv6 })
    {
        LoopbackConnection connection(kind);
        // The caller's socket as the server sees it: its own end is the server's peer.
        const Endpoint peer = Of(connection.server.remote_endpoint());
        const Endpoint host = Of(connection.server.local_endpoint());
        const auto answer   = QueryTcpOwner(peer, host);
        ASSERT_EQ(answer.status, Status::Found) << Name(kind);
        EXPECT_EQ(answer.uid, static_cast<uint64_t>(geteuid())) << Name(kind);

        // The server's own end is a different socket, found the other way round.
        EXPECT_EQ(QueryTcpOwner(host, peer).status, Status::Found) << Name(kind);

        // A port of the pair that no connection uses.
        Endpoint otherPort = peer;
        otherPort.port     = static_cast<uint16_t>(peer.port == 65535 ? 1 : peer.port + 1);
        EXPECT_EQ(QueryTcpOwner(otherPort, host).status, Status::NotFound) << Name(kind);
    }
}

TEST(SockDiagTest, AListenerOnTheAskedPortIsNotTakenForTheConnection)
{
    LoopbackConnection connection;
    // The kernel's look-up falls back to a listener bound to the local end.
    const Endpoint listener = Of(connection.acceptor.local_endpoint());
    EXPECT_EQ(QueryTcpOwner(listener, { { 127, 0, 0, 1 }, 9 }).status, Status::NotFound);
}

TEST(SockDiagTest, AClosedConnectionWithoutOwnerIsNotFound)
{
    Endpoint peer;
    Endpoint host;
    {
        LoopbackConnection connection;
        peer = Of(connection.server.remote_endpoint());
        host = Of(connection.server.local_endpoint());
        // The client closes first, so its end lingers in TIME_WAIT without an owner.
        connection.client.close();
        connection.server.close();
    }
    EXPECT_EQ(QueryTcpOwner(peer, host).status, Status::NotFound);
}

} // namespace
