// The ICD LIT revision gate as every pairing meets it: the commissioner's
// ReadCommissioningInfo stage puts the device's ICD Management reports into
// its commissioning cache and parses them with the system's ParseICDInfo, on
// the simulated network.
#include "support/ClusterStateCacheFill.h"
#include "support/SimSetupCodes.h"

#include <app-common/zap-generated/clusters/IcdManagement.h>
#include <controller/CHIPDeviceController.h>
#include <lib/support/logging/CHIPLogging.h>
#include <sim/Commissionees.h>
#include <sim/TestEnvironment.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

using chip::sim::testing::QrCode;

namespace {

// Guards gSdkLines, which LogV appends to while the pairing runs and the test clears and searches.
std::mutex gLinesMutex;
std::vector<std::string> gSdkLines;

} // namespace

// Takes the SDK's log lines in place of the platform's weak default.
namespace chip::Logging::Platform {
// Module and category are dropped, so searches can match message text only. A line longer than 511
// characters is cut by vsnprintf, and a text beyond that point would not be found.
void LogV(const char *, uint8_t, const char * msg, va_list v)
{
    char text[512];
    std::vsnprintf(text, sizeof(text), msg, v);
    std::lock_guard<std::mutex> lock(gLinesMutex);
    gSdkLines.push_back(text);
}
} // namespace chip::Logging::Platform

namespace {

using chip::Protocols::InteractionModel::Status;
namespace Icd     = chip::app::Clusters::IcdManagement;
namespace Globals = chip::app::Clusters::Globals::Attributes;

// One attribute as the device answers it: a number, a text, or an error status.
using Answer = std::variant<uint32_t, std::string, Status>;

// Builds a report for the ICD Management cluster on endpoint 0. An error status sets hasStatus and
// leaves the data empty, whereas a text or a number is encoded as data with no status, so the
// parser meets an unreadable attribute in the form a device would report it.
chip::Transport::AttributeReportIB Report(chip::AttributeId attribute, const Answer & answer)
{
    chip::Transport::AttributeReportIB report;
    report.path = chip::app::ConcreteDataAttributePath(0, Icd::Id, attribute);
    if (const auto * status = std::get_if<Status>(&answer))
    {
        report.hasStatus = true;
        report.status    = chip::app::StatusIB(*status);
    }
    else if (const auto * text = std::get_if<std::string>(&answer))
        report.data = testsupport::EncodeString(*text);
    else
        report.data = testsupport::EncodeValue(std::get<uint32_t>(answer));
    return report;
}

// Keeps the result of the ReadCommissioningInfo stage and ignores the other stages, so later
// pairing steps cannot overwrite it.
class StageRecorder : public chip::Controller::DevicePairingDelegate
{
public:
    void OnCommissioningStatusUpdate(chip::PeerId, chip::Controller::CommissioningStage stage, CHIP_ERROR error) override
    {
        if (stage == chip::Controller::kReadCommissioningInfo)
            readInfo = error;
    }
    // Empty means that the stage has not been reported yet, which the polling loop must tell apart
    // from a stage that was reported with an error.
    std::optional<CHIP_ERROR> readInfo;
};

// Finds the text anywhere in any line collected since the last clear, so a match says nothing
// about order or about how often the line appeared.
bool Logged(const std::string & part)
{
    std::lock_guard<std::mutex> lock(gLinesMutex);
    for (const std::string & line : gSdkLines)
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

// Runs a table of device answers through one environment. Each case adds a new device, pairs with
// it until the stage has been reported, stops the pairing and then checks the stage's result and
// the collected log lines.
TEST(ICDLitRevisionGatePairing, EveryPairingCarriesOnWithWhatTheGateParsed)
{
    const uint32_t kHintPowerCycle = 0x1, kHintCustomInstruction = 0x4;
    const std::string kRevisionTwo = "Device claims LIT support but cluster revision is 2 (Matter 1.3)";
    const std::string kNoRevision  = "Device claims LIT support but ClusterRevision attribute is missing or unreadable";
    struct Case
    {
        const char * name;
        std::vector<chip::Transport::AttributeReportIB> reports;
        bool readSucceeds;
        // Left empty when the stage is expected to fail, and the check for this line is then
        // skipped.
        std::string info;    // the commissioner's line after the stage
        std::string gateLine; // a gate message that must appear, or ""
    };
    // In the FeatureMap values 0x1 is check-in support, 0x2 the user active mode trigger and 0x4
    // LIT support. So 0x7 at revision 2 loses only LIT and keeps check-in, while 0x4 without a
    // revision ends with neither. The case with 0x2 alone makes the parser look at the trigger
    // hint, whose instruction is not reported.
    const std::vector<Case> cases{
        { "LIT at revision 3",
          { Report(Globals::FeatureMap, 0x7u), Report(Globals::ClusterRevision, 3u),
            Report(Icd::Attributes::UserActiveModeTriggerHint::Id, kHintPowerCycle), Report(Icd::Attributes::IdleModeDuration::Id, 3600u),
            Report(Icd::Attributes::ActiveModeDuration::Id, 300u), Report(Icd::Attributes::ActiveModeThreshold::Id, 5000u) },
          true, "LIT yes, check-in yes, idle 3600 s, active 300 ms, threshold 5000 ms", "" },
        { "LIT at revision 2 is taken as short-idle, durations still read",
          { Report(Globals::FeatureMap, 0x7u), Report(Globals::ClusterRevision, 2u),
            Report(Icd::Attributes::UserActiveModeTriggerHint::Id, kHintPowerCycle), Report(Icd::Attributes::IdleModeDuration::Id, 3600u),
            Report(Icd::Attributes::ActiveModeDuration::Id, 300u), Report(Icd::Attributes::ActiveModeThreshold::Id, 5000u) },
          true, "LIT no, check-in yes, idle 3600 s, active 300 ms, threshold 5000 ms", kRevisionTwo },
        { "LIT without a ClusterRevision",
          { Report(Globals::FeatureMap, 0x4u), Report(Icd::Attributes::IdleModeDuration::Id, 60u),
            Report(Icd::Attributes::ActiveModeDuration::Id, 100u), Report(Icd::Attributes::ActiveModeThreshold::Id, 1000u) },
          true, "LIT no, check-in no, idle 60 s, active 100 ms, threshold 1000 ms", kNoRevision },
        { "no LIT bit: the revision is not read",
          { Report(Globals::FeatureMap, 0x1u), Report(Globals::ClusterRevision, Status::Failure),
            Report(Icd::Attributes::IdleModeDuration::Id, 30u), Report(Icd::Attributes::ActiveModeDuration::Id, 200u),
            Report(Icd::Attributes::ActiveModeThreshold::Id, 300u) },
          true, "LIT no, check-in yes, idle 30 s, active 200 ms, threshold 300 ms", "" },
        { "no ICD Management cluster (status)", { Report(Globals::FeatureMap, Status::UnsupportedCluster) }, true,
          "LIT no, check-in no, idle 0 s, active 0 ms, threshold 0 ms", "" },
        { "no ICD Management cluster (nothing reported)", {}, true, "LIT no, check-in no, idle 0 s, active 0 ms, threshold 0 ms", "" },
        { "a hint that needs an instruction the device does not give fails the stage",
          { Report(Globals::FeatureMap, 0x2u), Report(Icd::Attributes::UserActiveModeTriggerHint::Id, kHintCustomInstruction) }, false,
          "", "IcdManagement.UserActiveModeTriggerInstruction expected for given active mode trigger hint, but failed to read." },
    };

    chip::sim::TestEnvironmentOptions options;
    // The wait below sleeps in real time, so the environment has to run on the real clock too.
    options.mockClock = false;
    chip::sim::TestEnvironment env(options);
    chip::sim::Commissionees devices;
    StageRecorder recorder;
    // The commissioner is reached through env.Run here and in the calls below, which keeps its use
    // inside the environment instead of on the test's own path.
    env.Run([&] { env.Commissioner().RegisterPairingDelegate(&recorder); });

    uint16_t discriminator = 0x500;
    chip::NodeId node      = 0x100;
    for (const Case & c : cases)
    {
        chip::sim::Commissionee device;
        // The increment happens here, so the next line must come after it to use the same number.
        // The first device gets 0x501, which is 1281 in decimal and makes the name
        // EEEE000000001281; the four decimal digits keep each name at 16 characters.
        device.instanceName  = "EEEE00000000" + std::to_string(++discriminator);
        device.discriminator = discriminator;
        device.icdReports    = c.reports;
        const std::string code = QrCode(devices.Add(device));
        {
            std::lock_guard<std::mutex> lock(gLinesMutex);
            // Lines from the previous case would otherwise satisfy this one. The two cases without
            // an ICD Management cluster expect the very same text, so the second could pass
            // without logging anything.
            gSdkLines.clear();
        }
        // A result left over from the previous case would end the polling at once and be taken for
        // this device's.
        recorder.readInfo.reset();
        const chip::NodeId id = ++node;
        ASSERT_EQ(env.Run([&] { return env.Commissioner().PairDevice(id, code.c_str(), chip::Controller::CommissioningParameters()); }),
                  CHIP_NO_ERROR)
            << c.name;
        // Once the stage has been reported the rest of the pairing does not matter here.
        std::optional<CHIP_ERROR> readInfo;
        // Polls up to 300 times with 10 ms between tries, so about 3 seconds at least before
        // giving up, and leaves the loop as soon as a result is there.
        for (int i = 0; i < 300 && !(readInfo = env.Run([&] { return recorder.readInfo; })).has_value(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Ends this pairing before the result is judged, so it does not run on into the next case.
        env.Run([&] { env.Commissioner().StopPairing(id); });
        ASSERT_TRUE(readInfo.has_value()) << c.name;
        EXPECT_EQ(*readInfo == CHIP_NO_ERROR, c.readSucceeds) << c.name << ": " << chip::ErrorStr(*readInfo);
        if (!c.info.empty())
        {
            EXPECT_TRUE(Logged(c.info)) << c.name;
        }
        // The LIT complaint must appear exactly when the case expects one. An empty gateLine
        // expects none, and neither does the trigger instruction message: it starts with
        // "IcdManagement." so rfind returns 0. The two revision messages do not start that way and
        // make the right-hand side true.
        EXPECT_EQ(Logged("IcdManagement: Device claims LIT support"), !c.gateLine.empty() && c.gateLine.rfind("IcdManagement.", 0) != 0)
            << c.name;
        if (!c.gateLine.empty())
        {
            EXPECT_TRUE(Logged(c.gateLine)) << c.name;
        }
    }
    // The recorder is declared after the environment and so is destroyed before it. Unregistering
    // keeps the commissioner from holding a pointer to a recorder that is gone.
    env.Run([&] { env.Commissioner().RegisterPairingDelegate(nullptr); });
}

} // namespace
