// The record parser of the mDNS monitor: fills the pending services from PTR, SRV, TXT, A and AAAA records.
#include "core/matter/MatterMdnsMonitor.h"

#include "core/matter/MdnsInstanceName.h"

#include <lib/dnssd/minimal_mdns/RecordData.h>

#include <algorithm>
#include <stdexcept>

namespace matter::core {

namespace {

// Both names are compared whole and case-sensitively with what QNameToString builds, so they carry
// no trailing dot. A PTR for a subtype such as _L840._sub._matterc._udp.local equals neither and
// is ignored.
constexpr const char * kOperationalService    = "_matter._tcp.local";
constexpr const char * kCommissionableService = "_matterc._udp.local";

// Gives the leftmost label of the record's own name, which for SRV and TXT is the instance: the
// part before ._matter._tcp.local. That is the key OnPtr files pending services under. On false,
// label is left untouched.
bool FirstLabel(const mdns::Minimal::ResourceData & record, std::string & label)
{
    mdns::Minimal::SerializedQNameIterator name = record.GetName();
    if (!name.Next() || !name.IsValid())
        return false;
    label = name.Value();
    return true;
}

// A linear search that keeps arrival order, so the address heard first stays first. Copies of an
// announcement repeat the same addresses, and without the check each copy would lengthen the list.
void AppendOnce(std::vector<std::string> & list, const std::string & address)
{
    if (std::find(list.begin(), list.end(), address) == list.end())
        list.push_back(address);
}

// What one TXT record says; fields its entries do not set stay 0 / empty.
struct TxtFields
{
    bool tcpSupported         = false;
    uint16_t discriminator    = 0;
    uint16_t vendorId         = 0;
    uint16_t productId        = 0;
    uint8_t commissioningMode = 0;
    std::string deviceName;
};

// Walks the TXT data as entries of one length byte followed by that many characters. If a key
// occurs twice, the later valid entry wins. A number that does not parse is logged and leaves its
// field as it was, while reading goes on with the next entry.
TxtFields ReadTxt(const mdns::Minimal::BytesRange & data, spdlog::logger & logger)
{
    TxtFields fields;
    const uint8_t * p   = data.Start();
    const uint8_t * end = data.End();
    while (p < end)
    {
        const size_t length = *p++;
        // An entry that claims more bytes than remain ends the walk, but what was read before it
        // is kept. With a length byte of 5 and 3 bytes left, the loop stops here instead of
        // reading past the end.
        if (length > static_cast<size_t>(end - p))
            break;
        const std::string entry(reinterpret_cast<const char *>(p), length);
        p += length;

        // A bare T counts as 0, and any other value of T leaves the flag alone. T=1 also passes
        // through the key split below, where no branch matches it.
        if (entry == "T=1")
            fields.tcpSupported = true;
        else if (entry == "T=0" || entry == "T")
            fields.tcpSupported = false;

        const size_t eq = entry.find('=');
        if (eq == std::string::npos)
            continue;
        const std::string key   = entry.substr(0, eq);
        const std::string value = entry.substr(eq + 1);
        if (key == "D")
        {
            // std::stoi throws on text that does not start with a number and on values too large
            // for an int. Caught here, a bad entry costs this one field and not the whole packet.
            try
            {
                fields.discriminator = static_cast<uint16_t>(std::stoi(value));
            } catch (const std::exception & e)
            {
                logger.warn("Invalid discriminator value '{}' in TXT record: {}", value, e.what());
            }
        }
        else if (key == "VP")
        {
            const size_t plus = value.find('+');
            if (plus == std::string::npos)
                continue;
            // The value is vendor+product, so 123+45 gives 123 and 45. Both halves are parsed
            // before either is stored: if the second one throws, the vendor is not left paired
            // with a product that was never read.
            try
            {
                const int vendor   = std::stoi(value.substr(0, plus));
                const int product  = std::stoi(value.substr(plus + 1));
                fields.vendorId    = static_cast<uint16_t>(vendor);
                fields.productId   = static_cast<uint16_t>(product);
            } catch (const std::exception & e)
            {
                logger.warn("Invalid vendor/product ID '{}' in TXT record: {}", value, e.what());
            }
        }
        else if (key == "CM")
        {
            try
            {
                fields.commissioningMode = static_cast<uint8_t>(std::stoi(value));
            } catch (const std::exception & e)
            {
                logger.warn("Invalid commissioning mode '{}' in TXT record: {}", value, e.what());
            }
        }
        else if (key == "DN")
            fields.deviceName = value;
    }
    return fields;
}

} // namespace

// The packet range points into the received bytes and is used for every PTR and SRV parsed later,
// so those bytes must outlive the parser.
MatterMdnsMonitor::MdnsParser::MdnsParser(MatterMdnsMonitor & monitor, const mdns::Minimal::BytesRange & packet,
                                          std::string sourceIP, std::string sourceInterface) :
    monitor_(monitor),
    packetRange_(packet), sourceIP_(std::move(sourceIP)), sourceInterface_(std::move(sourceInterface))
{}

// Joins the labels with dots and adds none at the end. It advances the caller's iterator, so the
// same iterator cannot be read again from the start. An invalid label ends the loop, and the
// labels before it are still returned.
std::string MatterMdnsMonitor::MdnsParser::QNameToString(mdns::Minimal::SerializedQNameIterator & name)
{
    std::string text;
    while (name.Next() && name.IsValid())
    {
        if (!text.empty())
            text += '.';
        text += name.Value();
    }
    return text;
}

void MatterMdnsMonitor::MdnsParser::OnResource(mdns::Minimal::ResourceType section, const mdns::Minimal::ResourceData & record)
{
    // In mDNS the authority section carries the records a host is still probing for, not ones it
    // has claimed, so they must not fill a pending service.
    if (section == mdns::Minimal::ResourceType::kAuthority)
        return;
    switch (record.GetType())
    {
    case mdns::Minimal::QType::PTR:
        OnPtr(record);
        break;
    case mdns::Minimal::QType::SRV:
        OnSrv(record);
        break;
    case mdns::Minimal::QType::A:
        OnAddress(record, false);
        break;
    case mdns::Minimal::QType::AAAA:
        OnAddress(record, true);
        break;
    case mdns::Minimal::QType::TXT:
        OnTxt(record);
        break;
    default:
        break;
    }
}

// Opens or refreshes the pending entry that the other handlers fill. OnSrv, OnTxt and OnAddress
// create none themselves, so what they carry for an instance without a pending entry is not stored
// in the pending maps.
void MatterMdnsMonitor::MdnsParser::OnPtr(const mdns::Minimal::ResourceData & record)
{
    mdns::Minimal::SerializedQNameIterator name = record.GetName();
    const std::string service                   = QNameToString(name);
    const bool operational                      = service == kOperationalService;
    if (!operational && service != kCommissionableService)
        return;

    // The name inside the record data may be compressed, pointing back to labels elsewhere in the
    // packet, so the parser needs the whole packet range as well as the data. Only the first label
    // of the target is taken, as it is the instance name.
    mdns::Minimal::SerializedQNameIterator target;
    if (!mdns::Minimal::ParsePtrRecord(record.GetData(), packetRange_, &target) || !target.Next() || !target.IsValid())
        return;
    const std::string instance = target.Value();
    auto & logger              = *monitor_.logger_;
    logger.debug("Service discovered: {} (type: {})", instance, operational ? "operational" : "commissioning");

    OperationalInstanceId id;
    // An operational name must yield both ids, since the entry below stores them. Commissioning
    // names skip this test and are accepted in whatever form they come.
    if (operational && !ParseOperationalInstanceName(instance, id))
        return;

    const auto now = monitor_.Now();
    // Each accepted PTR is recorded with its own source, including repeats and withdrawals,
    // whereas the pending entry below keeps only the source of its first copy.
    if (monitor_.responderLog_ != nullptr)
        monitor_.responderLog_->Record(instance, sourceIP_, sourceInterface_, now);

    // A PTR for an instance still inside its window is another copy of the same announcement (other
    // interface or family): it restarts the window and keeps what the earlier copies gathered.
    {
        std::lock_guard<std::mutex> lock(monitor_.pendingServicesMutex_);
        if (operational)
        {
            // try_emplace leaves an existing entry alone, so the ids and the source address are
            // written once, by the first PTR. Later copies touch just the timestamp and the flags.
            auto [it, inserted] = monitor_.pendingServices_.try_emplace(instance);
            if (inserted)
            {
                it->second.nodeId   = id.nodeId;
                it->second.fabricId = id.compressedFabricId;
                it->second.sourceIP = sourceIP_;
            }
            // A TTL of 0 is the mDNS goodbye and sets withdrawn; any other TTL sets announced.
            // Neither clears the other, so a goodbye followed by a new announcement within one
            // window leaves both true.
            it->second.timestamp = now;
            (record.GetTtlSeconds() == 0 ? it->second.withdrawn : it->second.announced) = true;
        }
        else
        {
            auto [it, inserted] = monitor_.pendingCommissioningServices_.try_emplace(instance);
            if (inserted)
            {
                it->second.instanceName = instance;
                it->second.sourceIP     = sourceIP_;
            }
            it->second.timestamp = now;
        }
    }
    // The block above has ended, so pendingServicesMutex_ is already released when this runs.
    monitor_.WakeFlushThread();
    if (operational)
        logger.debug("Added pending operational service: instance={}, node={}, fabric=0x{:016X}", instance, id.nodeId,
                     id.compressedFabricId);
    else
        logger.debug("Added pending commissioning service: instance={}", instance);
}

// Links an instance to its host and port. The host name stored here is what OnAddress compares
// with, so an address is attached to a service only after the SRV that names its host has been
// handled.
void MatterMdnsMonitor::MdnsParser::OnSrv(const mdns::Minimal::ResourceData & record)
{
    std::string instance;
    if (!FirstLabel(record, instance))
        return;
    mdns::Minimal::SrvRecord srv;
    if (!srv.Parse(record.GetData(), packetRange_))
        return;
    mdns::Minimal::SerializedQNameIterator target = srv.GetName();
    const std::string host                        = QNameToString(target);
    const uint16_t port                           = srv.GetPort();

    auto & logger = *monitor_.logger_;
    std::lock_guard<std::mutex> lock(monitor_.pendingServicesMutex_);
    // The two maps are searched independently, and an instance found in neither is dropped without
    // a log line. The lock covers both searches and the writes through the iterators.
    if (auto it = monitor_.pendingServices_.find(instance); it != monitor_.pendingServices_.end())
    {
        it->second.hostname = host;
        it->second.port     = port;
        // The flag is sticky: once one record has set it, later records without the bit do not
        // clear it. Records with TTL 0 do not count, because they withdraw data and do not assert
        // it.
        it->second.cacheFlush = it->second.cacheFlush || (record.GetCacheFlush() && record.GetTtlSeconds() != 0);
        logger.trace("SRV: operational instance={}, hostname={}, port={}", instance, host, port);
    }
    if (auto it = monitor_.pendingCommissioningServices_.find(instance); it != monitor_.pendingCommissioningServices_.end())
    {
        it->second.hostname = host;
        it->second.port     = port;
        logger.trace("SRV: commissioning instance={}, hostname={}, port={}", instance, host, port);
    }
}

// Address records name a host and not an instance, so this handler searches by hostname where the
// SRV and TXT handlers look up by key. One address can therefore land in several services on the
// same host.
void MatterMdnsMonitor::MdnsParser::OnAddress(const mdns::Minimal::ResourceData & record, bool ipv6)
{
    mdns::Minimal::SerializedQNameIterator name = record.GetName();
    const std::string host                      = QNameToString(name);
    chip::Inet::IPAddress address;
    if (!(ipv6 ? mdns::Minimal::ParseAAAARecord(record.GetData(), &address)
               : mdns::Minimal::ParseARecord(record.GetData(), &address)))
        return;
    char text[chip::Inet::IPAddress::kMaxStringLength] = {};
    const std::string addressText                      = address.ToString(text, ipv6 ? sizeof(text) : 16);
    // The plain address is noted even if no pending service matches, and without the interface
    // suffix. For example fe80::1 heard on eth0 is stored here as fe80::1, but goes into a service
    // as fe80::1%eth0.
    recordAddresses_.push_back(addressText);
    // A link-local address reaches the device only through the interface it was heard on.
    const std::string reachText =
        ipv6 && address.IsIPv6LinkLocal() && !sourceInterface_.empty() ? addressText + "%" + sourceInterface_ : addressText;

    const char * kind = ipv6 ? "AAAA" : "A";
    auto & logger     = *monitor_.logger_;
    std::lock_guard<std::mutex> lock(monitor_.pendingServicesMutex_);
    for (auto & [instance, service] : monitor_.pendingServices_)
    {
        if (service.hostname != host)
            continue;
        service.cacheFlush = service.cacheFlush || (record.GetCacheFlush() && record.GetTtlSeconds() != 0);
        AppendOnce(ipv6 ? service.ipv6Addresses : service.ipv4Addresses, reachText);
        logger.trace("{}: operational hostname={}, ip={}", kind, host, reachText);
    }
    for (auto & [instance, service] : monitor_.pendingCommissioningServices_)
    {
        if (service.hostname != host)
            continue;
        AppendOnce(ipv6 ? service.ipv6Addresses : service.ipv4Addresses, reachText);
        logger.trace("{}: commissioning hostname={}, ip={}", kind, host, reachText);
    }
}

void MatterMdnsMonitor::MdnsParser::OnTxt(const mdns::Minimal::ResourceData & record)
{
    std::string instance;
    if (!FirstLabel(record, instance))
        return;
    auto & logger          = *monitor_.logger_;
    const TxtFields fields = ReadTxt(record.GetData(), logger);

    // The TXT data was parsed before the lock is taken, so the mutex is held just for the lookups
    // and assignments.
    std::lock_guard<std::mutex> lock(monitor_.pendingServicesMutex_);
    if (auto it = monitor_.pendingServices_.find(instance); it != monitor_.pendingServices_.end())
    {
        it->second.tcpSupported = fields.tcpSupported;
        it->second.cacheFlush   = it->second.cacheFlush || (record.GetCacheFlush() && record.GetTtlSeconds() != 0);
        logger.trace("TXT: instance={}, tcpSupported={}", instance, fields.tcpSupported);
    }
    if (auto it = monitor_.pendingCommissioningServices_.find(instance); it != monitor_.pendingCommissioningServices_.end())
    {
        auto & service             = it->second;
        // All five fields are replaced together, so the last TXT describes the service completely.
        // A record that has no DN entry empties a device name set by an earlier one, and a missing
        // D puts the discriminator back to 0.
        service.discriminator      = fields.discriminator;
        service.vendorId           = fields.vendorId;
        service.productId          = fields.productId;
        service.commissioningMode  = fields.commissioningMode;
        service.deviceName         = fields.deviceName;
        logger.trace("TXT: commissioning instance={}, discriminator={}, vendorId=0x{:04X}, productId=0x{:04X}, mode={}", instance,
                     service.discriminator, service.vendorId, service.productId, service.commissioningMode);
    }
}

} // namespace matter::core
