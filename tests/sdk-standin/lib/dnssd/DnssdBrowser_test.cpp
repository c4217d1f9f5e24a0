// The DNS-SD browser's cache from mDNS responses: a commissionable node from
// PTR, SRV, TXT and address records (in one packet or several), its TXT keys,
// goodbyes, TTL expiry on the stand-in's clock, and an operational instance.
#include <lib/dnssd/DnssdBrowser.h>

#include <system/SystemClock.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace chip;
using Bytes = std::vector<uint8_t>;

// Builds one mDNS response, names uncompressed.
class Response
{
public:
    Response & Ptr(const std::string & name, const std::string & target, uint32_t ttl = 120)
    {
        return Record(name, 12, ttl, Name(target));
    }
    Response & Srv(const std::string & name, const std::string & host, uint16_t port, uint32_t ttl = 120)
    {
        Bytes data = { 0, 0, 0, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port) };
        const Bytes target = Name(host);
        data.insert(data.end(), target.begin(), target.end());
        return Record(name, 33, ttl, data);
    }
    Response & Txt(const std::string & name, const std::vector<std::string> & entries, uint32_t ttl = 4500)
    {
        Bytes data;
        for (const std::string & e : entries)
        {
            data.push_back(static_cast<uint8_t>(e.size()));
            data.insert(data.end(), e.begin(), e.end());
        }
        return Record(name, 16, ttl, data);
    }
    Response & Aaaa(const std::string & name, const Bytes & address, uint32_t ttl = 120) { return Record(name, 28, ttl, address); }
    Response & A(const std::string & name, const Bytes & address, uint32_t ttl = 120) { return Record(name, 1, ttl, address); }

    Bytes Build() const
    {
        Bytes out = { 0, 0, 0x84, 0, 0, 0, static_cast<uint8_t>(mCount >> 8), static_cast<uint8_t>(mCount), 0, 0, 0, 0 };
        out.insert(out.end(), mRecords.begin(), mRecords.end());
        return out;
    }

private:
    static Bytes Name(const std::string & dotted)
    {
        Bytes out;
        size_t start = 0;
        while (start <= dotted.size())
        {
            size_t dot = dotted.find('.', start);
            if (dot == std::string::npos)
                dot = dotted.size();
            out.push_back(static_cast<uint8_t>(dot - start));
            out.insert(out.end(), dotted.begin() + static_cast<long>(start), dotted.begin() + static_cast<long>(dot));
            start = dot + 1;
        }
        out.push_back(0);
        return out;
    }
    Response & Record(const std::string & name, uint16_t type, uint32_t ttl, const Bytes & data)
    {
        const Bytes n = Name(name);
        mRecords.insert(mRecords.end(), n.begin(), n.end());
        const Bytes fixed = { static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0x80, 0x01,
                              static_cast<uint8_t>(ttl >> 24),  static_cast<uint8_t>(ttl >> 16), static_cast<uint8_t>(ttl >> 8),
                              static_cast<uint8_t>(ttl),        static_cast<uint8_t>(data.size() >> 8),
                              static_cast<uint8_t>(data.size()) };
        mRecords.insert(mRecords.end(), fixed.begin(), fixed.end());
        mRecords.insert(mRecords.end(), data.begin(), data.end());
        ++mCount;
        return *this;
    }

    Bytes mRecords;
    uint16_t mCount = 0;
};

const Bytes kV6 = { 0xfd, 0, 0, 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 };
const Bytes kV4 = { 10, 88, 0, 2 };
constexpr char kInstance[] = "7B6F783139503630._matterc._udp.local";

class DnssdBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock_.SetMonotonic(System::Clock::Milliseconds64(1000000));
        System::Clock::Internal::SetSystemClockForTesting(&clock_);
    }
    void TearDown() override { System::Clock::Internal::SetSystemClockForTesting(nullptr); }

    void Feed(const Response & response, unsigned ifindex = 7)
    {
        const Bytes packet = response.Build();
        Inet::IPPacketInfo info;
        info.Interface = Inet::InterfaceId(ifindex);
        browser_.OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    }

    static Response FullAnswer()
    {
        Response r;
        r.Ptr("_matterc._udp.local", kInstance)
            .Ptr("_L3840._sub._matterc._udp.local", kInstance)
            .Srv(kInstance, "A0B1C2D3E4F5.local", 5540)
            .Txt(kInstance, { "D=3840", "CM=1", "VP=65521+32769", "DT=256", "DN=Kitchen light", "SII=5000", "SAI=300", "T=0" })
            .A("A0B1C2D3E4F5.local", kV4)
            .Aaaa("A0B1C2D3E4F5.local", kV6); // listed after the IPv4 one, handed out first
        return r;
    }

    System::Clock::Internal::MockClock clock_;
    Dnssd::DnssdBrowser browser_;
};

TEST_F(DnssdBrowserTest, ACommissionableAnswerGivesEveryAdvertisedField)
{
    Feed(FullAnswer());
    const auto nodes = browser_.Commissionable();
    ASSERT_EQ(nodes.size(), 1u);
    const Dnssd::CommissionNodeData & n = nodes[0];
    EXPECT_STREQ(n.instanceName, "7B6F783139503630");
    EXPECT_STREQ(n.hostName, "A0B1C2D3E4F5");
    EXPECT_EQ(n.longDiscriminator, 3840);
    EXPECT_EQ(n.commissioningMode, 1);
    EXPECT_EQ(n.vendorId, 0xFFF1);
    EXPECT_EQ(n.productId, 0x8001);
    EXPECT_EQ(n.deviceType, 256u);
    EXPECT_STREQ(n.deviceName, "Kitchen light");
    EXPECT_EQ(n.port, 5540);
    EXPECT_EQ(n.interfaceId.GetPlatformInterface(), 7u);
    ASSERT_TRUE(n.mrpRetryIntervalIdle.HasValue());
    EXPECT_EQ(n.mrpRetryIntervalIdle.Value().count(), 5000u);
    EXPECT_EQ(n.mrpRetryIntervalActive.Value().count(), 300u);
    ASSERT_EQ(n.numIPs, 2u);
    char text[Inet::IPAddress::kMaxStringLength];
    EXPECT_STREQ(n.ipAddress[0].ToString(text, sizeof(text)), "fd00:88::2");
    EXPECT_STREQ(n.ipAddress[1].ToString(text, sizeof(text)), "10.88.0.2");
}

TEST_F(DnssdBrowserTest, RecordsSpreadOverPacketsMergeAndMalformedTxtValuesAreLeftOut)
{
    Response first;
    first.Ptr("_matterc._udp.local", kInstance).Txt(kInstance, { "D=99999", "CM=x", "VP=65521", "SII=" });
    Feed(first);
    EXPECT_TRUE(browser_.Commissionable().empty()) << "no SRV yet";
    Response second;
    second.Srv(kInstance, "host.local", 5541);
    Feed(second);
    auto nodes = browser_.Commissionable();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].numIPs, 0u);
    EXPECT_EQ(nodes[0].longDiscriminator, 0) << "out of range";
    EXPECT_EQ(nodes[0].commissioningMode, 0);
    EXPECT_EQ(nodes[0].vendorId, 0xFFF1) << "a vendor without a product";
    EXPECT_EQ(nodes[0].productId, 0);
    EXPECT_FALSE(nodes[0].mrpRetryIntervalIdle.HasValue());
    Response third;
    third.Aaaa("HOST.local", kV6).Aaaa("host.local", kV6); // names compare without case; no duplicate address
    Feed(third);
    nodes = browser_.Commissionable();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].numIPs, 1u);
}

TEST_F(DnssdBrowserTest, GoodbyesAndExpiredRecordsLeaveTheCache)
{
    Feed(FullAnswer());
    ASSERT_EQ(browser_.Commissionable().size(), 1u);
    Response goodbye;
    goodbye.Ptr("_matterc._udp.local", kInstance, 0);
    Feed(goodbye);
    EXPECT_TRUE(browser_.Commissionable().empty());

    Feed(FullAnswer());
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(119000));
    ASSERT_EQ(browser_.Commissionable().size(), 1u) << "TXT keeps the instance for its TTL";
    EXPECT_EQ(browser_.Commissionable()[0].numIPs, 2u);
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(2000));
    ASSERT_EQ(browser_.Commissionable().size(), 1u);
    EXPECT_EQ(browser_.Commissionable()[0].numIPs, 0u) << "the addresses lived 120 s";
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(4500 * 1000));
    EXPECT_TRUE(browser_.Commissionable().empty());
}

TEST_F(DnssdBrowserTest, OperationalInstancesResolveByFabricAndNode)
{
    const std::string name = Dnssd::OperationalInstanceName(0x87E1B004E235A130ull, 0x2A);
    EXPECT_EQ(name, "87E1B004E235A130-000000000000002A");
    Response r;
    r.Srv(name + "._matter._tcp.local", "node.local", 5540).Txt(name + "._matter._tcp.local", { "SII=800" }).A("node.local", kV4);
    Feed(r);
    EXPECT_TRUE(browser_.Commissionable().empty()) << "operational instances are not commissionable";
    EXPECT_FALSE(browser_.Operational(0x87E1B004E235A130ull, 0x2B));
    auto node = browser_.Operational(0x87E1B004E235A130ull, 0x2A);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->port, 5540);
    ASSERT_EQ(node->addresses.size(), 1u);
    EXPECT_TRUE(node->addresses[0].IsIPv4());
    EXPECT_EQ(node->mrpRetryIntervalIdle.Value().count(), 800u);
}

TEST_F(DnssdBrowserTest, AnAddressWithTheFlushBitReplacesThoseOfItsTypeHeardOverASecondBefore)
{
    const uint64_t fabric = 0x87E1B004E235A130ull;
    const std::string name = Dnssd::OperationalInstanceName(fabric, 0x2A) + "._matter._tcp.local";
    const Bytes linkLocal  = { 0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9 };
    auto counts            = [&] {
        auto node = browser_.Operational(fabric, 0x2A);
        std::pair<int, int> v4AndLinkLocal{ 0, 0 };
        for (const auto & a : node ? node->addresses : std::vector<Inet::IPAddress>{})
        {
            v4AndLinkLocal.first += a.IsIPv4() ? 1 : 0;
            v4AndLinkLocal.second += a.IsIPv6LinkLocal() ? 1 : 0;
        }
        return std::make_tuple(node ? node->addresses.size() : 0u, v4AndLinkLocal.first, v4AndLinkLocal.second);
    };
    Response first; // every record of this builder carries the flush bit
    first.Srv(name, "node.local", 5540).A("node.local", kV4).Aaaa("node.local", kV6);
    Feed(first);
    Response rest;
    rest.Aaaa("node.local", linkLocal);
    Feed(rest);
    EXPECT_EQ(counts(), std::make_tuple(size_t{ 3 }, 1, 1)) << "one announcement spread over packets within the second";

    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(5000));
    Feed(rest); // rejoined without its routable address
    EXPECT_EQ(counts(), std::make_tuple(size_t{ 2 }, 1, 1)) << "the IPv6 address it gave up is gone; IPv4 is another type";
}

TEST_F(DnssdBrowserTest, TruncatedPacketsKeepWhatParsedBeforeTheFault)
{
    Bytes packet = FullAnswer().Build();
    packet.resize(packet.size() - 3); // the A record is cut
    Inet::IPPacketInfo info;
    browser_.OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    const auto nodes = browser_.Commissionable();
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].numIPs, 1u);
}

TEST_F(DnssdBrowserTest, AFloodOfInstancesIsBounded)
{
    for (int i = 0; i < 300; ++i)
    {
        Response r;
        const std::string instance = "FLOOD" + std::to_string(i) + "._matterc._udp.local";
        r.Srv(instance, "flood.local", 5540);
        Feed(r);
    }
    EXPECT_EQ(browser_.Commissionable().size(), 256u);
    Response known;
    known.Srv("FLOOD0._matterc._udp.local", "other.local", 6000); // an instance already held still updates
    Feed(known);
    bool updated = false;
    for (const auto & node : browser_.Commissionable())
        updated |= std::string(node.instanceName) == "FLOOD0" && node.port == 6000;
    EXPECT_TRUE(updated);
}

} // namespace
