// The DNS-SD browser's cache from mDNS responses: a commissionable node from
// PTR, SRV, TXT and address records (in one packet or several), its TXT keys
// (MRP values held to their limits), full instance names, goodbyes, TTLs
// capped and expiring on a timer (injected, on the stand-in's mock clock),
// eviction of the least recently heard entry with wanted ones last, watches
// woken by answers, and query packets that split their known answers.
#include <lib/dnssd/DnssdBrowser.h>

#include <lib/dnssd/minimal_mdns/Parser.h>
#include <lib/dnssd/minimal_mdns/QueryBuilder.h>
#include <lib/dnssd/minimal_mdns/RecordData.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace chip;
using Bytes = std::vector<uint8_t>;

// Builds one mDNS response, names uncompressed.
class Response
{
public:
    // The adders return the builder, so calls can be chained, and the records appear in the packet
    // in call order. A TTL of 0 turns a record into a goodbye.
    Response & Ptr(const std::string & name, const std::string & target, uint32_t ttl = 120)
    {
        return Record(name, 12, ttl, Name(target));
    }
    Response & Srv(const std::string & name, const std::string & host, uint16_t port, uint32_t ttl = 120)
    {
        // Priority and weight are zero, then comes the port with its high byte first: 5540 is
        // 0x15A4 and becomes 15 a4. The target name follows.
        Bytes data = { 0, 0, 0, 0, static_cast<uint8_t>(port >> 8), static_cast<uint8_t>(port) };
        const Bytes target = Name(host);
        data.insert(data.end(), target.begin(), target.end());
        return Record(name, 33, ttl, data);
    }
    // Each entry is preceded by one length byte, so "D=3840" is stored as 06 and six characters.
    // An entry must not exceed 255 characters, since its length would be cut to the low eight
    // bits.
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

    // Puts the 12-byte header in front of the collected records: ID 0, flags 0x8400 for an
    // authoritative response, no questions, and the record count as the number of answers. The
    // builder is left unchanged, so a response can be built and fed more than once.
    Bytes Build() const
    {
        Bytes out = { 0, 0, 0x84, 0, 0, 0, static_cast<uint8_t>(mCount >> 8), static_cast<uint8_t>(mCount), 0, 0, 0, 0 };
        out.insert(out.end(), mRecords.begin(), mRecords.end());
        return out;
    }

private:
    // Turns a dotted name into length-prefixed labels with a closing zero: "_udp.local" becomes 04
    // _udp 05 local 00. Names are passed without a trailing dot, which would add an empty label. A
    // label may have at most 63 characters, because the top two bits of the length byte mark a
    // compression pointer.
    static Bytes Name(const std::string & dotted)
    {
        Bytes out;
        size_t start = 0;
        while (start <= dotted.size())
        {
            size_t dot = dotted.find('.', start);
            // The last label has no dot after it and reaches to the end of the string. The start
            // then moves one past the size, which ends the loop.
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
        // The ten fixed bytes after the name: type, class, TTL and data length, high bytes first.
        // The class 0x8001 is the Internet class with the cache-flush bit, so each record claims
        // to replace older ones of its name and type.
        const Bytes fixed = { static_cast<uint8_t>(type >> 8), static_cast<uint8_t>(type), 0x80, 0x01,
                              static_cast<uint8_t>(ttl >> 24),  static_cast<uint8_t>(ttl >> 16), static_cast<uint8_t>(ttl >> 8),
                              static_cast<uint8_t>(ttl),        static_cast<uint8_t>(data.size() >> 8),
                              static_cast<uint8_t>(data.size()) };
        mRecords.insert(mRecords.end(), fixed.begin(), fixed.end());
        mRecords.insert(mRecords.end(), data.begin(), data.end());
        ++mCount;
        return *this;
    }

    // Finished records one after another, without the header; the count beside them must grow with
    // each one, as Build writes it into the header and a parser relies on it.
    Bytes mRecords;
    uint16_t mCount = 0;
};

const Bytes kV6 = { 0xfd, 0, 0, 0x88, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2 };
const Bytes kV4 = { 10, 88, 0, 2 };
constexpr char kInstance[] = "7B6F783139503630._matterc._udp.local";

// Hands packets straight to the browser, with no sockets involved, and puts a mock clock under it.
// This browser is given no system layer, so the tests look it up again after moving the clock
// instead of waiting for a timer.
class DnssdBrowserTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        clock_.SetMonotonic(System::Clock::Milliseconds64(1000000));
        System::Clock::Internal::SetSystemClockForTesting(&clock_);
    }
    // The clock is installed globally and belongs to the fixture, so it has to be taken out again
    // before the fixture goes; a later test would otherwise read a destroyed clock.
    void TearDown() override { System::Clock::Internal::SetSystemClockForTesting(nullptr); }

    // The packet lives just as long as this call, so whatever the browser keeps has to be copied
    // out of it. The interface index is handed along because it comes back in the node's
    // interfaceId.
    void Feed(const Response & response, unsigned ifindex = 7)
    {
        const Bytes packet = response.Build();
        Inet::IPPacketInfo info;
        info.Interface = Inet::InterfaceId(ifindex);
        browser_.OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    }

    // A complete answer in a single packet, used by several tests. The IPv6 address has to stay
    // the last record: the truncation test cuts the end of the packet and expects exactly one
    // address to be lost.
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
    // Fatal, because the next line takes a reference to the first node.
    ASSERT_EQ(nodes.size(), 1u);
    const Dnssd::CommissionNodeData & n = nodes[0];
    EXPECT_STREQ(n.instanceName, "7B6F783139503630");
    EXPECT_STREQ(n.hostName, "A0B1C2D3E4F5");
    EXPECT_EQ(n.longDiscriminator, 3840);
    EXPECT_EQ(n.commissioningMode, 1);
    // "VP=65521+32769" holds both numbers in decimal, vendor first: 0xFFF1 and 0x8001.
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
    // Can serve both addresses, because each comparison is finished before the buffer is written
    // again.
    char text[Inet::IPAddress::kMaxStringLength];
    EXPECT_STREQ(n.ipAddress[0].ToString(text, sizeof(text)), "fd00:88::2");
    EXPECT_STREQ(n.ipAddress[1].ToString(text, sizeof(text)), "10.88.0.2");
}

TEST_F(DnssdBrowserTest, RecordsSpreadOverPacketsMergeAndMalformedTxtValuesAreLeftOut)
{
    // The PTR and TXT records arrive before there is an SRV record. They have to be remembered,
    // since the second packet brings nothing but the SRV and the vendor is still expected
    // afterwards.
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
    // "SII=" must count as no value at all rather than as an interval of zero.
    EXPECT_FALSE(nodes[0].mrpRetryIntervalIdle.HasValue());
    Response third;
    // The SRV record says "host.local", so the address under "HOST.local" reaches the node only if
    // case is ignored; the repeat of the same address must not be stored a second time.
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
    // Withdraws just the PTR record of the service, yet the instance is expected to vanish
    // although its SRV and TXT records were not withdrawn.
    goodbye.Ptr("_matterc._udp.local", kInstance, 0);
    Feed(goodbye);
    EXPECT_TRUE(browser_.Commissionable().empty());

    Feed(FullAnswer());
    // One second short of the 120-second TTL, so everything is still there. The next step goes to
    // 121 seconds.
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(119000));
    ASSERT_EQ(browser_.Commissionable().size(), 1u);
    EXPECT_EQ(browser_.Commissionable()[0].numIPs, 2u);
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(2000));
    EXPECT_TRUE(browser_.Commissionable().empty()) << "a TXT TTL of 4500 s is held to 120 s, like the rest of the answer";
}

TEST_F(DnssdBrowserTest, OperationalInstancesResolveByFabricAndNode)
{
    const std::string name = Dnssd::OperationalInstanceName(0x87E1B004E235A130ull, 0x2A);
    // Fabric and node are each written as 16 upper-case hex digits, padded with zeros, so 0x2A
    // becomes 000000000000002A.
    EXPECT_EQ(name, "87E1B004E235A130-000000000000002A");
    Response r;
    // No PTR record is sent; the SRV record alone has to be enough to resolve an operational name.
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
    // Returns the number of addresses in total, of IPv4 ones and of IPv6 link-local ones, or three
    // zeros if the node is not known. The routable IPv6 address is what remains of the total: 3,
    // 1, 1 means one of each kind.
    auto counts            = [&] {
        auto node = browser_.Operational(fabric, 0x2A);
        std::pair<int, int> v4AndLinkLocal{ 0, 0 };
        // The conditional yields a copy of the list, or an empty one if there is no node, and the
        // range-for keeps that temporary alive for the loop.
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
    // The clock has not moved since the first packet. The flush bit of this record must therefore
    // not remove the routable address, although both are of the same type.
    Response rest;
    rest.Aaaa("node.local", linkLocal);
    Feed(rest);
    EXPECT_EQ(counts(), std::make_tuple(size_t{ 3 }, 1, 1)) << "one announcement spread over packets within the second";

    // Now the earlier IPv6 addresses are more than a second old. Hearing the link-local one again
    // keeps it and drops the routable one, so the total goes from 3 to 2.
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(5000));
    Feed(rest); // rejoined without its routable address
    EXPECT_EQ(counts(), std::make_tuple(size_t{ 2 }, 1, 1)) << "the IPv6 address it gave up is gone; IPv4 is another type";
}

TEST_F(DnssdBrowserTest, TruncatedPacketsKeepWhatParsedBeforeTheFault)
{
    Bytes packet = FullAnswer().Build();
    // The last record still declares its full data length but three of those bytes are gone. The
    // records before it are untouched and must be kept.
    packet.resize(packet.size() - 3); // the A record is cut
    Inet::IPPacketInfo info;
    browser_.OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    const auto nodes = browser_.Commissionable();
    ASSERT_EQ(nodes.size(), 1u);
    // The one left is the IPv4 address, whose record precedes the cut one.
    EXPECT_EQ(nodes[0].numIPs, 1u);
}

TEST_F(DnssdBrowserTest, AFloodOfInstancesIsBounded)
{
    // Feeds 300 different instance names, 44 more than the 256 the browser keeps with its default
    // limits. They share one host, so it is the instances that reach their bound.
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
    // Looks for the name instead of a position, as the test does not depend on the order of the
    // list. Both name and port have to match, since the old entry had port 5540.
    for (const auto & node : browser_.Commissionable())
        updated |= std::string(node.instanceName) == "FLOOD0" && node.port == 6000;
    EXPECT_TRUE(updated);
}

// Timers the test fires by hand.
class ManualTimers : public System::Layer
{
public:
    // Remembers a single timer: a second start overwrites the first, and cancelling ignores which
    // callback was meant. That suits a user with one timer at a time.
    CHIP_ERROR StartTimer(System::Clock::Timeout delay, System::TimerCompleteCallback cb, void * state) override
    {
        // The parameter hides the member of the same name, hence the explicit this.
        armed = true, this->delay = delay, callback = cb, context = state;
        return CHIP_NO_ERROR;
    }
    void CancelTimer(System::TimerCompleteCallback, void *) override { armed = false; }
    bool IsTimerActive(System::TimerCompleteCallback, void *) override { return armed; }
    // Returns the full delay as it was set, not the time left on the clock.
    System::Clock::Timeout GetRemainingTime(System::TimerCompleteCallback, void *) override { return delay; }
    CHIP_ERROR ScheduleWork(System::TimerCompleteCallback, void *) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR ScheduleLambda(std::function<void()>) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR StartWatchingSocket(int, System::SocketWatchToken *) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR SetCallback(System::SocketWatchToken, System::SocketWatchCallback, intptr_t) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR RequestCallbackOnPendingRead(System::SocketWatchToken) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR ClearCallbackOnPendingRead(System::SocketWatchToken) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    CHIP_ERROR StopWatchingSocket(System::SocketWatchToken *) override { return CHIP_ERROR_NOT_IMPLEMENTED; }
    // The flag is cleared before the callback runs, so that afterwards it tells whether the
    // callback started the timer again. The clock does not move here, so a test has to advance it
    // first, and a timer must have been started or there is no callback to run.
    void Fire()
    {
        armed = false;
        callback(this, context);
    }

    bool armed = false;
    System::Clock::Timeout delay{ 0 };
    System::TimerCompleteCallback callback = nullptr;
    void * context                         = nullptr;
};

// Adds a second browser with room for four instances and four hosts and with hand-fired timers. It
// shares the mock clock with the base fixture, and FeedTo reaches it or any other browser.
class DnssdCacheTest : public DnssdBrowserTest
{
protected:
    static Dnssd::DnssdCacheLimits Small()
    {
        Dnssd::DnssdCacheLimits limits;
        limits.maxInstances = 4;
        limits.maxHosts     = 4;
        return limits;
    }
    // Announces an instance with its own host unless one is named, then lets a second pass.
    // Successive calls thus have different times, which makes clear which entry was heard least
    // recently.
    void Hear(const std::string & label, const std::string & host = "")
    {
        Response r;
        const std::string hostName = (host.empty() ? label : host) + ".local";
        r.Srv(label + "._matterc._udp.local", hostName, 5540).Aaaa(hostName, kV6);
        FeedTo(small_, r);
        clock_.AdvanceMonotonic(System::Clock::Milliseconds64(1000));
    }
    void FeedTo(Dnssd::DnssdBrowser & browser, const Response & response)
    {
        const Bytes packet = response.Build();
        Inet::IPPacketInfo info;
        browser.OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
    }
    // Keeps the order in which the browser lists its nodes; a test that does not care about the
    // order compares sets instead.
    std::vector<std::string> Names()
    {
        std::vector<std::string> names;
        for (const auto & node : small_.Commissionable())
            names.push_back(node.instanceName);
        return names;
    }

    // Has to be declared before the browser, which is given its address: members are destroyed in
    // reverse order, so the timers outlive it.
    ManualTimers timers_;
    Dnssd::DnssdBrowser small_{ Small(), &timers_ };
};

TEST_F(DnssdCacheTest, InstanceNamesAreKeptWholeSoAPrefixNeverStandsInForTheRealOne)
{
    const std::string real  = "7B6F783139503630";
    // 16 characters plus 47 give 63, the longest label DNS allows. A cache that kept just the
    // first 16 would take the two names for the same instance.
    const std::string other = real + "-but-longer-and-not-the-same-device-at-all-0123"; // 63 characters
    ASSERT_EQ(other.size(), 63u);
    Hear(real);
    Hear(other);
    const std::vector<std::string> names = Names();
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()), (std::set<std::string>{ real, other }));
}

TEST_F(DnssdCacheTest, ANewNameEvictsTheLeastRecentlyHeardAndWantedEntriesGoLast)
{
    // Four names fill the cache. Hearing A again moves it behind B, C and D, so the fifth name, E,
    // pushes out B and not A.
    Hear("A");
    Hear("B");
    Hear("C");
    Hear("D");
    Hear("A"); // heard again: B is now the least recently heard
    Hear("E");
    EXPECT_EQ(Names(), (std::vector<std::string>{ "A", "C", "D", "E" }));

    // An operational instance a resolve waits for outlives a flood of newer names.
    const uint64_t fabric = 0x87E1B004E235A130ull;
    const std::string name = Dnssd::OperationalInstanceName(fabric, 0x2A) + "._matter._tcp.local";
    Response op;
    op.Srv(name, "node.local", 5540).Aaaa("node.local", kV6);
    FeedTo(small_, op);
    // The watch is what makes the instance wanted. The twenty names that follow take 20 seconds,
    // well below the 120-second TTL, so eviction is the one thing that could remove it here.
    auto watch = small_.WatchOperational(fabric, 0x2A, [] {});
    for (int i = 0; i < 20; ++i)
        Hear("FLOOD" + std::to_string(i));
    // The wanted instance and the three newest names; the bound holds even with an entry that is
    // kept back.
    EXPECT_EQ(small_.InstanceCount(), 4u);
    EXPECT_EQ(small_.HostCount(), 4u);
    auto node = small_.Operational(fabric, 0x2A);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->addresses.size(), 1u) << "the host of a wanted instance stays too";

    // Once nobody waits for it, it is just the oldest entry.
    small_.Unwatch(watch);
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(31000)); // past any recent resolve
    Hear("LAST");
    // The entry is about 51 seconds old and its records last 120, so it is gone because it was
    // evicted, not because it expired.
    EXPECT_FALSE(small_.Operational(fabric, 0x2A));
}

TEST_F(DnssdCacheTest, TtlsAreCappedAtWhatMatterDevicesUse)
{
    struct Case
    {
        // The TTLs sent in a row's packet and the second at which each kind of entry must be gone.
        // The address may not outlast the SRV record, nor the SRV record the instance, because the
        // loop visits the three times in that order.
        const char * what;
        uint32_t ptrTtl, srvTtl, aaaaTtl;
        uint64_t instanceGoneAfterS, srvGoneAfterS, addressGoneAfterS;
    };
    const Case cases[] = {
        { "huge TTLs are capped", 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 4500, 120, 120 },
        { "small TTLs are kept", 60, 30, 10, 60, 30, 10 },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.what);
        // A new browser for each row, so nothing is left over from the one before. It has no
        // timers, so its expired entries leave on a lookup.
        Dnssd::DnssdBrowser browser;
        const std::string instance = "CAPPED._matterc._udp.local";
        Response r;
        r.Ptr("_matterc._udp.local", instance, c.ptrTtl).Srv(instance, "capped.local", 5540, c.srvTtl).Aaaa("capped.local", kV6, c.aaaaTtl);
        FeedTo(browser, r);
        const auto start = clock_.GetMonotonicMilliseconds64();
        // Sets the time relative to the moment the packet was fed rather than adding to it, so
        // each step can be given as an age in seconds.
        auto at          = [&](uint64_t seconds) { clock_.SetMonotonic(start + System::Clock::Milliseconds64(seconds * 1000)); };
        at(c.addressGoneAfterS - 1);
        ASSERT_EQ(browser.Commissionable().size(), 1u);
        EXPECT_EQ(browser.Commissionable()[0].numIPs, 1u);
        at(c.addressGoneAfterS);
        // Called for its effect, not its result: the lookup clears out what has expired, which
        // HostCount is then asked about. The same holds for the calls before InstanceCount below.
        browser.Commissionable();
        EXPECT_EQ(browser.HostCount(), 0u);
        at(c.srvGoneAfterS);
        EXPECT_TRUE(browser.Commissionable().empty()) << "no SRV, nothing to hand out";
        // In the first row this is second 4499, long after the SRV record ended at 120. The
        // instance is still counted but is no longer handed out.
        at(c.instanceGoneAfterS - 1);
        browser.Commissionable();
        EXPECT_EQ(browser.InstanceCount(), 1u) << "the PTR record still lists it";
        at(c.instanceGoneAfterS);
        browser.Commissionable();
        EXPECT_EQ(browser.InstanceCount(), 0u);
        // Back to the start so that the next row begins at the same time.
        clock_.SetMonotonic(start);
    }
}

TEST_F(DnssdCacheTest, ExpiredEntriesLeaveOnTheTimerWithoutALookup)
{
    EXPECT_FALSE(timers_.armed);
    Response r;
    r.Srv("T._matterc._udp.local", "t.local", 5540, 30).Aaaa("t.local", kV6, 10);
    FeedTo(small_, r);
    ASSERT_TRUE(timers_.armed);
    EXPECT_EQ(timers_.delay.count(), 10000u) << "the first record to end";
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(10000));
    timers_.Fire();
    // Asks for the count alone, with no lookup before it, so the host can only have been removed
    // by the timer. The instance remains, since its SRV record lasts 30 seconds.
    EXPECT_EQ(small_.HostCount(), 0u);
    EXPECT_EQ(small_.InstanceCount(), 1u);
    ASSERT_TRUE(timers_.armed);
    // 30 seconds less the 10 that have passed: the timer is set for the next record to end, not
    // for a fixed interval.
    EXPECT_EQ(timers_.delay.count(), 20000u);
    clock_.AdvanceMonotonic(System::Clock::Milliseconds64(20000));
    timers_.Fire();
    EXPECT_EQ(small_.InstanceCount(), 0u);
    EXPECT_FALSE(timers_.armed) << "nothing left to expire";
}

TEST_F(DnssdCacheTest, MrpValuesOfATxtRecordAreHeldToTheirLimits)
{
    struct Case
    {
        const char *sii, *sai, *sat;
        uint32_t idle, active, threshold;
    };
    // The second row sits exactly on the limits and must come through unchanged. The third goes
    // beyond them, by as little as one for SAI, and is cut to the limit rather than dropped.
    const Case cases[] = {
        { "SII=5000", "SAI=300", "SAT=4000", 5000, 300, 4000 },
        { "SII=3600000", "SAI=3600000", "SAT=65535", 3600000, 3600000, 65535 },
        { "SII=4294967295", "SAI=3600001", "SAT=70000", 3600000, 3600000, 65535 },
    };
    for (const Case & c : cases)
    {
        SCOPED_TRACE(c.sii);
        const uint64_t fabric = 0x1122334455667788ull;
        const std::string name = Dnssd::OperationalInstanceName(fabric, 7) + "._matter._tcp.local";
        Response r;
        // The same TXT values go out under an operational and a commissionable name in one packet,
        // because the two lookups return different types and both have to apply the limits.
        r.Srv(name, "mrp.local", 5540).Txt(name, { c.sii, c.sai, c.sat }).Srv(std::string(kInstance), "mrp.local", 5540).Txt(kInstance, { c.sii, c.sai, c.sat });
        FeedTo(small_, r);
        auto node = small_.Operational(fabric, 7);
        ASSERT_TRUE(node);
        EXPECT_EQ(node->mrpRetryIntervalIdle.Value().count(), c.idle);
        EXPECT_EQ(node->mrpRetryIntervalActive.Value().count(), c.active);
        EXPECT_EQ(node->mrpRetryActiveThreshold.Value().count(), c.threshold);
        const auto nodes = small_.Commissionable();
        // Stays at one across the rows, as each row announces the same names again and updates the
        // entries already held.
        ASSERT_EQ(nodes.size(), 1u);
        EXPECT_EQ(nodes[0].mrpRetryIntervalIdle.Value().count(), c.idle);
        EXPECT_EQ(nodes[0].mrpRetryActiveThreshold.Value().count(), c.threshold);
    }
}

TEST_F(DnssdCacheTest, WatchesHearOfAnswersForWhatTheyWaitOnAtOnce)
{
    const uint64_t fabric = 0x87E1B004E235A130ull;
    const std::string name = Dnssd::OperationalInstanceName(fabric, 0x2A) + "._matter._tcp.local";
    // The callbacks hold references to these counters, so no packet may reach the browser after
    // the test body has ended.
    int operational = 0, commissionable = 0, otherDiscriminator = 0;
    small_.WatchOperational(fabric, 0x2A, [&] { ++operational; });
    small_.WatchCommissionable({ Dnssd::CommissionableFilter::Kind::kLongDiscriminator, 3840 }, [&] { ++commissionable; });
    // Expects no call: 3840 is 0xF00, whose upper four bits give the short discriminator 15, not
    // 2.
    small_.WatchCommissionable({ Dnssd::CommissionableFilter::Kind::kShortDiscriminator, 2 }, [&] { ++otherDiscriminator; });

    Response unrelated;
    unrelated.Srv(Dnssd::OperationalInstanceName(fabric, 0x2B) + "._matter._tcp.local", "other.local", 5540);
    FeedTo(small_, unrelated);
    EXPECT_EQ(operational, 0);

    Response srv;
    srv.Srv(name, "node.local", 5540);
    FeedTo(small_, srv);
    EXPECT_EQ(operational, 1);
    Response address; // the host's address alone, in a later packet
    address.Aaaa("node.local", kV6);
    // This packet does not mention the instance. The browser has to go from the host name back to
    // the instance whose SRV record points to it in order to wake the watch.
    FeedTo(small_, address);
    EXPECT_EQ(operational, 2);

    FeedTo(small_, FullAnswer()); // discriminator 3840, short 15
    // The packet has several records about the same instance, yet the watch is woken once for it
    // and not once per record.
    EXPECT_EQ(commissionable, 1);
    EXPECT_EQ(otherDiscriminator, 0);
}

// The question and known answers of every packet, read back.
struct ParsedQuery
{
    bool truncated = false;
    size_t questions = 0;
    std::vector<std::string> answers; // PTR targets
};

// Fills the result through a delegate that the parser calls for the header, each question and each
// record. It reports a bad packet with EXPECT, because a function that returns a value cannot use
// a fatal assertion.
ParsedQuery ParseQuery(const Bytes & packet)
{
    class Reader : public mdns::Minimal::ParserDelegate
    {
    public:
        Reader(ParsedQuery & out, const Bytes & packet) : mOut(out), mPacket(packet) {}
        void OnHeader(mdns::Minimal::ConstHeaderRef & header) override { mOut.truncated = header.GetFlags().IsTruncated(); }
        void OnQuery(const mdns::Minimal::QueryData &) override { ++mOut.questions; }
        void OnResource(mdns::Minimal::ResourceType, const mdns::Minimal::ResourceData & record) override
        {
            mdns::Minimal::SerializedQNameIterator target;
            // The whole packet is passed along with the record data, since a compressed name may
            // point back to an earlier place in the packet.
            ASSERT_TRUE(mdns::Minimal::ParsePtrRecord(record.GetData(),
                                                      mdns::Minimal::BytesRange::BufferWithSize(mPacket.data(), mPacket.size()), &target));
            // Takes the first label only, which is the instance name; the service labels after it
            // are the same for each answer. If an assertion here fails, it leaves just this
            // callback, and the record is missing from the answers.
            ASSERT_TRUE(target.Next());
            mOut.answers.emplace_back(target.Value());
        }

    private:
        ParsedQuery & mOut;
        const Bytes & mPacket;
    };
    ParsedQuery out;
    Reader reader(out, packet);
    EXPECT_TRUE(mdns::Minimal::ParsePacket(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), reader));
    return out;
}

TEST(QueryBuilderTest, KnownAnswersThatDoNotFitGoOnInTruncatedPacketsOrAreLeftOut)
{
    const std::vector<std::string> service = { "_matterc", "_udp", "local" };
    // Makes known answers with names as long as DNS allows. Each label starts with its number and
    // is filled up with x to 63 characters, so they differ at the front and share the service
    // part, which compression can then shorten.
    auto answers = [&](size_t count) {
        std::vector<mdns::Minimal::KnownPtrAnswer> out;
        for (size_t i = 0; i < count; ++i)
        {
            std::string label = std::to_string(i);
            label.resize(63, 'x');
            out.push_back({ service, { label, "_matterc", "_udp", "local" }, 4000 });
        }
        return out;
    };
    const std::vector<mdns::Minimal::QueryQuestion> question = { { service, 12 } };

    // The last argument is the largest number of packets to build, as the case with 200 answers
    // shows.
    auto one = mdns::Minimal::BuildQueryPackets(question, answers(4), 4);
    ASSERT_EQ(one.size(), 1u) << "four long names fit one packet once compressed";
    EXPECT_LE(one[0].size(), mdns::Minimal::kMaxQueryPacketBytes);
    EXPECT_EQ(ParseQuery(one[0]).answers.size(), 4u);

    auto split = mdns::Minimal::BuildQueryPackets(question, answers(14), 4);
    ASSERT_EQ(split.size(), 3u);
    size_t heard = 0;
    for (size_t i = 0; i < split.size(); ++i)
    {
        EXPECT_LE(split[i].size(), mdns::Minimal::kMaxQueryPacketBytes);
        const ParsedQuery q = ParseQuery(split[i]);
        EXPECT_EQ(q.truncated, i + 1 < split.size()) << "TC on every packet but the last";
        // The question goes out once, in the first packet; those after it carry answers alone.
        EXPECT_EQ(q.questions, i == 0 ? 1u : 0u);
        heard += q.answers.size();
    }
    // Splitting must not lose or repeat an answer: the packets together hold all 14.
    EXPECT_EQ(heard, 14u);

    auto capped = mdns::Minimal::BuildQueryPackets(question, answers(200), 4);
    ASSERT_EQ(capped.size(), 4u) << "the rest is left out";
    // The last packet is not marked truncated even though answers were left out, because no
    // further packet follows it.
    EXPECT_FALSE(ParseQuery(capped.back()).truncated);

    // Questions alone spill over too: ten follow-ups about 63-character instances.
    std::vector<mdns::Minimal::QueryQuestion> many;
    // Type 33 asks for the SRV record of each of the ten instances. There are no known answers
    // here, so it is the questions that overflow the first packet.
    for (const auto & a : answers(10))
        many.push_back({ a.target, 33 });
    auto questions = mdns::Minimal::BuildQueryPackets(many, {}, 4);
    ASSERT_EQ(questions.size(), 2u);
    EXPECT_EQ(ParseQuery(questions[0]).questions + ParseQuery(questions[1]).questions, 10u);
}

} // namespace
