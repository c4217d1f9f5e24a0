/*
 * Checks how SDK log lines reach the spdlog logger named "chip" and the listener for PASE
 * attempts. Lines enter either through the ChipLog macros, which apply the SDK's category filter,
 * or through CallHook, which goes straight to the platform's LogV. A capturing sink and a peer
 * recorder collect what comes out, and the tests compare text, level, masking and parsed peers.
 * The logger registry, the filter and the listener are shared by the whole process, so the fixture
 * installs them before each test and undoes them afterwards.
 */
#include "platform/Logging.h"

#include "core/matter/SdkLogTap.h"
#include "support/LogCapture.h"

#include <lib/support/logging/CHIPLogging.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <string>
#include <vector>

namespace {

using testsupport::CapturedLine;
using testsupport::CaptureSink;

struct PeerRecorder
{
    std::vector<matter::core::PaseAttemptPeer> peers;
    // Static because the listener is a plain function pointer; the recorder travels as the context
    // pointer given at registration.
    static void Listener(void * context, const matter::core::PaseAttemptPeer & peer)
    {
        static_cast<PeerRecorder *>(context)->peers.push_back(peer);
    }
};

// Calls the hook the way the SDK does, with a va_list.
void CallHook(const char * module, uint8_t category, const char * format, ...)
{
    va_list args;
    va_start(args, format);
    chip::Logging::Platform::LogV(module, category, format, args);
    va_end(args);
}

class SdkLogBridgeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        platform::LinkSdkLogBridge();
        savedFilter_ = chip::Logging::GetLogFilter();
        chipSink_    = std::make_shared<CaptureSink>();
        // register_logger throws when the name is already taken, so an existing "chip" logger has
        // to go first.
        spdlog::drop("chip");
        auto chipLogger = std::make_shared<spdlog::logger>("chip", chipSink_);
        // A new spdlog logger starts at info, which would drop the debug and trace lines that the
        // category test expects.
        chipLogger->set_level(spdlog::level::trace);
        spdlog::register_logger(chipLogger);
        matter::core::SetPaseAttemptListener(&PeerRecorder::Listener, &recorder_);
    }
    void TearDown() override
    {
        // The listener holds a pointer into this fixture, so it must be cleared before the fixture
        // is destroyed.
        matter::core::SetPaseAttemptListener(nullptr, nullptr);
        chip::Logging::SetLogFilter(savedFilter_);
        spdlog::drop("chip");
    }

    std::shared_ptr<CaptureSink> chipSink_;
    PeerRecorder recorder_;
    uint8_t savedFilter_ = 0;
};

// Masking keeps the last four characters and the length: the 11 digits of the manual code become 7
// stars and 2332, and the 22 characters of the QR text become 18 stars and 8G00.
TEST_F(SdkLogBridgeTest, SdkLinesReachTheChipLoggerMaskedAndTheTap)
{
    chip::Logging::SetLogFilter(chip::Logging::kLogCategory_Detail);
    ChipLogProgress(SetupPayload, "Manual pairing code: [%s]", "34970112332");
    ChipLogProgress(Controller, "Attempting PASE connection to UDP:[%s]:%d", "fe80::1%eth0", 5540);
    ChipLogError(Discovery, "SetupQRCode: [%s]", "MT:-24J042C00KA0648G00");

    const std::vector<CapturedLine> lines = chipSink_->Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "[SPL] Manual pairing code: [*******2332]");
    EXPECT_EQ(lines[0].level, spdlog::level::info);
    EXPECT_EQ(lines[1].text, "[CTL] Attempting PASE connection to UDP:[fe80::1%eth0]:5540");
    EXPECT_EQ(lines[2].text, "[DIS] SetupQRCode: [******************8G00]");
    EXPECT_EQ(lines[2].level, spdlog::level::err);

    // Of the three lines only the connection attempt yields a peer. Its bracketed address is split
    // at the percent sign, so the interface name arrives in a field of its own.
    ASSERT_EQ(recorder_.peers.size(), 1u);
    EXPECT_EQ(recorder_.peers[0].address, "fe80::1");
    EXPECT_EQ(recorder_.peers[0].interfaceName, "eth0");
    EXPECT_EQ(recorder_.peers[0].port, 5540);
}

TEST_F(SdkLogBridgeTest, WithTheFilterOffNothingReachesTheLoggerOrTheTap)
{
    chip::Logging::SetLogFilter(chip::Logging::kLogCategory_None);
    ChipLogError(Controller, "Attempting PASE connection to UDP:[%s]:%d", "fe80::1%eth0", 5540);
    ChipLogProgress(Controller, "Attempting PASE connection to UDP:[%s]:%d", "fe80::1%eth0", 5540);
    ChipLogDetail(Controller, "Attempting PASE connection to UDP:[%s]:%d", "fe80::1%eth0", 5540);
    ChipLogAutomation("Attempting PASE connection to UDP:[%s]:%d", "fe80::1%eth0", 5540);
    EXPECT_TRUE(chipSink_->Lines().empty());
    EXPECT_TRUE(recorder_.peers.empty());
}

// Calls the hook directly, so the category reaches the level mapping without passing the filter.
// Category 9 has no mapping of its own and comes out as info, as kLogCategory_None does.
TEST_F(SdkLogBridgeTest, CategoryChoosesTheLevelAndAMissingModuleIsCHIP)
{
    CallHook("CTL", chip::Logging::kLogCategory_None, "none");
    CallHook("CTL", chip::Logging::kLogCategory_Error, "error %d", 1);
    CallHook("CTL", chip::Logging::kLogCategory_Progress, "progress");
    CallHook("CTL", chip::Logging::kLogCategory_Detail, "detail");
    CallHook("CTL", chip::Logging::kLogCategory_Automation, "automation");
    CallHook(nullptr, 9, "unknown category");

    const std::vector<CapturedLine> lines = chipSink_->Lines();
    ASSERT_EQ(lines.size(), 6u);
    const std::vector<std::pair<spdlog::level::level_enum, std::string>> expected = {
        { spdlog::level::info, "[CTL] none" },      { spdlog::level::err, "[CTL] error 1" },
        { spdlog::level::info, "[CTL] progress" },  { spdlog::level::debug, "[CTL] detail" },
        { spdlog::level::trace, "[CTL] automation" }, { spdlog::level::info, "[CHIP] unknown category" },
    };
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(lines[i].level, expected[i].first) << i;
        EXPECT_EQ(lines[i].text, expected[i].second) << i;
    }
}

TEST_F(SdkLogBridgeTest, TheLoggerLevelDecidesAndTheTapSeesTheLineAnyway)
{
    // Detail maps to debug, which is below info, so the logger drops the line. The peer recorded
    // below shows that the tap does not depend on the logger's level.
    spdlog::get("chip")->set_level(spdlog::level::info);
    CallHook("CTL", chip::Logging::kLogCategory_Detail, "Attempting PASE connection to UDP:[fd00::5]:5540");
    EXPECT_TRUE(chipSink_->Lines().empty());
    ASSERT_EQ(recorder_.peers.size(), 1u);
    EXPECT_EQ(recorder_.peers[0].address, "fd00::5");
}

// The limit applies to the message before the module prefix is added, so the first captured line
// is "[CTL] " followed by 511 characters.
TEST_F(SdkLogBridgeTest, LongLinesAreCutAt511CharactersAndACutCodeIsMaskedToTheEnd)
{
    const std::string longText(600, 'x');
    CallHook("CTL", chip::Logging::kLogCategory_Progress, "%s", longText.c_str());

    // The digits repeat 0 to 9, so the four that stay visible also show at which position the code
    // was cut.
    std::string digits;
    for (int i = 0; i < 600; ++i)
        digits.push_back(static_cast<char>('0' + i % 10));
    CallHook("SPL", chip::Logging::kLogCategory_Progress, "Manual pairing code: [%s]", digits.c_str());

    const std::vector<CapturedLine> lines = chipSink_->Lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "[CTL] " + std::string(511, 'x'));

    // The prefix takes 22 characters, which leaves 489 of the code and cuts off the closing
    // bracket. The mask then runs to the end of the line: 485 stars, then the digits at positions
    // 485 to 488, which are 5678.
    const std::string prefix = "Manual pairing code: [";
    const size_t codeLength  = 511 - prefix.size();
    const std::string kept   = digits.substr(codeLength - 4, 4);
    EXPECT_EQ(lines[1].text, "[SPL] " + prefix + std::string(codeLength - 4, '*') + kept);
}

TEST_F(SdkLogBridgeTest, WithoutAChipLoggerTheDefaultLoggerTakesTheLine)
{
    // With the name gone from the registry the bridge has to fall back. The fixture's own sink is
    // out of play here, so the lines are read from the capture of the default logger.
    spdlog::drop("chip");
    testsupport::LogCapture defaultLogger;
    CallHook("DL", chip::Logging::kLogCategory_Progress, "Manual pairing code: [%s]", "34970112332");

    const std::vector<CapturedLine> lines = defaultLogger.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "[DL] Manual pairing code: [*******2332]");
}

} // namespace
