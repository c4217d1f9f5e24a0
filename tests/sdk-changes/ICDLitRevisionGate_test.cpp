/*
 * Hands chosen device answers for the ICD Management cluster to the commissioner's ParseICDInfo
 * and checks the error, the parsed fields and the log lines that come out. A Device describes the
 * answers, Fill reports one of them into the attribute cache, and the fixture's Parse builds a
 * commissioner, fills its cache and runs the parse. Log output takes a side path: LogV stores it
 * in the global gSdkLines and ControllerLines filters it. Tests that compare lines inside a loop
 * therefore clear that list before the parse they look at.
 */
#include "sdk-changes/ICDLitRevisionGate.h"

#include "support/ClusterStateCacheFill.h"

#include <app-common/zap-generated/clusters/IcdManagement.h>
#include <controller/CHIPDeviceController.h>
#include <lib/support/logging/CHIPLogging.h>

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace {

// Holds its own copies of the strings, because the buffer LogV formats into is gone once LogV
// returns.
struct SdkLine
{
    std::string module;
    uint8_t category;
    std::string text;
};
// Global because LogV is a free function that gets no context. SetUp empties it between tests.
std::vector<SdkLine> gSdkLines;

} // namespace

// Takes the SDK's log lines in place of the platform's weak default.
namespace chip::Logging::Platform {
// It has to stay outside the unnamed namespaces and keep this exact signature: the linker prefers
// it to the weak default only if it has external linkage and the same name.
void LogV(const char * module, uint8_t category, const char * msg, va_list v)
{
    char text[512];
    // A line longer than 511 characters is cut to fit and still terminated, so a comparison would
    // see the shortened text.
    std::vsnprintf(text, sizeof(text), msg, v);
    gSdkLines.push_back({ module, category, text });
}
} // namespace chip::Logging::Platform

namespace {

using chip::Controller::ReadCommissioningInfo;
using chip::Protocols::InteractionModel::Status;
namespace Icd     = chip::app::Clusters::IcdManagement;
namespace Globals = chip::app::Clusters::Globals::Attributes;

// The using-declaration makes ParseICDInfo callable from the tests, and Cache gives them the very
// cache the parse reads from.
class GateCommissioner : public chip::Controller::DeviceCommissioner
{
public:
    using DeviceCommissioner::ParseICDInfo;

    // Creates the cache on the first call and returns the same one afterwards. A commissioner on
    // which this was not called has no cache, which is the state NoCommissioningCache tests.
    chip::app::ClusterStateCache & Cache()
    {
        if (!mAttributeCache)
            mAttributeCache = chip::Platform::MakeUnique<chip::app::ClusterStateCache>(callback_);
        return *mAttributeCache;
    }

private:
    // The cache is constructed on this callback, so it is a member and not a local of Cache, where
    // it would end with the call.
    testsupport::IgnoringCacheCallback callback_;
};

// One attribute as the device answered it: a number, a text, or an error status.
using Answer = std::variant<uint32_t, std::string, Status>;

// An empty field is an attribute the device did not report at all, which reads as
// CHIP_ERROR_KEY_NOT_FOUND. That is a different case from a field holding a Status, where the path
// was reported with an error.
struct Device
{
    std::optional<Answer> featureMap, revision, hint, instruction, idle, active, threshold;
};

// Reports one answer on the root endpoint, or nothing when the answer is empty. With sixteenBit a
// number is narrowed to uint16_t before encoding, as for ClusterRevision and ActiveModeThreshold;
// statuses and texts ignore the flag.
void Fill(chip::app::ClusterStateCache & cache, chip::AttributeId attribute, const std::optional<Answer> & answer,
          bool sixteenBit = false)
{
    if (!answer)
        return;
    const chip::app::ConcreteDataAttributePath path(chip::kRootEndpointId, Icd::Id, attribute);
    // Status and text are tested first, so the two remaining branches can rely on the variant
    // holding a uint32_t; std::get would throw otherwise.
    if (const auto * status = std::get_if<Status>(&*answer))
        testsupport::ReportStatus(cache, path, *status);
    else if (const auto * text = std::get_if<std::string>(&*answer))
        testsupport::ReportValue(cache, path, testsupport::EncodeString(*text));
    else if (sixteenBit)
        testsupport::ReportValue(cache, path, testsupport::EncodeValue(static_cast<uint16_t>(std::get<uint32_t>(*answer))));
    else
        testsupport::ReportValue(cache, path, testsupport::EncodeValue(std::get<uint32_t>(*answer)));
}

class ICDLitRevisionGateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gSdkLines.clear();
        // With a stricter filter a line could be dropped before it reaches LogV, and a case that
        // expects no line would then pass without proving anything.
        chip::Logging::SetLogFilter(chip::Logging::kLogCategory_Max);
    }

    // Uses a new commissioner and cache per call, so no answer carries over from an earlier parse.
    // The caller's info is passed on as it is, which lets a test put stale values in and see
    // whether they are cleared.
    CHIP_ERROR Parse(const Device & d, ReadCommissioningInfo & info)
    {
        GateCommissioner commissioner;
        auto & cache = commissioner.Cache();
        Fill(cache, Globals::FeatureMap, d.featureMap);
        Fill(cache, Globals::ClusterRevision, d.revision, true);
        Fill(cache, Icd::Attributes::UserActiveModeTriggerHint::Id, d.hint);
        Fill(cache, Icd::Attributes::UserActiveModeTriggerInstruction::Id, d.instruction);
        Fill(cache, Icd::Attributes::IdleModeDuration::Id, d.idle);
        Fill(cache, Icd::Attributes::ActiveModeDuration::Id, d.active);
        Fill(cache, Icd::Attributes::ActiveModeThreshold::Id, d.threshold, true);
        return commissioner.ParseICDInfo(info);
    }

    // The lines of the Controller module, as "<category>:<text>".
    std::vector<std::string> ControllerLines() const
    {
        std::vector<std::string> lines;
        // Other modules may log during a parse too; dropping their lines keeps exact comparisons
        // possible. In the SDK category 1 is error and 2 is progress, so a progress line "x"
        // becomes "2:x".
        for (const auto & line : gSdkLines)
            if (line.module == "CTL")
                lines.push_back(std::to_string(line.category) + ":" + line.text);
        return lines;
    }
};

// Feature map bits, combined with |: all three together give 0x7.
constexpr uint32_t kCheckIn = 0x1, kTrigger = 0x2, kLit = 0x4;

// A device whose three durations can be read. Revision, hint and instruction stay empty, so a map
// with kTrigger needs a hint from the caller or the parse fails with CHIP_ERROR_KEY_NOT_FOUND.
Device IcdDevice(uint32_t featureMap)
{
    Device d;
    d.featureMap = featureMap;
    d.idle       = 3600u;
    d.active     = 300u;
    d.threshold  = 5000u;
    return d;
}

// Works on its own copy of the device, and takes a number, a status or a text as the revision.
Device WithRevision(Device d, Answer revision)
{
    d.revision = std::move(revision);
    return d;
}

// A LIT claim holds only with a readable revision of 3 or more. In the other cases the parse still
// succeeds, with isLIT false and one line giving the reason.
TEST_F(ICDLitRevisionGateTest, LitIsAcceptedFromRevisionThreeOn)
{
    // The leading 2 is the log category, not a revision. The row for revision 1 appends "1 (Matter
    // 1.3)..." to this prefix.
    const std::string revisionMessage = "2:IcdManagement: Device claims LIT support but cluster revision is ";
    const std::string unreadable =
        "2:IcdManagement: Device claims LIT support but ClusterRevision attribute is missing or unreadable (err=";
    struct Case
    {
        std::string name;
        Device device;
        bool isLIT;
        std::string line; // the one Controller line expected, empty for none
    };
    // Revision 3 is the boundary, 4 lies above it and 2, 1 and 0 below. The rows after them cover
    // a revision that is absent, refused or of the wrong type.
    const std::vector<Case> cases = {
        { "revision 3", WithRevision(IcdDevice(kCheckIn | kTrigger | kLit), 3u), true, "" },
        { "revision 4", WithRevision(IcdDevice(kLit), 4u), true, "" },
        { "revision 2", WithRevision(IcdDevice(kCheckIn | kTrigger | kLit), 2u), false,
          revisionMessage + "2 (Matter 1.3). Disabling LIT due to known Matter 1.3 LIT issues." },
        { "revision 1", WithRevision(IcdDevice(kLit), 1u), false,
          revisionMessage + "1 (Matter 1.3). Disabling LIT due to known Matter 1.3 LIT issues." },
        { "revision 0", WithRevision(IcdDevice(kLit), 0u), false,
          revisionMessage + "0 (Matter 1.3). Disabling LIT due to known Matter 1.3 LIT issues." },
        { "no revision", IcdDevice(kLit), false,
          unreadable + "CHIP Error 0x000000A0: Key not found). Treating as revision <= 2 and disabling LIT." },
        { "revision refused", WithRevision(IcdDevice(kLit), Status::UnsupportedAttribute), false,
          unreadable + chip::ErrorStr(CHIP_ERROR_IM_STATUS_CODE_RECEIVED) + "). Treating as revision <= 2 and disabling LIT." },
        { "revision not a number", WithRevision(IcdDevice(kLit), std::string("three")), false, "" /* checked below */ },
        // Without the LIT bit the revision is not looked at: no line even though it is unreadable.
        { "no LIT claim", WithRevision(IcdDevice(kCheckIn), Status::UnsupportedAttribute), false, "" },
    };
    for (const Case & c : cases)
    {
        gSdkLines.clear();
        Device device = c.device;
        // Without a hint a device with kTrigger would fail the parse before its LIT result could
        // be checked. The case is const, so the hint goes into a copy.
        if (device.featureMap && (std::get<uint32_t>(*device.featureMap) & kTrigger))
            device.hint = 0x1u; // power cycle: needs no instruction
        ReadCommissioningInfo info;
        ASSERT_EQ(Parse(device, info), CHIP_NO_ERROR) << c.name;
        EXPECT_EQ(info.icd.isLIT, c.isLIT) << c.name;
        // Check-in follows its own bit whatever the revision says: map 0x7 at revision 2 gives
        // true, map 0x4 gives false.
        EXPECT_EQ(info.icd.checkInProtocolSupport, (std::get<uint32_t>(*device.featureMap) & kCheckIn) != 0) << c.name;
        // Disabling LIT keeps the device an ICD: its durations are read all the same.
        EXPECT_EQ(info.icd.idleModeDuration, 3600u) << c.name;
        EXPECT_EQ(info.icd.activeModeDuration, 300u) << c.name;
        EXPECT_EQ(info.icd.activeModeThreshold, 5000u) << c.name;

        const auto lines = ControllerLines();
        if (c.name == "revision not a number")
        {
            ASSERT_EQ(lines.size(), 1u) << c.name;
            // rfind with position 0 matches only at the start of the line, so this is a prefix
            // test. The error text that follows is left open.
            EXPECT_EQ(lines[0].rfind(unreadable, 0), 0u) << lines[0];
        }
        else if (c.line.empty())
        {
            // The message is built only when the expectation fails, and then lines has an entry
            // for front() to return.
            EXPECT_TRUE(lines.empty()) << c.name << ": " << lines.front();
        }
        else
        {
            EXPECT_EQ(lines, std::vector<std::string>{ c.line }) << c.name;
        }
    }
}

// A missing feature map and an UnsupportedCluster status both mean "not an ICD": the parse
// succeeds and resets the fields. Other feature map errors are returned, as
// ReadFailuresAreReturned shows.
TEST_F(ICDLitRevisionGateTest, DevicesWithoutTheClusterAreNotIcds)
{
    struct Case
    {
        std::string name;
        Device device;
    };
    Device noCluster;
    noCluster.idle = 99u; // stray values are not read for a device that is not an ICD
    Device unsupported   = noCluster;
    unsupported.featureMap = Status::UnsupportedCluster;
    for (const Case & c : { Case{ "absent", noCluster }, Case{ "unsupported cluster", unsupported } })
    {
        ReadCommissioningInfo info;
        // Stale values go in so that the zeros below prove a reset. An idle duration of 7 would
        // mean info was left alone, and 99 that the cache was read.
        info.icd.idleModeDuration                 = 7;
        info.icd.userActiveModeTriggerHint        = 0xFF;
        info.icd.userActiveModeTriggerInstruction = "stale";
        ASSERT_EQ(Parse(c.device, info), CHIP_NO_ERROR) << c.name;
        EXPECT_FALSE(info.icd.isLIT) << c.name;
        EXPECT_EQ(info.icd.idleModeDuration, 0u) << c.name;
        EXPECT_EQ(info.icd.activeModeDuration, 0u) << c.name;
        EXPECT_EQ(info.icd.activeModeThreshold, 0u) << c.name;
        EXPECT_EQ(info.icd.userActiveModeTriggerHint, 0u) << c.name;
        EXPECT_TRUE(info.icd.userActiveModeTriggerInstruction.empty()) << c.name;
    }
}

TEST_F(ICDLitRevisionGateTest, UserActiveModeTriggerInstructionOnlyForTheTriggersThatNeedIt)
{
    // Bits 0, 1, 3, 4, 8 and 12 need no instruction; every other defined bit does.
    const std::vector<uint32_t> needingNone = { 0x1, 0x2, 0x8, 0x10, 0x100, 0x1000, 0x111B };
    // The last value, 0x111B, is the six bits together: 0x1B for bits 0, 1, 3 and 4, plus 0x100
    // and 0x1000.
    for (uint32_t hint : needingNone)
    {
        Device d = IcdDevice(kTrigger);
        d.hint   = hint; // no instruction in the cache: reading it would fail
        ReadCommissioningInfo info;
        EXPECT_EQ(Parse(d, info), CHIP_NO_ERROR) << std::hex << hint;
        EXPECT_EQ(info.icd.userActiveModeTriggerHint, hint);
    }
    // The other eleven of bits 0 to 16. Bit 16 gives the hint 0x10000, which no longer fits in 16
    // bits.
    for (int bit : { 2, 5, 6, 7, 9, 10, 11, 13, 14, 15, 16 })
    {
        Device d = IcdDevice(kTrigger);
        d.hint   = uint32_t{ 1 } << bit;
        ReadCommissioningInfo info;
        gSdkLines.clear();
        EXPECT_EQ(Parse(d, info), CHIP_ERROR_KEY_NOT_FOUND) << "bit " << bit;
        EXPECT_EQ(ControllerLines(), std::vector<std::string>{ "1:IcdManagement.UserActiveModeTriggerInstruction expected for "
                                                               "given active mode trigger hint, but failed to read." })
            << "bit " << bit;

        // The same device parses once the text is there, so the missing instruction was the sole
        // cause of the failure above.
        d.instruction = std::string("Press the setup button for 5 s");
        EXPECT_EQ(Parse(d, info), CHIP_NO_ERROR) << "bit " << bit;
        EXPECT_EQ(info.icd.userActiveModeTriggerInstruction, "Press the setup button for 5 s");
    }
}

TEST_F(ICDLitRevisionGateTest, ReadFailuresAreReturned)
{
    struct Case
    {
        std::string name;
        Device device;
        CHIP_ERROR expected;
        std::string line;
    };
    // Builds a device that would parse, then lets change spoil one attribute, so the result can be
    // put down to that one. The map leaves out kLit, which keeps revision lines out of the log.
    auto without = [](auto && change) {
        Device d = IcdDevice(kCheckIn | kTrigger);
        d.hint   = 0x1u;
        change(d);
        return d;
    };
    const std::string keyNotFound = chip::ErrorStr(CHIP_ERROR_KEY_NOT_FOUND);
    // A refused feature map returns the device's own status, 0x7E for UnsupportedAccess, and logs
    // nothing here. A refused threshold returns the general CHIP_ERROR_IM_STATUS_CODE_RECEIVED and
    // logs a line.
    const std::vector<Case> cases = {
        { "feature map refused", without([](Device & d) { d.featureMap = Status::UnsupportedAccess; }),
          CHIP_IM_GLOBAL_STATUS(0x7E), "" },
        { "feature map not a number", without([](Device & d) { d.featureMap = std::string("x"); }), CHIP_ERROR_WRONG_TLV_TYPE, "" },
        { "no hint", without([](Device & d) { d.hint.reset(); }), CHIP_ERROR_KEY_NOT_FOUND,
          "1:IcdManagement.UserActiveModeTriggerHint expected, but failed to read." },
        { "no idle duration", without([](Device & d) { d.idle.reset(); }), CHIP_ERROR_KEY_NOT_FOUND,
          "1:IcdManagement.IdleModeDuration expected, but failed to read: " + keyNotFound },
        { "no active duration", without([](Device & d) { d.active.reset(); }), CHIP_ERROR_KEY_NOT_FOUND,
          "1:IcdManagement.ActiveModeDuration expected, but failed to read: " + keyNotFound },
        { "threshold refused", without([](Device & d) { d.threshold = Status::UnsupportedRead; }),
          CHIP_ERROR_IM_STATUS_CODE_RECEIVED,
          "1:IcdManagement.ActiveModeThreshold expected, but failed to read: " +
              std::string(chip::ErrorStr(CHIP_ERROR_IM_STATUS_CODE_RECEIVED)) },
    };
    for (const Case & c : cases)
    {
        gSdkLines.clear();
        ReadCommissioningInfo info;
        // The second Parse sits in the failure message and does not run when the expectation
        // holds, so a passing case logs its line once.
        EXPECT_EQ(Parse(c.device, info), c.expected) << c.name << ": " << chip::ErrorStr(Parse(c.device, info));
        const auto lines = ControllerLines();
        if (c.line.empty())
        {
            EXPECT_TRUE(lines.empty()) << c.name;
        }
        else
        {
            EXPECT_EQ(lines, std::vector<std::string>{ c.line }) << c.name;
        }
    }
}

// Cache is not called here, so the parse finds no attribute cache and has to report that instead
// of reading from it.
TEST_F(ICDLitRevisionGateTest, NoCommissioningCache)
{
    GateCommissioner commissioner;
    ReadCommissioningInfo info;
    EXPECT_EQ(commissioner.ParseICDInfo(info), CHIP_ERROR_INCORRECT_STATE);
}

} // namespace
