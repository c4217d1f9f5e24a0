// DNS-SD over the minimal mDNS server: browses "_matterc._udp" (optionally
// one "_L<discriminator>" or "_S<short discriminator>" sub-type) and resolves
// "_matter._tcp" instances "<compressed fabric id>-<node id>" (16 upper-case
// hex digits each). Responses heard on the server's sockets (the address
// policy's interfaces only) fill a cache of instances, with their SRV, TXT
// and host addresses, that expires with the records' TTLs.
//
// Threading: the Matter thread only. Start registers the browser as the
// mDNS server's response delegate; Stop (or the destructor) removes it.
#pragma once

#include <inet/IPAddress.h>
#include <inet/InetInterface.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/dnssd/Types.h>
#include <system/SystemClock.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace chip {
namespace Dnssd {

struct OperationalNodeData
{
    std::string instanceName;
    uint16_t port = 0;
    Inet::InterfaceId interfaceId;
    std::vector<Inet::IPAddress> addresses;
    Optional<System::Clock::Milliseconds32> mrpRetryIntervalIdle;
    Optional<System::Clock::Milliseconds32> mrpRetryIntervalActive;
};

// The sub-type a commissionable browse narrows to.
struct CommissionableFilter
{
    enum class Kind : uint8_t
    {
        kNone,
        kLongDiscriminator,
        kShortDiscriminator,
    } kind         = Kind::kNone;
    uint16_t value = 0;
};

std::string OperationalInstanceName(CompressedFabricId compressedFabricId, NodeId nodeId);

class DnssdBrowser : public MdnsPacketDelegate
{
public:
    DnssdBrowser() = default;
    ~DnssdBrowser() override { Stop(); }
    DnssdBrowser(const DnssdBrowser &)             = delete;
    DnssdBrowser & operator=(const DnssdBrowser &) = delete;

    void Start();
    void Stop();

    // Multicast PTR question for the commissionable service (or its sub-type).
    CHIP_ERROR BrowseCommissionable(const CommissionableFilter & filter = {});
    // Multicast SRV and TXT question for one operational instance.
    CHIP_ERROR ResolveOperational(CompressedFabricId compressedFabricId, NodeId nodeId);

    // Every commissionable instance with a resolved SRV (addresses may be empty).
    std::vector<CommissionNodeData> Commissionable();
    std::optional<OperationalNodeData> Operational(CompressedFabricId compressedFabricId, NodeId nodeId);

    // Parses one received mDNS response into the cache.
    void OnMdnsPacketData(const mdns::Minimal::BytesRange & data, const Inet::IPPacketInfo * info) override;

private:
    struct Expiring
    {
        System::Clock::Timestamp expires{ 0 };
    };
    struct Instance : Expiring
    {
        bool commissionable = false;
        std::string label;     // the instance label as advertised
        std::string host;      // lower case, the key of mHosts
        std::string hostLabel; // its first label as advertised
        uint16_t port = 0;
        bool haveSrv  = false;
        std::map<std::string, std::string> txt;
        Inet::InterfaceId interfaceId;
    };
    struct Host : Expiring
    {
        std::vector<Inet::IPAddress> addresses;
        std::vector<System::Clock::Timestamp> received; // when each address was last heard
    };

    void Expire();
    CHIP_ERROR SendQuestions(const std::vector<std::pair<std::vector<std::string>, uint16_t>> & questions);
    std::vector<Inet::IPAddress> AddressesOf(const std::string & host) const;

    bool mStarted = false;
    std::map<std::string, Instance> mInstances; // by instance label
    std::map<std::string, Host> mHosts;         // by full host name, lower case
};

} // namespace Dnssd
} // namespace chip
