// The daemon's pairing by setup code over the network transports, against a
// matter.js light in a namespace bridged to the commissioner's: the
// classifier's PASE verdicts come from what the wire showed. A wrong passcode
// is an invalid code, a discriminator nobody advertises is not found, and the
// light's own code commissions it through every stage and CASE.
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterStackTeardown.h"

#include "support/LogCapture.h"
#include "support/MatterJsLight.h"
#include "support/NetnsTestHelper.h"

#include <platform/CHIPDeviceLayer.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>
#include <testing/StandInTimings.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <memory>


using matter::core::PairingFailureCode;
using matter::core::PairingOutcome;

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kPasscode      = 20202021;
constexpr uint16_t kDiscriminator = 3840;

// Packs the fields into a setup payload and returns its base-38 QR text. An encoding error is
// recorded as a test failure but does not stop the caller, which goes on with whatever text came
// out.
std::string QrCode(uint32_t passcode, uint16_t discriminator)
{
    chip::SetupPayload payload;
    payload.vendorID     = 0xFFF1;
    payload.productID    = 0x8001;
    payload.setUpPINCode = passcode;
    payload.discriminator.SetLongValue(discriminator);
    payload.rendezvousInformation.SetValue(chip::RendezvousInformationFlags(chip::RendezvousInformationFlag::kOnNetwork));
    std::string code;
    EXPECT_EQ(chip::QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(code), CHIP_NO_ERROR);
    return code;
}

// Members are destroyed in reverse order of declaration, so the namespaces, declared first,
// outlive the light and the entry that use them. log_ exists before SetUp runs, so it can see what
// the commissioner logs from its first call.
class PairingWireTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        TAVRU_SKIP_WITHOUT_NETNS(controller_);
        TAVRU_SKIP_WITHOUT_NETNS(device_);
        if (!tavru::test::MatterJsInstalled())
            GTEST_SKIP() << "the matter.js device is not installed (scripts/install-deps.sh installs it under tests/matterjs)";
        std::string linkError;
        ASSERT_TRUE(tavru::test::LinkDeviceThroughBridge(controller_, device_, 89, linkError)) << linkError;
        light_ = std::make_unique<tavru::test::MatterJsLight>(device_.name(), dir_.Sub("light"), kPasscode, kDiscriminator);
        ASSERT_TRUE(light_->WaitReady(60s)) << "the matter.js light did not start; see " << light_->LogPath();

        // Sockets belong to the namespace the thread is in when it opens them, so the entry comes
        // before Initialize. The light was given its own namespace by name and is not affected.
        entry_ = std::make_unique<tavru::test::ScopedNetnsEntry>(controller_);
        ASSERT_TRUE(entry_->ok());
        // Only the discovery timeout is changed, on a copy of the current timings. At 8 s it runs
        // out well inside the 90 s pairing wait below, so the unadvertised discriminator is
        // reported by discovery and not by the outer wait.
        chip::Testing::StandInTimings timings   = chip::Testing::GetStandInTimings();
        timings.commissionableDiscoveryTimeout = chip::System::Clock::Milliseconds32(8000);
        chip::Testing::SetStandInTimingsForTesting(timings);

        commissioner_ = std::make_unique<MatterCommissioner>();
        commissioner_->SetStorageDirectory(dir_.Sub("cred"));
        commissioner_->SetAttestationPaths(dir_.Sub("paa"), dir_.Sub("revocation.json"));
        commissioner_->SetListenPort(0);
        commissioner_->SetAttestationBypass(true);
        PairingTimings pairing;
        pairing.pairingWait    = std::chrono::milliseconds(90000);
        pairing.paseDeadlineMs = 30000;
        commissioner_->SetPairingTimings(pairing);
        // As in the daemon, the stack's factory attaches the network transports on its socket.
        ASSERT_TRUE(commissioner_->Initialize());
    }

    void TearDown() override
    {
        // GoogleTest runs TearDown even when SetUp skipped or failed, so the commissioner may not
        // exist yet.
        if (commissioner_)
        {
            matter::core::TeardownMatterStack(commissioner_);
        }
        // These timings are shared by the whole process, so the 8 s limit would otherwise carry
        // over to later tests.
        chip::Testing::ResetStandInTimings();
        entry_.reset();
        light_.reset();
    }

    tavru::test::TestNamespace controller_{ "pairw-ctl" };
    tavru::test::TestNamespace device_{ "pairw-dev" };
    testsupport::TempDir dir_;
    testsupport::LogCapture log_;
    std::unique_ptr<tavru::test::MatterJsLight> light_;
    std::unique_ptr<tavru::test::ScopedNetnsEntry> entry_;
    std::unique_ptr<MatterCommissioner> commissioner_;
};

} // namespace

TEST_F(PairingWireTest, PaseVerdictsComeFromTheWire)
{
    struct Case
    {
        const char * name;
        std::string code;
        PairingFailureCode expected;
        const char * messageStart;
    };
    // The first code has the light's discriminator but passcode 20202022, so the light is found
    // and PASE fails. The second has the right passcode but discriminator 171, so the attempt ends
    // in discovery.
    const std::vector<Case> cases = {
        { "wrong passcode", QrCode(kPasscode + 1, kDiscriminator), PairingFailureCode::InvalidCode, "PASE session establishment failed" },
        { "nobody advertises it", QrCode(kPasscode, 0x0AB), PairingFailureCode::TimeoutDeviceNotFound,
          "Commissioning timed out: no device matching the pairing code was discovered" },
    };
    // Both attempts use the same commissioner, with node ids 0x51 and 0x52, so the second also
    // needs the first failure to have left it usable.
    uint64_t nodeId = 0x51;
    for (const Case & c : cases)
    {
        const PairingOutcome outcome = commissioner_->PairDevice(nodeId++, c.code);
        EXPECT_FALSE(outcome.success) << c.name;
        EXPECT_EQ(matter::core::PairingFailureCodeName(outcome.code), std::string(matter::core::PairingFailureCodeName(c.expected)))
            << c.name << ": " << outcome.message;
        EXPECT_EQ(outcome.message.rfind(c.messageStart, 0), 0u) << c.name << ": " << outcome.message;
    }
}

TEST_F(PairingWireTest, TheLightsOwnCodeCommissionsIt)
{
    // Each test gets a new fixture and so a new log_, which is why the failed attempts of the
    // other test cannot show up in the checks below.
    const PairingOutcome outcome = commissioner_->PairDevice(0x61, light_->manual);
    EXPECT_TRUE(outcome.success) << outcome.message;
    EXPECT_TRUE(log_.Has(spdlog::level::info, "PASE session established successfully")) << outcome.message;
    EXPECT_FALSE(log_.Has(spdlog::level::err, "PASE session establishment failed"));
}
