// The process's one minimal mDNS server. It listens where the installed
// address policy says and hands every received query and response to the
// query and response delegates (either may be replaced at any time on the
// Matter thread). Tests may put a replacement ServerBase in its place.
#pragma once

#include <inet/IPPacketInfo.h>
#include <inet/UDPEndPoint.h>
#include <lib/core/CHIPError.h>
#include <lib/dnssd/minimal_mdns/Server.h>
#include <lib/dnssd/minimal_mdns/core/BytesRange.h>

#include <cstdint>

namespace chip {
namespace Dnssd {

class MdnsPacketDelegate
{
public:
    virtual ~MdnsPacketDelegate() = default;
    virtual void OnMdnsPacketData(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info) = 0;
};

class GlobalMinimalMdnsServer : public mdns::Minimal::ServerDelegate
{
public:
    static GlobalMinimalMdnsServer & Instance();
    // The replacement server when one is set, else the global server's own.
    static mdns::Minimal::ServerBase & Server();
    static void SetReplacementServer(mdns::Minimal::ServerBase * server);

    // (Re)opens the sockets on the endpoints of the address policy's
    // GetListenEndpoints; the old sockets are closed first.
    CHIP_ERROR StartServer(chip::Inet::EndPointManager<chip::Inet::UDPEndPoint> * udpEndPointManager, uint16_t port);
    void ShutdownServer();

    void SetQueryDelegate(MdnsPacketDelegate * delegate) { mQueryDelegate = delegate; }
    void SetResponseDelegate(MdnsPacketDelegate * delegate) { mResponseDelegate = delegate; }
    MdnsPacketDelegate * GetResponseDelegate() const { return mResponseDelegate; }

    void OnQuery(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info) override;
    void OnResponse(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info) override;

private:
    GlobalMinimalMdnsServer() = default;

    mdns::Minimal::ServerBase mServer;
    MdnsPacketDelegate * mQueryDelegate    = nullptr;
    MdnsPacketDelegate * mResponseDelegate = nullptr;
};

} // namespace Dnssd
} // namespace chip
