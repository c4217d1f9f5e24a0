// DNS-SD over the minimal mDNS server: browses "_matterc._udp" (optionally
// one "_L<discriminator>" or "_S<short discriminator>" sub-type) and resolves
// "_matter._tcp" instances "<compressed fabric id>-<node id>" (16 upper-case
// hex digits each). Responses heard on the server's sockets (the address
// policy's interfaces only) fill a cache of instances, with their SRV, TXT
// and host addresses, keyed by their full names.
//
// The cache holds what others send, so it is bounded against them: TTLs are
// capped at what Matter devices use (4500 s for PTR records, 120 s for SRV,
// TXT and address records); at the bound a new name evicts the entry heard
// least recently, entries someone waits for (a watch, or a resolve or
// discriminator browse of the last 30 s) going last; expired entries leave on
// a timer. Watches hear of every answer for what they wait on at once.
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
#include <system/SystemLayer.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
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
    Optional<System::Clock::Milliseconds32> mrpRetryActiveThreshold;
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

// The cache's bounds and caps; tests shrink them.
struct DnssdCacheLimits
{
    size_t maxInstances        = 256;
    size_t maxHosts            = 256;
    size_t maxAddressesPerHost = 16;
    uint32_t maxPtrTtlSeconds  = 4500;
    uint32_t maxHostTtlSeconds = 120; // SRV, TXT, A and AAAA
    // A resolve or discriminator browse keeps its entries last to go this long.
    System::Clock::Timeout wantHold{ 30000 };
    // Queries that carry known answers or follow-up questions use at most this many packets.
    size_t maxQueryPackets = 4;
};

class DnssdBrowser : public MdnsPacketDelegate
{
public:
    // `timers` runs the expiry timer; null: the Matter event loop's, once started.
    explicit DnssdBrowser(const DnssdCacheLimits & limits = DnssdCacheLimits{}, System::Layer * timers = nullptr) :
        mLimits(limits), mInjectedTimers(timers), mTimers(timers)
    {}
    ~DnssdBrowser() override;
    DnssdBrowser(const DnssdBrowser &)             = delete;
    DnssdBrowser & operator=(const DnssdBrowser &) = delete;

    void Start();
    void Stop();

    // Multicast PTR question for the commissionable service (or its sub-type),
    // with the instances known under it as known answers.
    CHIP_ERROR BrowseCommissionable(const CommissionableFilter & filter = {});
    // Multicast SRV and TXT question for one operational instance.
    CHIP_ERROR ResolveOperational(CompressedFabricId compressedFabricId, NodeId nodeId);

    // Every commissionable instance with a resolved SRV (addresses may be empty).
    std::vector<CommissionNodeData> Commissionable();
    std::optional<OperationalNodeData> Operational(CompressedFabricId compressedFabricId, NodeId nodeId);

    // Forgets the operational instance and the addresses of its host (a node
    // unpaired or paired anew is resolved afresh).
    void ForgetOperational(CompressedFabricId compressedFabricId, NodeId nodeId);

    // `onAnswer` runs (after the response has been read, on the Matter thread)
    // each time a response adds to or changes what is known of the instance;
    // while the watch lasts its entries are the last the cache evicts.
    using WatchId = uint64_t;
    WatchId WatchOperational(CompressedFabricId compressedFabricId, NodeId nodeId, std::function<void()> onAnswer);
    // The same for commissionable instances (of the filter's discriminator, when it has one).
    WatchId WatchCommissionable(const CommissionableFilter & filter, std::function<void()> onAnswer);
    void Unwatch(WatchId id);

    // Parses one received mDNS response into the cache.
    void OnMdnsPacketData(const mdns::Minimal::BytesRange & data, const Inet::IPPacketInfo * info) override;

    size_t InstanceCount() const { return mInstances.size(); }
    size_t HostCount() const { return mHosts.size(); }

private:
    struct PtrName
    {
        System::Clock::Timestamp expires{ 0 };
        uint32_t ttlSeconds = 0;
    };
    struct Instance
    {
        System::Clock::Timestamp expires{ 0 };    // when the last of its records ends
        System::Clock::Timestamp srvExpires{ 0 };
        System::Clock::Timestamp lastHeard{ 0 };
        bool commissionable = false;
        std::string label;     // the instance label as advertised
        std::string host;      // lower case, the key of mHosts
        std::string hostLabel; // its first label as advertised
        uint16_t port = 0;
        bool haveSrv  = false;
        std::map<std::string, std::string> txt;
        std::map<std::string, PtrName> ptrNames; // the services (lower case) that listed it, for known answers
        Inet::InterfaceId interfaceId;
    };
    struct HostAddress
    {
        Inet::IPAddress address;
        System::Clock::Timestamp received{ 0 };
        System::Clock::Timestamp expires{ 0 };
    };
    struct Host
    {
        System::Clock::Timestamp lastHeard{ 0 };
        std::vector<HostAddress> addresses;
    };
    struct Watch
    {
        bool operational = false;
        std::string key; // an operational instance's full name, lower case
        CommissionableFilter filter;
        std::function<void()> onAnswer;
    };
    class Collector;

    void Expire();
    void ArmExpiryTimer();
    static void OnExpiryTimer(System::Layer *, void * self);
    CHIP_ERROR SendPackets(const std::vector<std::vector<uint8_t>> & packets);
    std::vector<Inet::IPAddress> AddressesOf(const std::string & host) const;
    bool Matches(const CommissionableFilter & filter, const Instance & instance) const;
    bool Wanted(const std::string & key, const Instance & instance) const;
    // Room for a new instance or host: the least recently heard entry goes, wanted ones last.
    void MakeRoomForInstance();
    void MakeRoomForHost();
    void Notify(const std::set<std::string> & instances, const std::set<std::string> & hosts);

    DnssdCacheLimits mLimits;
    System::Layer * mInjectedTimers;
    System::Layer * mTimers;
    bool mStarted      = false;
    bool mTimerArmed   = false;
    std::map<std::string, Instance> mInstances; // by full instance name, lower case
    std::map<std::string, Host> mHosts;         // by full host name, lower case
    std::map<WatchId, Watch> mWatches;
    WatchId mNextWatch = 1;
    // Resolves and discriminator browses of late, until when they keep their entries.
    std::map<std::string, System::Clock::Timestamp> mWantedOperational;
    std::vector<std::pair<CommissionableFilter, System::Clock::Timestamp>> mWantedCommissionable;
};

} // namespace Dnssd
} // namespace chip
