// The packet path of the mDNS monitor: refresh of the host's addresses, the reflector filter, forwarding.
#include "core/matter/MatterMdnsMonitor.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

namespace matter::core {

// Parsing comes before the reflector filter because the filter judges the packet by the addresses
// the parser collected; only then is it decided whether the displaced resolver sees the packet.
void MatterMdnsMonitor::OnMdnsPacketData(const mdns::Minimal::BytesRange & data, const chip::Inet::IPPacketInfo * info)
{
    if (!isRunning_.load())
        return;
    // Packets drive the refresh, not a timer. The time is stamped first, so a failed refresh is
    // also retried only after 60 seconds.
    if (Now() - lastLocalAddressRefresh_ >= LOCAL_ADDRESS_REFRESH_INTERVAL)
    {
        lastLocalAddressRefresh_ = Now();
        RefreshLocalAddressFilter();
    }

    std::string source;
    std::string interfaceName;
    if (info != nullptr)
    {
        char sourceText[chip::Inet::IPAddress::kMaxStringLength] = {};
        source                                                    = info->SrcAddress.ToString(sourceText, sizeof(sourceText));
        char nameText[16]                                         = {};
        if (info->Interface.GetInterfaceName(nameText, sizeof(nameText)) == CHIP_NO_ERROR)
            interfaceName = nameText;
    }

    MdnsParser parser(*this, data, source, interfaceName);
    // A parse failure is only traced: addresses read up to that point still count for the filter,
    // and the packet can still be forwarded.
    if (!mdns::Minimal::ParsePacket(data, parser))
        logger_->trace("Failed to parse mDNS packet");

    // A packet sent from one of this host's addresses but carrying another machine's link-local
    // address is a repeated copy; one such record withholds the whole packet. Without packet info
    // the source is empty, matches nothing and the packet goes on.
    if (localAddresses_.count(source) != 0)
    {
        for (const auto & address : parser.RecordAddresses())
        {
            if (!IsForeignLinkLocal(address))
                continue;
            if (responderLog_ != nullptr)
                responderLog_->CountDroppedReflectorCopy();
            LogDroppedReflectorCopy(source, interfaceName, address);
            return;
        }
    }
    if (originalDelegate_ != nullptr)
        originalDelegate_->OnMdnsPacketData(data, info);
}

bool MatterMdnsMonitor::IsForeignLinkLocal(const std::string & address) const
{
    bool linkLocal = false;
    in6_addr v6{};
    in_addr v4{};
    // The mask keeps the top two bits, so a second byte from 0x80 to 0xBF passes: 0x9A & 0xC0 is
    // 0x80. Text that parses as neither family is not link-local.
    if (inet_pton(AF_INET6, address.c_str(), &v6) == 1)
        linkLocal = v6.s6_addr[0] == 0xFE && (v6.s6_addr[1] & 0xC0) == 0x80;
    else if (inet_pton(AF_INET, address.c_str(), &v4) == 1)
    {
        // s_addr is in network order, so byte 0 is the first octet on any host.
        const auto * bytes = reinterpret_cast<const unsigned char *>(&v4.s_addr);
        linkLocal          = bytes[0] == 169 && bytes[1] == 254;
    }
    // Compared as text, so the address must be spelled as inet_ntop writes it.
    return linkLocal && localAddresses_.count(address) == 0;
}

// Builds a new set and replaces the old one at the end; when getifaddrs fails, the previous
// addresses stay in force.
void MatterMdnsMonitor::RefreshLocalAddressFilter()
{
    ifaddrs * list = nullptr;
    if (getifaddrs(&list) != 0)
        return;
    std::set<std::string> addresses;
    for (ifaddrs * entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // Interfaces without an address are listed with a null pointer.
        if (entry->ifa_addr == nullptr)
            continue;
        char text[INET6_ADDRSTRLEN] = {};
        const char * written        = nullptr;
        if (entry->ifa_addr->sa_family == AF_INET)
            written = inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(entry->ifa_addr)->sin_addr, text, sizeof(text));
        else if (entry->ifa_addr->sa_family == AF_INET6)
            written = inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6 *>(entry->ifa_addr)->sin6_addr, text, sizeof(text));
        if (written != nullptr)
            addresses.insert(written);
    }
    freeifaddrs(list);
    logger_->debug("Console-owned address filter refreshed with {} addresses", addresses.size());
    localAddresses_ = std::move(addresses);
    if (responderLog_ != nullptr)
        responderLog_->SetIgnoredSources(localAddresses_);
}

// Limits info lines per source and interface. The time moves only on an info line, so a steady
// stream still surfaces: copies at 0, 30 and 61 seconds log as info, debug, info.
void MatterMdnsMonitor::LogDroppedReflectorCopy(const std::string & source, const std::string & interfaceName,
                                                const std::string & address)
{
    const std::string key = source + "%" + interfaceName;
    const auto now        = Now();
    auto found            = droppedCopyLoggedAt_.find(key);
    const bool loud       = found == droppedCopyLoggedAt_.end() || now - found->second >= DROPPED_COPY_LOG_INTERVAL;
    if (loud)
        droppedCopyLoggedAt_[key] = now;
    logger_->log(loud ? spdlog::level::info : spdlog::level::debug,
                 "Withheld a reflector copy from the SDK: {} re-sent on {} a record with link-local {}, which is not on {}", source,
                 interfaceName, address, interfaceName);
}

} // namespace matter::core
