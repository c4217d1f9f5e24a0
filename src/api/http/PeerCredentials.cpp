/*
 * Turns a connected socket into address text and ports for FindPeerUidOnHost, with the remote end
 * passed first because the uid wanted belongs to the peer's socket.
 */
#include "api/http/PeerCredentials.h"

#include "api/http/PeerLookup.h"

namespace peercred {

std::optional<uint64_t> LookupPeerUid(const boost::asio::ip::tcp::socket & socket)
{
    boost::system::error_code ec;
    const auto remote = socket.remote_endpoint(ec);
    if (ec || !remote.address().is_v4())
        return std::nullopt;
    const auto local = socket.local_endpoint(ec);
    if (ec)
        return std::nullopt;
    return FindPeerUidOnHost(remote.address().to_string(), remote.port(), local.address().to_string(), local.port());
}

} // namespace peercred
