// Stands in front of the SDK resolver for mDNS responses: records responders, withholds reflected copies, gathers each announcement for 200 ms and hands the sighting to the agent's hooks; sends PTR probes.
#pragma once

#include "core/matter/CommissioningResponderLog.h"

#include <lib/core/CHIPError.h>
#include <lib/dnssd/MinimalMdnsServer.h>
#include <lib/dnssd/minimal_mdns/Parser.h>
#include <lib/dnssd/minimal_mdns/core/QName.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace matter::core {

class MatterMdnsMonitor : public chip::Dnssd::MdnsPacketDelegate
{
public:
    using SteadyTimePoint = std::chrono::steady_clock::time_point;
    using Clock           = std::function<SteadyTimePoint()>;

    // Set by the agent; every hook runs on the flush thread, with no monitor lock held.
    struct Hooks
    {
        // A node of the controller's fabric announced itself: last-seen update and recovery.
        // `cacheFlush`: the announcement claimed its records afresh (cache-flush bit set).
        std::function<void(uint64_t nodeId, bool cacheFlush)> operationalNodeSeen;
        // A node of the controller's fabric withdrew its records (TTL 0) and announced nothing else.
        std::function<void(uint64_t nodeId)> operationalNodeGoodbye;
        // The node's first announced IPv4 and IPv6 (either may be empty); true when that changed what the agent stored.
        std::function<bool(uint64_t nodeId, const std::string & ipv4, const std::string & ipv6)> updateDeviceIps;
        std::function<void(uint64_t nodeId)> requestNetworkInterfacesRefresh;
    };

    static constexpr uint32_t FLUSH_TIMEOUT_MS                       = 200;
    static constexpr std::chrono::seconds LOCAL_ADDRESS_REFRESH_INTERVAL{ 60 };
    static constexpr std::chrono::seconds DROPPED_COPY_LOG_INTERVAL{ 60 };
    // Like the responder log, the address memory stays bounded on a busy LAN.
    static constexpr size_t kMaxLoggedOperationalNodes = 256;

    struct PendingMdnsService
    {
        uint64_t nodeId   = 0;
        uint64_t fabricId = 0;
        std::string hostname;
        uint16_t port = 5540;
        std::vector<std::string> ipv4Addresses;
        std::vector<std::string> ipv6Addresses;
        bool tcpSupported = false;
        std::string sourceIP;
        SteadyTimePoint timestamp{};
        // What the window's records said besides their data: a PTR withdrawn
        // (TTL 0), a PTR announced (TTL above 0), a record with the cache-flush bit.
        bool withdrawn  = false;
        bool announced  = false;
        bool cacheFlush = false;
    };

    struct PendingCommissioningService
    {
        std::string instanceName;
        std::string hostname;
        uint16_t port = 5540;
        std::vector<std::string> ipv4Addresses;
        std::vector<std::string> ipv6Addresses;
        uint16_t discriminator    = 0;
        uint16_t vendorId         = 0;
        uint16_t productId        = 0;
        uint8_t commissioningMode = 0;
        std::string deviceName;
        std::string sourceIP;
        SteadyTimePoint timestamp{};
    };

    class MdnsParser : public mdns::Minimal::ParserDelegate
    {
    public:
        MdnsParser(MatterMdnsMonitor & monitor, const mdns::Minimal::BytesRange & packet, std::string sourceIP,
                   std::string sourceInterface);
        ~MdnsParser() override = default;
        void OnHeader(mdns::Minimal::ConstHeaderRef &) override {}
        void OnQuery(const mdns::Minimal::QueryData &) override {}
        void OnResource(mdns::Minimal::ResourceType section, const mdns::Minimal::ResourceData & record) override;

        static std::string QNameToString(mdns::Minimal::SerializedQNameIterator & name);
        const std::vector<std::string> & RecordAddresses() const { return recordAddresses_; }

    private:
        void OnPtr(const mdns::Minimal::ResourceData & record);
        void OnSrv(const mdns::Minimal::ResourceData & record);
        void OnAddress(const mdns::Minimal::ResourceData & record, bool ipv6);
        void OnTxt(const mdns::Minimal::ResourceData & record);

        MatterMdnsMonitor & monitor_;
        mdns::Minimal::BytesRange packetRange_;
        std::string sourceIP_;
        std::string sourceInterface_;
        std::vector<std::string> recordAddresses_;
    };

    // `originalDelegate` is the resolver being displaced (packets are forwarded to it); when null, the
    // server's response delegate at installation is.
    MatterMdnsMonitor(Hooks hooks, CommissioningResponderLog * responderLog,
                      chip::Dnssd::MdnsPacketDelegate * originalDelegate = nullptr, Clock clock = nullptr);
    ~MatterMdnsMonitor() override;
    MatterMdnsMonitor(const MatterMdnsMonitor &)             = delete;
    MatterMdnsMonitor & operator=(const MatterMdnsMonitor &) = delete;

    void OnMdnsPacketData(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info) override;

    // Not on the Matter thread. Installs the monitor there and then starts the flush thread; an error when the
    // installation could not run (the monitor then stays stopped).
    CHIP_ERROR Initialize(uint64_t compressedFabricId);
    // Safe in any state and more than once; joins every thread the monitor started.
    void Shutdown();
    bool IsRunning() const { return isRunning_.load(); }

    // Matter thread only.
    void ProbeOperationals();
    void ProbeCommissionables();
    void OnMdnsSocketsAdded();
    void RefreshLocalAddressFilter();

private:
    using NodeKey = std::pair<uint64_t, uint64_t>;
    struct LoggedAddresses
    {
        std::string signature;
        uint64_t lastUse = 0;
    };

    void InstallOnMatterThread();
    void GiveBackResponseDelegate();
    void LogDroppedReflectorCopy(const std::string & source, const std::string & interfaceName, const std::string & address);
    bool IsForeignLinkLocal(const std::string & address) const;
    void SendPtrProbe(const mdns::Minimal::FullQName & serviceName, const char * description);

    void FlushPendingServices();
    void HandleOperationalSighting(const PendingMdnsService & service);
    void HandleCommissionableSighting(const PendingCommissioningService & service);
    void HandleOperationalNode(uint64_t nodeId, uint64_t fabricId, bool cacheFlush = false);
    // The change word for this signature, remembering it.
    const char * RememberSignature(const NodeKey & key, const std::string & signature);
    void WakeFlushThread() { flushCondition_.notify_one(); }

    SteadyTimePoint Now() const { return clock_(); }

    Hooks hooks_;
    CommissioningResponderLog * responderLog_;
    std::shared_ptr<spdlog::logger> logger_;
    std::shared_ptr<spdlog::logger> commissionFlowLogger_;
    Clock clock_;

    std::mutex pendingServicesMutex_;
    std::map<std::string, PendingMdnsService> pendingServices_;
    std::map<std::string, PendingCommissioningService> pendingCommissioningServices_;

    // Flush thread only.
    std::map<NodeKey, LoggedAddresses> loggedOperationalAddresses_;
    uint64_t signatureUses_ = 0;

    std::thread flushThread_;
    std::atomic<bool> shouldStopFlush_{ false };
    std::condition_variable flushCondition_;

    std::atomic<uint64_t> compressedFabricId_{ 0 };
    std::atomic<bool> isRunning_{ false };
    chip::Dnssd::MdnsPacketDelegate * originalDelegate_;
    // Whether the global server points at this monitor; changed on the Matter thread only.
    std::atomic<bool> delegateInstalled_{ false };

    // Matter thread only.
    SteadyTimePoint lastLocalAddressRefresh_{};
    std::set<std::string> localAddresses_;
    std::map<std::string, SteadyTimePoint> droppedCopyLoggedAt_;
};

} // namespace matter::core
