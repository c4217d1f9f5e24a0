// The sender's own rules, without any device: initialisation, the failure
// threshold from the configuration, calls before Initialize, and posting to a
// Matter event loop that does not run.
#include "core/matter/MatterCommandSender.h"

#include "config/ConfigManager.h"
#include "support/LogCapture.h"

#include <platform/CHIPDeviceLayer.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

using matter::core::MatterCommandSender;
using nlohmann::json;

// The sender stores its agent and never reads it.
MatterAgent * StandInAgent()
{
    // Only the address matters: being non-null, it gets past the agent check in Initialize.
    // Because the variable is static, the pointer stays valid after the function returns. An int
    // is not a MatterAgent, so reading through the cast pointer would be undefined behaviour.
    static int placeholder;
    return reinterpret_cast<MatterAgent *>(&placeholder);
}

// One row of the table that the last two tests run through. Adding a row for a new send or write
// method puts it under both tests.
struct Operation
{
    // Used only in assertion messages, to tell which row failed.
    const char * name;
    // Sender and node are left open so that each test can supply a new sender and its own node id.
    // The lambdas fix the endpoint, where there is one, and the other arguments.
    std::function<bool(MatterCommandSender &, uint64_t node)> call;
    // Whether a failure to post the work counts against the node.
    bool postFailureCounts;
    // The error line a failure to post writes.
    const char * scheduleLine;
};

// The rows fall into two groups. Commands from the OnOff rows down to unlock count a posting
// failure against the node, while revoke, the two OperationalCredentials rows and the three
// attribute writes do not. A row with the wrong flag fails the last test.
const std::vector<Operation> & AllOperations()
{
    // Built on the first call and kept, so the returned reference stays valid for the whole run
    // and both tests loop over the same rows.
    static const std::vector<Operation> ops = {
        { "OnOff off", [](MatterCommandSender & s, uint64_t n) { return s.SendOnOffOff(n, 1); }, true,
          "Failed to schedule OnOff off command" },
        { "OnOff on", [](MatterCommandSender & s, uint64_t n) { return s.SendOnOffOn(n, 1); }, true,
          "Failed to schedule OnOff on command" },
        { "OnOff toggle", [](MatterCommandSender & s, uint64_t n) { return s.SendOnOffToggle(n, 1); }, true,
          "Failed to schedule OnOff toggle command" },
        { "move-to-level", [](MatterCommandSender & s, uint64_t n) { return s.SendLevelControlMoveToLevel(n, 1, 10, 0, 0, 0); },
          true, "Failed to schedule LevelControl move-to-level command" },
        { "move-to-level-with-on-off",
          [](MatterCommandSender & s, uint64_t n) { return s.SendLevelControlMoveToLevelWithOnOff(n, 1, 10, 0, 0, 0); }, true,
          "Failed to schedule LevelControl move-to-level-with-on-off command" },
        { "color temperature",
          [](MatterCommandSender & s, uint64_t n) { return s.SendColorControlMoveToColorTemperature(n, 1, 300, 0, 0, 0); }, true,
          "Failed to schedule ColorControl move-to-color-temperature command" },
        { "hue and saturation",
          [](MatterCommandSender & s, uint64_t n) { return s.SendColorControlMoveToHueAndSaturation(n, 1, 1, 2, 0, 0, 0); }, true,
          "Failed to schedule ColorControl move-to-hue-and-saturation command" },
        { "up-or-open", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringUpOrOpen(n, 1); }, true,
          "Failed to schedule WindowCovering up-or-open command" },
        { "down-or-close", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringDownOrClose(n, 1); }, true,
          "Failed to schedule WindowCovering down-or-close command" },
        { "stop-motion", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringStopMotion(n, 1); }, true,
          "Failed to schedule WindowCovering stop-motion command" },
        { "lift value", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringGoToLiftValue(n, 1, 5); }, true,
          "Failed to schedule WindowCovering go-to-lift-value command" },
        { "lift percentage", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringGoToLiftPercentage(n, 1, 5); },
          true, "Failed to schedule WindowCovering go-to-lift-percentage command" },
        { "tilt value", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringGoToTiltValue(n, 1, 5); }, true,
          "Failed to schedule WindowCovering go-to-tilt-value command" },
        { "tilt percentage", [](MatterCommandSender & s, uint64_t n) { return s.SendWindowCoveringGoToTiltPercentage(n, 1, 5); },
          true, "Failed to schedule WindowCovering go-to-tilt-percentage command" },
        { "identify", [](MatterCommandSender & s, uint64_t n) { return s.SendIdentifyIdentify(n, 1, 5); }, true,
          "Failed to schedule Identify identify command" },
        { "setpoint raise-lower", [](MatterCommandSender & s, uint64_t n) { return s.SendThermostatSetpointRaiseLower(n, 1, 0, -5); },
          true, "Failed to schedule Thermostat setpoint-raise-lower command" },
        { "self-test", [](MatterCommandSender & s, uint64_t n) { return s.SendSmokeCoAlarmSelfTestRequest(n, 1); }, true,
          "Failed to schedule SmokeCoAlarm self-test-request command" },
        { "lock", [](MatterCommandSender & s, uint64_t n) { return s.SendDoorLockLockDoor(n, 1, "1234"); }, true,
          "Failed to schedule DoorLock lock-door command" },
        { "unlock", [](MatterCommandSender & s, uint64_t n) { return s.SendDoorLockUnlockDoor(n, 1, ""); }, true,
          "Failed to schedule DoorLock unlock-door command" },
        { "revoke", [](MatterCommandSender & s, uint64_t n) { return s.SendAdministratorCommissioningRevokeCommissioning(n); },
          false, "Failed to schedule AdministratorCommissioning revoke-commissioning command" },
        { "remove fabric", [](MatterCommandSender & s, uint64_t n) { return s.SendOperationalCredentialsRemoveFabric(n, 0, 2); },
          false, "Failed to schedule OperationalCredentials remove-fabric command" },
        { "fabric label",
          [](MatterCommandSender & s, uint64_t n) { return s.SendOperationalCredentialsUpdateFabricLabel(n, 0, "hub"); }, false,
          "Failed to schedule OperationalCredentials update-fabric-label command" },
        { "system mode", [](MatterCommandSender & s, uint64_t n) { return s.WriteThermostatSystemMode(n, 1, 4); }, false,
          "Failed to schedule attribute write Thermostat SystemMode" },
        { "cooling setpoint", [](MatterCommandSender & s, uint64_t n) { return s.WriteThermostatOccupiedCoolingSetpoint(n, 1, 2600); },
          false, "Failed to schedule attribute write Thermostat OccupiedCoolingSetpoint" },
        { "heating setpoint", [](MatterCommandSender & s, uint64_t n) { return s.WriteThermostatOccupiedHeatingSetpoint(n, 1, -500); },
          false, "Failed to schedule attribute write Thermostat OccupiedHeatingSetpoint" },
    };
    return ops;
}

class MatterCommandSenderTest : public ::testing::Test
{
protected:
    // A failed ASSERT here makes gtest skip the test body. That matters because the bodies expect
    // a failure to post, which a running stack would not give them.
    void SetUp() override
    {
        // Without an initialised stack every posting fails at once.
        ASSERT_FALSE(chip::DeviceLayer::PlatformMgr().IsInitialized());
    }

    // Replaces the whole document instead of merging into it, so no key from an earlier case
    // survives into the next. Call it before Initialize, whose log lines and resulting threshold
    // the tests compare with the document.
    void Configure(const json & document)
    {
        ConfigManager::updateDocument(config_.getConfig(), [&](json & doc) { doc = document; });
    }

    // Declared first, so it is built before the manager and the commissioner and destroyed after
    // them.
    testsupport::LogCapture logs_;
    ConfigManager config_;
    // Default-constructed and never set up in this file. The tests only pass its address, as the
    // non-null commissioner that Initialize asks for.
    chip::Controller::DeviceCommissioner commissioner_;
};

TEST_F(MatterCommandSenderTest, InitializeRefusesEachMissingArgumentAndStaysUninitialised)
{
    struct Case
    {
        // True passes a valid pointer for that argument, false passes null. Each row has just one
        // false, so the expected error can be tied to a single argument.
        bool commissioner, config, agent;
        const char * error;
    };
    const Case cases[] = {
        { false, true, true, "MatterCommandSender: Invalid commissioner provided" },
        { true, false, true, "MatterCommandSender: Invalid config manager provided" },
        { true, true, false, "MatterCommandSender: Invalid agent provided" },
    };
    for (const Case & c : cases)
    {
        // A separate capture for each row, so that a line from an earlier row cannot satisfy the
        // checks on this one.
        testsupport::LogCapture logs;
        MatterCommandSender sender;
        EXPECT_FALSE(sender.Initialize(c.commissioner ? &commissioner_ : nullptr, c.config ? &config_ : nullptr,
                                       c.agent ? StandInAgent() : nullptr));
        EXPECT_TRUE(logs.Has(spdlog::level::err, c.error)) << c.error;
        // A false result alone would prove little, since a send also returns false when it cannot
        // be posted. The "not initialized" line checked next shows that the refused Initialize
        // left the sender unusable.
        EXPECT_FALSE(sender.SendOnOffOn(1, 1));
        EXPECT_TRUE(logs.Has(spdlog::level::err, "MatterCommandSender not initialized")) << c.error;
    }
}

TEST_F(MatterCommandSenderTest, FailureThresholdComesFromTheConfigurationWithinIntRange)
{
    struct Case
    {
        json document;
        // The number of failed commands at which the node is first reported as offline. It is not
        // always the configured number: the rows for 0 and -4 both use 0 here.
        int threshold; // 0: never marks
        const char * line;
        // The default lets rows that expect no particular warning leave the field out.
        const char * warning = nullptr;
    };
    // Fractions are cut, so 2.7 gives 2, and the string "3" is not converted but falls back to 1.
    // The big integers guard against narrowing before the range check: 4294967298 is 2^32 + 2 and
    // would wrap to 2 in a 32-bit int, and 18446744073709551615 would wrap to -1, yet both must
    // give the default of 1. The last row makes "matter" an array, which must also end in the
    // default and not in an exception.
    const Case cases[] = {
        { json::object(), 1, "Using default command failure threshold: 1" },
        { { { "matter", { { "commandFailureThreshold", 2 } } } }, 2, "Command failure threshold set to 2" },
        { { { "matter", { { "commandFailureThreshold", 2.7 } } } }, 2, "Command failure threshold set to 2" },
        { { { "matter", { { "commandFailureThreshold", 3u } } } }, 3, "Command failure threshold set to 3" },
        { { { "matter", { { "commandFailureThreshold", "3" } } } }, 1, "Using default command failure threshold: 1" },
        { { { "matter", { { "commandFailureThreshold", 0 } } } }, 0, "Command failure threshold set to 0" },
        { { { "matter", { { "commandFailureThreshold", -4 } } } }, 0, "Command failure threshold set to -4" },
        { { { "matter", { { "commandFailureThreshold", 1e300 } } } }, 1, "Using default command failure threshold: 1",
          "matter.commandFailureThreshold = 1e+300 is outside the integer range" },
        { { { "matter", { { "commandFailureThreshold", -1e300 } } } }, 1, "Using default command failure threshold: 1" },
        { { { "matter", { { "commandFailureThreshold", 4294967298LL } } } }, 1, "Using default command failure threshold: 1" },
        { { { "matter", { { "commandFailureThreshold", 18446744073709551615ULL } } } }, 1,
          "Using default command failure threshold: 1" },
        { { { "matter", json::array() } }, 1, "Using default command failure threshold: 1" },
    };
    for (const Case & c : cases)
    {
        // Adds the row's JSON to each failure message, as the rows have no name.
        SCOPED_TRACE(c.document.dump());
        testsupport::LogCapture logs;
        Configure(c.document);
        MatterCommandSender sender;
        ASSERT_TRUE(sender.Initialize(&commissioner_, &config_, StandInAgent()));
        EXPECT_TRUE(logs.Has(spdlog::level::info, c.line));
        // A row without a warning is not checked for the absence of one.
        if (c.warning != nullptr)
        {
            EXPECT_TRUE(logs.Has(spdlog::level::warn, c.warning));
        }

        // Each command fails to post and counts once.
        const int failures = c.threshold > 0 ? c.threshold : 3;
        for (int i = 1; i <= failures; i++)
        {
            EXPECT_FALSE(sender.SendOnOffOn(9, 1));
            // Checked after each failure, so marking too early fails as well as marking too late.
            // With threshold 2 the expected values are false after the first command and true
            // after the second. With threshold 0 the left side is false, so all three tries must
            // leave the node unmarked.
            EXPECT_EQ(sender.ShouldMarkDeviceOffline(9), c.threshold > 0 && i >= c.threshold) << "after " << i;
        }
    }
}

TEST_F(MatterCommandSenderTest, EveryOperationBeforeInitializeFailsWithoutCounting)
{
    for (const Operation & op : AllOperations())
    {
        testsupport::LogCapture logs;
        MatterCommandSender sender;
        // Taken after construction, so that only lines written by the call itself enter the
        // difference below.
        const size_t before = logs.Lines().size();
        EXPECT_FALSE(op.call(sender, 4)) << op.name;
        EXPECT_EQ(logs.Count(spdlog::level::err, "MatterCommandSender not initialized"), 1u) << op.name;
        EXPECT_EQ(logs.Lines().size() - before, 2u) << op.name; // the "called" line and the refusal
        // The sender is initialised only now, so that the query below runs on a working sender.
        // Under the default threshold of 1, a single failure counted during the refused call would
        // already mark node 4.
        ASSERT_TRUE(sender.Initialize(&commissioner_, &config_, StandInAgent()));
        EXPECT_FALSE(sender.ShouldMarkDeviceOffline(4)) << op.name;
    }
}

TEST_F(MatterCommandSenderTest, PostingFailureEndsAtOnceAndCountsOnlyWhereTheOperationSaysSo)
{
    // A long time-out: a posting failure must not wait for it.
    Configure({ { "matter", { { "commandTimeout", { { "seconds", 30 } } } } } });
    for (const Operation & op : AllOperations())
    {
        testsupport::LogCapture logs;
        // Every row uses node 11, so a shared sender would carry failures over: the unlock row
        // would leave the node marked and the revoke row, which expects false, would fail.
        MatterCommandSender sender;
        ASSERT_TRUE(sender.Initialize(&commissioner_, &config_, StandInAgent()));
        // A steady clock cannot jump when the system time is changed, so the measured span is
        // reliable.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(op.call(sender, 11)) << op.name;
        // Five seconds leaves room for a slow machine but is far below the configured 30, so a
        // call that sat out the time-out would fail here.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << op.name;
        EXPECT_TRUE(logs.Has(spdlog::level::err, op.scheduleLine)) << op.name;
        EXPECT_FALSE(logs.Has(spdlog::level::warn, "timeout")) << op.name;
        // The document set above holds no commandFailureThreshold, so the default of 1 applies and
        // one counted failure is enough to mark the node. The answer therefore equals the row's
        // flag.
        EXPECT_EQ(sender.ShouldMarkDeviceOffline(11), op.postFailureCounts) << op.name;
    }
}

} // namespace
