/*
 * Owns the process-wide mDNS server and passes its packets on to two optional delegates. Server()
 * picks the replacement server if one is set and the built-in one otherwise, so starting and
 * stopping follow the choice made at the time of the call. StartServer registers this object as
 * the server's delegate, after which queries go to one delegate and responses to the other.
 */
#include <lib/dnssd/MinimalMdnsServer.h>

#include <lib/dnssd/minimal_mdns/AddressPolicy.h>

namespace chip {
namespace Dnssd {
namespace {

mdns::Minimal::ServerBase * gReplacementServer = nullptr;

} // namespace

GlobalMinimalMdnsServer & GlobalMinimalMdnsServer::Instance()
{
    static GlobalMinimalMdnsServer * instance = new GlobalMinimalMdnsServer(); // outlives every static user
    return *instance;
}

mdns::Minimal::ServerBase & GlobalMinimalMdnsServer::Server()
{
    return gReplacementServer != nullptr ? *gReplacementServer : Instance().mServer;
}

// Only the pointer is swapped: the server in use before is not stopped and the new one is not
// started. The caller keeps ownership.
void GlobalMinimalMdnsServer::SetReplacementServer(mdns::Minimal::ServerBase * server)
{
    gReplacementServer = server;
}

CHIP_ERROR GlobalMinimalMdnsServer::StartServer(chip::Inet::EndPointManager<chip::Inet::UDPEndPoint> * udpEndPointManager,
                                                uint16_t port)
{
    mdns::Minimal::ServerBase & server = Server();
    // Stopping first means that a failure below leaves no old sockets listening.
    server.Shutdown();
    auto endpoints = mdns::Minimal::GetAddressPolicy()->GetListenEndpoints();
    if (!endpoints)
        return CHIP_ERROR_NO_MEMORY;
    server.SetDelegate(this);
    return server.Listen(udpEndPointManager, endpoints.get(), port);
}

void GlobalMinimalMdnsServer::ShutdownServer()
{
    Server().Shutdown();
}

void GlobalMinimalMdnsServer::OnQuery(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info)
{
    // With no delegate registered, the packet is dropped silently.
    if (mQueryDelegate != nullptr)
        mQueryDelegate->OnMdnsPacketData(data, info);
}

void GlobalMinimalMdnsServer::OnResponse(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info)
{
    if (mResponseDelegate != nullptr)
        mResponseDelegate->OnMdnsPacketData(data, info);
}

} // namespace Dnssd
} // namespace chip
