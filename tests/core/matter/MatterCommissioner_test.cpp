// The controller stack brought up for real on a temporary storage directory,
// inside a network namespace of the test's own (so its mDNS sockets and UDP
// port touch nothing outside it).
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterStackTeardown.h"

#include "core/matter/StorageCodec.h"
#include "support/LogCapture.h"
#include "support/NetnsTestHelper.h"

#include <credentials/GroupDataProvider.h>
#include <lib/dnssd/minimal_mdns/AddressPolicy.h>
#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <ctime>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>

using matter::core::FabricIdentity;
using matter::core::StorageEntries;
using matter::core::StorageOutcome;
namespace fs = std::filesystem;

// Gives the tests the commissioner's own commissioningGate_, so that they can take it by hand or
// ask whether an operation left it taken. It sits outside the unnamed namespace below, so its name
// means the same class in other translation units.
class MatterCommissionerTestPeer
{
public:
    // Returned by reference, because try_lock() and unlock() have to act on the gate the
    // commissioner itself uses. The reference is valid only while that commissioner lives.
    static matter::core::CommissioningGate & Gate(MatterCommissioner & commissioner) { return commissioner.commissioningGate_; }
};

namespace {

// The key expected when Start() is given none. It has 16 characters, exactly what IpkOfFabric()
// copies out, so the two compare as plain strings.
constexpr const char * kBuiltInIpk = "tavru-matter-ipk";

// Reads the file byte for byte. A file that cannot be opened gives an empty string, just like an
// empty file, so tests that care about the difference ask fs::exists().
std::string ReadText(const std::string & path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const std::string & path, const std::string & text)
{
    // The stream is a temporary destroyed at the end of this statement, so the text is flushed and
    // the file closed before the caller goes on to use it.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Returns the bare names, without the directory, of the kept copies of earlier storage files. A
// directory that does not exist makes the iterator throw, so it has to be there before the call.
std::set<std::string> ReplacedCopies(const std::string & dir)
{
    std::set<std::string> names;
    for (const auto & entry : fs::directory_iterator(dir))
        if (entry.path().filename().string().starts_with(std::string(matter::core::kStorageFileName) + ".replaced-"))
            names.insert(entry.path().filename().string());
    return names;
}

// Whether work can still be posted to the Matter event loop.
bool EventLoopRuns()
{
    std::promise<void> ran;
    auto done = ran.get_future();
    // The promise goes to the heap because the handler may run after the wait below has given up,
    // when this function's locals are gone. The handler owns it and deletes it.
    auto * promise = new std::promise<void>(std::move(ran));
    if (chip::DeviceLayer::PlatformMgr().ScheduleWork(
            [](intptr_t arg) {
                auto * p = reinterpret_cast<std::promise<void> *>(arg);
                p->set_value();
                delete p;
            },
            reinterpret_cast<intptr_t>(promise)) != CHIP_NO_ERROR)
    {
        // A refused post means the handler will never run, so the promise is still owned here.
        delete promise;
        return false;
    }
    // A post may be accepted although no loop is left to run it, so the answer depends on the
    // handler having run. A stopped loop can therefore cost the caller the full five seconds.
    return done.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

// Fetches the key set through the globally installed provider. No provider, no key set, or a set
// that does not hold exactly one key gives an empty string, which matches neither of the expected
// keys.
std::string IpkOfFabric(chip::FabricIndex index)
{
    chip::Credentials::GroupDataProvider * provider = chip::Credentials::GetGroupDataProvider();
    chip::Credentials::GroupDataProvider::KeySet keys;
    if (provider == nullptr || provider->GetIpkKeySet(index, keys) != CHIP_NO_ERROR || keys.num_keys_used != 1)
        return "";
    // The key is raw bytes without a terminating zero, so the length of 16 has to be given.
    return std::string(reinterpret_cast<const char *>(keys.epoch_keys[0].key), 16);
}

// Gives each test its own network namespace, temporary directory and log capture. No commissioner
// exists until a test calls Start() or makes one by hand, which lets the tests look at an
// uninitialised one too.
class MatterCommissionerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Comes before any commissioner is made, so that the sockets the stack opens belong to the
        // test's namespace.
        TAVRU_ENTER_NETNS_OR_SKIP(ns_, entry_);
    }

    void TearDown() override
    {
        // The stack goes down while the thread is still inside the namespace, and only then is the
        // namespace left. This also runs after a test that stopped or reset its commissioner
        // itself, so the teardown has to accept an empty commissioner_.
        Stop();
        entry_.reset();
    }

    std::string StorageFile() const { return storage_ + "/" + matter::core::kStorageFileName; }

    // Brings a commissioner up on the test's storage directory, as the daemon does.
    MatterCommissioner & Start(const std::string & ipk = "")
    {
        // Whatever commissioner_ held is destroyed by this assignment. A commissioner that was
        // initialised has to go through Stop() first, as the restarting tests do.
        commissioner_ = std::make_unique<MatterCommissioner>();
        commissioner_->SetStorageDirectory(storage_);
        // The fixture puts nothing at either path, which is why the first test expects the
        // attestation trust store not to be loaded.
        commissioner_->SetAttestationPaths(dir_.Sub("paa"), dir_.Sub("revocation.json"));
        commissioner_->SetListenPort(0);
        commissioner_->SetNetworkTransports(false); // in process: no network transports
        // With no key given the setter is not called at all, so the commissioner's built-in key
        // stays in force.
        if (!ipk.empty())
            commissioner_->SetDefaultIpk(ipk);
        // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function
        // returning void. LiveEntries() has the same limit.
        EXPECT_TRUE(commissioner_->Initialize());
        return *commissioner_;
    }

    // The process entry's teardown: watcher, event loop, commissioner, platform.
    void Stop() { matter::core::TeardownMatterStack(commissioner_); }

    // Asks the commissioner for the durable entries instead of parsing the file here. Tests use
    // the result as the valid baseline from which they build broken or extended variants.
    StorageEntries LiveEntries()
    {
        StorageEntries entries;
        std::string error;
        EXPECT_TRUE(commissioner_->ReadDurableEntries(entries, error)) << error;
        return entries;
    }

    // Members are built in this order and destroyed in reverse: the commissioner goes before the
    // directory it writes to, and the namespace entry before the namespace it refers to.
    tavru::test::TestNamespace ns_{ "ctl" };
    std::unique_ptr<tavru::test::ScopedNetnsEntry> entry_;
    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
    // Built from dir_, so it has to be declared after it.
    std::string storage_ = dir_.Sub("cred");
    std::unique_ptr<MatterCommissioner> commissioner_;
};

} // namespace

// Checks that the running stack, the storage file and the reported certificates agree on one
// fabric, then restarts on the same directory to separate what lasts from what is made anew.
TEST_F(MatterCommissionerTest, FirstStartCreatesTheFabricAndASecondStartKeepsItsRoot)
{
    MatterCommissioner & first = Start();
    const auto identity        = first.GetFabricIdentity();
    ASSERT_TRUE(identity.has_value());
    EXPECT_EQ(identity->fabricId, 1u);
    EXPECT_EQ(identity->nodeId, 112233u);
    EXPECT_NE(identity->compressedFabricId, 0u);
    EXPECT_EQ(IpkOfFabric(1), kBuiltInIpk);
    EXPECT_FALSE(first.IsAttestationTrustStoreLoaded()) << "no PAA store in the test";

    // Parses the file straight from disk, so the checks below cover what a restart would find and
    // not only what the stack holds in memory.
    const StorageEntries firstEntries = matter::core::ParseChipIni(ReadText(StorageFile()));
    for (const char * key : { "ExampleOpCredsCAKey0", "ExampleOpCredsICAKey0", "ExampleCARootCert0", "ExampleCAIntermediateCert0",
                              "f/1/r", "f/1/i", "f/1/n", "f/1/k/0", "g/fidx" })
        EXPECT_EQ(firstEntries.count(key), 1u) << key;
    FabricIdentity derived;
    std::string error;
    // Works from the entries alone. Its agreement with the live identity matters for imports,
    // which compare a supplied identity with the one derived from the supplied entries.
    ASSERT_TRUE(first.DeriveFabricIdentity(firstEntries, derived, error)) << error;
    EXPECT_EQ(derived, *identity);

    const auto info = nlohmann::json::parse(first.GetCommissioningInfo());
    EXPECT_EQ(info["basicInfo"]["fabricIndex"], 1);
    EXPECT_EQ(info["basicInfo"]["nodeId"], 112233);
    EXPECT_EQ(info["basicInfo"]["compressedFabricId"], matter::core::FormatHex64(identity->compressedFabricId));
    EXPECT_EQ(info["commissioningParameters"]["note"], "Detailed parameters not available in SDK v1.4.0.0");
    const std::string certificatesText = first.GetControllerCertificates();
    // rfind() with start position 0 can match only at offset 0, so this is a starts-with test. The
    // error checks further down use the same form.
    EXPECT_EQ(certificatesText.rfind("{\n  \"icac\": ", 0), 0u) << "indented by 2";
    const auto certificates = nlohmann::json::parse(certificatesText);
    EXPECT_EQ(first.GetCommissionerRootCertificate(), certificates["rcac"]);
    EXPECT_FALSE(certificates["icac"].get<std::string>().empty());
    // Ends the life of the object behind first. The identity, entries and certificates taken above
    // are copies and remain usable as the baseline for the second start.
    Stop();

    // A different 16-character key this time. The identity must still compare equal, so the IPK
    // plays no part in it.
    MatterCommissioner & second = Start("0123456789ABCDEF");
    const auto again            = second.GetFabricIdentity();
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, *identity) << "same root, fabric and node: same compressed fabric id";
    const auto secondCertificates = nlohmann::json::parse(second.GetControllerCertificates());
    EXPECT_EQ(secondCertificates["rcac"], certificates["rcac"]);
    EXPECT_NE(secondCertificates["noc"], certificates["noc"]) << "a new operational key and NOC at every start";
    EXPECT_EQ(IpkOfFabric(1), "0123456789ABCDEF") << "the configured IPK is written at every start";

    const StorageEntries secondEntries = matter::core::ParseChipIni(ReadText(StorageFile()));
    // The CA key and root certificate stay byte for byte the same, while f/1/n, checked next, must
    // differ because the controller receives a new operational certificate.
    for (const char * key : { "ExampleOpCredsCAKey0", "ExampleCARootCert0", "f/1/r", "g/fidx" })
        EXPECT_EQ(secondEntries.at(key), firstEntries.at(key)) << key;
    EXPECT_NE(secondEntries.at("f/1/n"), firstEntries.at("f/1/n"));
    EXPECT_EQ(secondEntries.count("f/2/n"), 0u) << "the controller keeps fabric index 1";

    // No entry value reaches any log line.
    for (const auto & line : log_.Lines())
        for (const auto & [key, value] : secondEntries)
            if (value.size() >= 16)
            {
                // Values shorter than 16 characters are left out, since a string of a few
                // characters could turn up in ordinary log text by chance. The capture spans both
                // starts.
                EXPECT_EQ(line.text.find(value), std::string::npos) << key;
            }
}

// Takes the calls through three stages: before initialisation, initialised twice, and shut down
// twice. Log counts tell a call that did nothing from one that did its work again.
TEST_F(MatterCommissionerTest, LifecycleCallsOutOfOrderDoNothing)
{
    commissioner_ = std::make_unique<MatterCommissioner>();
    // Nothing has been initialised, so this must return without even its first log line, which is
    // checked below.
    commissioner_->Shutdown();
    commissioner_->StopMdnsInterfaceWatcher();
    EXPECT_FALSE(commissioner_->IsInitialized());
    EXPECT_FALSE(commissioner_->GetFabricIdentity().has_value());
    EXPECT_EQ(commissioner_->GetCommissioningInfo(), R"({"error":"SDK pairing not initialized"})");
    EXPECT_EQ(commissioner_->GetControllerCertificates(), R"({"error":"SDK pairing not initialized"})");
    EXPECT_EQ(commissioner_->GetCommissionerRootCertificate(), "");
    EXPECT_EQ(commissioner_->ExportStorage().outcome, StorageOutcome::NotReady);
    EXPECT_EQ(commissioner_->ExportStorage().error, "Commissioner not initialised");
    EXPECT_FALSE(log_.Has(spdlog::level::info, "Shutting down MatterCommissioner"));

    // Replaces the commissioner that was never initialised with a configured one.
    Start();
    // Kept only to compare addresses later. After Shutdown() it must not be dereferenced.
    mdns::Minimal::AddressPolicy * policy = mdns::Minimal::GetAddressPolicy();
    // A repeated call still reports success, but only warns: the success line stays at one.
    EXPECT_TRUE(commissioner_->Initialize());
    EXPECT_EQ(log_.Count(spdlog::level::warn, "MatterCommissioner already initialized"), 1u);
    EXPECT_EQ(log_.Count(spdlog::level::info, "MatterCommissioner: Commissioner initialized successfully"), 1u)
        << "the second call touches nothing";

    // From here the test performs the first teardown steps by hand in their usual order: watcher,
    // event loop, commissioner. The watcher is stopped twice to show that the second call is
    // harmless.
    commissioner_->StopMdnsInterfaceWatcher();
    commissioner_->StopMdnsInterfaceWatcher();
    // Shutdown() releases objects that event loop handlers use, so the loop has to be stopped
    // first. The test ends here if that fails.
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StopEventLoopTask(), CHIP_NO_ERROR);
    commissioner_->Shutdown();
    EXPECT_FALSE(commissioner_->IsInitialized());
    EXPECT_EQ(commissioner_->GetCommissioner(), nullptr);
    EXPECT_FALSE(commissioner_->GetFabricIdentity().has_value());
    EXPECT_EQ(chip::Credentials::GetGroupDataProvider(), nullptr);
    EXPECT_NE(mdns::Minimal::GetAddressPolicy(), policy) << "the freed policy is no longer installed";
    EXPECT_TRUE(log_.Has(spdlog::level::info, "MatterCommissioner shutdown complete"));
    // With everything already released, this call must leave the count of shutdown lines at one.
    commissioner_->Shutdown();
    EXPECT_EQ(log_.Count(spdlog::level::info, "Shutting down MatterCommissioner"), 1u);
}

TEST_F(MatterCommissionerTest, ExportHandsOutTheDurableEntriesWithTheirDigest)
{
    Start();
    // Session-resumption entries of the store are never exported.
    StorageEntries withVolatile = LiveEntries();
    // One key without a fabric index and one below fabric 1, so that both shapes of session entry
    // are filtered.
    withVolatile["g/sri"]     = "AAAA";
    withVolatile["f/1/s/abc"] = "AAAA";
    // Changes the file beneath the running commissioner. The export is expected to read the file
    // anew, and as the fabric's own entries are unchanged, its identity still matches the live
    // one.
    WriteText(StorageFile(), matter::core::SerializeChipIni(withVolatile));

    const auto exported = commissioner_->ExportStorage();
    ASSERT_EQ(exported.outcome, StorageOutcome::Ok) << exported.error;
    EXPECT_EQ(exported.entries, matter::core::WithoutVolatileEntries(withVolatile));
    EXPECT_EQ(exported.fabric, *commissioner_->GetFabricIdentity());
    // The digest covers the canonical form of the exported entries, not the bytes of the file, so
    // a receiver can recompute it from the entries alone. SHA-256 is 32 bytes, hence 64 hex
    // digits.
    EXPECT_EQ(exported.sha256, MatterCommissioner::Sha256Hex(matter::core::CanonicalForm(exported.entries)));
    EXPECT_EQ(exported.sha256.size(), 64u);
    EXPECT_TRUE(exported.error.empty());
    EXPECT_TRUE(commissioner_->StorageReadable());
}

// An export must answer with an error, and no digest, when the file on disk cannot be read as a
// fabric, even though the stack in memory is still intact.
TEST_F(MatterCommissionerTest, ExportRefusesAFileThatIsNotTheLiveFabric)
{
    Start();
    const StorageEntries live = LiveEntries();
    struct Case
    {
        const char * name;
        std::function<void()> prepare;
        const char * error;
    };
    // Each prepare step removes the file or writes it whole, so no case depends on what the one
    // before it left.
    const Case cases[] = {
        { "missing", [&] { fs::remove(StorageFile()); }, "cannot open storage file" },
        { "empty", [&] { WriteText(StorageFile(), ""); }, "storage file has no entries" },
        { "no fabric",
          [&] { WriteText(StorageFile(), "[Default]\nf/1/r=AAAA\n\n"); },
          "storage file is not a restorable fabric: keyStore.keys must contain exactly one f/<index>/r and f/<index>/n pair" },
        { "noc without node id",
          [&] {
              StorageEntries entries = live;
              // The certificate from f/1/r is well-formed Base64 and the r and n pair is complete,
              // so the export gets past the earlier checks and fails only at the operational
              // certificate.
              entries["f/1/n"]       = entries["f/1/r"];
              WriteText(StorageFile(), matter::core::SerializeChipIni(entries));
          },
          "storage file is not a restorable fabric: operational certificate in keyStore.keys cannot be parsed" },
    };
    for (const auto & c : cases)
    {
        c.prepare();
        const auto exported = commissioner_->ExportStorage();
        EXPECT_EQ(exported.outcome, StorageOutcome::ReadFailed) << c.name;
        EXPECT_EQ(exported.error, c.error) << c.name;
        EXPECT_TRUE(exported.sha256.empty()) << c.name;
    }
    // The last case left a file behind, so it is removed to see StorageReadable() without one.
    fs::remove(StorageFile());
    EXPECT_FALSE(commissioner_->StorageReadable());
}

TEST_F(MatterCommissionerTest, EveryStorageOperationAnswersBusyWhileTheGateIsTaken)
{
    Start();
    const StorageEntries live = LiveEntries();
    auto & gate               = MatterCommissionerTestPeer::Gate(*commissioner_);
    // Takes the gate as a running commissioning would. The operations below must answer at once
    // instead of waiting, or this single thread would never reach unlock().
    ASSERT_TRUE(gate.try_lock());

    const auto exported = commissioner_->ExportStorage();
    EXPECT_EQ(exported.outcome, StorageOutcome::Busy);
    EXPECT_TRUE(exported.error.empty());
    // The entries and identity are valid and replacement is forced, so the taken gate is the only
    // reason left to refuse.
    const auto imported = commissioner_->ImportStorage(live, *commissioner_->GetFabricIdentity(), true);
    EXPECT_EQ(imported.outcome, StorageOutcome::Busy);
    EXPECT_EQ(imported.error, "Another commissioning is already in progress");
    EXPECT_FALSE(imported.mustExit);
    const auto initialised = commissioner_->InitializeStorage(true);
    EXPECT_EQ(initialised.outcome, StorageOutcome::Busy);
    EXPECT_EQ(initialised.error, "Another commissioning is already in progress");
    // An accepted initialisation stops the event loop, so a running loop shows that the refused
    // one did not get that far.
    EXPECT_TRUE(EventLoopRuns());

    gate.unlock();
    // Two exports in a row, because the second would answer Busy if the first had kept the gate.
    EXPECT_EQ(commissioner_->ExportStorage().outcome, StorageOutcome::Ok) << "an export gives the gate back";
    EXPECT_EQ(commissioner_->ExportStorage().outcome, StorageOutcome::Ok);
}

// Goes through the refusals one after another on the same commissioner. The checks at the end then
// hold for all of them together: one that changed the file, stopped the loop or kept the gate
// would show there.
TEST_F(MatterCommissionerTest, ImportRefusalsLeaveTheStackAndTheFileAlone)
{
    Start();
    const StorageEntries live      = LiveEntries();
    const std::string before       = ReadText(StorageFile());
    const FabricIdentity identity  = *commissioner_->GetFabricIdentity();
    FabricIdentity otherNode       = identity;
    // Only the node id differs, 5 instead of 112233, so a comparison that looked at the fabric id
    // alone would miss it.
    otherNode.nodeId               = 5;
    StorageEntries noCaKey         = live;
    // The f/1 entries stay, so the identity can still be derived and matches. Only the check for
    // the CA entries can refuse this set.
    noCaKey.erase("ExampleOpCredsCAKey0");

    auto result = commissioner_->ImportStorage(live, otherNode, false);
    EXPECT_EQ(result.outcome, StorageOutcome::FabricMismatch);
    EXPECT_EQ(result.error, "identity block does not match the identity derived from keyStore.keys");
    EXPECT_EQ(result.fabric, identity) << "the derived identity is reported";

    result = commissioner_->ImportStorage(noCaKey, identity, true);
    EXPECT_EQ(result.outcome, StorageOutcome::InvalidEntries);
    EXPECT_EQ(result.error, "keyStore.keys is missing the fabric CA entries");

    // Every entry is checked, not only the fabric's: one bad key or value
    // would leave a file the next start cannot open.
    const struct
    {
        // Written as lines of the file, the first key would open a section of its own, the second
        // would be split at its own equals sign, and the third would have no name. The value "AAA"
        // has three characters where Base64 needs a multiple of four.
        std::string key;
        std::string value;
        std::string error;
    } badEntries[] = {
        { "a\n[Junk]\nb", "AAAA", "keyStore.keys holds a key that cannot be stored" },
        { "with=equals", "AAAA", "keyStore.keys holds a key that cannot be stored" },
        { "", "AAAA", "keyStore.keys holds a key that cannot be stored" },
        { "plain", "AAA\n[Junk]", "keyStore.keys holds a value that is not Base64" },
        { "plain", "AAA", "keyStore.keys holds a value that is not Base64" },
    };
    for (const auto & bad : badEntries)
    {
        // A fresh copy for each case, so that exactly one entry is bad.
        StorageEntries withBad = live;
        withBad[bad.key]       = bad.value;
        result                 = commissioner_->ImportStorage(withBad, identity, true);
        EXPECT_EQ(result.outcome, StorageOutcome::InvalidEntries) << bad.key;
        EXPECT_EQ(result.error, bad.error) << bad.key;
        EXPECT_FALSE(result.mustExit) << bad.key;
        EXPECT_FALSE(fs::exists(StorageFile() + ".import-tmp")) << bad.key;
    }

    // The same entries without force: nothing needs replacing, so the answer is AlreadyApplied
    // rather than an error. With force, as below, the write is attempted.
    result = commissioner_->ImportStorage(live, identity, false);
    EXPECT_EQ(result.outcome, StorageOutcome::AlreadyApplied);
    EXPECT_TRUE(result.error.empty());

    // A write that fails half way (a file-size limit) keeps the old file whole.
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Exceeding the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets
    // write() fail with an error the commissioner can report.
    auto previous  = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small   = old;
    // The entries need far more than 64 bytes, so the write cannot complete. Only the soft limit
    // is lowered, because a lowered hard limit could not be raised again without privilege.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    result = commissioner_->ImportStorage(live, identity, true);
    // The limit applies to the whole process, so it is lifted before any check runs and possibly
    // writes output.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(result.outcome, StorageOutcome::WriteFailed);
    EXPECT_EQ(result.error.rfind("write(" + StorageFile() + ".import-tmp): ", 0), 0u) << result.error;
    EXPECT_FALSE(result.mustExit);

    EXPECT_EQ(ReadText(StorageFile()), before);
    EXPECT_FALSE(fs::exists(StorageFile() + ".import-tmp"));
    EXPECT_TRUE(ReplacedCopies(storage_).empty());
    EXPECT_TRUE(EventLoopRuns());
    EXPECT_FALSE(MatterCommissionerTestPeer::Gate(*commissioner_).IsTaken());
}

// Follows a successful import to its end: the loop stops, the old file is kept under a dated name,
// the new one takes its place, and the gate stays taken because the process has to exit.
TEST_F(MatterCommissionerTest, AcceptedImportStopsTheEventLoopAndKeepsTheGate)
{
    Start();
    const StorageEntries live     = LiveEntries();
    const std::string before      = ReadText(StorageFile());
    const FabricIdentity identity = *commissioner_->GetFabricIdentity();
    // A temporary file left by an earlier run must not block the import, and must be gone
    // afterwards.
    WriteText(StorageFile() + ".import-tmp", "leftover of a crash");
    // Three older copies are there already; with the new one three remain.
    for (const char * stamp : { "20200101T000000Z", "20200101T000000Z-1", "20200101T000001Z" })
        WriteText(StorageFile() + ".replaced-" + stamp, "old");

    const auto result = commissioner_->ImportStorage(live, identity, true);
    ASSERT_EQ(result.outcome, StorageOutcome::Accepted) << result.error;
    EXPECT_TRUE(result.mustExit);
    EXPECT_EQ(result.fabric, identity);
    EXPECT_FALSE(EventLoopRuns()) << "the SDK can no longer rewrite the file";
    // The loop stopped before the old file was touched.
    const auto lines = log_.Lines();
    // Searches the one copy of the lines taken above, so the iterators it returns belong to the
    // same sequence and can be compared for order.
    const auto at    = [&](const std::string & fragment) {
        return std::find_if(lines.begin(), lines.end(), [&](const auto & l) { return l.text.find(fragment) != std::string::npos; });
    };
    ASSERT_NE(at("stopping the SDK event loop before replacing"), lines.end());
    EXPECT_LT(at("stopping the SDK event loop before replacing"), at("previous credentials file kept as"));
    EXPECT_EQ(ReadText(StorageFile()), matter::core::SerializeChipIni(live));
    EXPECT_FALSE(fs::exists(StorageFile() + ".import-tmp"));

    const auto copies = ReplacedCopies(storage_);
    ASSERT_EQ(copies.size(), 3u);
    EXPECT_EQ(copies.count(std::string(matter::core::kStorageFileName) + ".replaced-20200101T000000Z"), 0u) << "the oldest went";
    std::string newest;
    for (const auto & name : copies)
        if (!name.starts_with(std::string(matter::core::kStorageFileName) + ".replaced-2020"))
            newest = name;
    ASSERT_FALSE(newest.empty());
    EXPECT_EQ(ReadText(storage_ + "/" + newest), before) << "the replaced file is kept whole";
    EXPECT_TRUE(log_.Has(spdlog::level::info,
                         "MatterCommissioner: fabric credentials replaced with fabric 0x0000000000000001 (compressed " +
                             matter::core::FormatHex64(identity.compressedFabricId) + "), node 112233"));

    // Nothing else may start before the process ends.
    EXPECT_EQ(commissioner_->ExportStorage().outcome, StorageOutcome::Busy);
    // Even a forced initialisation is refused. Unlike a failed import, an accepted one does not
    // give the gate back.
    EXPECT_EQ(commissioner_->InitializeStorage(true).outcome, StorageOutcome::Busy);
}

// Checks the refusal without force first, on an intact fabric, then the forced removal and the
// restart that follows it.
TEST_F(MatterCommissionerTest, InitialisationRemovesTheFileOnlyWhenForcedOrFresh)
{
    Start();
    const std::string before = ReadText(StorageFile());
    auto result              = commissioner_->InitializeStorage(false);
    EXPECT_EQ(result.outcome, StorageOutcome::FabricExists);
    EXPECT_EQ(result.error, "A fabric is initialised or a storage file exists; send force: true to replace it");
    EXPECT_FALSE(result.mustExit);
    EXPECT_TRUE(EventLoopRuns());

    result = commissioner_->InitializeStorage(true);
    ASSERT_EQ(result.outcome, StorageOutcome::Accepted) << result.error;
    EXPECT_TRUE(result.mustExit);
    // There is no fabric to report until the next start, so the identity stays at its defaults.
    EXPECT_EQ(result.fabric, FabricIdentity{});
    EXPECT_FALSE(fs::exists(StorageFile()));
    const auto copies = ReplacedCopies(storage_);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(ReadText(storage_ + "/" + *copies.begin()), before);
    EXPECT_FALSE(EventLoopRuns());
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "MatterCommissioner: fabric credentials removed, a new fabric will be created at the next start"));
    // The loop is already stopped by the accepted call, but the commissioner and platform are
    // still up and have to go before Start() makes a new one.
    Stop();

    // The next start creates a new fabric with a new root.
    Start();
    EXPECT_TRUE(commissioner_->GetFabricIdentity().has_value());
}

TEST_F(MatterCommissionerTest, InitialisationOfAFreshInstallation)
{
    commissioner_ = std::make_unique<MatterCommissioner>();
    commissioner_->SetStorageDirectory(storage_);
    // The directory exists but is empty. With neither a live fabric nor a storage file, force is
    // not needed.
    fs::create_directories(storage_);
    const auto result = commissioner_->InitializeStorage(false);
    EXPECT_EQ(result.outcome, StorageOutcome::Accepted) << result.error;
    // The exit is asked for here too, although this commissioner never started an event loop.
    EXPECT_TRUE(result.mustExit);
    EXPECT_TRUE(ReplacedCopies(storage_).empty()) << "nothing to keep";
    commissioner_.reset();
}

// Makes the import fail after the event loop has stopped, the point from which it can no longer go
// back to normal running.
TEST_F(MatterCommissionerTest, ImportThatCannotKeepTheOldFileStillEndsTheProcess)
{
    Start();
    const StorageEntries live = LiveEntries();
    const std::string before  = ReadText(StorageFile());
    // Every copy name of the next few seconds is taken.
    const auto now = std::chrono::system_clock::now();
    // Covers the current second and the next two, so the import still meets taken names if the
    // clock ticks meanwhile. Each second takes 100 names, the bare stamp and -1 to -99, 300 files
    // in all.
    for (int second = 0; second < 3; ++second)
    {
        const std::time_t t = std::chrono::system_clock::to_time_t(now + std::chrono::seconds(second));
        std::tm utc{};
        // UTC, as the Z in the stamp says. Local time would occupy the wrong names.
        gmtime_r(&t, &utc);
        char stamp[32];
        std::strftime(stamp, sizeof(stamp), "%Y%m%dT%H%M%SZ", &utc);
        const std::string base = StorageFile() + ".replaced-" + stamp;
        WriteText(base, "taken");
        for (int n = 1; n <= 99; ++n)
            WriteText(base + "-" + std::to_string(n), "taken");
    }

    const auto result = commissioner_->ImportStorage(live, *commissioner_->GetFabricIdentity(), true);
    EXPECT_EQ(result.outcome, StorageOutcome::WriteFailed);
    // The old file is kept by a hard link under the new name, and link() refuses a name that
    // exists instead of overwriting it.
    EXPECT_EQ(result.error.rfind("link(" + StorageFile() + ".replaced-", 0), 0u) << result.error;
    // The size-limit failure in the refusal test came before the loop stopped and left mustExit
    // false. Here only a restart brings the stack back.
    EXPECT_TRUE(result.mustExit) << "the event loop is already stopped";
    EXPECT_FALSE(EventLoopRuns());
    EXPECT_EQ(ReadText(StorageFile()), before);
    EXPECT_FALSE(fs::exists(StorageFile() + ".import-tmp"));
    // The failed import gives the gate back, unlike an accepted one.
    EXPECT_FALSE(MatterCommissionerTestPeer::Gate(*commissioner_).IsTaken());
}
