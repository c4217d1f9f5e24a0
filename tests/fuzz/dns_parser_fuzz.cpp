// libFuzzer target for the DNS message parser and the record readers: any
// input must parse or be rejected without reading outside it. The same packet
// then goes to the two consumers of received responses: the SDK's DNS-SD
// browser cache (and its look-ups) and the daemon's mDNS monitor parser.
#include "core/matter/MatterMdnsMonitor.h"

#include <lib/dnssd/DnssdBrowser.h>
#include <lib/dnssd/minimal_mdns/Parser.h>
#include <lib/dnssd/minimal_mdns/RecordData.h>

#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

using namespace mdns::Minimal;

class Walker : public ParserDelegate, public TxtRecordDelegate
{
public:
    explicit Walker(const BytesRange & packet) : mPacket(packet) {}

    void OnHeader(ConstHeaderRef & header) override { mSink = mSink + header.GetQueryCount(); }
    void OnQuery(const QueryData & data) override { Drain(data.GetName()); }
    void OnResource(ResourceType type, const ResourceData & data) override
    {
        Drain(data.GetName());
        SerializedQNameIterator name;
        SrvRecord srv;
        chip::Inet::IPAddress address;
        // Every reader on every record, whatever its type says.
        if (ParsePtrRecord(data.GetData(), mPacket, &name))
            Drain(name);
        if (srv.Parse(data.GetData(), mPacket))
            Drain(srv.GetName());
        ParseTxtRecord(data.GetData(), this);
        if (ParseARecord(data.GetData(), &address) || ParseAAAARecord(data.GetData(), &address))
        {
            char text[chip::Inet::IPAddress::kMaxStringLength];
            mSink = mSink + address.ToString(text, sizeof(text))[0];
        }
    }
    void OnRecord(const BytesRange & name, const BytesRange & value) override
    {
        if (name.Size() > 0)
            mSink = mSink + name.Start()[0];
        if (value.Size() > 0)
            mSink = mSink + value.End()[-1];
    }

    volatile unsigned mSink = 0;

private:
    void Drain(SerializedQNameIterator it)
    {
        while (it.Next())
            mSink = mSink + static_cast<unsigned char>(it.Value()[0]);
    }

    BytesRange mPacket;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    spdlog::set_level(spdlog::level::off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t * data, size_t size)
{
    // A private copy, so reading one byte past the input is caught.
    std::vector<uint8_t> packet(data, data + size);
    const BytesRange range(packet.data(), packet.data() + packet.size());
    Walker walker(range);
    ParsePacket(range, &walker);

    chip::Dnssd::DnssdBrowser browser;
    browser.OnMdnsPacketData(range, nullptr);
    for (const auto & node : browser.Commissionable())
        walker.mSink = walker.mSink + node.longDiscriminator + node.numIPs;
    if (const auto node = browser.Operational(0x1122334455667788ULL, 0x99))
        walker.mSink = walker.mSink + node->port + node->addresses.size();

    // Not started: its parser fills the pending services that the flush thread would hand on.
    matter::core::MatterMdnsMonitor monitor({}, nullptr);
    matter::core::MatterMdnsMonitor::MdnsParser parser(monitor, range, "192.168.1.20", "br0");
    ParsePacket(range, parser);
    walker.mSink = walker.mSink + parser.RecordAddresses().size();
    return 0;
}
