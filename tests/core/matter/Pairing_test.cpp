// Pairing by setup code end to end: the daemon's commissioner, brought up for
// real inside a network namespace of the test's own, against simulated
// commissionable devices. Waits and deadlines are shortened through the
// timing settings.
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterStackTeardown.h"
#include "core/matter/PairingCallbacks.h"

#include "support/LogCapture.h"
#include "support/NetnsTestHelper.h"
#include "support/SimSetupCodes.h"
#include "support/TestCertificates.h"

#include <controller/CHIPDeviceController.h>
#include <platform/CHIPDeviceLayer.h>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>
#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Commissionees.h>
#include <sim/Network.h>
#include <testing/LiveObjects.h>
#include <testing/StandInTimings.h>

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>

using chip::sim::testing::QrCode;
using chip::sim::testing::ManualCode;

// Reads the commissioner's kept fabric-label threads and hands out its pairing context.
class MatterCommissionerTestPeer
{
public:
    // Counts the label threads the commissioner still keeps, finished or running. The count is
    // taken under the mutex that guards the list, because pairing changes the list as well.
    static size_t LabelThreads(MatterCommissioner & commissioner)
    {
        std::lock_guard<std::mutex> lock(commissioner.labelThreadsMutex_);
        return commissioner.labelThreads_.size();
    }
    // Hands out a reference into the commissioner without a lock, so the result is usable only
    // while that commissioner exists.
    static const auto & PairingContextOf(MatterCommissioner & commissioner) { return commissioner.pairingContext_; }
    // Tells whether the kept label threads have finished their write, from their done flags and
    // without joining them. An empty list also gives true, so a caller must first know that the
    // write it waits for was started.
    static bool LabelWritesEnded(MatterCommissioner & commissioner)
    {
        std::lock_guard<std::mutex> lock(commissioner.labelThreadsMutex_);
        return std::all_of(commissioner.labelThreads_.begin(), commissioner.labelThreads_.end(),
                           [](const auto & label) { return label.done->load(); });
    }
};

using chip::Controller::CommissioningStage;
using matter::core::PairingFailureCode;
using matter::core::PairingOutcome;
namespace Stage = chip::Controller;

namespace {

// 0x2A is 42 in decimal. The expected log lines show the same node as "0x2a" in some places and as
// "42" in others, and kNodeId + 1 and + 2 appear as 0x2b and 0x2c.
constexpr uint64_t kNodeId = 0x2A;

// `base` under another advertised name and discriminator.
chip::sim::Commissionee Named(chip::sim::Commissionee base, const std::string & instanceName, uint16_t discriminator)
{
    base.instanceName  = instanceName;
    base.discriminator = discriminator;
    return base;
}

// Checks success flag, code and message start together. The flag is derived from the expected
// code, so None demands success and any other code demands failure. rfind with position 0 matches
// at the very start, which makes it a prefix test; an empty messageStart therefore accepts any
// message. Codes are compared by name so that a mismatch prints readable text.
void ExpectOutcome(const PairingOutcome & outcome, PairingFailureCode expected, const std::string & messageStart, const char * name)
{
    EXPECT_EQ(outcome.success, expected == PairingFailureCode::None) << name << ": " << outcome.message;
    EXPECT_EQ(matter::core::PairingFailureCodeName(outcome.code), std::string(matter::core::PairingFailureCodeName(expected)))
        << name << ": " << outcome.message;
    EXPECT_EQ(outcome.message.rfind(messageStart, 0), 0u) << name << ": " << outcome.message;
}

// Answers PASE, every step and every request in a later Matter-thread turn,
// as a transport on the network does.
class DeferredCommissionees : public chip::sim::Commissionees
{
public:
    void EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done) override
    {
        // The [=] capture copies the string behind the reference parameter, so the name is still
        // valid when the lambda runs in a later turn. `this` is captured as a bare pointer, so the
        // object has to outlive the queued answers.
        Later([=, this] { Commissionees::EstablishPase(instanceName, passcode, done); });
    }
    void CommissioningStep(const std::string & instanceName, CommissioningStage stage, StepCallback done) override
    {
        Later([=, this] { Commissionees::CommissioningStep(instanceName, stage, done); });
    }
    void ReadCommissioningInfo(const std::string & instanceName, InfoCallback done) override
    {
        Later([=, this] { Commissionees::ReadCommissioningInfo(instanceName, done); });
    }
    void GetAttestation(const std::string & instanceName, const chip::ByteSpan & nonce, AttestationCallback done) override
    {
        // A ByteSpan is only a view of the caller's buffer, which may be gone by the time the
        // lambda runs. The bytes are copied into the lambda and a new span is made over that copy
        // when the answer is given.
        Later([=, this, copy = std::vector<uint8_t>(nonce.begin(), nonce.end())] {
            Commissionees::GetAttestation(instanceName, chip::ByteSpan(copy.data(), copy.size()), done);
        });
    }
    void GetCsrElements(const std::string & instanceName, const chip::ByteSpan & nonce, CsrCallback done) override
    {
        // The CSR nonce needs the same copy as the attestation nonce, since the span does not own
        // its bytes.
        Later([=, this, copy = std::vector<uint8_t>(nonce.begin(), nonce.end())] {
            Commissionees::GetCsrElements(instanceName, chip::ByteSpan(copy.data(), copy.size()), done);
        });
    }
    void AddNoc(const std::string & instanceName, const chip::Transport::OperationalCredentials & credentials, StepCallback done) override
    {
        Later([=, this] { Commissionees::AddNoc(instanceName, credentials, done); });
    }

private:
    // Posts an answer to the Matter event loop. A post that failed would lose the answer and leave
    // the commissioning waiting for a time-out, so the failure is reported here, where its cause
    // is visible.
    static void Later(std::function<void()> answer)
    {
        EXPECT_EQ(chip::DeviceLayer::SystemLayer().ScheduleLambda(std::move(answer)), CHIP_NO_ERROR);
    }
};

// Keeps the attestation answers until the test lets them go.
class HeldAttestation : public chip::sim::Commissionees
{
public:
    void GetAttestation(const std::string & instanceName, const chip::ByteSpan & nonce, AttestationCallback done) override
    {
        std::vector<uint8_t> copy(nonce.begin(), nonce.end());
        // Packs the whole request, with its own copy of the nonce, into a callable that can run at
        // once or much later. It calls the base class directly, so releasing a held answer does
        // not pass through the hold check again.
        auto answer = [=, this] { Commissionees::GetAttestation(instanceName, chip::ByteSpan(copy.data(), copy.size()), done); };
        if (hold)
            held.push_back(answer);
        else
            answer();
    }
    // While true, attestation requests are stored and not answered. The test clears it on the
    // Matter thread, in the same turn as it releases the stored answers, so later requests are
    // answered directly.
    bool hold = true;
    std::vector<std::function<void()>> held;
};

// Runs a real commissioner against simulated devices. A test adds its devices, calls Start, pairs,
// and then reads back what the devices saw. Devices are added directly before Start; once the
// Matter thread runs, device state is touched through network_.Run. The label writer uses
// labelMutex_ and labelled_, which are destroyed before commissioner_, so the stack has to be
// stopped in TearDown and not left to the destructors.
class PairingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // May skip the test when the namespace cannot be entered. GoogleTest still calls TearDown
        // after a skip, which is why TearDown checks entry_ before using it.
        TAVRU_ENTER_NETNS_OR_SKIP(ns_, entry_);
        // Starts from the current settings so that fields not named here keep their values. PASE's
        // own time-out (5000 ms) is far above the commissioner's PASE deadline (300 ms by
        // default), so the deadline is what ends a silent PASE. A silent CASE attempt costs 150
        // ms, so three of them fit easily into the default 5000 ms pairing wait.
        chip::Testing::StandInTimings timings        = chip::Testing::GetStandInTimings();
        timings.commissionableBrowseInterval          = chip::System::Clock::Milliseconds32(20);
        timings.commissionableDiscoveryTimeout        = chip::System::Clock::Milliseconds32(400);
        timings.paseTimeout                           = chip::System::Clock::Milliseconds32(5000);
        timings.caseEstablishmentTimeout              = chip::System::Clock::Milliseconds32(150);
        timings.defaultResponseTimeout                = chip::System::Clock::Milliseconds32(300);
        chip::Testing::SetStandInTimingsForTesting(timings);
    }

    void TearDown() override
    {
        // The stack goes down first, because live objects can be counted for leaks only after the
        // commissioner and its sessions are gone. The timings are restored next so that they do
        // not carry over into another test, and the namespace is left last.
        Stop();
        if (entry_ && entry_->ok())
        {
            EXPECT_TRUE(chip::Testing::GetLiveObjectCounts().AllZero()) << chip::Testing::GetLiveObjectCounts().ToString();
        }
        chip::Testing::ResetStandInTimings();
        entry_.reset();
    }

    // A commissionee whose operational side is a plug on the simulated network.
    chip::sim::Commissionee & AddReachableDevice(chip::sim::Commissionee device)
    {
        // The device keeps a pointer to a node on the simulated network, which then answers for it
        // after PASE. Callers hold on to the returned reference while adding further devices, and
        // they reach the node through it to inject faults or read its state.
        device.operationalNode = &network_.AddCatalogueNode("onoff-plug");
        return devices_.Add(std::move(device));
    }

    uint64_t BreadcrumbOf(chip::sim::Node & node)
    {
        namespace GC = chip::app::Clusters::GeneralCommissioning;
        // Starts at a value other than 0, so a read that leaves it untouched cannot be mistaken
        // for a Breadcrumb that was reset to 0.
        uint64_t value = 0xFFFF;
        network_.Run([&] { node.GetAttribute(0, GC::Id, GC::Attributes::Breadcrumb::Id, value); });
        return value;
    }

    // Builds, configures and initializes the commissioner. Settings have to be in place before
    // Initialize, so a test that changes paseDeadlineMs_ or writes a trust store must do so before
    // calling this. The returned reference is good until Stop.
    MatterCommissioner & Start(bool bypass = true, std::chrono::milliseconds pairingWait = std::chrono::milliseconds(5000))
    {
        commissioner_ = std::make_unique<MatterCommissioner>();
        commissioner_->SetStorageDirectory(dir_.Sub("cred"));
        commissioner_->SetAttestationPaths(dir_.Sub("paa"), dir_.Sub("revocation.json"));
        commissioner_->SetListenPort(0);
        commissioner_->SetNetworkTransports(false); // the devices are the simulated network's
        commissioner_->SetAttestationBypass(bypass);
        // pairingWait limits the wait for the SDK's callbacks, and abortWait limits the extra wait
        // once an abort is requested. The longest answer time is therefore about their sum: with a
        // pairingWait of 400 ms, 400 + 2000 = 2400 ms.
        PairingTimings timings;
        timings.pairingWait        = pairingWait;
        timings.abortWait          = std::chrono::milliseconds(2000);
        timings.unreachableGraceMs = 150;
        timings.paseDeadlineMs     = paseDeadlineMs_;
        commissioner_->SetPairingTimings(timings);
        // Stands in for the real fabric-label write and records the node instead. It runs on a
        // label thread of the commissioner while the test thread may be reading the set, hence the
        // lock.
        commissioner_->SetFabricLabelWriter([this](uint64_t nodeId) {
            std::lock_guard<std::mutex> lock(labelMutex_);
            labelled_.insert(nodeId);
            return true;
        });
        EXPECT_TRUE(commissioner_->Initialize());
        return *commissioner_;
    }

    // Can be reached more than once in a test, from the test body, from Labelled and from
    // TearDown, and with no commissioner at all when SetUp skipped. The teardown has to accept
    // each of these.
    void Stop() { matter::core::TeardownMatterStack(commissioner_); }

    // What the device went through, read on the Matter thread.
    chip::sim::Commissionee Snapshot(const std::string & instance)
    {
        // The copy is made on the Matter thread, which is the one that changes the device, and the
        // test can then examine it without racing. The name must belong to a device in devices_,
        // because the result of Find is dereferenced unchecked. Tests with a transport of their
        // own read from that object instead.
        chip::sim::Commissionee copy;
        network_.Run([&] { copy = *devices_.Find(instance); });
        return copy;
    }

    // Returns the nodes whose label was written. It ends the commissioner, so it belongs at the
    // end of a test; asking earlier could miss a write that was still under way.
    std::set<uint64_t> Labelled()
    {
        Stop(); // the Matter thread first, so every label write has been started; then joins them
        std::lock_guard<std::mutex> lock(labelMutex_);
        return labelled_;
    }

    tavru::test::TestNamespace ns_{ "pair" };
    // Empty until SetUp has entered the namespace, which TearDown uses to tell a skipped test from
    // one that ran.
    std::unique_ptr<tavru::test::ScopedNetnsEntry> entry_;
    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
    chip::sim::Commissionees devices_;
    chip::sim::Network network_;
    std::unique_ptr<MatterCommissioner> commissioner_;
    // Read once, in Start. Tests that want the caller's abort to end a silent PASE raise it to
    // 60000 first, far above their pairing wait.
    uint32_t paseDeadlineMs_ = 300;
    std::mutex labelMutex_;
    std::set<uint64_t> labelled_;
};

} // namespace

// Pairs one device by QR code and another by manual code on the same commissioner, and requires
// the same course for both. It then checks the device's side: the stages in order, the fabric
// entry it received, the closed window and the fail-safe time.
TEST_F(PairingTest, QrAndManualCodesCommissionTheDeviceThroughEveryStage)
{
    chip::sim::Commissionee first;
    first.instanceName = "AAAA000000000001";
    first.discriminator = 0x123;
    first.passcode      = 20202021;
    // A manual code carries only the top four bits of the 12-bit discriminator. 0x123 gives 0x1
    // and 0xA45 gives 0xA, so the two devices stay distinguishable for the manual code as well.
    chip::sim::Commissionee second = first;
    second.instanceName  = "AAAA000000000002";
    second.discriminator = 0xA45;
    second.passcode      = 34567890;
    const std::string qr     = QrCode(devices_.Add(first));
    const std::string manual = ManualCode(devices_.Add(second));
    MatterCommissioner & commissioner = Start();

    struct Case
    {
        std::string code;
        std::string instance;
        uint64_t nodeId;
    };
    for (const Case & c : { Case{ qr, first.instanceName, kNodeId }, Case{ manual, second.instanceName, kNodeId + 1 } })
    {
        const PairingOutcome outcome = commissioner.PairDevice(c.nodeId, c.code);
        EXPECT_TRUE(outcome.success) << c.code << ": " << outcome.message;
        EXPECT_EQ(outcome.code, PairingFailureCode::None);
        EXPECT_TRUE(outcome.message.empty());

        const chip::sim::Commissionee device = Snapshot(c.instance);
        // The vectors are compared whole, so a stage that is skipped, repeated, added or out of
        // order fails. The root certificate has to come before the NOC, since the device checks
        // the NOC against that root.
        const std::vector<CommissioningStage> expected{
            Stage::kReadCommissioningInfo,      Stage::kArmFailsafe,
            Stage::kConfigRegulatory,           Stage::kSendPAICertificateRequest,
            Stage::kSendDACCertificateRequest,  Stage::kSendAttestationRequest,
            Stage::kAttestationVerification,    Stage::kSendOpCertSigningRequest,
            Stage::kValidateCSR,                Stage::kSendTrustedRootCert,
            Stage::kSendNOC,
            Stage::kFindOperationalForCommissioningComplete, Stage::kSendComplete,
        };
        EXPECT_EQ(device.stagesAnswered, expected) << c.code;
        // Fatal on purpose: the following lines index fabrics[0], which would be out of range for
        // a device that received no fabric.
        ASSERT_EQ(device.fabrics.size(), 1u);
        EXPECT_EQ(device.fabrics[0].nodeId, c.nodeId);
        EXPECT_EQ(device.fabrics[0].fabricId, kLocalFabricId);
        EXPECT_FALSE(device.fabrics[0].noc.empty()) << "a NOC issued from the device's CSR";
        EXPECT_FALSE(device.windowOpen) << "CommissioningComplete closes the window";
        EXPECT_EQ(device.failSafeSeconds, 120u) << "ArmFailSafe asks for the CASE fail-safe";
    }
    // The number in the message is the SDK's numeric stage value, so an SDK update that renumbers
    // its stages changes this text. The same holds for stages 3, 31 and 32 in other tests.
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Commissioning stage 19 (SendNOC) completed successfully for Node ID: 0x2a"));
    EXPECT_EQ(Labelled(), (std::set<uint64_t>{ kNodeId, kNodeId + 1 })) << "the fabric label is written after each pairing";
}

// Shows that label threads do not pile up in a long-running daemon. Each pairing starts one
// thread, and starting the next one must drop those that have finished.
TEST_F(PairingTest, FinishedFabricLabelThreadsAreNotKept)
{
    constexpr int kDevices = 4;
    std::vector<std::string> codes;
    for (int i = 0; i < kDevices; ++i)
    {
        chip::sim::Commissionee device;
        // Gives each device its own name and discriminator (0x400 to 0x403), so that each code
        // matches exactly one of them.
        codes.push_back(QrCode(devices_.Add(Named(device, "DDDD00000000000" + std::to_string(i), static_cast<uint16_t>(0x400 + i)))));
    }
    MatterCommissioner & commissioner = Start();
    for (int i = 0; i < kDevices; ++i)
    {
        ASSERT_TRUE(commissioner.PairDevice(kNodeId + i, codes[i]).success) << i;
        // The label thread starts just after the outcome is settled (it is kept
        // before its write can record the node); let its write end, so the
        // next pairing finds it finished.
        const auto settled = [&] {
            {
                // Checked before LabelWritesEnded, which is also true for an empty thread list.
                // The inner scope releases labelMutex_ before the commissioner's own mutex is
                // taken, so the two are not held together here.
                std::lock_guard<std::mutex> lock(labelMutex_);
                if (labelled_.count(kNodeId + i) == 0)
                    return false;
            }
            return MatterCommissionerTestPeer::LabelWritesEnded(commissioner);
        };
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!settled() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(settled()) << i;
        // The thread of this pairing is still kept although finished, and the earlier ones are
        // gone. Without the clean-up the count would be i + 1, so 4 after the last device.
        EXPECT_EQ(MatterCommissionerTestPeer::LabelThreads(commissioner), 1u) << "after pairing " << i;
    }
    std::set<uint64_t> expected;
    for (int i = 0; i < kDevices; ++i)
        expected.insert(kNodeId + i);
    EXPECT_EQ(Labelled(), expected);
}

// Repeats a failed and a successful pairing with answers that arrive in a later event-loop turn.
// Code that relies on a callback having run before the request returns would pass with the plain
// simulation and fail here.
TEST_F(PairingTest, AnswersInLaterTurnsPairAsAnswersAtOnceDo)
{
    DeferredCommissionees deferred; // the transport from here on
    chip::sim::Commissionee device;
    device.instanceName  = "CCCC000000000001";
    device.discriminator = 0x321;
    device.passcode      = 20202021;
    const std::string code         = QrCode(deferred.Add(device));
    // Never added as a device. It only produces a code that matches the real device's
    // discriminator but carries a passcode the device does not accept.
    chip::sim::Commissionee wrong = device;
    wrong.passcode                 = 11223344;
    MatterCommissioner & commissioner = Start();

    ExpectOutcome(commissioner.PairDevice(kNodeId, QrCode(wrong)), PairingFailureCode::InvalidCode,
                  "PASE session establishment failed", "wrong passcode");
    // The same device must still pair after the failed attempt, so a wrong passcode may not leave
    // the commissioner or the device's window in a state that blocks the next try.
    const PairingOutcome outcome = commissioner.PairDevice(kNodeId + 1, code);
    EXPECT_TRUE(outcome.success) << outcome.message;
    chip::sim::Commissionee seen;
    // The device lives in the test's own transport, not in devices_, so Snapshot cannot be used.
    // The read still goes through the Matter thread.
    network_.Run([&] { seen = *deferred.Find(device.instanceName); });
    EXPECT_EQ(seen.stagesAnswered.size(), 13u) << "every stage, as in the first test";
    ASSERT_EQ(seen.fabrics.size(), 1u);
    EXPECT_EQ(seen.fabrics[0].nodeId, kNodeId + 1);
    Stop(); // no deferred answer may outlive the transport
}

// Runs one commissioner through a series of failures and checks that each is reported by its
// cause. Because the attempts follow each other on the same object, each failure must also release
// whatever the next attempt needs. The node id can be reused since none of them succeeds.
TEST_F(PairingTest, FailedAttemptsAreClassifiedFromTheirEvidence)
{
    chip::sim::Commissionee wrongPin;
    wrongPin.instanceName  = "BBBB000000000001";
    wrongPin.discriminator = 0x201;
    chip::sim::Commissionee silent = Named(wrongPin, "BBBB000000000002", 0x202);
    silent.paseAnswer              = chip::Transport::PaseAnswer::kNoAnswer;
    chip::sim::Commissionee unroutable = Named(wrongPin, "BBBB000000000003", 0x203);
    // An address from the documentation range, which the test's namespace has no route to. This
    // device is as silent as the previous one, so only the route check can separate
    // ThreadNetworkUnreachable from DeviceUnreachable.
    unroutable.addresses               = { "2001:db8::5" };
    unroutable.paseAnswer              = chip::Transport::PaseAnswer::kNoAnswer;
    chip::sim::Commissionee closed = Named(wrongPin, "BBBB000000000004", 0x204);
    closed.windowOpen              = false;
    chip::sim::Commissionee failsafe          = Named(wrongPin, "BBBB000000000005", 0x205);
    failsafe.stageErrors[Stage::kArmFailsafe] = CHIP_ERROR_IM_FAILURE;

    // Only a source for a code: it shares name and discriminator with wrongPin, which is the
    // device that is really added, but carries another passcode.
    chip::sim::Commissionee codeFor = wrongPin;
    codeFor.passcode                  = 11223344; // the device expects 20202021
    const std::string wrongPinCode    = QrCode(codeFor);
    const std::string silentCode      = QrCode(devices_.Add(silent));
    const std::string unroutableCode  = QrCode(devices_.Add(unroutable));
    const std::string closedCode      = QrCode(devices_.Add(closed));
    const std::string failsafeCode    = QrCode(devices_.Add(failsafe));
    devices_.Add(wrongPin);
    // Left out of devices_, so discovery finds nothing with discriminator 0x999 and ends by its
    // time-out.
    chip::sim::Commissionee absent = wrongPin;
    absent.discriminator           = 0x999;
    const std::string absentCode   = QrCode(absent);
    MatterCommissioner & commissioner = Start();

    struct Case
    {
        const char * name;
        std::string code;
        PairingFailureCode expected;
        std::string messageStart;
        std::chrono::milliseconds within;
    };
    // The time limits are upper bounds that show which timer ended the attempt. The last case,
    // "1234", is too short to be a manual code, so it fails while being parsed and needs no
    // discovery, which explains its tight limit of 1000 ms.
    const std::vector<Case> cases{
        { "wrong passcode", wrongPinCode, PairingFailureCode::InvalidCode, "PASE session establishment failed", std::chrono::milliseconds(2000) },
        // The PASE deadline (300 ms) ends it long before PASE's own time-out (5 s).
        { "PASE never answered", silentCode, PairingFailureCode::DeviceUnreachable, "Device found via mDNS but never answered PASE",
          std::chrono::milliseconds(2500) },
        { "only unroutable", unroutableCode, PairingFailureCode::ThreadNetworkUnreachable,
          "A device matching the pairing code was discovered, but none", std::chrono::milliseconds(2000) },
        { "no such device", absentCode, PairingFailureCode::TimeoutDeviceNotFound, "Commissioning timed out",
          std::chrono::milliseconds(2500) },
        // The SDK's discovery gives up with a time-out, after the device was seen with its window closed.
        { "window closed", closedCode, PairingFailureCode::WindowClosed,
          "A device matching the pairing code was found but its commissioning window is closed", std::chrono::milliseconds(2500) },
        { "stage failure", failsafeCode, PairingFailureCode::CommissioningStageFailed, "Commissioning failed at stage 3 (ArmFailsafe): ",
          std::chrono::milliseconds(2000) },
        { "unparsable code", "1234", PairingFailureCode::InvalidPayload, "Failed to initiate pairing: ", std::chrono::milliseconds(1000) },
    };
    for (const Case & c : cases)
    {
        const auto started           = std::chrono::steady_clock::now();
        const PairingOutcome outcome = commissioner.PairDevice(kNodeId, c.code);
        const auto took              = std::chrono::steady_clock::now() - started;
        ExpectOutcome(outcome, c.expected, c.messageStart, c.name);
        EXPECT_LT(took, c.within) << c.name;
    }
    // Two outcomes are also checked through the log, so that the classification is seen to come
    // from the window state and the route check and not from some other path to the same code.
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Device BBBB000000000004 matches the pairing code but its commissioning window is closed"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, "Route check for BBBB000000000003 address 2001:db8::5: "));
}

// Neighbours that answer as the device would (same discriminator, window
// open) are tried in turn; only the one whose PASE establishes, the one the
// passcode proves, is paired.
TEST_F(PairingTest, EveryMatchingCandidateIsTriedUntilThePasscodeProvesOne)
{
    using chip::Transport::PaseAnswer;
    // The real device is added last. The twins fail in three different ways (a rejection, a
    // time-out and a passcode mismatch), and none of these may end the search before the real
    // device has had its turn.
    chip::sim::Commissionee real;
    real.instanceName  = "CCCC00000000000F";
    real.discriminator = 0x301;
    chip::sim::Commissionee absurd = Named(real, "CCCC000000000001", 0x301); // PBKDF parameters refused, say
    absurd.paseAnswer              = PaseAnswer::kRejected;
    chip::sim::Commissionee silent = Named(real, "CCCC000000000002", 0x301);
    silent.paseAnswer              = PaseAnswer::kTimedOut;
    chip::sim::Commissionee otherPin = Named(real, "CCCC000000000003", 0x301);
    otherPin.passcode                = 11223344; // its confirmation does not verify with our passcode
    devices_.Add(absurd);
    devices_.Add(silent);
    devices_.Add(otherPin);
    const std::string code = QrCode(devices_.Add(real));
    MatterCommissioner & commissioner = Start();

    const PairingOutcome outcome = commissioner.PairDevice(kNodeId, code);
    ASSERT_TRUE(outcome.success) << outcome.message;
    // One attempt on each twin shows that all three were tried before the real device and that
    // none was retried. Their empty fabric lists show that commissioning did not go on with a
    // device that failed PASE.
    for (const std::string & twin : { absurd.instanceName, silent.instanceName, otherPin.instanceName })
    {
        const chip::sim::Commissionee tried = Snapshot(twin);
        EXPECT_EQ(tried.paseAttempts, 1u) << twin;
        EXPECT_TRUE(tried.fabrics.empty()) << twin;
    }
    const chip::sim::Commissionee paired = Snapshot(real.instanceName);
    ASSERT_EQ(paired.fabrics.size(), 1u);
    EXPECT_EQ(paired.fabrics[0].nodeId, kNodeId);
}

// When every candidate failed, the strongest evidence classifies the attempt:
// a device that reached the confirmation step makes it INVALID_CODE; one that
// stopped answering outweighs answers that ended PASE before the passcode was
// tested (refused parameters, a failure status).
TEST_F(PairingTest, WhenEveryCandidateFailsTheStrongestEvidenceClassifies)
{
    using chip::Transport::PaseAnswer;
    struct Case
    {
        const char * name;
        std::vector<PaseAnswer> answers; // one device each, all with the code's discriminator
        PairingFailureCode expected;
        std::string messageStart;
    };
    const std::vector<Case> cases{
        { "refused parameters, then a wrong passcode", { PaseAnswer::kRejected, PaseAnswer::kRefused }, PairingFailureCode::InvalidCode,
          "PASE session establishment failed" },
        { "refused parameters and silence", { PaseAnswer::kRejected, PaseAnswer::kTimedOut }, PairingFailureCode::DeviceUnreachable,
          "Device found via mDNS but never answered PASE" },
        { "a wrong passcode outweighs silence", { PaseAnswer::kTimedOut, PaseAnswer::kRefused }, PairingFailureCode::InvalidCode,
          "PASE session establishment failed" },
        { "only refused parameters", { PaseAnswer::kRejected }, PairingFailureCode::InvalidCode, "PASE session establishment failed" },
    };
    std::vector<std::string> codes;
    // Incremented before use, so the cases get 0x401 to 0x404. Devices of one case therefore do
    // not answer to the code of another, although all of them are on the network together.
    uint16_t discriminator = 0x400;
    for (const Case & c : cases)
    {
        chip::sim::Commissionee device;
        device.discriminator = ++discriminator;
        int index            = 0;
        for (PaseAnswer answer : c.answers)
        {
            // For the first device this is "DDDD0000" + "1025" + "000" + "0": 8 + 4 + 3 + 1
            // characters. The length holds while the discriminator prints with four digits and a
            // case has at most ten devices.
            device.instanceName = "DDDD0000" + std::to_string(discriminator) + "000" + std::to_string(index++); // 16 characters
            device.paseAnswer   = answer;
            // kRefused in the table is turned into a real PASE exchange with a mismatched
            // passcode, so the failure comes from the confirmation step itself and not from a
            // canned answer.
            if (answer == PaseAnswer::kRefused)
            {
                device.paseAnswer = PaseAnswer::kEstablished;
                device.passcode   = 11223344; // the code carries another
            }
            devices_.Add(device);
            // Puts back the passcode that the code will carry. Without this, a case ending in
            // kRefused would produce a code with 11223344, which the device accepts, and the
            // pairing would succeed.
            device.passcode = 20202021;
        }
        // Built after the loop, once the passcode is restored. The code identifies the case by
        // discriminator and passcode, so it serves for every device the case added.
        codes.push_back(QrCode(device));
    }
    MatterCommissioner & commissioner = Start();
    for (size_t i = 0; i < cases.size(); ++i)
        ExpectOutcome(commissioner.PairDevice(kNodeId, codes[i]), cases[i].expected, cases[i].messageStart, cases[i].name);
}

// Checks that the commissioner takes one pairing at a time. A second caller is turned away at once
// instead of being queued, and the refusal must not settle or disturb the attempt that is running.
TEST_F(PairingTest, ASecondPairingWhileOneRunsIsBusyAndTheFirstIsUndisturbed)
{
    chip::sim::Commissionee silent;
    silent.instanceName  = "CCCC000000000001";
    silent.discriminator = 0x301;
    silent.paseAnswer    = chip::Transport::PaseAnswer::kNoAnswer;
    const std::string code = QrCode(devices_.Add(silent));
    MatterCommissioner & commissioner = Start();

    // Runs on a thread of its own because PairDevice blocks until the attempt is settled. The
    // silent device keeps it occupied until the 300 ms PASE deadline, which is the time in which
    // the second call has to arrive.
    auto first = std::async(std::launch::async, [&] { return commissioner.PairDevice(kNodeId, code); });
    // The first holds the gate until it settles (after its PASE deadline).
    for (int i = 0; i < 200 && !log_.Has(spdlog::level::info, "Waiting for SDK commissioning callbacks"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const PairingOutcome busy = commissioner.PairDevice(kNodeId + 1, code);
    EXPECT_EQ(busy.code, PairingFailureCode::CommissioningInProgress);
    EXPECT_EQ(busy.message, "Another commissioning is already in progress");
    // get waits for the first attempt to end. DeviceUnreachable is what a silent device gives
    // without any second caller, so the refused call left it alone.
    EXPECT_EQ(first.get().code, PairingFailureCode::DeviceUnreachable);
}

// With the bypass off and no certificates on disk, pairing is refused before any work reaches the
// Matter thread. Checking the device and the log as well as the code proves that the refusal came
// that early.
TEST_F(PairingTest, WithoutTrustStoreOrBypassNothingIsPosted)
{
    chip::sim::Commissionee device;
    const std::string code = QrCode(devices_.Add(device));
    MatterCommissioner & commissioner = Start(false);
    ASSERT_FALSE(commissioner.IsAttestationTrustStoreLoaded());
    const PairingOutcome outcome = commissioner.PairDevice(kNodeId, code);
    EXPECT_EQ(outcome.code, PairingFailureCode::InitiationFailed);
    EXPECT_EQ(outcome.message.rfind("The device attestation trust store is not loaded on this console", 0), 0u);
    EXPECT_TRUE(Snapshot(device.instanceName).stagesAnswered.empty());
    EXPECT_FALSE(log_.Has(spdlog::level::info, "Executing pairing on Matter thread"));
}

// Covers two behaviours in one pairing: a Breadcrumb left over from an earlier attempt must not
// make the commissioner skip stages, and a failed attestation must not stop a pairing when the
// bypass is on.
TEST_F(PairingTest, AStaleBreadcrumbRestartsFromArmFailSafeAndBypassAcceptsAFailedAttestation)
{
    chip::sim::Commissionee device;
    device.breadcrumb = 7;
    const std::string code = QrCode(devices_.Add(device));
    MatterCommissioner & commissioner = Start();
    const PairingOutcome outcome = commissioner.PairDevice(kNodeId, code);
    EXPECT_TRUE(outcome.success) << outcome.message;
    const auto stages = Snapshot(device.instanceName).stagesAnswered;
    // Stops the test before stages[1] is read from a list that may be too short. stages[0] is the
    // reading of the commissioning info, so index 1 shows where the commissioner chose to
    // continue.
    ASSERT_GE(stages.size(), 3u);
    EXPECT_EQ(stages[1], Stage::kArmFailsafe) << "not resumed after AddNOC";
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "reports Breadcrumb 7 left by an earlier commissioning attempt"));
    // No PAA store in the test: the verifier's failure is accepted under the bypass.
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "NoOpAttestationDelegate: Attestation failed but continuing anyway"));
}

// Unpairing reports whether the removal was started, not whether the device carried it out. The
// callback follows the same rule: it is called for a removal that started, even one that later
// fails, and not for one that was refused.
TEST_F(PairingTest, UnpairingRemovesOurFabricAndTellsTheAgentOnlyWhenStarted)
{
    chip::sim::Commissionee device;
    const std::string code = QrCode(devices_.Add(device));
    MatterCommissioner & commissioner = Start();
    std::vector<uint64_t> unpaired;
    // The vector has no lock and is compared right after UnpairDevice returns, so the test depends
    // on the callback having finished by then.
    commissioner.SetDeviceUnpairingCallback([&](uint64_t nodeId) { unpaired.push_back(nodeId); });
    ASSERT_TRUE(commissioner.PairDevice(kNodeId, code).success);
    ASSERT_EQ(Snapshot(device.instanceName).fabrics.size(), 1u);

    EXPECT_TRUE(commissioner.UnpairDevice(kNodeId));
    EXPECT_TRUE(Snapshot(device.instanceName).fabrics.empty()) << "RemoveFabric reached the device";
    // A node never paired: the removal starts (and fails in the background).
    EXPECT_TRUE(commissioner.UnpairDevice(0x77));
    EXPECT_EQ(unpaired, (std::vector<uint64_t>{ kNodeId, 0x77 }));
    // Success meant "removal started": its failure is told on the matter logger.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!log_.Has(spdlog::level::warn, "RemoveFabric for node 119 failed") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "the device still holds this fabric"));
    EXPECT_TRUE(log_.Has(spdlog::level::info, fmt::format("Device {} removed this controller's fabric", kNodeId)));

    Stop();
    // This commissioner is never initialized, so the unpair has to return false and leave the list
    // at its two earlier entries. The running stack is stopped first so that the two do not exist
    // side by side.
    MatterCommissioner stopped;
    stopped.SetDeviceUnpairingCallback([&](uint64_t nodeId) { unpaired.push_back(nodeId); });
    EXPECT_FALSE(stopped.UnpairDevice(kNodeId));
    EXPECT_EQ(unpaired.size(), 2u) << "no callback for a refused unpair";
}

// A session kept after an unpair could be picked up by a later pairing that uses the same node id.
// Both ways to unpair, through the daemon and directly through the SDK, must therefore drop the
// sessions as the removal starts, and the removal itself must still get through.
TEST_F(PairingTest, UnpairingReleasesTheNodesSessionsAsTheRemovalStarts)
{
    // One device a removal: a device left without fabrics is not commissionable again.
    const chip::sim::Commissionee devices[] = { AddReachableDevice(Named({}, "EEEE000000000001", 0x701)),
                                                AddReachableDevice(Named({}, "EEEE000000000002", 0x702)) };
    MatterCommissioner & commissioner                 = Start();
    // A borrowed pointer that is valid while the commissioner runs. The lambdas below use it
    // inside network_.Run, because SDK objects are touched on the Matter thread.
    chip::Controller::DeviceCommissioner * controller = commissioner.GetCommissioner();
    const auto sessionHeld = [&] {
        bool held = false;
        network_.Run([&] {
            held = controller->CASESessionMgr()->FindExistingSession(controller->GetPeerScopedId(kNodeId)).HasValue();
        });
        return held;
    };
    // The daemon's unpair and its remove-fabric route go through the first;
    // the SDK's own unpair must keep the same promise.
    const std::pair<const char *, std::function<bool()>> removals[] = {
        { "the daemon's unpair", [&] { return commissioner.UnpairDevice(kNodeId); } },
        { "DeviceCommissioner::UnpairDevice",
          [&] {
              CHIP_ERROR err = CHIP_NO_ERROR;
              network_.Run([&] { err = controller->UnpairDevice(kNodeId); });
              return err == CHIP_NO_ERROR;
          } },
    };
    for (size_t i = 0; i < std::size(removals); ++i)
    {
        // The entries of devices are copies taken before pairing. They are good for the code and
        // the name, but the current fabrics have to be read through Snapshot.
        const auto & [name, unpair]            = removals[i];
        const chip::sim::Commissionee & device = devices[i];
        SCOPED_TRACE(name);
        // Both rounds use kNodeId, so the second pairing also shows that the id can be used again
        // after an unpair.
        const auto paired = commissioner.PairDevice(kNodeId, QrCode(device));
        ASSERT_TRUE(paired.success) << paired.message;
        ASSERT_TRUE(sessionHeld()) << "the pairing's CASE session is held";

        ASSERT_TRUE(unpair());
        // Checked before waiting for the device, since the promise is about the moment the removal
        // starts. Moving it below the loop would also accept a session that is dropped only when
        // the removal ends.
        EXPECT_FALSE(sessionHeld()) << "no session of the old pairing outlives the removal's start";
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!Snapshot(device.instanceName).fabrics.empty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(Snapshot(device.instanceName).fabrics.empty()) << "the removal still reached the device";
    }
}

// Opens a window on a paired device twice, reads the returned codes back with the SDK's parsers,
// and pairs the device again with the second one. This shows that the codes are well formed and
// also that the device accepts them.
TEST_F(PairingTest, ACommissioningWindowGivesFreshCodesThatPairTheDeviceAgain)
{
    chip::sim::Commissionee device;
    device.vendorId  = 0xFFF1;
    device.productId = 0x8001;
    const std::string code = QrCode(devices_.Add(device));
    MatterCommissioner & commissioner = Start();
    ASSERT_TRUE(commissioner.PairDevice(5, code).success);

    // The reply is JSON text for success and failure alike: "status" is "ok" when the window
    // opened, while a failure carries "error" and "errorDetails", as the last call of this test
    // shows.
    const auto first = nlohmann::json::parse(commissioner.OpenCommissioningWindow(5, 300));
    ASSERT_EQ(first.value("status", ""), "ok") << first.dump();
    EXPECT_EQ(first["nodeId"], 5);
    // 3840 is 0xF00.
    EXPECT_EQ(first["discriminator"], 3840);
    const uint32_t pin = first["setupPinCode"].get<uint32_t>();
    // Both codes describe the same window, so each must give back the PIN in the reply. The
    // payload is created anew for each code so that nothing parsed from one can hide a gap in the
    // other.
    for (const std::string key : { "manualPairingCode", "qrCode" })
    {
        chip::SetupPayload parsed;
        const std::string text = first[key].get<std::string>();
        const CHIP_ERROR err   = key == "qrCode" ? chip::QRCodeSetupPayloadParser(text).populatePayload(parsed)
                                                 : chip::ManualSetupPayloadParser(text).populatePayload(parsed);
        ASSERT_EQ(err, CHIP_NO_ERROR) << key;
        EXPECT_EQ(parsed.setUpPINCode, pin) << key;
        // Only the QR code is checked for these fields. The manual form holds the short
        // discriminator, 0xF for 0xF00, and in its short version no vendor or product id.
        if (key == "qrCode")
        {
            EXPECT_EQ(parsed.discriminator.GetLongValue(), 3840);
            EXPECT_EQ(parsed.vendorID, 0xFFF1);
            EXPECT_EQ(parsed.productID, 0x8001);
        }
    }
    EXPECT_EQ(Snapshot(device.instanceName).windowTimeoutSeconds, 300);

    const auto second = nlohmann::json::parse(commissioner.OpenCommissioningWindow(5, 300));
    EXPECT_NE(second["setupPinCode"], first["setupPinCode"]) << "a new PIN every time";

    // Uses the code of the second window, under another node id. The device then lists two fabric
    // entries, because the pairing as node 5 was not removed.
    const PairingOutcome again = commissioner.PairDevice(6, second["qrCode"].get<std::string>());
    EXPECT_TRUE(again.success) << again.message;
    EXPECT_EQ(Snapshot(device.instanceName).fabrics.size(), 2u);

    // Node 0x99 was never paired, so there is no device to reach. The call must still return valid
    // JSON with a reason, as the parse here would throw on anything else.
    const auto offline = nlohmann::json::parse(commissioner.OpenCommissioningWindow(0x99, 300));
    EXPECT_EQ(offline["error"], "Failed to open commissioning window");
    EXPECT_FALSE(offline.value("errorDetails", "").empty());
}

// On-network pairing has a passcode but no discriminator, so it cannot pick a device by its
// advertisement. It has to pass over the closed window and try the device whose window is open.
TEST_F(PairingTest, OnNetworkPairingTakesTheFirstOpenWindow)
{
    chip::sim::Commissionee closed;
    closed.instanceName = "DDDD000000000001";
    closed.windowOpen   = false;
    chip::sim::Commissionee open;
    open.instanceName = "DDDD000000000002";
    open.addresses    = { "::1" };
    open.port         = 5541;
    open.passcode     = 24681357;
    devices_.Add(closed);
    devices_.Add(open);
    MatterCommissioner & commissioner = Start();

    // The passcode belongs to neither device. The open one is tried and fails PASE, and the next
    // call shows that this neither closes its window nor blocks a further attempt.
    const auto wrong = commissioner.PairDeviceOnNetworkWithError(kNodeId, 13572468);
    EXPECT_FALSE(wrong.first);
    EXPECT_EQ(wrong.second.rfind("PASE session establishment failed", 0), 0u) << wrong.second;

    const auto paired = commissioner.PairDeviceOnNetworkWithError(kNodeId, open.passcode);
    EXPECT_TRUE(paired.first) << paired.second;
    EXPECT_EQ(Snapshot(open.instanceName).fabrics.size(), 1u);
    // The closed device has not answered a single stage, so it was passed over rather than tried
    // and given up.
    EXPECT_TRUE(Snapshot(closed.instanceName).stagesAnswered.empty());
    EXPECT_TRUE(log_.Has(spdlog::level::debug, "OnNetwork: Ignoring device with closed commissioning window"));
}

// First shows that on-network pairing with nothing to find ends within its bound. Then it shows
// that it respects the same one-at-a-time rule as pairing by code, so it cannot replace the
// attempt that is waiting for callbacks.
TEST_F(PairingTest, OnNetworkPairingIsBoundedAndNeverPublishesOverAPendingAttempt)
{
    chip::sim::Commissionee silent;
    silent.windowOpen = false; // nothing commissionable on the network
    devices_.Add(silent);
    MatterCommissioner & commissioner = Start(true, std::chrono::milliseconds(400));

    const auto started = std::chrono::steady_clock::now();
    const auto none    = commissioner.PairDeviceOnNetworkWithError(kNodeId, 20202021);
    EXPECT_FALSE(none.first);
    EXPECT_EQ(none.second, "Commissioning timed out");
    // The limit covers the whole chain: 400 ms of pairing wait and at most 2000 ms for the abort
    // make 2400 ms, with the rest as slack.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));

    chip::sim::Commissionee device;
    device.instanceName    = "DDDD000000000003";
    device.discriminator   = 0x333;
    device.paseAnswer      = chip::Transport::PaseAnswer::kNoAnswer;
    // The commissioner is running by now, so the device list is changed on the Matter thread that
    // also reads it.
    network_.Run([&] { devices_.Add(device); });
    auto first = std::async(std::launch::async, [&] { return commissioner.PairDevice(kNodeId, QrCode(device)); });
    for (int i = 0; i < 200 && !log_.Has(spdlog::level::info, "Waiting for SDK commissioning callbacks (timeout"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // Called while the first attempt waits for the silent device. If this call took over the
    // pending attempt, the first caller would get the wrong result or wait until its time-out.
    const auto busy = commissioner.PairDeviceOnNetworkWithError(kNodeId + 1, 20202021);
    EXPECT_FALSE(busy.first);
    EXPECT_EQ(busy.second, "Another commissioning is already in progress");
    EXPECT_EQ(first.get().code, PairingFailureCode::DeviceUnreachable) << "the pending attempt is settled by its own callbacks";
}

TEST_F(PairingTest, WithoutBypassTheVerifierDecides)
{
    // The two chains have the same vendor and product id but separate roots. The ids therefore
    // cannot explain a different verdict; what differs is whether the chain leads to the stored
    // root.
    const testsupport::AttestationChain trusted   = testsupport::MakeAttestationChain(0xFFF1, 0x8000);
    const testsupport::AttestationChain untrusted = testsupport::MakeAttestationChain(0xFFF1, 0x8000);
    std::filesystem::create_directories(dir_.Sub("paa"));
    const auto paa = trusted.paa.Der();
    // The stream is a temporary, so the file is flushed and closed at the end of this statement.
    // It has to be complete before Start, which loads the trust store from this directory.
    std::ofstream(dir_.Sub("paa/test-paa.der"), std::ios::binary).write(reinterpret_cast<const char *>(paa.data()), paa.size());

    chip::sim::Commissionee good;
    good.instanceName    = "EEEE000000000001";
    good.discriminator   = 0x501;
    good.attestation.dac = trusted.dac.Der();
    good.attestation.pai = trusted.pai.Der();
    // Copies the good device and then replaces its identity and both certificates. The DAC and PAI
    // must be replaced together, since a DAC with another chain's PAI would fail for a different
    // reason.
    chip::sim::Commissionee bad = good;
    bad.instanceName    = "EEEE000000000002";
    bad.discriminator   = 0x502;
    bad.attestation.dac = untrusted.dac.Der();
    bad.attestation.pai = untrusted.pai.Der();
    const std::string goodCode = QrCode(devices_.Add(good));
    const std::string badCode  = QrCode(devices_.Add(bad));
    MatterCommissioner & commissioner = Start(false);
    ASSERT_TRUE(commissioner.IsAttestationTrustStoreLoaded());

    const PairingOutcome refused = commissioner.PairDevice(kNodeId, badCode);
    EXPECT_EQ(refused.code, PairingFailureCode::AttestationFailed) << refused.message;
    EXPECT_EQ(refused.message.rfind("Device attestation failed: ", 0), 0u) << refused.message;
    EXPECT_TRUE(Snapshot(bad.instanceName).fabrics.empty()) << "no NOC for a refused device";

    // The refused attempt used the same node id, so this also shows that an attestation failure
    // leaves nothing behind that blocks the next pairing.
    const PairingOutcome accepted = commissioner.PairDevice(kNodeId, goodCode);
    EXPECT_TRUE(accepted.success) << accepted.message;
}

// After the credentials are installed, the commissioner opens a CASE session and allows several
// attempts. This checks how a mix of busy and missing answers is counted and which of them names
// the failure when no attempt succeeds.
TEST_F(PairingTest, CaseAttemptsAtTheFindOperationalStageAreCountedAndClassified)
{
    using chip::sim::FaultRule;
    using chip::sim::RequestKind;
    using chip::Protocols::InteractionModel::Status;
    struct Case
    {
        const char * name;
        std::vector<FaultRule> faults;
        PairingFailureCode expected;
        std::string messageStart;
    };
    // Rules apply in order, and Times(1) uses up the first one. In the first case attempt 1 is
    // answered busy and attempts 2 and 3 get nothing, yet the result is DeviceBusy: one busy
    // answer outweighs later silence. In the third case the rule is spent after one attempt, so
    // the next attempt connects and the pairing succeeds.
    const std::vector<Case> cases{
        { "busy, then silent", { FaultRule::AnswerStatus(RequestKind::kSession, Status::Busy).Times(1), FaultRule::NeverAnswer(RequestKind::kSession) },
          PairingFailureCode::DeviceBusy, "Device busy with another controller: " },
        { "silent", { FaultRule::NeverAnswer(RequestKind::kSession) }, PairingFailureCode::OperationalSessionFailed,
          "Secure session to the device failed: " },
        { "busy, then answering", { FaultRule::AnswerStatus(RequestKind::kSession, Status::Busy).Times(1) }, PairingFailureCode::None, "" },
    };
    std::vector<std::pair<chip::sim::Commissionee *, std::string>> devices;
    for (size_t i = 0; i < cases.size(); ++i)
    {
        chip::sim::Commissionee & added =
            AddReachableDevice(Named({}, "FFFF00000000000" + std::to_string(i + 1), static_cast<uint16_t>(0x601 + i)));
        // The faults sit on the operational node and concern session requests, so PASE and the
        // earlier stages run normally and the failure falls exactly on the find-operational stage.
        for (const FaultRule & rule : cases[i].faults)
            added.operationalNode->Faults().Add(rule);
        devices.emplace_back(&added, QrCode(added));
    }
    MatterCommissioner & commissioner = Start();

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case & c               = cases[i];
        const uint64_t node          = kNodeId + i;
        const PairingOutcome outcome = commissioner.PairDevice(node, devices[i].second);
        ExpectOutcome(outcome, c.expected, c.messageStart, c.name);
    }
    // The log lines follow the cases by node id: 0x2a was busy and then silent, 0x2b silent
    // throughout, 0x2c busy once. The summary "1 of 3" belongs to the first, with one busy answer
    // in three attempts.
    EXPECT_TRUE(log_.Has(spdlog::level::warn,
                         "Secure session attempt 1 to node 0x2a answered busy: the device is finishing a session with another controller"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Secure session attempt 2 to node 0x2a failed: "));
    EXPECT_TRUE(log_.Has(spdlog::level::err,
                         "Node 0x2a answered 1 of 3 secure session attempts with busy: it is still finishing a session with another controller"));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Secure session attempt 3 to node 0x2b failed: "));
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Secure session attempt 1 to node 0x2c answered busy"));
    // Only the third case ended in success, so no label may be written for the two nodes whose
    // session never came up.
    EXPECT_EQ(Labelled(), (std::set<uint64_t>{ kNodeId + 2 }));
}

// A device can commit the fabric and still answer CommissioningComplete with an error. The
// commissioner then asks the device whether it holds the fabric. The three devices cover the
// possible findings: committed, not committed, and no session left through which to ask.
TEST_F(PairingTest, AFailedCommissioningCompleteIsConfirmedAsSuccessOnlyWhenTheDeviceHoldsOurFabric)
{
    chip::sim::Commissionee committing           = Named({}, "ABAB000000000001", 0x701);
    committing.stageErrors[Stage::kSendComplete] = CHIP_ERROR_IM_FAILURE;
    chip::sim::Commissionee dropping             = Named(committing, "ABAB000000000002", 0x702);
    // Copied from the first device, so it gives the same error but does not keep the fabric. The
    // error answer alone cannot tell the two apart.
    dropping.commitsOnFailedComplete             = false;
    // Has no operational node, unlike the other two, which is why it is added to devices_ directly
    // and not through AddReachableDevice.
    const chip::sim::Commissionee unreachable    = Named(committing, "ABAB000000000003", 0x703);
    chip::sim::Commissionee & committed = AddReachableDevice(committing);
    chip::sim::Commissionee & dropped   = AddReachableDevice(dropping);
    const std::string committedCode     = QrCode(committed);
    const std::string droppedCode       = QrCode(dropped);
    const std::string unreachableCode   = QrCode(devices_.Add(unreachable));
    MatterCommissioner & commissioner   = Start();

    const PairingOutcome confirmed = commissioner.PairDevice(kNodeId, committedCode);
    EXPECT_TRUE(confirmed.success) << confirmed.message;
    EXPECT_TRUE(log_.Has(spdlog::level::warn,
                         "Node 0x2a answered FAILURE to CommissioningComplete but committed our fabric; treating it as commissioned"));
    EXPECT_EQ(BreadcrumbOf(*committed.operationalNode), 0u) << "the Breadcrumb left by the failed answer is reset";
    EXPECT_EQ(network_.Call([&] { return committed.operationalNode->Fabrics().size(); }), 1u);

    const PairingOutcome notCommitted = commissioner.PairDevice(kNodeId + 1, droppedCode);
    EXPECT_FALSE(notCommitted.success);
    EXPECT_EQ(notCommitted.code, PairingFailureCode::CommissioningStageFailed);
    // When the commit cannot be confirmed, the original stage error is reported and not the failed
    // check, which goes to the log instead.
    EXPECT_EQ(notCommitted.message.rfind("Commissioning failed at stage 32 (SendComplete): ", 0), 0u) << notCommitted.message;
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "Could not confirm that node 0x2b committed our fabric: reading its fabric list failed: "));
    EXPECT_TRUE(Snapshot(dropped.instanceName).fabrics.empty());

    const PairingOutcome unchecked = commissioner.PairDevice(kNodeId + 2, unreachableCode);
    EXPECT_FALSE(unchecked.success);
    EXPECT_EQ(unchecked.code, PairingFailureCode::CommissioningStageFailed);
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "No secure session left to node 0x2c; cannot check whether it committed our fabric"));

    EXPECT_EQ(Labelled(), (std::set<uint64_t>{ kNodeId })) << "the label follows the confirmed commit only";
}

// When the pairing wait runs out, the commissioner must also stop the pairing inside the SDK, or
// the SDK would refuse the next one. The abort is tried at two points, during PASE and during the
// CASE session set-up, and a normal pairing then has to succeed.
TEST_F(PairingTest, TheAbortAfterTheWaitStopsTheSdkPairingSoTheNextOneCanRun)
{
    paseDeadlineMs_ = 60000; // the abort, not the PASE deadline, ends the first attempt
    chip::sim::Commissionee silent = Named({}, "ACAC000000000001", 0x801);
    silent.paseAnswer              = chip::Transport::PaseAnswer::kNoAnswer;
    chip::sim::Commissionee & stuckDevice = AddReachableDevice(Named({}, "ACAC000000000002", 0x802));
    stuckDevice.operationalNode->Faults().Add(chip::sim::FaultRule::NeverAnswer(chip::sim::RequestKind::kSession));
    const chip::sim::Commissionee good = Named({}, "ACAC000000000003", 0x803);
    const std::string silentCode = QrCode(devices_.Add(silent));
    const std::string stuckCode  = QrCode(stuckDevice);
    const std::string goodCode   = QrCode(devices_.Add(good));
    chip::Testing::StandInTimings timings = chip::Testing::GetStandInTimings();
    // Raised for the same reason as the PASE deadline: with the fixture's 150 ms the CASE attempts
    // could end by themselves around the 400 ms wait, and the abort would not be what ends the
    // second case.
    timings.caseEstablishmentTimeout      = chip::System::Clock::Milliseconds32(60000);
    chip::Testing::SetStandInTimingsForTesting(timings);
    MatterCommissioner & commissioner = Start(true, std::chrono::milliseconds(400));

    struct Case
    {
        const char * name;
        std::string code;
        PairingFailureCode expected;
        std::string messageStart;
    };
    // The abort result still reflects how far the attempt had come: a device silent in PASE is
    // unreachable, while one stuck after its credentials were installed is a stage failure at
    // stage 31.
    for (const Case & c : { Case{ "in PASE", silentCode, PairingFailureCode::DeviceUnreachable, "Device found via mDNS but never answered PASE" },
                            Case{ "at the find-operational stage", stuckCode, PairingFailureCode::CommissioningStageFailed,
                                  "Commissioning failed at stage 31 (FindOperationalForCommissioningComplete): " } })
    {
        const auto started           = std::chrono::steady_clock::now();
        const PairingOutcome outcome = commissioner.PairDevice(kNodeId, c.code);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2000)) << c.name;
        ExpectOutcome(outcome, c.expected, c.messageStart, c.name);
        // The lambda is called on the spot to fetch the stage on the Matter thread. kError is the
        // value the SDK gives here when it has no pairing in progress.
        EXPECT_EQ(chip::Controller::kError, [&] {
            CommissioningStage stage{};
            network_.Run([&] { stage = commissioner.GetCommissioner()->GetCommissioningStage(); });
            return stage;
        }()) << c.name << ": the SDK holds no pairing after the abort";
    }
    // The wait of 400 ms is printed in whole seconds and so appears as 0s.
    EXPECT_TRUE(log_.Has(spdlog::level::warn, "commissioning for node 42 timed out after 0s; aborting pairing"));
    EXPECT_FALSE(log_.Has(spdlog::level::warn, "StopPairing failed for node"));

    const PairingOutcome next = commissioner.PairDevice(kNodeId + 1, goodCode);
    EXPECT_TRUE(next.success) << next.message;
}

// An answer can still arrive after its pairing was given up. It must not bring the old attempt
// back to life, disturb the next one, or lead to credentials being sent to the abandoned device.
TEST_F(PairingTest, AnAnswerForAPairingThatWasAbortedGoesNowhere)
{
    HeldAttestation held; // the transport from here on
    const std::string code  = QrCode(held.Add(Named({}, "ADAD000000000001", 0x811)));
    const std::string later = QrCode(held.Add(Named({}, "ADAD000000000002", 0x812)));
    MatterCommissioner & commissioner = Start(true, std::chrono::milliseconds(400));

    // PASE and the stages before attestation go through; then the held answer leaves the attempt
    // waiting until the 400 ms run out.
    const PairingOutcome outcome = commissioner.PairDevice(kNodeId, code);
    EXPECT_FALSE(outcome.success) << outcome.message;
    // The device answers once the pairing was given up: nothing hears of it.
    size_t answered = 0;
    // Releases the answers in one Matter-thread turn, as late answers from the network would
    // arrive. hold is cleared as well, since the second device's attestation would otherwise be
    // kept back too and its pairing would time out.
    network_.Run([&] {
        held.hold = false;
        answered  = held.held.size();
        for (auto & answer : held.held)
            answer();
        held.held.clear();
    });
    // Confirms that the attempt was really waiting for attestation when it was aborted. With 0 the
    // rest of the test would pass without having delivered any late answer.
    EXPECT_EQ(answered, 1u);
    const PairingOutcome next = commissioner.PairDevice(kNodeId + 1, later);
    EXPECT_TRUE(next.success) << next.message;
    chip::sim::Commissionee first;
    network_.Run([&] { first = *held.Find("ADAD000000000001"); });
    EXPECT_TRUE(first.fabrics.empty()) << "the abandoned device got no NOC";
    // `held` is local and destroyed at the end of this body, before TearDown runs, so the stack
    // that uses it as transport has to be stopped here.
    Stop();
}

// A failed PASE is judged one event-loop turn after the SDK reports it. If the attempt has been
// settled and replaced in the meantime, the late verdict must not reach the new one. The test
// drives the callbacks object directly to create this exact order.
TEST_F(PairingTest, ADeferredSecurePairingVerdictNeverSettlesALaterAttempt)
{
    MatterCommissioner & commissioner = Start();
    // Built on the running commissioner's own context, but as a separate object, so the test can
    // publish attempts without a real pairing.
    auto callbacks = std::make_unique<MatterCommissioner::PairingCallbacks>(MatterCommissionerTestPeer::PairingContextOf(commissioner));
    // The second attempt lives where the first did: only its id tells them apart.
    std::optional<matter::core::PairingAttempt> slot;
    std::future<matter::core::PairingResult> first;
    std::future<matter::core::PairingResult> second;
    const void * firstAddress = nullptr;
    // All steps share one Matter-thread turn, so the deferred verdict cannot run between them.
    // Split over several turns, it could find the first attempt still pending and the case under
    // test would not arise.
    network_.Run([&] {
        slot.emplace();
        firstAddress = &*slot;
        first        = slot->Future();
        ASSERT_TRUE(callbacks->Publish(&*slot));
        callbacks->OnStatusUpdate(chip::Controller::DevicePairingDelegate::SecurePairingFailed); // deferred one turn
        // The caller's time-out settles the attempt in the same turn...
        ASSERT_TRUE(callbacks->FulfillIfPending(callbacks->PendingRef(), callbacks->BuildAbortResult()));
        // ...and a new attempt takes the slot before the deferred verdict runs.
        slot.reset();
        // The optional builds the new attempt in the same storage, so its address equals the old
        // one. A check by pointer alone would take it for the attempt that the verdict was meant
        // for.
        slot.emplace();
        second = slot->Future();
        ASSERT_TRUE(callbacks->Publish(&*slot));
    });
    network_.Run([] {}); // the deferred verdict has run
    // Guards the premise of the test: with different addresses a pointer comparison would be
    // enough, and the test would prove nothing about the id.
    EXPECT_EQ(&*slot, firstAddress);
    ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // This is the code of the abort result, so the first attempt was settled by the time-out and
    // not by the PASE failure reported before it. Its future remains readable although the attempt
    // itself has been destroyed.
    EXPECT_EQ(first.get().failure, PairingFailureCode::TimeoutDeviceNotFound);
    EXPECT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "the later attempt is untouched";
    EXPECT_TRUE(callbacks->IsPending(&*slot));
    // The attempt is withdrawn before the callbacks object and the slot go away, so that no
    // pending pointer is left to a destroyed attempt. Both steps run on the Matter thread, where
    // the callbacks are used.
    network_.Run([&] {
        EXPECT_TRUE(callbacks->Withdraw(&*slot));
        callbacks.reset();
    });
}

// Covers the case where the abort itself cannot run because the event loop has ended. The caller
// must then settle the attempt alone and still return in time, rather than wait for a callback
// that cannot come.
TEST_F(PairingTest, AnAbortThatCannotBePostedStillAnswersWithinTheBound)
{
    paseDeadlineMs_ = 60000;
    chip::sim::Commissionee silent = Named({}, "ADAD000000000001", 0x901);
    silent.paseAnswer              = chip::Transport::PaseAnswer::kNoAnswer;
    const std::string code         = QrCode(devices_.Add(silent));
    MatterCommissioner & commissioner = Start(true, std::chrono::milliseconds(300));

    const auto started = std::chrono::steady_clock::now();
    // Pairing runs on another thread so that this one can stop the event loop in the middle of it.
    // The log is polled first, because stopping too early would test a pairing that never began.
    auto pairing       = std::async(std::launch::async, [&] { return commissioner.PairDevice(kNodeId, code); });
    for (int i = 0; i < 500 && !log_.Has(spdlog::level::info, "SDK pairing initiated successfully"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    // With the Matter thread gone nothing settles the attempt but the caller itself.
    ASSERT_EQ(chip::DeviceLayer::PlatformMgr().StopEventLoopTask(), CHIP_NO_ERROR);
    const PairingOutcome outcome = pairing.get();
    // 300 ms of pairing wait, at most 2000 ms for the abort and 1000 ms of slack give 3300 ms. The
    // 60 s PASE deadline lies far outside this, so it cannot be what ended the attempt.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(300 + 2000 + 1000));
    // The device was silent in PASE, but the result is the plain time-out: the attempt is settled
    // without the evidence that an abort on the Matter thread would have added.
    EXPECT_EQ(outcome.code, PairingFailureCode::TimeoutDeviceNotFound);
    EXPECT_EQ(outcome.message, "Commissioning timed out");
    EXPECT_TRUE(log_.Has(spdlog::level::err, "MatterCommissioner: Failed to schedule pairing abort for node 42: "));
}
