/*
 * Sends mDNS questions, caches what responses say, and answers lookups from that cache. Questions
 * leave through SendQuestions, while responses enter at OnMdnsPacketData, where a Collector files
 * PTR, SRV and TXT records under the instance name and A and AAAA records under the host name.
 * Both keys are lower-cased dotted names, and the host named by an SRV record links the two maps,
 * so records may arrive in different packets and in a different order. Start registers the browser
 * for responses. Commissionable and Operational send nothing: they drop expired entries and report
 * what is cached at that moment.
 */
#include <lib/dnssd/DnssdBrowser.h>

#include <lib/dnssd/minimal_mdns/Parser.h>
#include <lib/dnssd/minimal_mdns/RecordData.h>
#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/DnsHeader.h>
#include <lib/support/BufferWriter.h>
#include <lib/support/logging/CHIPLogging.h>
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
// Bounds on what other hosts' responses can make the cache hold.
constexpr size_t kMaxInstances        = 256;
constexpr size_t kMaxHosts            = 256;
constexpr size_t kMaxAddressesPerHost = 16;
constexpr char kOperationalService[]    = "_matter";

// The lambda takes unsigned char because std::tolower is undefined for negative values, which a
// byte above 0x7F would be where char is signed.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Equals(const std::string & a, const char * b)
{
    return Lower(a) == Lower(b);
}

// Takes the iterator by value, so the caller's copy does not advance. A name that turns out
// malformed partway yields no labels at all rather than a prefix, and callers treat an empty
// result as nothing usable.
Labels ReadName(SerializedQNameIterator name)
{
    Labels labels;
    while (name.Next())
        labels.emplace_back(name.Value());
    if (!name.IsValid())
        labels.clear();
    return labels;
}

// Builds the form used as cache key: { "AB12", "_matterc", "_udp", "local" } becomes
// "ab12._matterc._udp.local". Lower-casing makes names that differ in case share one entry.
std::string Join(const Labels & labels, size_t from = 0)
{
    std::string out;
    for (size_t i = from; i < labels.size(); ++i)
        out += (i > from ? "." : "") + labels[i];
    return Lower(out);
}

// "<instance>.<_matterc|_matter>.<_udp|_tcp>.local": the service label, or empty.
std::string ServiceOfInstance(const Labels & name)
{
    // Exactly four labels are required, so a five-label subtype name such as
    // "_L3840._sub._matterc._udp.local" is not taken for an instance. Service and protocol must
    // also pair up: "_matterc" with "_tcp" is refused.
    if (name.size() == 4 && Equals(name[3], "local") &&
        ((Equals(name[1], kCommissionableService) && Equals(name[2], "_udp")) ||
         (Equals(name[1], kOperationalService) && Equals(name[2], "_tcp"))))
        return Lower(name[1]);
    return std::string();
}

// Accepts decimal digits alone, with no sign or space, and returns nullopt for anything else, so
// callers can leave a field unset.
std::optional<uint32_t> ParseNumber(const std::string & text)
{
    // The ten-digit limit keeps std::stoull from throwing on overflow. Ten digits can still exceed
    // 32 bits, as 4294967296 does, which the check below catches.
    if (text.empty() || text.size() > 10 || !std::all_of(text.begin(), text.end(), ::isdigit))
        return std::nullopt;
    const unsigned long long value = std::stoull(text);
    if (value > UINT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(value);
}

// Stores TXT entries under lower-cased keys. Commissionable lower-cases the key it looks for and
// Operational compares with lower-case literals, so both depend on this.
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

// Widens to 64 bits before converting to milliseconds: a TTL of 5000000 seconds is 5000000000 ms,
// which would wrap in 32 bits.
System::Clock::Timestamp ExpiryAfter(uint32_t ttlSeconds)
{
    return Now() + System::Clock::Timestamp(static_cast<uint64_t>(ttlSeconds) * 1000);
}

// `out` must have room for capacity + 1 bytes. std::strncpy adds no terminator when the text fills
// the capacity, so the last byte is written explicitly; longer text is cut.
void CopyLabel(char * out, size_t capacity, const std::string & text)
{
    std::strncpy(out, text.c_str(), capacity);
    out[capacity] = '\0';
}

} // namespace

// Both ids are zero-padded upper-case hex, so fabric 1 and node 0x2A give
// "0000000000000001-000000000000002A". That is 16 + 1 + 16 characters plus the terminator, hence
// 34 bytes. Cache keys are lower case, so lower this before a lookup.
std::string OperationalInstanceName(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    char name[34];
    std::snprintf(name, sizeof(name), "%016" PRIX64 "-%016" PRIX64, compressedFabricId, nodeId);
    return name;
}

void DnssdBrowser::Start()
{
    GlobalMinimalMdnsServer::Instance().SetResponseDelegate(this);
    mStarted = true;
}

// Leaves the cache as it is; entries still go away when their time runs out.
void DnssdBrowser::Stop()
{
    // A delegate standing in front of the browser forwards to it until it
    // gives the server back; only the browser's own installation is undone.
    if (mStarted && GlobalMinimalMdnsServer::Instance().GetResponseDelegate() == this)
        GlobalMinimalMdnsServer::Instance().SetResponseDelegate(nullptr);
    mStarted = false;
}

// Puts all questions into one packet, with names written in full, without compression pointers.
// Each label must fit DNS's 63-byte limit, since its length goes into a single byte and is not
// checked here.
CHIP_ERROR DnssdBrowser::SendQuestions(const std::vector<std::pair<Labels, uint16_t>> & questions)
{
    System::PacketBufferHandle packet = System::PacketBufferHandle::New(512);
    VerifyOrReturnError(!packet.IsNull(), CHIP_ERROR_NO_MEMORY);
    Encoding::BigEndian::BufferWriter writer(packet->Start(), packet->MaxDataLength());
    uint8_t header[ConstHeaderRef::kSizeBytes] = {};
    // Reserves the header's twelve bytes so the questions land behind it; the real header is
    // written over them once the count is known.
    writer.Put(header, sizeof(header));
    uint16_t count = 0;
    for (const auto & [labels, type] : questions)
    {
        for (const std::string & label : labels)
        {
            writer.Put8(static_cast<uint8_t>(label.size()));
            writer.Put(label.data(), label.size());
        }
        // A zero-length label ends the name.
        writer.Put8(0);
        writer.Put16(type);
        writer.Put16(static_cast<uint16_t>(QClass::IN));
        ++count;
    }
    // Must precede setting the data length: Needed() also counts bytes that did not fit. When the
    // questions outgrow the buffer, none of them is sent.
    VerifyOrReturnError(writer.Fit(), CHIP_ERROR_BUFFER_TOO_SMALL);
    // Clear leaves the message id at zero, as usual for multicast queries, and the three record
    // counts at zero too.
    HeaderRef(packet->Start()).Clear().SetFlags(BitPackedFlags().SetQuery()).SetQueryCount(count);
    packet->SetDataLength(writer.Needed());
    return GlobalMinimalMdnsServer::Server().BroadcastSend(std::move(packet), kMdnsPort);
}

// Asks for commissionable instances and, in the same packet, for details that cached ones still
// lack. Results are read later through Commissionable.
CHIP_ERROR DnssdBrowser::BrowseCommissionable(const CommissionableFilter & filter)
{
    Labels name = { "_matterc", "_udp", "local" };
    if (filter.kind != CommissionableFilter::Kind::kNone)
    {
        const char prefix = filter.kind == CommissionableFilter::Kind::kLongDiscriminator ? 'L' : 'S';
        // Narrows the browse to a subtype: a long discriminator of 3840 asks for
        // "_L3840._sub._matterc._udp.local".
        name.insert(name.begin(), { std::string("_") + prefix + std::to_string(filter.value), "_sub" });
    }
    std::vector<std::pair<Labels, uint16_t>> questions = { { name, static_cast<uint16_t>(QType::PTR) } };
    // What an earlier answer left out, asked again with the browse.
    Expire();
    for (const auto & [key, instance] : mInstances)
    {
        if (!instance.commissionable)
            continue;
        const Labels instanceName = { instance.label, "_matterc", "_udp", "local" };
        // Without a usable SRV record the host is unknown, so SRV and TXT are asked for first;
        // addresses can be requested by a later browse.
        if (!instance.haveSrv)
        {
            questions.push_back({ instanceName, static_cast<uint16_t>(QType::SRV) });
            questions.push_back({ instanceName, static_cast<uint16_t>(QType::TXT) });
        }
        else if (AddressesOf(instance.host).empty())
        {
            // Splits the cached dotted host name back into labels. For "host.local", the first
            // pass takes 0 to 4, the second starts at 5, finds no dot and uses the length 10;
            // start then becomes 11 and the loop ends.
            Labels host;
            for (size_t start = 0, dot; start <= instance.host.size(); start = dot + 1)
            {
                dot = instance.host.find('.', start);
                if (dot == std::string::npos)
                    dot = instance.host.size();
                host.push_back(instance.host.substr(start, dot - start));
            }
            questions.push_back({ host, static_cast<uint16_t>(QType::AAAA) });
            questions.push_back({ host, static_cast<uint16_t>(QType::A) });
        }
        // Keeps the packet small. The browse is one question and each incomplete instance adds
        // two, so the count goes 1, 3, 5, 7, 9 and the loop stops after four such instances.
        if (questions.size() > 8)
            break;
    }
    return SendQuestions(questions);
}

// Only sends the questions; call Operational later to read what the responses brought.
CHIP_ERROR DnssdBrowser::ResolveOperational(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    const Labels name = { OperationalInstanceName(compressedFabricId, nodeId), "_matter", "_tcp", "local" };
    return SendQuestions({ { name, static_cast<uint16_t>(QType::SRV) }, { name, static_cast<uint16_t>(QType::TXT) } });
}

// Instances and hosts expire separately, so an instance can outlast its host's addresses. Neither
// loop header increments, because erase already returns the next entry.
void DnssdBrowser::Expire()
{
    const auto now = Now();
    for (auto it = mInstances.begin(); it != mInstances.end();)
        it = it->second.expires <= now ? mInstances.erase(it) : std::next(it);
    for (auto it = mHosts.begin(); it != mHosts.end();)
        it = it->second.expires <= now ? mHosts.erase(it) : std::next(it);
}

// `host` must be in the lower-cased form made by Join. An unknown host and one without addresses
// both give an empty list.
std::vector<Inet::IPAddress> DnssdBrowser::AddressesOf(const std::string & host) const
{
    auto it = mHosts.find(host);
    return it != mHosts.end() ? it->second.addresses : std::vector<Inet::IPAddress>{};
}

void DnssdBrowser::OnMdnsPacketData(const BytesRange & data, const Inet::IPPacketInfo * info)
{
    // As a local class of a member function, it may use the browser's private maps directly.
    class Collector : public ParserDelegate
    {
    public:
        Collector(DnssdBrowser & browser, const BytesRange & packet, Inet::InterfaceId interface) :
            mBrowser(browser), mPacket(packet), mInterface(interface)
        {}
        // A full cache still accepts updates for instances it knows; new ones are refused once 256
        // are held.
        bool Room(const std::string & key) const
        {
            return mBrowser.mInstances.count(key) != 0 || mBrowser.mInstances.size() < kMaxInstances;
        }
        void OnHeader(ConstHeaderRef &) override {}
        void OnQuery(const QueryData &) override {}
        // The section a record came from is ignored, so SRV, TXT and address records sent as
        // additional data are cached just like answers.
        void OnResource(ResourceType, const ResourceData & record) override
        {
            const Labels name = ReadName(record.GetName());
            if (name.empty())
                return;
            const uint32_t ttl = record.GetTtlSeconds();
            switch (record.GetType())
            {
            // The target decides what is stored, not the record's own name, so answers to a
            // subtype browse and to a plain one update the same entry.
            case QType::PTR: {
                SerializedQNameIterator target;
                if (!ParsePtrRecord(record.GetData(), mPacket, &target))
                    return;
                const Labels instance = ReadName(target);
                const std::string service = ServiceOfInstance(instance);
                if (service.empty())
                    return;
                const std::string key = Join(instance);
                // A TTL of zero announces that the service is going away. The whole entry is
                // erased, with its SRV and TXT data.
                if (ttl == 0)
                {
                    mBrowser.mInstances.erase(key);
                    return;
                }
                if (!Room(key))
                    return;
                Instance & entry      = mBrowser.mInstances[key];
                entry.label           = instance[0];
                entry.commissionable  = service == kCommissionableService;
                entry.interfaceId     = mInterface;
                // Expiry only moves later. After a PTR with 4500 seconds, a TXT with 120 seconds
                // received at the same time does not shorten the entry's life.
                entry.expires         = std::max(entry.expires, ExpiryAfter(ttl));
                return;
            }
            case QType::SRV: {
                const std::string service = ServiceOfInstance(name);
                SrvRecord srv;
                if (service.empty() || !srv.Parse(record.GetData(), mPacket))
                    return;
                const std::string key = Join(name);
                if (ttl == 0)
                {
                    mBrowser.mInstances.erase(key);
                    return;
                }
                if (!Room(key))
                    return;
                Instance & entry      = mBrowser.mInstances[key];
                const Labels hostName = ReadName(srv.GetName());
                entry.label           = name[0];
                entry.commissionable  = service == kCommissionableService;
                // Must match the key under which A and AAAA records are filed, since AddressesOf
                // looks it up unchanged.
                entry.host            = Join(hostName);
                entry.hostLabel       = hostName.empty() ? std::string() : hostName[0];
                entry.port           = srv.GetPort();
                // An unreadable host name leaves an empty host. The entry then counts as having no
                // SRV, so lookups skip it and, for a commissionable instance, a browse may ask
                // again.
                entry.haveSrv        = !entry.host.empty();
                entry.interfaceId    = mInterface;
                entry.expires        = std::max(entry.expires, ExpiryAfter(ttl));
                return;
            }
            case QType::TXT: {
                // A TXT record with TTL zero is ignored; removing the instance is left to PTR and
                // SRV records.
                if (ServiceOfInstance(name).empty() || ttl == 0 || !Room(Join(name)))
                    return;
                auto it = mBrowser.mInstances.find(Join(name));
                // A TXT record alone is kept too: its SRV may be in the next packet.
                Instance & entry = it != mBrowser.mInstances.end() ? it->second : mBrowser.mInstances[Join(name)];
                entry.label          = name[0];
                entry.commissionable = Equals(name[1], kCommissionableService);
                // The new record replaces the old set as a whole, so keys the device no longer
                // sends disappear.
                entry.txt.clear();
                TxtCollector collector(entry.txt);
                ParseTxtRecord(record.GetData(), &collector);
                entry.expires = std::max(entry.expires, ExpiryAfter(ttl));
                return;
            }
            // Addresses are kept for host names no instance refers to yet, because they can arrive
            // before the SRV record that names the host.
            case QType::A:
            case QType::AAAA: {
                Inet::IPAddress address;
                const bool ok = record.GetType() == QType::A ? ParseARecord(record.GetData(), &address)
                                                             : ParseAAAARecord(record.GetData(), &address);
                if (!ok || (mBrowser.mHosts.count(Join(name)) == 0 && mBrowser.mHosts.size() >= kMaxHosts))
                    return;
                Host & host = mBrowser.mHosts[Join(name)];
                const System::Clock::Timestamp now = Now();
                // `addresses` and `received` are parallel lists: index i in both means the same
                // address, so entries must be removed from both together. The flush loop below
                // counts down, so a removal does not shift the entries it has yet to visit.
                auto drop = [&host](std::size_t i) {
                    host.addresses.erase(host.addresses.begin() + static_cast<std::ptrdiff_t>(i));
                    host.received.erase(host.received.begin() + static_cast<std::ptrdiff_t>(i));
                };
                // A record with the cache-flush bit replaces those of its name and type heard over
                // a second before it: a device that rejoined with other addresses is not tried at
                // the ones it gave up.
                if (record.GetCacheFlush())
                    for (std::size_t i = host.addresses.size(); i-- > 0;)
                        if (host.addresses[i].IsIPv6() == address.IsIPv6() && !(host.addresses[i] == address) &&
                            now - host.received[i] > System::Clock::Timestamp(1000))
                            drop(i);
                // Searched only after the flush, because removals there would invalidate the
                // iterator and shift the index. When nothing is found, `index` equals the list's
                // size and must not be used.
                const auto found = std::find(host.addresses.begin(), host.addresses.end(), address);
                const std::size_t index = static_cast<std::size_t>(found - host.addresses.begin());
                // Withdraws this one address; the host's other addresses stay.
                if (ttl == 0)
                {
                    if (found != host.addresses.end())
                        drop(index);
                    return;
                }
                // The refreshed time protects addresses announced together. If two IPv6 records
                // with the flush bit arrive in one packet, the second finds the first well under a
                // second old and keeps it.
                if (found != host.addresses.end())
                    host.received[index] = now;
                else if (host.addresses.size() < kMaxAddressesPerHost)
                {
                    host.addresses.push_back(address);
                    host.received.push_back(now);
                }
                // One expiry covers the whole host, so a record for one address also prolongs the
                // others.
                host.expires = std::max(host.expires, ExpiryAfter(ttl));
                return;
            }
            default:
                return;
            }
        }

    private:
        DnssdBrowser & mBrowser;
        // The whole packet is kept because names inside PTR and SRV data may use compression
        // pointers to earlier parts of it.
        BytesRange mPacket;
        Inet::InterfaceId mInterface;
    };

    Collector collector(*this, data, info != nullptr ? info->Interface : Inet::InterfaceId::Null());
    ParsePacket(data, collector);
}

// Lists instances whose SRV record is known. One whose addresses have not arrived or have expired
// is still listed, with no addresses added.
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
        // The init-capture is needed because C++17 lambdas cannot capture a structured binding by
        // name. It returns nullptr for a missing key, which is distinct from a key with an empty
        // value.
        auto txt = [&instance = instance](const char * k) -> const std::string * {
            auto it = instance.txt.find(Lower(k));
            return it != instance.txt.end() ? &it->second : nullptr;
        };
        // A long discriminator has 12 bits, so "3840" is stored, while "4096" or non-numeric text
        // leaves the field at its default.
        if (auto * d = txt("D"); d != nullptr && ParseNumber(*d) && *ParseNumber(*d) <= 0xFFF)
            node.longDiscriminator = static_cast<uint16_t>(*ParseNumber(*d));
        if (auto * cm = txt("CM"); cm != nullptr && ParseNumber(*cm) && *ParseNumber(*cm) <= 3)
            node.commissioningMode = static_cast<uint8_t>(*ParseNumber(*cm));
        if (auto * vp = txt("VP"); vp != nullptr)
        {
            // "65521+32769" yields vendor 65521 and product 32769. Without a plus sign, `plus` is
            // npos, the substr below takes the whole text as the vendor, and the product stays
            // unset.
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
        if (auto * sii = txt("SII"); sii != nullptr && ParseNumber(*sii))
            node.mrpRetryIntervalIdle.SetValue(System::Clock::Milliseconds32(*ParseNumber(*sii)));
        if (auto * sai = txt("SAI"); sai != nullptr && ParseNumber(*sai))
            node.mrpRetryIntervalActive.SetValue(System::Clock::Milliseconds32(*ParseNumber(*sai)));
        // The address PASE goes to comes first (the commissioner logs the
        // first one as its target): routable IPv6, then link-local, then IPv4.
        std::vector<Inet::IPAddress> addresses = AddressesOf(instance.host);
        // The stable sort keeps cached order among addresses of equal rank.
        std::stable_sort(addresses.begin(), addresses.end(), [](const Inet::IPAddress & a, const Inet::IPAddress & b) {
            auto rank = [](const Inet::IPAddress & x) { return x.IsIPv6() ? (x.IsIPv6LinkLocal() ? 1 : 0) : 2; };
            return rank(a) < rank(b);
        });
        // Cuts the list after sorting, so when there are too many addresses the least preferred
        // are the ones left out.
        for (const Inet::IPAddress & address : addresses)
            if (node.numIPs < kMaxIPAddresses)
                node.ipAddress[node.numIPs++] = address;
        nodes.push_back(node);
    }
    return nodes;
}

// Returns nullopt until an SRV record with a readable host is cached. A returned node may still
// have an empty address list, so callers must check it.
std::optional<OperationalNodeData> DnssdBrowser::Operational(CompressedFabricId compressedFabricId, NodeId nodeId)
{
    Expire();
    // Rebuilds the key exactly as Join made it from the four labels; the upper-case hex has to be
    // lowered or the lookup would miss.
    auto it = mInstances.find(Lower(OperationalInstanceName(compressedFabricId, nodeId)) + "._matter._tcp.local");
    if (it == mInstances.end() || !it->second.haveSrv)
        return std::nullopt;
    OperationalNodeData node;
    node.instanceName = OperationalInstanceName(compressedFabricId, nodeId);
    node.port         = it->second.port;
    node.interfaceId  = it->second.interfaceId;
    // Unlike in Commissionable, the addresses are in cached order, not sorted by preference.
    node.addresses    = AddressesOf(it->second.host);
    for (const auto & [k, v] : it->second.txt)
    {
        // The key is already lower case from TxtCollector. Text that is not a valid number leaves
        // the interval unset.
        if (k == "sii" && ParseNumber(v))
            node.mrpRetryIntervalIdle.SetValue(System::Clock::Milliseconds32(*ParseNumber(v)));
        if (k == "sai" && ParseNumber(v))
            node.mrpRetryIntervalActive.SetValue(System::Clock::Milliseconds32(*ParseNumber(v)));
    }
    return node;
}

} // namespace Dnssd
} // namespace chip
