// The mDNS monitor on real packets: record parsing, the reflector filter, the sighting window and the monitor's threads.
#include "core/matter/MatterMdnsMonitor.h"
#include "core/matter/MdnsInstanceName.h"

#include "support/LogCapture.h"
#include "support/MdnsPacketBuilder.h"

#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <future>
#include <thread>

namespace {

using namespace matter::core;
using tavru::test::MdnsPacketBuilder;
using ResourceType = mdns::Minimal::ResourceType;

// Equals the AA half of kInstance, so the monitor initialised with it treats that instance as one
// of its own. The other half, 0x1234, appears in hooks and log lines as decimal 4660.
constexpr uint64_t kOurFabric   = 0x00000000000000AAull;
constexpr uint64_t kOtherFabric = 0x00000000000000BBull;
const std::string kInstance     = "00000000000000AA-0000000000001234";
constexpr const char * kOps     = "_matter._tcp.local";
constexpr const char * kComm    = "_matterc._udp.local";

// Polls every 10 ms on the real clock, not on the one the tests move. The condition is tested
// before the deadline, so it is evaluated at least once. A timeout returns false and leaves the
// failure to the caller.
template <typename Pred>
bool WaitUntil(Pred pred, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000))
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Counts directory entries, "." and ".." included, so the result is two above the number of
// threads. It is meant for comparing two readings, where the surplus cancels out. It is 0 if the
// directory cannot be opened.
size_t ThreadCount()
{
    size_t n  = 0;
    DIR * dir = opendir("/proc/self/task");
    while (dir != nullptr && readdir(dir) != nullptr)
        ++n;
    if (dir != nullptr)
        closedir(dir);
    return n;
}

// Takes the place of the SDK resolver behind the monitor and counts what gets through to it. The
// counter is atomic because packets arrive on the Matter thread and the tests read it from theirs.
struct CountingDelegate : chip::Dnssd::MdnsPacketDelegate
{
    std::atomic<int> packets{ 0 };
    void OnMdnsPacketData(const mdns::Minimal::BytesRange &, const chip::Inet::IPPacketInfo *) override { ++packets; }
};

TEST(MdnsInstanceNameTest, ExactlySixteenHexDigitsOnEachSide)
{
    const struct
    {
        const char * name;
        bool ok;
        uint64_t fabric;
        uint64_t node;
    } cases[] = {
        { "00000000000000AA-0000000000001234", true, 0xAA, 0x1234 },
        { "fedcba9876543210-0123456789abcdef", true, 0xFEDCBA9876543210ull, 0x0123456789ABCDEFull },
        { "AA-1234", false, 0, 0 },                                  // short groups
        { "00000000000000AA-0000000000001234x", false, 0, 0 },       // trailing text
        { "00000000000000AA-000000000000123", false, 0, 0 },         // 15 digits
        { "+0000000000000AA-0000000000001234", false, 0, 0 },        // sign
        { " 0000000000000AA-0000000000001234", false, 0, 0 },        // space
        { "0x000000000000AA-0000000000001234", false, 0, 0 },        // prefix
        { "00000000000000AA_0000000000001234", false, 0, 0 },        // separator
        { "00000000000000AA-00000000000012G4", false, 0, 0 },        // not hex
        { "", false, 0, 0 },
    };
    for (const auto & c : cases)
    {
        // Starts from 7 and 7, values no row parses to, so a refused name that had already written
        // its node id would be noticed.
        OperationalInstanceId id{ 7, 7 };
        EXPECT_EQ(ParseOperationalInstanceName(c.name, id), c.ok) << c.name;
        if (c.ok)
        {
            EXPECT_EQ(id.compressedFabricId, c.fabric) << c.name;
            EXPECT_EQ(id.nodeId, c.node) << c.name;
        }
        else
            EXPECT_EQ(id.nodeId, 7u) << "untouched on refusal: " << c.name;
    }
}

// A running monitor on a running event loop, with a clock the test moves.
class MdnsMonitorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().InitChipStack(), CHIP_NO_ERROR);
        ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StartEventLoopTask(), CHIP_NO_ERROR);
        // Must be known before the monitor exists, because the clock in MakeMonitor compares the
        // calling thread with it to tell flush reads from loop reads.
        OnLoop([&] { loopThread_ = std::this_thread::get_id(); });
        // Taken after the event loop thread has started, so that thread is part of the baseline
        // and a later difference comes from the monitor.
        threadsBefore_ = ThreadCount();
        monitor_       = MakeMonitor(&original_);
        ASSERT_EQ(monitor_->Initialize(kOurFabric), CHIP_NO_ERROR);
        ASSERT_TRUE(monitor_->IsRunning());
    }
    void TearDown() override
    {
        // First, while the loop still runs and the members the hooks use are still alive. In a
        // test that already destroyed its monitor this does nothing.
        monitor_.reset();
        chip::DeviceLayer::PlatformMgr().StopEventLoopTask();
        chip::DeviceLayer::PlatformMgr().Shutdown();
    }

    // The hooks record their calls under mutex_, since they run on the monitor's thread while the
    // test reads. `displaced` is the delegate that gets packets after the monitor; with null the
    // monitor takes the one the server has when it is installed.
    std::unique_ptr<MatterMdnsMonitor> MakeMonitor(chip::Dnssd::MdnsPacketDelegate * displaced)
    {
        MatterMdnsMonitor::Hooks hooks;
        hooks.operationalNodeSeen = [this](uint64_t node, bool) {
            std::lock_guard<std::mutex> lock(mutex_);
            seen_.push_back(node);
        };
        hooks.updateDeviceIps = [this](uint64_t node, const std::string & v4, const std::string & v6) {
            std::lock_guard<std::mutex> lock(mutex_);
            ips_.push_back(std::to_string(node) + " " + v4 + " " + v6);
            // Plays the agent's store: true when the pair differs from the last one. The first
            // real address differs from the empty pair, a repeat returns false, and the monitor's
            // "IP changed" line depends on that answer.
            const bool changed = stored_ != std::make_pair(v4, v6);
            stored_            = { v4, v6 };
            return changed;
        };
        hooks.requestNetworkInterfacesRefresh = [this](uint64_t node) {
            std::lock_guard<std::mutex> lock(mutex_);
            refreshes_.push_back(node);
        };
        // Time is base_ plus the milliseconds added by Advance, so a 200 ms window passes when the
        // test says so and not with real time.
        return std::make_unique<MatterMdnsMonitor>(std::move(hooks), &responders_, displaced, [this] {
            // Counted before the time is read: a read counted after a move of the clock sees it.
            if (std::this_thread::get_id() != loopThread_)
                ++flushClockReads_;
            return base_ + std::chrono::milliseconds(nowMs_.load());
        });
    }

    // Returns after the monitor has handled the packet, so a following Advance counts from a
    // finished delivery. The byte range only points into `packet`, which the wait keeps alive. The
    // default source is not an address of this host, and interface index 1 is lo.
    void Deliver(const std::vector<uint8_t> & packet, const char * source = "10.9.9.9", unsigned interfaceIndex = 1)
    {
        chip::Inet::IPPacketInfo info;
        chip::Inet::IPAddress::FromString(source, info.SrcAddress);
        info.Interface = chip::Inet::InterfaceId(interfaceIndex);
        OnLoop([&] {
            monitor_->OnMdnsPacketData(mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size()), &info);
        });
    }

    // Blocks until fn has run on the Matter thread, so references to the caller's locals stay
    // valid. It must not be called from that thread, which would then wait for itself.
    template <typename Fn>
    void OnLoop(Fn fn)
    {
        std::promise<void> done;
        ASSERT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda([&] {
            fn();
            done.set_value();
        }),
                  CHIP_NO_ERROR);
        done.get_future().get();
    }

    void Advance(int ms) { nowMs_ += ms; }

    // Waits until the flush thread has judged the pending entries at the
    // clock's current time (or has handed one over). It reads the clock at the
    // top of each round and once more before a flush, after which it has
    // nothing left to wait for: a third read since now is a round that found
    // nothing due.
    bool FlushThreadKeptWaiting()
    {
        const int before = flushClockReads_.load();
        // With 10 reads so far it waits for the 13th. A sighting ends the wait too, so an entry
        // flushed early fails the caller's check that nothing was seen and does not run into the
        // timeout.
        return WaitUntil([&] { return flushClockReads_.load() >= before + 3 || !Seen().empty(); });
    }

    // Waits until every hook and line of the sightings handed over so far is
    // done: another fabric's node, announced now, is flushed in a later round
    // of the one flush thread, and its line is the last thing that round does.
    void Settle()
    {
        // Each call takes a new node id, beginning with 0xB001, or 45057. A repeated id would not
        // produce the "first seen" line, and an old line could end the wait too soon.
        const std::string node = std::to_string(++barriers_);
        const std::string instance = fmt::format("00000000000000BB-{:016X}", barriers_);
        Deliver(Announcement(instance, "barrier-" + node + ".local", { "10.0.9.9" }, {}));
        // Shifts the clock for every pending entry, not just the barrier. A test that counts
        // milliseconds has to finish that part before it settles.
        Advance(200);
        ASSERT_TRUE(WaitUntil([&] {
            return log_.Has(spdlog::level::info, "Operational node " + node + " of fabric 0x00000000000000BB first seen on mDNS");
        }));
    }

    std::vector<uint64_t> Seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    std::vector<std::string> Ips()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ips_;
    }
    bool Logged(spdlog::level::level_enum level, const std::string & fragment) { return log_.Has(level, fragment); }

    // One response with PTR, SRV and TXT for the instance, then an A or AAAA record per address in
    // the order given. The order matters to tests that check which address is handed on. Empty
    // lists leave a service without addresses.
    static std::vector<uint8_t> Announcement(const std::string & instance, const std::string & host,
                                             const std::vector<std::string> & v4, const std::vector<std::string> & v6)
    {
        MdnsPacketBuilder b;
        b.Ptr(kOps, instance + "." + kOps).Srv(instance + "." + kOps, host, 5540).Txt(instance + "." + kOps, { "T=1" });
        for (const auto & a : v4)
            b.A(host, a);
        for (const auto & a : v6)
            b.Aaaa(host, a);
        return b.Build();
    }

    // The log, the responder log and the delegate come before monitor_ and are therefore destroyed
    // after it, as the monitor holds pointers to the latter two.
    testsupport::LogCapture log_;
    CommissioningResponderLog responders_;
    CountingDelegate original_;
    const std::chrono::steady_clock::time_point base_ = std::chrono::steady_clock::now();
    std::atomic<int64_t> nowMs_{ 0 };
    std::thread::id loopThread_;
    // Counts clock reads from threads other than the loop. FlushThreadKeptWaiting takes its growth
    // as proof that the flush thread has looked at the current time.
    std::atomic<int> flushClockReads_{ 0 };
    uint64_t barriers_ = 0xB000;
    std::unique_ptr<MatterMdnsMonitor> monitor_;
    size_t threadsBefore_ = 0;

    // Guards the recordings below. They are declared after monitor_ and so are destroyed before
    // it; TearDown has to reset the monitor first, or its thread could call a hook on members that
    // are gone.
    std::mutex mutex_;
    std::vector<uint64_t> seen_;
    std::vector<std::string> ips_;
    std::vector<uint64_t> refreshes_;
    std::pair<std::string, std::string> stored_;
};

TEST_F(MdnsMonitorTest, RecordTableOverRealPackets)
{
    // Node 0xFF, or 255, is pointed to by the sub-type PTR alone. Its SRV record at the end of the
    // packet must not create an entry by itself, so no line may mention node 255.
    const std::string subtypeTarget = "00000000000000AA-00000000000000FF." + std::string(kOps);
    const std::string comm1         = "5A0B3C4D5E6F7081";
    const std::string comm2         = "1111111111111111";
    const std::string comm3         = "2222222222222222";
    MdnsPacketBuilder b;
    b.Ptr("_I0A._sub._matter._tcp.local", subtypeTarget) // sub-type: ignored
        .Ptr(kOps, "ABCDEF0123456789-12." + std::string(kOps))
        .Ptr(kOps, "+0000000000000AA-0000000000000077." + std::string(kOps))
        .Ptr(kOps, kInstance + "." + kOps)
        .Ptr(kOps, "00000000000000BB-0000000000001234." + std::string(kOps)) // another fabric, same node id
        .Ptr(kComm, comm1 + "." + kComm)
        .Ptr(kComm, comm2 + "." + kComm)
        .Ptr(kComm, comm3 + "." + kComm)
        .Srv(kInstance + "." + kOps, "node-a.local", 5541)
        .Txt(kInstance + "." + kOps, { "T=1", "T" })
        .Srv("00000000000000BB-0000000000001234." + std::string(kOps), "node-b.local", 5540)
        .A("node-b.local", "10.0.0.9")
        .A("node-a.local", "10.0.0.5")
        .Aaaa("node-a.local", "fd00::5")
        .Srv(comm1 + "." + kComm, "lamp.local", 5540)
        .Txt(comm1 + "." + kComm, { "D=3840", "VP=65521+32768", "CM=2", "DN=Lamp" })
        .Aaaa("lamp.local", "fd00::7")
        .Txt(comm2 + "." + kComm, { "D=abc", "VP=65521", "CM=1" })
        .Txt(comm3 + "." + kComm, { "D=100" }) // no CM: no trace
        .Srv(subtypeTarget, "node-ff.local", 5540);
    Deliver(b.Build());

    EXPECT_TRUE(Logged(spdlog::level::trace, "TXT: instance=" + kInstance + ", tcpSupported=false")) << "\"T\" after \"T=1\"";
    EXPECT_TRUE(Logged(spdlog::level::warn, "Invalid discriminator value 'abc' in TXT record"));
    EXPECT_FALSE(log_.Has(spdlog::level::debug, "Added pending operational service: instance=ABCDEF"));
    EXPECT_FALSE(log_.Has(spdlog::level::debug, "Added pending operational service: instance=+"));
    EXPECT_FALSE(log_.Has(spdlog::level::debug, "node=255"));

    // The packet came at 0 ms, so at 199 ms it is one short of the 200 ms window, and the next
    // step of 1 ms makes it due.
    Advance(199);
    ASSERT_TRUE(FlushThreadKeptWaiting());
    EXPECT_TRUE(Seen().empty()) << "the window is 200 ms";
    Advance(1);
    // The hook call and the commissioning text come from another thread at different moments.
    // Waiting for both keeps the checks below from reading a half-finished round.
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty() && log_.Has(spdlog::level::info, "Instance: " + comm2); }));

    EXPECT_EQ(Seen(), (std::vector<uint64_t>{ 0x1234 })) << "only our fabric's node reaches the agent";
    EXPECT_EQ(Ips(), (std::vector<std::string>{ "4660 10.0.0.5 fd00::5" }));
    EXPECT_TRUE(Logged(spdlog::level::info,
                       "Operational node 4660 of fabric 0x00000000000000AA (our fabric) first seen on mDNS: IPv4 [10.0.0.5], "
                       "IPv6 [fd00::5], port 5541"));
    EXPECT_TRUE(Logged(spdlog::level::info,
                       "Operational node 4660 of fabric 0x00000000000000BB first seen on mDNS: IPv4 [10.0.0.9], IPv6 [], port 5540"));
    // The store was empty, so the address hook returned true and the change is logged.
    EXPECT_TRUE(Logged(spdlog::level::info, "Device 4660 IP changed via mDNS (ipv4=10.0.0.5, ipv6=fd00::5)"));
    EXPECT_FALSE(log_.Has(spdlog::level::info, "Operational node 255"));

    // "65521+32768" splits at the plus sign into vendor 0xFFF1 and product 0x8000.
    EXPECT_TRUE(Logged(spdlog::level::info, "=== COMMISSIONING DEVICE DISCOVERED ===\n  Instance: " + comm1 +
                                                "\n  Discriminator: 3840\n  Vendor ID: 0xFFF1\n  Product ID: 0x8000\n"
                                                "  Commissioning Mode: 2 (enhanced commissioning)\n  Device Name: Lamp\n"
                                                "  Announced by (mDNS responder): 10.9.9.9\n  IPv6: fd00::7\n"));
    // "abc" is no number and leaves the discriminator at 0. "65521" without a plus sign leaves
    // both ids at 0, vendor included. The device is reported all the same because it has a CM
    // value.
    EXPECT_TRUE(Logged(spdlog::level::info, "  Instance: " + comm2 +
                                                "\n  Discriminator: 0\n  Vendor ID: 0x0000\n  Product ID: 0x0000\n"
                                                "  Commissioning Mode: 1 (standard commissioning)\n"));
    EXPECT_FALSE(log_.Has(spdlog::level::info, "Instance: " + comm3));

    // Responder ages are measured on the test's clock, so the query needs that time, here base_
    // plus 200 ms.
    const auto now = base_ + std::chrono::milliseconds(nowMs_.load());
    EXPECT_EQ(responders_.Responders(kInstance, std::chrono::seconds(60), now), (std::vector<std::string>{ "10.9.9.9" }));
    EXPECT_EQ(original_.packets.load(), 1) << "a packet from another host is forwarded";
}

TEST_F(MdnsMonitorTest, CopiesWithinTheWindowMergeIntoOneSightingAndTheAddressStays)
{
    // The same announcement on IPv4 and on IPv6, 150 ms apart; the second lists the addresses in another order.
    Deliver(Announcement(kInstance, "node-a.local", { "10.0.0.5", "10.0.1.5" }, { "fd00::5" }), "10.0.0.5");
    // The second copy lands at 150 ms. The window then runs from there: 150 + 199 = 349 ms is
    // still too early, and 350 ms flushes both copies as one.
    Advance(150);
    Deliver(Announcement(kInstance, "node-a.local", { "10.0.1.5", "10.0.0.5" }, { "fd00::5", "fe80::5" }), "fd00::5");
    Advance(199);
    ASSERT_TRUE(FlushThreadKeptWaiting());
    EXPECT_TRUE(Seen().empty()) << "the second copy restarts the window";
    Advance(1);
    ASSERT_TRUE(WaitUntil([&] { return !Seen().empty(); }));
    // The node hook has run, but the address hook and the log lines may not have. The checks that
    // follow need the whole round done.
    Settle();

    EXPECT_EQ(Seen().size(), 1u) << "one sighting for both copies";
    EXPECT_EQ(Ips(), (std::vector<std::string>{ "4660 10.0.0.5 fd00::5" })) << "the first copy's addresses stay first";
    // The link-local address carries the interface it was heard on (index 1, lo), the one that reaches it.
    EXPECT_TRUE(Logged(spdlog::level::info,
                       "first seen on mDNS: IPv4 [10.0.0.5, 10.0.1.5], IPv6 [fd00::5, fe80::5%lo], port 5540"))
        << "gathered without duplicates";

    // The next announcement with the same addresses changes nothing the agent stored.
    Advance(10000);
    Deliver(Announcement(kInstance, "node-a.local", { "10.0.0.5", "10.0.1.5" }, { "fd00::5", "fe80::5" }));
    Advance(200);
    ASSERT_TRUE(WaitUntil([&] { return Seen().size() == 2; }));
    Settle(); // the address hook runs after the node hook
    EXPECT_TRUE(Logged(spdlog::level::debug, "(our fabric) announced on mDNS"));
    EXPECT_EQ(Ips().size(), 2u);
    EXPECT_EQ(Ips().back(), "4660 10.0.0.5 fd00::5");
    // The hook ran a second time with an unchanged pair and returned false, so the count of change
    // lines stays at one.
    EXPECT_EQ(log_.Count(spdlog::level::info, "Device 4660 IP changed via mDNS"), 1u);

    // An entry without any address: "announced", nothing handed to the address hook.
    const std::string bare = "00000000000000AA-0000000000000042";
    MdnsPacketBuilder b;
    // An SRV without A or AAAA records for its host. 0x42 is the node 66 in the log line below.
    b.Ptr(kOps, bare + "." + kOps).Srv(bare + "." + kOps, "bare.local", 5540);
    Deliver(b.Build());
    Advance(200);
    ASSERT_TRUE(WaitUntil([&] { return Seen().size() == 3; }));
    Settle();
    EXPECT_TRUE(Logged(spdlog::level::debug, "Operational node 66 of fabric 0x00000000000000AA (our fabric) announced on mDNS"));
    EXPECT_EQ(Seen().size(), 3u);
    EXPECT_EQ(Ips().size(), 2u);
}

// A packet is withheld when two things meet: it comes from one of the host's own addresses, and
// its answers hold a link-local address that the interface does not have. The forwarded rows each
// lack one of the two, and the last two rows have both.
TEST_F(MdnsMonitorTest, ReflectorFilterTable)
{
    // 127.0.0.1 and ::1 are the host's own; 169.254.7.9 and fe80::dead:7 are configured nowhere here.
    const struct
    {
        const char * name;
        const char * source;
        std::vector<uint8_t> packet;
        bool forwarded;
    } cases[] = {
        { "another host with link-local records", "10.9.9.9",
          MdnsPacketBuilder().A("x.local", "169.254.7.9").Aaaa("x.local", "fe80::dead:7").Build(), true },
        { "own address, own addresses only", "127.0.0.1", MdnsPacketBuilder().A("me.local", "127.0.0.1").Build(), true },
        { "own address, link-local only in authority", "127.0.0.1",
          MdnsPacketBuilder().A("x.local", "169.254.7.9", ResourceType::kAuthority).Build(), true },
        { "empty response", "127.0.0.1", MdnsPacketBuilder().Build(), true },
        { "own address re-sending a foreign IPv4 link-local", "127.0.0.1",
          MdnsPacketBuilder().A("x.local", "10.0.0.1").A("x.local", "169.254.7.9").Build(), false },
        { "own IPv6 address re-sending two foreign link-locals", "::1",
          MdnsPacketBuilder().Aaaa("x.local", "fe80::dead:7").A("x.local", "169.254.7.8").Build(), false },
    };
    uint64_t withheld = 0;
    for (const auto & c : cases)
    {
        // The delegate's counter runs on over the rows, so each row compares the difference, 1 for
        // forwarded and 0 for withheld.
        const int before = original_.packets.load();
        Deliver(c.packet, c.source);
        EXPECT_EQ(original_.packets.load() - before, c.forwarded ? 1 : 0) << c.name;
        // Expected running total, 2 at the end of the table. The last row has two foreign
        // addresses and still adds 1.
        withheld += c.forwarded ? 0 : 1;
        EXPECT_EQ(responders_.DroppedReflectorCopies(), withheld) << c.name << ": one packet counts once";
    }
    EXPECT_TRUE(Logged(spdlog::level::info,
                       "Withheld a reflector copy from the SDK: 127.0.0.1 re-sent on lo a record with link-local 169.254.7.9, "
                       "which is not on lo"));
    EXPECT_TRUE(Logged(spdlog::level::info, "::1 re-sent on lo a record with link-local fe80::dead:7"));
    EXPECT_FALSE(log_.Has(spdlog::level::info, "169.254.7.8")) << "logged with the first foreign address only";

    // The line for one source and interface is loud once a minute.
    const auto copy = MdnsPacketBuilder().A("x.local", "169.254.7.9").Build();
    // The clock has not moved since the table logged this source on lo, so this copy falls within
    // the minute and its line drops to debug. It is withheld and counted like the others.
    Deliver(copy, "127.0.0.1");
    EXPECT_EQ(log_.Count(spdlog::level::info, "Withheld a reflector copy from the SDK: 127.0.0.1"), 1u);
    EXPECT_EQ(log_.Count(spdlog::level::debug, "Withheld a reflector copy from the SDK: 127.0.0.1"), 1u);
    // At exactly 60000 ms the next line is at info level again.
    Advance(60000);
    Deliver(copy, "127.0.0.1");
    EXPECT_EQ(log_.Count(spdlog::level::info, "Withheld a reflector copy from the SDK: 127.0.0.1"), 2u);
    // 2 from the table and 2 from the repeats make 4: the log limit does not affect the counter.
    EXPECT_EQ(responders_.DroppedReflectorCopies(), withheld + 2);
}

TEST_F(MdnsMonitorTest, DestroyedWithTheLoopRunningGivesTheServerBackAndJoinsItsThread)
{
    EXPECT_EQ(ThreadCount(), threadsBefore_ + 1) << "the flush thread";
    auto & server           = chip::Dnssd::GlobalMinimalMdnsServer::Instance();
    const auto packet       = Announcement(kInstance, "node-a.local", { "10.0.0.5" }, {});
    const auto range        = mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size());
    chip::Inet::IPPacketInfo info;
    chip::Inet::IPAddress::FromString("10.9.9.9", info.SrcAddress);

    // Goes in through the server and not straight to the monitor as Deliver does, which proves
    // that the monitor is installed as the server's delegate.
    OnLoop([&] { server.OnResponse(range, &info); });
    EXPECT_EQ(original_.packets.load(), 1) << "the server delivers to the monitor, which forwards";

    // The destructor has to do the work of Shutdown: restore the displaced delegate and join the
    // flush thread before the object is gone.
    monitor_.reset(); // no Shutdown first
    EXPECT_EQ(ThreadCount(), threadsBefore_);
    OnLoop([&] { server.OnResponse(range, &info); });
    EXPECT_EQ(original_.packets.load(), 2) << "the displaced delegate is the server's again";
    // The server is a global that outlives the fixture, so it must not keep a pointer to
    // original_.
    OnLoop([&] { server.SetResponseDelegate(nullptr); });
}

TEST_F(MdnsMonitorTest, WithoutANamedResolverTheServersDelegateAtInstallationIsTheOneDisplaced)
{
    auto & server     = chip::Dnssd::GlobalMinimalMdnsServer::Instance();
    const auto packet = Announcement(kInstance, "node-a.local", { "10.0.0.5" }, {});
    const auto range  = mdns::Minimal::BytesRange::BufferWithSize(packet.data(), packet.size());
    chip::Inet::IPPacketInfo info;
    chip::Inet::IPAddress::FromString("10.9.9.9", info.SrcAddress);

    // The first monitor was given original_ as the displaced delegate and puts it back here.
    // Without that step the second monitor would have nothing to find on the server.
    monitor_.reset(); // the server's delegate is now `original_`, as a resolver attached before the monitor would be
    monitor_ = MakeMonitor(nullptr);
    ASSERT_EQ(monitor_->Initialize(kOurFabric), CHIP_NO_ERROR);
    OnLoop([&] { EXPECT_EQ(server.GetResponseDelegate(), monitor_.get()); });
    OnLoop([&] { server.OnResponse(range, &info); });
    EXPECT_EQ(original_.packets.load(), 1) << "the resolver it stands in front of still hears every response";

    monitor_.reset();
    OnLoop([&] { EXPECT_EQ(server.GetResponseDelegate(), &original_); });
    // original_ ends with this test and the global server does not, so the pointer is cleared.
    OnLoop([&] { server.SetResponseDelegate(nullptr); });
}

TEST_F(MdnsMonitorTest, ShutdownStopsEverythingAndIsIdempotent)
{
    // Leaves a sighting pending when Shutdown comes. It is dropped, not flushed early: even after
    // another 1000 ms on the clock no node has been seen.
    Deliver(Announcement(kInstance, "node-a.local", { "10.0.0.5" }, {}));
    monitor_->Shutdown();
    EXPECT_FALSE(monitor_->IsRunning());
    EXPECT_EQ(ThreadCount(), threadsBefore_);
    EXPECT_TRUE(Logged(spdlog::level::info, "Shutdown complete"));
    // A second call must return without joining the thread again or logging another line.
    monitor_->Shutdown();
    EXPECT_EQ(log_.Count(spdlog::level::info, "Shutdown complete"), 1u);

    OnLoop([&] { monitor_->ProbeOperationals(); });
    EXPECT_FALSE(log_.Has(spdlog::level::info, "Sent a fresh _matter._tcp probe")) << "no probe after Shutdown";
    Advance(1000);
    // Handed straight to the stopped monitor, not through the server. It is neither gathered nor
    // forwarded, so the count remains at the 1 from before Shutdown.
    Deliver(Announcement(kInstance, "node-a.local", { "10.0.0.5" }, {}));
    EXPECT_EQ(original_.packets.load(), 1) << "a stopped monitor takes no packets";
    EXPECT_TRUE(Seen().empty());
    OnLoop([&] { chip::Dnssd::GlobalMinimalMdnsServer::Instance().SetResponseDelegate(nullptr); });
}

// No stack or event loop is started here, so the installation cannot be run on the Matter thread
// and Initialize has to report an error. The inner scope lets the destructor run before the last
// thread count.
TEST(MdnsMonitorWithoutLoopTest, FailedInstallationStartsNothingAndShutdownStillReturns)
{
    testsupport::LogCapture log;
    const size_t before = ThreadCount();
    {
        MatterMdnsMonitor monitor(MatterMdnsMonitor::Hooks{}, nullptr);
        EXPECT_NE(monitor.Initialize(kOurFabric), CHIP_NO_ERROR);
        EXPECT_FALSE(monitor.IsRunning());
        EXPECT_EQ(ThreadCount(), before) << "no flush thread without the installation";
        EXPECT_TRUE(log.Has(spdlog::level::err, "Could not install the mDNS response monitor on the Matter thread"));
        // There is no loop to answer, so Shutdown would hang here if it waited for work on the
        // Matter thread.
        monitor.Shutdown();
    }
    EXPECT_EQ(ThreadCount(), before);
}

} // namespace
