// The PTR probes of the mDNS monitor: one standard query without known answers through every mDNS socket.
#include "core/matter/MatterMdnsMonitor.h"

#include <lib/dnssd/minimal_mdns/core/Constants.h>
#include <lib/dnssd/minimal_mdns/core/DnsHeader.h>
#include <lib/dnssd/minimal_mdns/core/RecordWriter.h>
#include <system/SystemPacketBuffer.h>

namespace matter::core {

// Builds the query by hand and sends it once, with no retry: failures to build or send are logged
// and the caller is not told. Nothing is sent while the monitor is not running.
void MatterMdnsMonitor::SendPtrProbe(const mdns::Minimal::FullQName & serviceName, const char * description)
{
    if (!isRunning_.load())
        return;
    chip::System::PacketBufferHandle buffer = chip::System::PacketBufferHandle::New(512, 38);
    if (buffer.IsNull())
        return;

    chip::Encoding::BigEndian::PacketBufferWriter output(std::move(buffer));
    // Message id 0, flags 0 (a standard query), one question, nothing else.
    const uint8_t header[mdns::Minimal::ConstHeaderRef::kSizeBytes] = { 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 };
    // The header has to go in first, since the question is appended to the same output. Bytes 4
    // and 5 are the big-endian question count, 0 and 1; the three record counts after it stay 0.
    output.Put(header, sizeof(header));
    mdns::Minimal::RecordWriter writer(&output);
    writer.WriteQName(serviceName)
        .Put16(static_cast<uint16_t>(mdns::Minimal::QType::PTR))
        .Put16(static_cast<uint16_t>(mdns::Minimal::QClass::IN));
    // Fit tells whether everything written had room. It is read before Finalize, which takes the
    // buffer out of the writer.
    const bool built                        = writer.Fit();
    chip::System::PacketBufferHandle packet = output.Finalize();
    if (!built || packet.IsNull())
    {
        logger_->warn("Could not build the {} probe query", description);
        return;
    }
    const CHIP_ERROR err = chip::Dnssd::GlobalMinimalMdnsServer::Server().BroadcastSend(std::move(packet), mdns::Minimal::kMdnsPort);
    if (err != CHIP_NO_ERROR)
    {
        logger_->warn("Could not send the {} probe query: {}", description, chip::ErrorStr(err));
        return;
    }
    logger_->info("Sent a fresh {} probe (empty known-answer section, cache-independent responder capture)", description);
}

void MatterMdnsMonitor::ProbeOperationals()
{
    // The 3 passed below is the number of labels and has to change with this array.
    static const mdns::Minimal::QNamePart kLabels[] = { "_matter", "_tcp", "local" };
    SendPtrProbe(mdns::Minimal::FullQName{ kLabels, 3 }, "_matter._tcp");
}

void MatterMdnsMonitor::ProbeCommissionables()
{
    static const mdns::Minimal::QNamePart kLabels[] = { "_matterc", "_udp", "local" };
    SendPtrProbe(mdns::Minimal::FullQName{ kLabels, 3 }, "_matterc._udp");
}

// The address filter is refreshed before the probes go out, so that it is current when replies
// arrive. Each probe checks isRunning_ again, so a stop in between still suppresses it.
void MatterMdnsMonitor::OnMdnsSocketsAdded()
{
    if (!isRunning_.load())
        return;
    lastLocalAddressRefresh_ = Now();
    RefreshLocalAddressFilter();
    ProbeOperationals();
    ProbeCommissionables();
}

} // namespace matter::core
