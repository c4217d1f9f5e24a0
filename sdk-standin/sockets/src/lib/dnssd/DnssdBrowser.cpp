#include <lib/dnssd/DnssdBrowser.h>

#include <lib/dnssd/minimal_mdns/Parser.h>
#include <lib/dnssd/minimal_mdns/QueryBuilder.h>
#include <lib/dnssd/minimal_mdns/RecordData.h>
#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/DnsHeader.h>
#include <lib/support/BufferWriter.h>
#include <lib/support/logging/CHIPLogging.h>
#include <lib/support/MrpLimits.h>
#include <platform/CHIPDeviceLayer.h>
#include <system/SystemPacketBuffer.h>

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace chip {
namespace Dnssd {
namespace {

using namespace mdns::Minimal;
using Labels = std::vector<std::string>;

constexpr char kCommissionableService[] = "_matterc";
constexpr char kOperationalService[]    = "_matter";
// What the follow-up questions of one browse may cover.
constexpr size_t kMaxFollowUpInstances = 8;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Equals(const std::string & a, const char * b)
{
    return Lower(a) == Lower(b);
}

Labels ReadName(SerializedQNameIterator name)
{
    Labels labels;
    while (name.Next())
        labels.emplace_back(name.Value());
    if (!name.IsValid())
        labels.clear();
    return labels;
}

std::string Join(const Labels & labels, size_t from = 0)
{
    std::string out;
    for (size_t i = from; i < labels.size(); ++i)
        out += (i > from ? "." : "") + labels[i];
    return Lower(out);
}

Labels Split(const std::string & dotted)
{
    Labels labels;
    for (size_t start = 0, dot; start <= dotted.size(); start = dot + 1)
    {
        dot = dotted.find('.', start);
        if (dot == std::string::npos)
            dot = dotted.size();
        labels.push_back(dotted.substr(start, dot - start));
    }
    return labels;
}

// "<instance>.<_matterc|_matter>.<_udp|_tcp>.local": the service label, or empty.
std::string ServiceOfInstance(const Labels & name)
{
    if (name.size() == 4 && Equals(name[3], "local") &&
        ((Equals(name[1], kCommissionableService) && Equals(name[2], "_udp")) ||
         (Equals(name[1], kOperationalService) && Equals(name[2], "_tcp"))))
        return Lower(name[1]);
    return std::string();
}

std::optional<uint32_t> ParseNumber(const std::string & text)
{
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    const unsigned long long value = std::stoull(text);
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

class TxtCollector : public TxtRecordDelegate
{
public:
    explicit TxtCollector(std::map<std::string, std::string> & out) : mOut(out) {}
    void OnRecord(const BytesRange & name, const BytesRange & value) override
    {
        std::string key(reinterpret_cast<const char *>(name.Start()), name.Size());
        mOut[Lower(key)] = std::string(reinterpret_cast<const char *>(value.Start()), value.Size());
    }

private:
    std::map<std::string, std::string> & mOut;
};

System::Clock::Timestamp Now()
{
    return System::SystemClock().GetMonotonicTimestamp();
}

System::Clock::Timestamp ExpiryAfter(uint32_t ttlSeconds)
{
    return Now() + System::Clock::Timestamp(static_cast<uint64_t>(ttlSeconds) * 1000);
}

void CopyLabel(char * out, size_t capacity, const std::string & text)
{
    std::strncpy(out, text.c_str(), capacity);
    out[capacity] = '\0';
}

// The MRP values of a TXT record, held to the limits a peer may state.
void ReadMrpKeys(const std::map<std::string, std::string> & txt, Optional<System::Clock::Milliseconds32> & idle,
                 Optional<System::Clock::Milliseconds32> & active, Optional<System::Clock::Milliseconds32> & threshold)
{
    auto number = [&txt](const char * key) -> std::optional<uint32_t> {
        auto it = txt.find(key);
        return it != txt.end() ? ParseNumber(it->second) : std::nullopt;
    };
    if (auto v = number("sii"))
        idle.SetValue(Messaging::ClampRetryInterval(*v));
    if (auto v = number("sai"))
        active.SetValue(Messaging::ClampRetryInterval(*v));
    if (auto v = number("sat"))
        threshold.SetValue(Messaging::ClampActiveThreshold(*v));
}

} // namespace

std::string OperationalInstanceName(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    char name[34];
    std::snprintf(name, sizeof(name), "%016" PRIX64 "-%016" PRIX64, compressedFabricId, nodeId);
    return name;
}

DnssdBrowser::~DnssdBrowser()
{
    Stop();
    if (mTimers != nullptr && mTimerArmed)
        mTimers->CancelTimer(OnExpiryTimer, this);
}

void DnssdBrowser::Start()
{
    GlobalMinimalMdnsServer::Instance().SetResponseDelegate(this);
    mStarted = true;
    if (mInjectedTimers == nullptr)
        mTimers = &DeviceLayer::SystemLayer();
    ArmExpiryTimer();
}

void DnssdBrowser::Stop()
{
    // A delegate standing in front of the browser forwards to it until it
    // gives the server back; only the browser's own installation is undone.
    if (mStarted && GlobalMinimalMdnsServer::Instance().GetResponseDelegate() == this)
        GlobalMinimalMdnsServer::Instance().SetResponseDelegate(nullptr);
    mStarted = false;
    if (mInjectedTimers == nullptr && mTimers != nullptr)
    {
        if (mTimerArmed)
            mTimers->CancelTimer(OnExpiryTimer, this);
        mTimerArmed = false;
        mTimers     = nullptr;
    }
}

CHIP_ERROR DnssdBrowser::SendPackets(const std::vector<std::vector<uint8_t>> & packets)
{
    CHIP_ERROR result = packets.empty() ? CHIP_ERROR_INVALID_ARGUMENT : CHIP_NO_ERROR;
    bool sent         = false;
    for (const std::vector<uint8_t> & bytes : packets)
    {
        System::PacketBufferHandle packet = System::PacketBufferHandle::New(bytes.size());
        VerifyOrReturnError(!packet.IsNull(), CHIP_ERROR_NO_MEMORY);
        std::memcpy(packet->Start(), bytes.data(), bytes.size());
        packet->SetDataLength(bytes.size());
        CHIP_ERROR err = GlobalMinimalMdnsServer::Server().BroadcastSend(std::move(packet), kMdnsPort);
        if (err == CHIP_NO_ERROR)
            sent = true;
        else if (result == CHIP_NO_ERROR)
            result = err;
    }
    return sent ? CHIP_NO_ERROR : result;
}

CHIP_ERROR DnssdBrowser::BrowseCommissionable(const CommissionableFilter & filter)
{
    Labels name = { "_matterc", "_udp", "local" };
    if (filter.kind != CommissionableFilter::Kind::kNone)
    {
        const char prefix = filter.kind == CommissionableFilter::Kind::kLongDiscriminator ? 'L' : 'S';
        name.insert(name.begin(), { std::string("_") + prefix + std::to_string(filter.value), "_sub" });
        const auto until = Now() + System::Clock::Timestamp(mLimits.wantHold.count());
        auto same        = std::find_if(mWantedCommissionable.begin(), mWantedCommissionable.end(), [&filter](const auto & w) {
            return w.first.kind == filter.kind && w.first.value == filter.value;
        });
        if (same != mWantedCommissionable.end())
            same->second = until;
        else
            mWantedCommissionable.emplace_back(filter, until);
    }
    Expire();
    const std::string service = Join(name);
    const auto now            = Now();
    // The instances already known under the name go along as known answers
    // (while more than half their TTL is left), so they need not answer again.
    std::vector<KnownPtrAnswer> known;
    std::vector<QueryQuestion> followUps;
    size_t followed = 0;
    for (const auto & [key, instance] : mInstances)
    {
        if (!instance.commissionable)
            continue;
        const Labels instanceName = { instance.label, "_matterc", "_udp", "local" };
        auto listed               = instance.ptrNames.find(service);
        if (listed != instance.ptrNames.end() && listed->second.expires > now)
        {
            const uint64_t leftMs = (listed->second.expires - now).count();
            if (leftMs * 2 > static_cast<uint64_t>(listed->second.ttlSeconds) * 1000)
                known.push_back({ name, instanceName, static_cast<uint32_t>(leftMs / 1000) });
        }
        // What an earlier answer left out, asked again with the browse.
        if (followed >= kMaxFollowUpInstances)
            continue;
        if (!instance.haveSrv)
        {
            followUps.push_back({ instanceName, static_cast<uint16_t>(QType::SRV) });
            followUps.push_back({ instanceName, static_cast<uint16_t>(QType::TXT) });
            ++followed;
        }
        else if (AddressesOf(instance.host).empty())
        {
            followUps.push_back({ Split(instance.host), static_cast<uint16_t>(QType::AAAA) });
            followUps.push_back({ Split(instance.host), static_cast<uint16_t>(QType::A) });
            ++followed;
        }
    }
    auto packets = BuildQueryPackets({ { name, static_cast<uint16_t>(QType::PTR) } }, known, mLimits.maxQueryPackets);
    if (!followUps.empty() && packets.size() < mLimits.maxQueryPackets)
    {
        auto more = BuildQueryPackets(followUps, {}, mLimits.maxQueryPackets - packets.size());
        packets.insert(packets.end(), more.begin(), more.end());
    }
    return SendPackets(packets);
}

CHIP_ERROR DnssdBrowser::ResolveOperational(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    const Labels name = { OperationalInstanceName(compressedFabricId, nodeId), "_matter", "_tcp", "local" };
    mWantedOperational[Join(name)] = Now() + System::Clock::Timestamp(mLimits.wantHold.count());
    return SendPackets(BuildQueryPackets(
        { { name, static_cast<uint16_t>(QType::SRV) }, { name, static_cast<uint16_t>(QType::TXT) } }, {}, 1));
}

void DnssdBrowser::Expire()
{
    const auto now = Now();
    for (auto it = mInstances.begin(); it != mInstances.end();)
    {
        Instance & instance = it->second;
        if (instance.expires <= now)
        {
            it = mInstances.erase(it);
            continue;
        }
        if (instance.haveSrv && instance.srvExpires <= now)
            instance.haveSrv = false; // asked again with the next browse
        for (auto p = instance.ptrNames.begin(); p != instance.ptrNames.end();)
            p = p->second.expires <= now ? instance.ptrNames.erase(p) : std::next(p);
        ++it;
    }
    for (auto it = mHosts.begin(); it != mHosts.end();)
    {
        auto & addresses = it->second.addresses;
        addresses.erase(std::remove_if(addresses.begin(), addresses.end(), [now](const HostAddress & a) { return a.expires <= now; }),
                        addresses.end());
        it = addresses.empty() ? mHosts.erase(it) : std::next(it);
    }
    for (auto it = mWantedOperational.begin(); it != mWantedOperational.end();)
        it = it->second <= now ? mWantedOperational.erase(it) : std::next(it);
    mWantedCommissionable.erase(std::remove_if(mWantedCommissionable.begin(), mWantedCommissionable.end(),
                                               [now](const auto & w) { return w.second <= now; }),
                                mWantedCommissionable.end());
}

void DnssdBrowser::ArmExpiryTimer()
{
    if (mTimers == nullptr)
        return;
    std::optional<System::Clock::Timestamp> next;
    auto consider = [&next](System::Clock::Timestamp t) {
        if (!next || t < *next)
            next = t;
    };
    for (const auto & [key, instance] : mInstances)
    {
        consider(instance.expires);
        if (instance.haveSrv)
            consider(instance.srvExpires);
    }
    for (const auto & [key, host] : mHosts)
        for (const HostAddress & a : host.addresses)
            consider(a.expires);
    if (!next)
    {
        if (mTimerArmed)
            mTimers->CancelTimer(OnExpiryTimer, this);
        mTimerArmed = false;
        return;
    }
    const auto now   = Now();
    const auto delay = *next > now ? (*next - now).count() : 0;
    mTimerArmed      = mTimers->StartTimer(System::Clock::Timeout(static_cast<uint32_t>(std::min<uint64_t>(delay, UINT32_MAX))),
                                      OnExpiryTimer, this) == CHIP_NO_ERROR;
}

void DnssdBrowser::OnExpiryTimer(System::Layer *, void * self)
{
    auto * browser        = static_cast<DnssdBrowser *>(self);
    browser->mTimerArmed = false;
    browser->Expire();
    browser->ArmExpiryTimer();
}

std::vector<Inet::IPAddress> DnssdBrowser::AddressesOf(const std::string & host) const
{
    std::vector<Inet::IPAddress> out;
    auto it = mHosts.find(host);
    if (it != mHosts.end())
        for (const HostAddress & a : it->second.addresses)
            out.push_back(a.address);
    return out;
}

bool DnssdBrowser::Matches(const CommissionableFilter & filter, const Instance & instance) const
{
    if (!instance.commissionable)
        return false;
    if (filter.kind == CommissionableFilter::Kind::kNone)
        return true;
    auto d = instance.txt.find("d");
    const std::optional<uint32_t> discriminator = d != instance.txt.end() ? ParseNumber(d->second) : std::nullopt;
    if (!discriminator)
        return false;
    return filter.kind == CommissionableFilter::Kind::kLongDiscriminator ? *discriminator == filter.value
                                                                          : (*discriminator >> 8) == filter.value;
}

bool DnssdBrowser::Wanted(const std::string & key, const Instance & instance) const
{
    if (mWantedOperational.count(key) != 0)
        return true;
    for (const auto & [filter, until] : mWantedCommissionable)
        if (Matches(filter, instance))
            return true;
    for (const auto & [id, watch] : mWatches)
        if (watch.operational ? watch.key == key : (watch.filter.kind != CommissionableFilter::Kind::kNone && Matches(watch.filter, instance)))
            return true;
    return false;
}

void DnssdBrowser::MakeRoomForInstance()
{
    while (!mInstances.empty() && mInstances.size() >= mLimits.maxInstances)
    {
        auto victim = mInstances.end();
        bool victimWanted = true;
        for (auto it = mInstances.begin(); it != mInstances.end(); ++it)
        {
            const bool wanted = Wanted(it->first, it->second);
            if (victim == mInstances.end() || (victimWanted && !wanted) ||
                (wanted == victimWanted && it->second.lastHeard < victim->second.lastHeard))
            {
                victim       = it;
                victimWanted = wanted;
            }
        }
        mInstances.erase(victim);
    }
}

void DnssdBrowser::MakeRoomForHost()
{
    std::set<std::string> wantedHosts;
    for (const auto & [key, instance] : mInstances)
        if (!instance.host.empty() && Wanted(key, instance))
            wantedHosts.insert(instance.host);
    while (!mHosts.empty() && mHosts.size() >= mLimits.maxHosts)
    {
        auto victim = mHosts.end();
        bool victimWanted = true;
        for (auto it = mHosts.begin(); it != mHosts.end(); ++it)
        {
            const bool wanted = wantedHosts.count(it->first) != 0;
            if (victim == mHosts.end() || (victimWanted && !wanted) ||
                (wanted == victimWanted && it->second.lastHeard < victim->second.lastHeard))
            {
                victim       = it;
                victimWanted = wanted;
            }
        }
        mHosts.erase(victim);
    }
}

class DnssdBrowser::Collector : public ParserDelegate
{
public:
    Collector(DnssdBrowser & browser, const BytesRange & packet, Inet::InterfaceId interface) :
        mBrowser(browser), mPacket(packet), mInterface(interface), mNow(Now())
    {}

    std::set<std::string> touchedInstances;
    std::set<std::string> touchedHosts;

    void OnHeader(ConstHeaderRef &) override {}
    void OnQuery(const QueryData &) override {}
    void OnResource(ResourceType, const ResourceData & record) override
    {
        const Labels name = ReadName(record.GetName());
        if (name.empty())
            return;
        const uint32_t ttl     = record.GetTtlSeconds();
        const uint32_t hostTtl = std::min(ttl, mBrowser.mLimits.maxHostTtlSeconds);
        switch (record.GetType())
        {
        case QType::PTR: {
            SerializedQNameIterator target;
            if (!ParsePtrRecord(record.GetData(), mPacket, &target))
                return;
            const Labels instance     = ReadName(target);
            const std::string service = ServiceOfInstance(instance);
            if (service.empty())
                return;
            const std::string key = Join(instance);
            touchedInstances.insert(key);
            if (ttl == 0)
            {
                mBrowser.mInstances.erase(key);
                return;
            }
            const uint32_t ptrTtl = std::min(ttl, mBrowser.mLimits.maxPtrTtlSeconds);
            Instance & entry      = Entry(key, instance[0], service);
            entry.expires         = std::max(entry.expires, ExpiryAfter(ptrTtl));
            entry.ptrNames[Join(name)] = PtrName{ ExpiryAfter(ptrTtl), ptrTtl };
            return;
        }
        case QType::SRV: {
            const std::string service = ServiceOfInstance(name);
            SrvRecord srv;
            if (service.empty() || !srv.Parse(record.GetData(), mPacket))
                return;
            const std::string key = Join(name);
            touchedInstances.insert(key);
            if (ttl == 0)
            {
                mBrowser.mInstances.erase(key);
                return;
            }
            const Labels hostName = ReadName(srv.GetName());
            Instance & entry      = Entry(key, name[0], service);
            entry.host            = Join(hostName);
            entry.hostLabel       = hostName.empty() ? std::string() : hostName[0];
            entry.port            = srv.GetPort();
            entry.haveSrv         = !entry.host.empty();
            entry.srvExpires      = ExpiryAfter(hostTtl);
            entry.expires         = std::max(entry.expires, entry.srvExpires);
            return;
        }
        case QType::TXT: {
            const std::string service = ServiceOfInstance(name);
            if (service.empty() || ttl == 0)
                return;
            const std::string key = Join(name);
            touchedInstances.insert(key);
            // A TXT record alone is kept too: its SRV may be in the next packet.
            Instance & entry = Entry(key, name[0], service);
            entry.txt.clear();
            TxtCollector collector(entry.txt);
            ParseTxtRecord(record.GetData(), &collector);
            entry.expires = std::max(entry.expires, ExpiryAfter(hostTtl));
            return;
        }
        case QType::A:
        case QType::AAAA: {
            Inet::IPAddress address;
            const bool ok = record.GetType() == QType::A ? ParseARecord(record.GetData(), &address)
                                                         : ParseAAAARecord(record.GetData(), &address);
            if (!ok)
                return;
            const std::string key = Join(name);
            touchedHosts.insert(key);
            auto existing = mBrowser.mHosts.find(key);
            if (existing == mBrowser.mHosts.end())
            {
                if (ttl == 0)
                    return;
                mBrowser.MakeRoomForHost();
                existing = mBrowser.mHosts.emplace(key, Host{}).first;
            }
            Host & host     = existing->second;
            host.lastHeard  = mNow;
            auto & list     = host.addresses;
            // A record with the cache-flush bit replaces those of its name and type heard over
            // a second before it: a device that rejoined with other addresses is not tried at
            // the ones it gave up.
            if (record.GetCacheFlush())
                list.erase(std::remove_if(list.begin(), list.end(),
                                          [&](const HostAddress & a) {
                                              return a.address.IsIPv6() == address.IsIPv6() && !(a.address == address) &&
                                                  mNow - a.received > System::Clock::Timestamp(1000);
                                          }),
                           list.end());
            auto found = std::find_if(list.begin(), list.end(), [&address](const HostAddress & a) { return a.address == address; });
            if (ttl == 0)
            {
                if (found != list.end())
                    list.erase(found);
                if (list.empty())
                    mBrowser.mHosts.erase(existing);
                return;
            }
            if (found != list.end())
            {
                found->received = mNow;
                found->expires  = ExpiryAfter(hostTtl);
            }
            else if (list.size() < mBrowser.mLimits.maxAddressesPerHost)
                list.push_back(HostAddress{ address, mNow, ExpiryAfter(hostTtl) });
            return;
        }
        default:
            return;
        }
    }

private:
    // The instance's entry, made (room made first) when it is new; heard now.
    Instance & Entry(const std::string & key, const std::string & label, const std::string & service)
    {
        auto it = mBrowser.mInstances.find(key);
        if (it == mBrowser.mInstances.end())
        {
            mBrowser.MakeRoomForInstance();
            it = mBrowser.mInstances.emplace(key, Instance{}).first;
        }
        Instance & entry      = it->second;
        entry.label          = label;
        entry.commissionable = service == kCommissionableService;
        entry.interfaceId    = mInterface;
        entry.lastHeard      = mNow;
        return entry;
    }

    DnssdBrowser & mBrowser;
    BytesRange mPacket;
    Inet::InterfaceId mInterface;
    System::Clock::Timestamp mNow;
};

void DnssdBrowser::OnMdnsPacketData(const BytesRange & data, const Inet::IPPacketInfo * info)
{
    Collector collector(*this, data, info != nullptr ? info->Interface : Inet::InterfaceId::Null());
    ParsePacket(data, collector);
    ArmExpiryTimer();
    Notify(collector.touchedInstances, collector.touchedHosts);
}

void DnssdBrowser::Notify(const std::set<std::string> & instances, const std::set<std::string> & hosts)
{
    if (mWatches.empty() || (instances.empty() && hosts.empty()))
        return;
    auto concerns = [&](const Watch & watch) {
        for (const auto & [key, instance] : mInstances)
        {
            const bool mine = watch.operational ? key == watch.key : Matches(watch.filter, instance);
            if (mine && (instances.count(key) != 0 || (!instance.host.empty() && hosts.count(instance.host) != 0)))
                return true;
        }
        // A goodbye takes the instance out of the cache: its watch hears of that too.
        return watch.operational && instances.count(watch.key) != 0;
    };
    std::vector<WatchId> due;
    for (const auto & [id, watch] : mWatches)
        if (concerns(watch))
            due.push_back(id);
    // Each callback may add or end watches (its own included).
    for (WatchId id : due)
    {
        auto it = mWatches.find(id);
        if (it == mWatches.end())
            continue;
        std::function<void()> call = it->second.onAnswer;
        if (call)
            call();
    }
}

DnssdBrowser::WatchId DnssdBrowser::WatchOperational(CompressedFabricId compressedFabricId, NodeId nodeId,
                                                     std::function<void()> onAnswer)
{
    const WatchId id = mNextWatch++;
    Watch watch;
    watch.operational = true;
    watch.key         = Lower(OperationalInstanceName(compressedFabricId, nodeId)) + "._matter._tcp.local";
    watch.onAnswer    = std::move(onAnswer);
    mWatches.emplace(id, std::move(watch));
    return id;
}

DnssdBrowser::WatchId DnssdBrowser::WatchCommissionable(const CommissionableFilter & filter, std::function<void()> onAnswer)
{
    const WatchId id = mNextWatch++;
    Watch watch;
    watch.filter   = filter;
    watch.onAnswer = std::move(onAnswer);
    mWatches.emplace(id, std::move(watch));
    return id;
}

void DnssdBrowser::Unwatch(WatchId id)
{
    mWatches.erase(id);
}

void DnssdBrowser::ForgetOperational(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    const std::string key = Lower(OperationalInstanceName(compressedFabricId, nodeId)) + "._matter._tcp.local";
    auto it               = mInstances.find(key);
    if (it == mInstances.end())
        return;
    const std::string host = it->second.host;
    mInstances.erase(it);
    // The host's addresses go too, unless another instance still names it.
    if (!host.empty() &&
        std::none_of(mInstances.begin(), mInstances.end(), [&host](const auto & entry) { return entry.second.host == host; }))
        mHosts.erase(host);
    ArmExpiryTimer();
}

std::vector<CommissionNodeData> DnssdBrowser::Commissionable()
{
    Expire();
    std::vector<CommissionNodeData> nodes;
    for (const auto & [key, instance] : mInstances)
    {
        if (!instance.commissionable || !instance.haveSrv)
            continue;
        CommissionNodeData node;
        CopyLabel(node.instanceName, kMaxInstanceNameSize, instance.label);
        CopyLabel(node.hostName, kHostNameMaxLength, instance.hostLabel);
        node.port        = instance.port;
        node.interfaceId = instance.interfaceId;
        auto txt = [&instance = instance](const char * k) -> const std::string * {
            auto it = instance.txt.find(Lower(k));
            return it != instance.txt.end() ? &it->second : nullptr;
        };
        if (auto * d = txt("D"); d != nullptr && ParseNumber(*d) && *ParseNumber(*d) <= 0xFFF)
            node.longDiscriminator = static_cast<uint16_t>(*ParseNumber(*d));
        if (auto * cm = txt("CM"); cm != nullptr && ParseNumber(*cm) && *ParseNumber(*cm) <= 3)
            node.commissioningMode = static_cast<uint8_t>(*ParseNumber(*cm));
        if (auto * vp = txt("VP"); vp != nullptr)
        {
            const size_t plus = vp->find('+');
            const auto vendor = ParseNumber(vp->substr(0, plus));
            if (vendor && *vendor <= 0xFFFF)
                node.vendorId = static_cast<uint16_t>(*vendor);
            if (plus != std::string::npos)
                if (const auto product = ParseNumber(vp->substr(plus + 1)); product && *product <= 0xFFFF)
                    node.productId = static_cast<uint16_t>(*product);
        }
        if (auto * dt = txt("DT"); dt != nullptr && ParseNumber(*dt))
            node.deviceType = *ParseNumber(*dt);
        if (auto * dn = txt("DN"); dn != nullptr)
            CopyLabel(node.deviceName, kMaxDeviceNameLen, *dn);
        ReadMrpKeys(instance.txt, node.mrpRetryIntervalIdle, node.mrpRetryIntervalActive, node.mrpRetryActiveThreshold);
        // The address PASE goes to comes first (the commissioner logs the
        // first one as its target): routable IPv6, then link-local, then IPv4.
        std::vector<Inet::IPAddress> addresses = AddressesOf(instance.host);
        std::stable_sort(addresses.begin(), addresses.end(), [](const Inet::IPAddress & a, const Inet::IPAddress & b) {
            auto rank = [](const Inet::IPAddress & x) { return x.IsIPv6() ? (x.IsIPv6LinkLocal() ? 1 : 0) : 2; };
            return rank(a) < rank(b);
        });
        for (const Inet::IPAddress & address : addresses)
            if (node.numIPs < kMaxIPAddresses)
                node.ipAddress[node.numIPs++] = address;
        nodes.push_back(node);
    }
    return nodes;
}

std::optional<OperationalNodeData> DnssdBrowser::Operational(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    Expire();
    auto it = mInstances.find(Lower(OperationalInstanceName(compressedFabricId, nodeId)) + "._matter._tcp.local");
    if (it == mInstances.end() || !it->second.haveSrv)
        return std::nullopt;
    OperationalNodeData node;
    node.instanceName = OperationalInstanceName(compressedFabricId, nodeId);
    node.port         = it->second.port;
    node.interfaceId  = it->second.interfaceId;
    node.addresses    = AddressesOf(it->second.host);
    ReadMrpKeys(it->second.txt, node.mrpRetryIntervalIdle, node.mrpRetryIntervalActive, node.mrpRetryActiveThreshold);
    return node;
}

} // namespace Dnssd
} // namespace chip
