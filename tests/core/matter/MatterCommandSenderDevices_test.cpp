// The command sender against simulated devices: what each operation puts on
// the wire and what the device then does, and how every outcome of a call
// (answers, statuses, faults, time-outs) ends and moves the node's count.
#include "core/matter/MatterCommandSender.h"

#include "config/ConfigManager.h"
#include "support/LogCapture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <platform/CHIPDeviceLayer.h>
#include <sim/TestEnvironment.h>
#include <testing/LiveObjects.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using matter::core::MatterCommandSender;
using nlohmann::json;
namespace Clusters = chip::app::Clusters;
using chip::Protocols::InteractionModel::Status;
using chip::sim::FaultRule;
using chip::sim::Node;
using chip::sim::RequestKind;
using chip::sim::TestEnvironment;

// Returns the address of a function-local static, which stays valid for the whole run but refers
// to no MatterAgent object. It fits a parameter that is stored or tested for null; dereferencing
// it would be undefined behaviour.
MatterAgent * StandInAgent()
{
    static int placeholder;
    return reinterpret_cast<MatterAgent *>(&placeholder);
}

// 0x11 is 17 in decimal, the number the log expectations further down spell out as "node 17". A
// change here has to be carried into those texts.
constexpr chip::NodeId kPlug       = 0x11;
constexpr chip::NodeId kLight      = 0x12;
constexpr chip::NodeId kLock       = 0x13;
constexpr chip::NodeId kCovering   = 0x14;
constexpr chip::NodeId kThermostat = 0x15;
constexpr chip::NodeId kAlarm      = 0x16;

// Device state is read inside env.Run, as the other helpers do, and the lambda's result is handed
// back as JSON, so one helper serves booleans, numbers and enums alike.
json Attribute(TestEnvironment & env, Node & node, chip::EndpointId endpoint, chip::ClusterId cluster, chip::AttributeId attribute)
{
    return env.Run([&] { return node.GetAttributeJson(endpoint, cluster, attribute); });
}

// Returns void because ASSERT_EQ needs that. A refused write fails the test but leaves just this
// helper, so the calling code carries on with its next statement.
void SetAttribute(TestEnvironment & env, Node & node, chip::EndpointId endpoint, chip::ClusterId cluster, chip::AttributeId attribute,
                  const json & value)
{
    ASSERT_EQ(env.Run([&] { return node.SetAttributeJson(endpoint, cluster, attribute, value); }), CHIP_NO_ERROR);
}

// Rules add to those the node already has. A test that needs a fault to go away limits it with
// Times, as the seeding step of the outcome test does.
void AddFault(TestEnvironment & env, Node & node, const FaultRule & rule)
{
    env.Run([&] { node.Faults().Add(rule); });
}

// A controller on a simulated network with a sender initialised on it.
class Bench
{
public:
    // With the default threshold of 1 a single counted failure already makes
    // ShouldMarkDeviceOffline true. The default time-out of 5 seconds is real waiting time, so a
    // device that never answers would hold a test that long unless it passes or sets a shorter
    // one.
    explicit Bench(int threshold = 1, int timeoutSeconds = 5)
    {
        // Assigns the whole document, so the two matter settings are the entire configuration. It
        // is filled in before Initialize, so the sender never sees an empty one.
        ConfigManager::updateDocument(config_.getConfig(), [&](json & doc) {
            doc = { { "matter", { { "commandFailureThreshold", threshold }, { "commandTimeout", { { "seconds", timeoutSeconds } } } } } };
        });
        // gtest's fatal assertions cannot be used in a constructor, so a failed set-up throws and
        // ends the test before any call runs on a half-built sender.
        if (!sender_.Initialize(&env_.Commissioner(), &config_, StandInAgent()))
            throw std::runtime_error("sender did not initialise");
    }

    void SetTimeout(int seconds)
    {
        // Changes one leaf and keeps the threshold the constructor wrote. The sender needs no new
        // Initialize: its next call waits by the new value, which WaitsForTheTimeOutReadAtEachCall
        // checks.
        ConfigManager::updateDocument(config_.getConfig(),
                                      [&](json & doc) { doc["matter"]["commandTimeout"]["seconds"] = seconds; });
    }

    // Lets the Matter side end whatever it still runs (the SDK's own response
    // time-out included) on the mock clock.
    void Settle() { env_.Advance(std::chrono::seconds(12), std::chrono::milliseconds(500)); }

    testsupport::LogCapture logs_; // before the sender, which takes its logger
    TestEnvironment env_;
    ConfigManager config_;
    // Declared last and therefore destroyed first, while the controller and the configuration
    // whose addresses Initialize received still exist. Moving it above them would leave it with
    // dangling pointers during teardown.
    MatterCommandSender sender_;
};

// ---- what reaches the device ------------------------------------------------------------

struct SentCase
{
    const char * name;
    // Used twice: to find the device for prepare and check, and to pick this call's record out of
    // the network log. The lambda in call has to address the same node.
    chip::NodeId node;
    std::function<bool(MatterCommandSender &)> call;
    // "invoke": cluster, command, fields; "write": cluster, attribute, value and its TLV type.
    const char * kind;
    chip::ClusterId cluster;
    // A command id in "invoke" rows and an attribute id in "write" rows; kind decides which path
    // it is compared with.
    uint32_t id;
    // The complete set of fields for an invoke, or the bare value for a write. An empty object
    // states that the command must carry no fields.
    json sent;
    // Compared for writes alone; invoke rows leave it empty.
    const char * tlvType;
    // An empty optional is an expectation too: the row then fails if the request was sent as a
    // timed one.
    std::optional<uint16_t> timedMs;
    // What the call returns to its caller. The request must reach the device whichever value
    // stands here, so a row with false describes a refusal by the device and not one by the
    // sender.
    bool result;
    // Runs before the call / checks the device afterwards.
    std::function<void(TestEnvironment &, Node &)> prepare;
    // May be null, as may prepare, where there is nothing to look at or set up.
    std::function<void(TestEnvironment &, Node &)> check;
};

std::function<void(TestEnvironment &, Node &)> Expect(chip::EndpointId endpoint, chip::ClusterId cluster, chip::AttributeId attribute,
                                                      json value)
{
    // Captures by value because the returned function runs long after Expect's parameters are
    // gone. EXPECT_EQ lets the loop go on to the next row after a mismatch.
    return [=](TestEnvironment & env, Node & node) { EXPECT_EQ(Attribute(env, node, endpoint, cluster, attribute), value); };
}

// All rows share one bench and one set of devices and run in table order, so state carries over.
// The toggle expects false because the row before switched the plug on, and the lift percentage of
// 10001 expects 7500 because the row that set it ran earlier. Inserting, removing or moving a row
// can change what later rows must expect.
TEST(MatterCommandSenderDevices, EveryOperationReachesTheDeviceAsSentAndChangesItsState)
{
    namespace OnOff = Clusters::OnOff;
    namespace Level = Clusters::LevelControl;
    namespace Color = Clusters::ColorControl;
    namespace WC    = Clusters::WindowCovering;
    namespace Therm = Clusters::Thermostat;
    namespace Lock  = Clusters::DoorLock;
    namespace Admin = Clusters::AdministratorCommissioning;
    namespace OpCreds = Clusters::OperationalCredentials;

    Bench bench;
    TestEnvironment & env = bench.env_;
    // Keeps pointers to the nodes, so the table can name a device by id and the loop can look it
    // up. The at() there throws for an id that was not added here.
    std::map<chip::NodeId, Node *> nodes = {
        { kPlug, &env.AddCommissionedNode("onoff-plug", kPlug) },
        { kLight, &env.AddCommissionedNode("color-light", kLight) },
        { kLock, &env.AddCommissionedNode("door-lock", kLock) },
        { kCovering, &env.AddCommissionedNode("window-covering", kCovering) },
        { kThermostat, &env.AddCommissionedNode("thermostat", kThermostat) },
        { kAlarm, &env.AddCommissionedNode("smoke-co-alarm", kAlarm) },
    };
    // A second administrator on the plug, for the fabric removal and the label conflict.
    const chip::FabricIndex otherFabric = env.Run([&] {
        chip::sim::FabricEntry other;
        other.fabricId           = 7;
        other.compressedFabricId = 0x1122334455667788ULL;
        other.nodeId             = 0x99;
        // The label conflict row sends exactly this text; the two must stay equal or the device
        // has nothing to object to.
        other.label              = "Other hub";
        return nodes[kPlug]->AddFabric(other);
    });

    // Some expected values come from the device's own arithmetic. The covering turns absolute
    // values into hundredths of a percent: lift 500 ends at 2500, which is 25 %, and tilt 45 at
    // 5000, which is 50 %. The thermostat counts a raise or lower in tenths of a degree and stores
    // hundredths, so an amount of -5 takes off 50 and 1950 means the setpoint stood at 2000
    // before.
    const std::vector<SentCase> cases = {
        { "OnOff off", kPlug, [](auto & s) { return s.SendOnOffOff(kPlug, 1); }, "invoke", OnOff::Id, 0x00, json::object(), "",
          {}, true, nullptr, Expect(1, OnOff::Id, OnOff::Attributes::OnOff::Id, false) },
        { "OnOff on", kPlug, [](auto & s) { return s.SendOnOffOn(kPlug, 1); }, "invoke", OnOff::Id, 0x01, json::object(), "", {},
          true, nullptr, Expect(1, OnOff::Id, OnOff::Attributes::OnOff::Id, true) },
        { "OnOff toggle", kPlug, [](auto & s) { return s.SendOnOffToggle(kPlug, 1); }, "invoke", OnOff::Id, 0x02, json::object(),
          "", {}, true, nullptr, Expect(1, OnOff::Id, OnOff::Attributes::OnOff::Id, false) },
        { "move-to-level", kLight, [](auto & s) { return s.SendLevelControlMoveToLevel(kLight, 1, 200, 0, 1, 1); }, "invoke",
          Level::Id, 0x00, { { "level", 200 }, { "transitionTime", 0 }, { "optionsMask", 1 }, { "optionsOverride", 1 } }, "", {},
          true, nullptr, Expect(1, Level::Id, Level::Attributes::CurrentLevel::Id, 200) },
        { "move-to-level-with-on-off", kLight,
          [](auto & s) { return s.SendLevelControlMoveToLevelWithOnOff(kLight, 1, 40, 0, 0, 0); }, "invoke", Level::Id, 0x04,
          { { "level", 40 }, { "transitionTime", 0 }, { "optionsMask", 0 }, { "optionsOverride", 0 } }, "", {}, true, nullptr,
          [](TestEnvironment & e, Node & n) {
              EXPECT_EQ(Attribute(e, n, 1, Level::Id, Level::Attributes::CurrentLevel::Id), 40);
              // The on/off state is checked as well because this command acts on both clusters.
              // Looking at the level alone would not tell it from the plain move-to-level in the
              // row before.
              EXPECT_EQ(Attribute(e, n, 1, OnOff::Id, OnOff::Attributes::OnOff::Id), true);
          } },
        { "color temperature", kLight,
          [](auto & s) { return s.SendColorControlMoveToColorTemperature(kLight, 1, 250, 0, 0, 0); }, "invoke", Color::Id, 0x0A,
          { { "colorTemperatureMireds", 250 }, { "transitionTime", 0 }, { "optionsMask", 0 }, { "optionsOverride", 0 } }, "", {},
          true, nullptr, Expect(1, Color::Id, Color::Attributes::ColorTemperatureMireds::Id, 250) },
        { "hue and saturation", kLight,
          [](auto & s) { return s.SendColorControlMoveToHueAndSaturation(kLight, 1, 120, 200, 0, 0, 0); }, "invoke", Color::Id,
          0x06,
          { { "hue", 120 }, { "saturation", 200 }, { "transitionTime", 0 }, { "optionsMask", 0 }, { "optionsOverride", 0 } }, "",
          {}, true, nullptr,
          [](TestEnvironment & e, Node & n) {
              // Hue and saturation get different values, 120 and 200, so swapped arguments would
              // show here as well as in the sent fields.
              EXPECT_EQ(Attribute(e, n, 1, Color::Id, Color::Attributes::CurrentHue::Id), 120);
              EXPECT_EQ(Attribute(e, n, 1, Color::Id, Color::Attributes::CurrentSaturation::Id), 200);
          } },
        { "down-or-close", kCovering, [](auto & s) { return s.SendWindowCoveringDownOrClose(kCovering, 1); }, "invoke", WC::Id,
          0x01, json::object(), "", {}, true, nullptr,
          Expect(1, WC::Id, WC::Attributes::TargetPositionLiftPercent100ths::Id, 10000) },
        { "stop-motion", kCovering, [](auto & s) { return s.SendWindowCoveringStopMotion(kCovering, 1); }, "invoke", WC::Id, 0x02,
          json::object(), "", {}, true, nullptr, nullptr },
        { "up-or-open", kCovering, [](auto & s) { return s.SendWindowCoveringUpOrOpen(kCovering, 1); }, "invoke", WC::Id, 0x00,
          json::object(), "", {}, true, nullptr, Expect(1, WC::Id, WC::Attributes::TargetPositionLiftPercent100ths::Id, 0) },
        { "lift value", kCovering, [](auto & s) { return s.SendWindowCoveringGoToLiftValue(kCovering, 1, 500); }, "invoke", WC::Id,
          0x04, { { "liftValue", 500 } }, "", {}, true, nullptr,
          Expect(1, WC::Id, WC::Attributes::TargetPositionLiftPercent100ths::Id, 2500) },
        { "lift percentage", kCovering, [](auto & s) { return s.SendWindowCoveringGoToLiftPercentage(kCovering, 1, 7500); }, "invoke",
          WC::Id, 0x05, { { "liftPercent100ths", 7500 } }, "", {}, true, nullptr,
          Expect(1, WC::Id, WC::Attributes::TargetPositionLiftPercent100ths::Id, 7500) },
        { "tilt value", kCovering, [](auto & s) { return s.SendWindowCoveringGoToTiltValue(kCovering, 1, 45); }, "invoke", WC::Id,
          0x07, { { "tiltValue", 45 } }, "", {}, true, nullptr,
          Expect(1, WC::Id, WC::Attributes::TargetPositionTiltPercent100ths::Id, 5000) },
        { "tilt percentage", kCovering, [](auto & s) { return s.SendWindowCoveringGoToTiltPercentage(kCovering, 1, 2000); },
          "invoke", WC::Id, 0x08, { { "tiltPercent100ths", 2000 } }, "", {}, true, nullptr,
          Expect(1, WC::Id, WC::Attributes::TargetPositionTiltPercent100ths::Id, 2000) },
        { "lift percentage beyond 100 %", kCovering,
          [](auto & s) { return s.SendWindowCoveringGoToLiftPercentage(kCovering, 1, 10001); }, "invoke", WC::Id, 0x05,
          { { "liftPercent100ths", 10001 } }, "", {}, false, nullptr,
          Expect(1, WC::Id, WC::Attributes::TargetPositionLiftPercent100ths::Id, 7500) },
        { "identify", kPlug, [](auto & s) { return s.SendIdentifyIdentify(kPlug, 1, 30); }, "invoke", Clusters::Identify::Id, 0x00,
          { { "identifyTime", 30 } }, "", {}, true, nullptr,
          Expect(1, Clusters::Identify::Id, Clusters::Identify::Attributes::IdentifyTime::Id, 30) },
        { "setpoint raise-lower", kThermostat, [](auto & s) { return s.SendThermostatSetpointRaiseLower(kThermostat, 1, 0, -5); },
          "invoke", Therm::Id, 0x00, { { "mode", 0 }, { "amount", -5 } }, "", {}, true, nullptr,
          Expect(1, Therm::Id, Therm::Attributes::OccupiedHeatingSetpoint::Id, 1950) },
        { "self-test", kAlarm, [](auto & s) { return s.SendSmokeCoAlarmSelfTestRequest(kAlarm, 1); }, "invoke",
          Clusters::SmokeCoAlarm::Id, 0x00, json::object(), "", {}, true, nullptr,
          Expect(1, Clusters::SmokeCoAlarm::Id, Clusters::SmokeCoAlarm::Attributes::TestInProgress::Id, true) },
        // The PIN travels as its characters' bytes, in a timed invoke.
        { "unlock with PIN", kLock, [](auto & s) { return s.SendDoorLockUnlockDoor(kLock, 1, "1234"); }, "invoke", Lock::Id, 0x01,
          { { "PINCode", "31323334" } }, "", 10000, true, nullptr, Expect(1, Lock::Id, Lock::Attributes::LockState::Id, 2) },
        { "lock with PIN", kLock, [](auto & s) { return s.SendDoorLockLockDoor(kLock, 1, "1234"); }, "invoke", Lock::Id, 0x00,
          { { "PINCode", "31323334" } }, "", 10000, true, nullptr, Expect(1, Lock::Id, Lock::Attributes::LockState::Id, 1) },
        // Without a PIN the field is left out, and this lock wants one.
        { "unlock without PIN", kLock, [](auto & s) { return s.SendDoorLockUnlockDoor(kLock, 1, ""); }, "invoke", Lock::Id, 0x01,
          json::object(), "", 10000, false, nullptr, Expect(1, Lock::Id, Lock::Attributes::LockState::Id, 1) },
        { "unlock with a wrong PIN", kLock, [](auto & s) { return s.SendDoorLockUnlockDoor(kLock, 1, "9999"); }, "invoke", Lock::Id,
          0x01, { { "PINCode", "39393939" } }, "", 10000, false, nullptr, Expect(1, Lock::Id, Lock::Attributes::LockState::Id, 1) },
        { "revoke an open window", kPlug, [](auto & s) { return s.SendAdministratorCommissioningRevokeCommissioning(kPlug); },
          "invoke", Admin::Id, 0x02, json::object(), "", 1000, true,
          [](TestEnvironment & e, Node & n) { SetAttribute(e, n, 0, Admin::Id, Admin::Attributes::WindowStatus::Id, 2); },
          Expect(0, Admin::Id, Admin::Attributes::WindowStatus::Id, 0) },
        // Nothing open: the device says WindowNotOpen, which is what the caller wanted.
        { "revoke without a window", kPlug, [](auto & s) { return s.SendAdministratorCommissioningRevokeCommissioning(kPlug); },
          "invoke", Admin::Id, 0x02, json::object(), "", 1000, true, nullptr, nullptr },
        { "fabric label", kPlug, [](auto & s) { return s.SendOperationalCredentialsUpdateFabricLabel(kPlug, 0, "Kitchen hub"); },
          "invoke", OpCreds::Id, 0x09, { { "label", "Kitchen hub" } }, "", {}, true, nullptr,
          [](TestEnvironment & e, Node & n) {
              // Index 1 is the fabric the sender's controller acts on: the label it sends turns up
              // there, while the added administrator holds the other entry.
              EXPECT_EQ(e.Run([&] { return n.FindFabric(1)->label; }), "Kitchen hub");
          } },
        // Answered with a NOCResponse whose status is LabelConflict.
        { "fabric label taken by another fabric", kPlug,
          [](auto & s) { return s.SendOperationalCredentialsUpdateFabricLabel(kPlug, 0, "Other hub"); }, "invoke", OpCreds::Id,
          0x09, { { "label", "Other hub" } }, "", {}, false, nullptr,
          [](TestEnvironment & e, Node & n) {
              // The refused label must leave the one from the previous row in place, so this check
              // depends on that row having run.
              EXPECT_EQ(e.Run([&] { return n.FindFabric(1)->label; }), "Kitchen hub");
          } },
        // Sent unchanged; the device refuses it with a constraint error.
        { "fabric label too long", kPlug,
          [](auto & s) { return s.SendOperationalCredentialsUpdateFabricLabel(kPlug, 0, std::string(40, 'x')); }, "invoke",
          OpCreds::Id, 0x09, { { "label", std::string(40, 'x') } }, "", {}, false, nullptr, nullptr },
        // Answered with a NOCResponse whose status is InvalidFabricIndex: not done.
        { "remove an unknown fabric", kPlug, [](auto & s) { return s.SendOperationalCredentialsRemoveFabric(kPlug, 0, 9); },
          "invoke", OpCreds::Id, 0x0A, { { "fabricIndex", 9 } }, "", {}, false, nullptr,
          [](TestEnvironment & e, Node & n) { EXPECT_EQ(e.Run([&] { return n.Fabrics().size(); }), 2u); } },
        { "remove the other fabric", kPlug,
          [otherFabric](auto & s) { return s.SendOperationalCredentialsRemoveFabric(kPlug, 0, otherFabric); }, "invoke",
          OpCreds::Id, 0x0A, { { "fabricIndex", otherFabric } }, "", {}, true, nullptr,
          [otherFabric](TestEnvironment & e, Node & n) {
              // The row before expected two fabrics still present. Checking both the missing index
              // and the remaining count shows that this fabric went, and no other with it.
              EXPECT_EQ(e.Run([&] { return n.FindFabric(otherFabric) == nullptr; }), true);
              EXPECT_EQ(e.Run([&] { return n.Fabrics().size(); }), 1u);
          } },
        { "system mode", kThermostat, [](auto & s) { return s.WriteThermostatSystemMode(kThermostat, 1, 4); }, "write", Therm::Id,
          0x001C, 4, "uint8", {}, true, nullptr, Expect(1, Therm::Id, Therm::Attributes::SystemMode::Id, 4) },
        { "cooling setpoint", kThermostat, [](auto & s) { return s.WriteThermostatOccupiedCoolingSetpoint(kThermostat, 1, 2700); },
          "write", Therm::Id, 0x0011, 2700, "int16", {}, true, nullptr,
          Expect(1, Therm::Id, Therm::Attributes::OccupiedCoolingSetpoint::Id, 2700) },
        // Below this thermostat's minimum of 7 °C: refused, the setpoint stays.
        { "heating setpoint below the limit", kThermostat,
          [](auto & s) { return s.WriteThermostatOccupiedHeatingSetpoint(kThermostat, 1, -500); }, "write", Therm::Id, 0x0012, -500,
          "int16", {}, false, nullptr, Expect(1, Therm::Id, Therm::Attributes::OccupiedHeatingSetpoint::Id, 1950) },
        // Minus five degrees on a thermostat whose limits allow it.
        { "negative heating setpoint", kThermostat,
          [](auto & s) { return s.WriteThermostatOccupiedHeatingSetpoint(kThermostat, 1, -500); }, "write", Therm::Id, 0x0012, -500,
          "int16", {}, true,
          [](TestEnvironment & e, Node & n) {
              // The absolute limit is lowered first, since the thermostat cluster does not allow
              // the configurable minimum to lie below it. At -1000, minus ten degrees, both leave
              // room for the -500 that the previous row saw refused.
              SetAttribute(e, n, 1, Therm::Id, Therm::Attributes::AbsMinHeatSetpointLimit::Id, -1000);
              SetAttribute(e, n, 1, Therm::Id, Therm::Attributes::MinHeatSetpointLimit::Id, -1000);
          },
          Expect(1, Therm::Id, Therm::Attributes::OccupiedHeatingSetpoint::Id, -500) },
    };

    for (const SentCase & c : cases)
    {
        SCOPED_TRACE(c.name);
        Node & node = *nodes.at(c.node);
        if (c.prepare)
            c.prepare(env, node);
        // Cleared after prepare and right before the call, so that what the log holds afterwards
        // belongs to this row.
        env.GetNetwork().Log().Clear();

        // Does not stop on a mismatch: the wire and the device are still examined, which usually
        // tells why the result was wrong.
        EXPECT_EQ(c.call(bench.sender_), c.result);

        const auto records = env.GetNetwork().Log().Select(
            [&](const chip::sim::InteractionRecord & r) { return r.kind == c.kind && r.node == c.node; });
        // Exactly one record, so a command sent twice fails as surely as one never sent. It must
        // be an ASSERT because front() on an empty vector is undefined; a failure ends the test
        // and skips the remaining rows.
        ASSERT_EQ(records.size(), 1u);
        const chip::sim::InteractionRecord & sent = records.front();
        // Converted to std::string because comparing two char pointers would compare addresses.
        if (std::string(c.kind) == "invoke")
        {
            EXPECT_EQ(sent.command.mClusterId, c.cluster);
            EXPECT_EQ(sent.command.mCommandId, c.id);
            // Compares whole objects, so an extra field fails as well as a missing one. That is
            // how the unlock row without a PIN proves that the field is left out and not sent
            // empty.
            EXPECT_EQ(sent.fields, c.sent);
        }
        else
        {
            EXPECT_EQ(sent.writePath.mClusterId, c.cluster);
            EXPECT_EQ(sent.writePath.mAttributeId, c.id);
            EXPECT_EQ(sent.writtenValue, c.sent);
            // JSON equality compares numbers by value and cannot see their encoding: 4 is equal
            // whether it went out as uint8 or int16. The TLV type is therefore checked on its own.
            EXPECT_EQ(sent.writtenTlvType, c.tlvType);
        }
        // Checks presence in both directions, so a timed request where none is due fails too.
        EXPECT_EQ(sent.timedRequestTimeoutMs.HasValue(), c.timedMs.has_value());
        // Both sides are tested first because Value() on an empty chip::Optional aborts the
        // process instead of failing the test.
        if (c.timedMs && sent.timedRequestTimeoutMs.HasValue())
        {
            EXPECT_EQ(sent.timedRequestTimeoutMs.Value(), *c.timedMs);
        }
        if (c.check)
            c.check(env, node);
    }
    // Taken while the bench is still alive, so teardown cannot hide a leak. It covers accepted and
    // refused calls alike, and without Settle, since each call here ended with the device's
    // answer.
    EXPECT_TRUE(chip::Testing::GetLiveObjectCounts().AllZero()) << chip::Testing::GetLiveObjectCounts().ToString();
}

// ---- outcomes and the failure count ------------------------------------------------------

enum class Kind
{
    kFamily,   // OnOff on, the generic pipeline
    kDoorLock, // lock with a PIN
    kRevoke,   // revoke commissioning
    kLabel,    // fabric label
    kWrite,    // thermostat system mode
};

const char * KindName(Kind kind)
{
    // Has no default label, so compilers that check enum switches can point out an enumerator
    // added without a name.
    switch (kind)
    {
    case Kind::kFamily: return "family";
    case Kind::kDoorLock: return "door lock";
    case Kind::kRevoke: return "revoke";
    case Kind::kLabel: return "fabric label";
    case Kind::kWrite: return "attribute write";
    }
    // Reached just for a value that is none of the enumerators; it also gives every path a return
    // value.
    return "?";
}

chip::NodeId NodeOf(Kind kind)
{
    // Has to match the node Perform addresses for the same kind. Otherwise the test would arrange
    // faults and read the count on one device while the call goes to another.
    return kind == Kind::kDoorLock ? kLock : kind == Kind::kWrite ? kThermostat : kPlug;
}

// Maps each kind to one fixed call whose arguments the device accepts when no fault is set, so a
// false result stems from the arranged outcome and not from bad input.
bool Perform(MatterCommandSender & sender, Kind kind)
{
    switch (kind)
    {
    case Kind::kFamily: return sender.SendOnOffOn(kPlug, 1);
    // The PIN must be the one the simulated lock accepts; another would make the success row fail
    // for the wrong reason.
    case Kind::kDoorLock: return sender.SendDoorLockLockDoor(kLock, 1, "1234");
    case Kind::kRevoke: return sender.SendAdministratorCommissioningRevokeCommissioning(kPlug);
    case Kind::kLabel: return sender.SendOperationalCredentialsUpdateFabricLabel(kPlug, 0, "Hall");
    case Kind::kWrite: return sender.WriteThermostatSystemMode(kThermostat, 1, 3);
    }
    return false;
}

// Tells apart where a call ends: at posting, during session set-up, at sending, while waiting, or
// with an answer. Session and send failures are split by whether the error comes back at once or
// later through a callback, because the operations count these differently.
enum class Outcome
{
    kSuccess,
    kImStatus,        // the device answers a failure status
    kClusterStatus,   // the device answers a cluster-specific status (Busy)
    kWindowNotOpen,   // revoke with nothing open: the device's own cluster status
    kConnectionFails, // CASE set-up fails: the connection-failure callback
    kConnectRefused,  // GetConnectedDevice refuses at once
    kStartRefused,    // the invoke or write cannot be sent
    kExchangeFails,   // the exchange breaks after sending
    kNoAnswer,        // caller gives up; later the SDK's own response time-out
    kLateAnswer,      // caller gives up; later the device answers with success
    kPostingFails,    // the Matter event loop does not take the work
};

const char * OutcomeName(Outcome outcome)
{
    switch (outcome)
    {
    case Outcome::kSuccess: return "success";
    case Outcome::kImStatus: return "IM status";
    case Outcome::kClusterStatus: return "cluster status";
    case Outcome::kWindowNotOpen: return "window not open";
    case Outcome::kConnectionFails: return "connection failure";
    case Outcome::kConnectRefused: return "connection refused at once";
    case Outcome::kStartRefused: return "send refused at once";
    case Outcome::kExchangeFails: return "exchange fails";
    case Outcome::kNoAnswer: return "no answer within the time-out";
    case Outcome::kLateAnswer: return "late answer";
    case Outcome::kPostingFails: return "posting fails";
    }
    return "?";
}

// The counts in a row are not read directly. The test turns each into "count >= threshold" and
// runs the row with thresholds 1 and 2, which together tell 0, 1 and 2 apart.
struct OutcomeCase
{
    Outcome outcome;
    Kind kind;
    // Rows that end in an answer start at 1, so that a reset to 0 can be seen. Rows that fail
    // without one start at 0, so that an increment can be seen.
    int prior; // failures the node has before the call (0 or 1)
    bool result;
    int atReturn; // the node's count when the call returned
    int after;    // and once the Matter side has ended (-1: nothing left to end)
};

// Sets the device or its fault script up for the outcome; false for a row that
// needs the caller's time-out to end at once.
bool Arrange(Bench & bench, Node & node, Outcome outcome, Kind kind)
{
    namespace Admin         = Clusters::AdministratorCommissioning;
    // The thermostat write is a different request type from the commands. A rule for the wrong
    // type would never match, and the call would simply succeed.
    const RequestKind kInteraction = kind == Kind::kWrite ? RequestKind::kWrite : RequestKind::kInvoke;
    TestEnvironment & env   = bench.env_;
    // Without an open window the device answers WindowNotOpen, which the sender reports as
    // success. The success row would then pass without a window ever having been revoked, so one
    // is opened for all outcomes but that one.
    if (kind == Kind::kRevoke && outcome != Outcome::kWindowNotOpen)
        SetAttribute(env, node, 0, Admin::Id, Admin::Attributes::WindowStatus::Id, 2);
    const Status imStatus = kind == Kind::kWrite ? Status::ConstraintError : Status::Failure;
    switch (outcome)
    {
    // These need no fault rule. A failed posting is not a device fault; the test brings it about
    // itself by stopping the event loop once this function is done.
    case Outcome::kSuccess:
    case Outcome::kWindowNotOpen:
    case Outcome::kPostingFails: break;
    case Outcome::kImStatus: AddFault(env, node, FaultRule::AnswerStatus(kInteraction, imStatus)); break;
    case Outcome::kClusterStatus:
        AddFault(env, node,
                 FaultRule::AnswerStatus(kInteraction, Status::Failure,
                                         chip::MakeOptional(static_cast<chip::app::ClusterStatus>(Admin::StatusCode::kBusy))));
        break;
    case Outcome::kConnectionFails:
        // A delay of zero still reports the error through the connection-failure callback, whereas
        // Refuse below makes GetConnectedDevice itself fail. Keep the two apart: for the door lock
        // the first counts and the second does not.
        AddFault(env, node, FaultRule::FailAfter(RequestKind::kSession, CHIP_ERROR_TIMEOUT, std::chrono::milliseconds(0)));
        break;
    case Outcome::kConnectRefused: AddFault(env, node, FaultRule::Refuse(RequestKind::kSession, CHIP_ERROR_NO_MEMORY)); break;
    case Outcome::kStartRefused: AddFault(env, node, FaultRule::Refuse(kInteraction, CHIP_ERROR_NO_MEMORY)); break;
    case Outcome::kExchangeFails:
        AddFault(env, node, FaultRule::FailAfter(kInteraction, CHIP_ERROR_CONNECTION_ABORTED, std::chrono::milliseconds(0)));
        break;
    case Outcome::kNoAnswer:
        // Returns false so that the caller sets the time-out to 0; otherwise the test would sit
        // out the bench's 5 seconds for each such row.
        AddFault(env, node, FaultRule::NeverAnswer(kInteraction));
        return false;
    case Outcome::kLateAnswer:
        // The 2000 ms must lie within the 12 seconds Settle advances, so that the answer arrives
        // there: after the caller has left, but before the run is judged.
        AddFault(env, node, FaultRule::Delay(kInteraction, std::chrono::milliseconds(2000)));
        return false;
    }
    return true;
}

// Each row runs twice, with thresholds 1 and 2. Take the late answer for the generic command: the
// count starts at 1, the caller's time-out makes it 2, so both thresholds report offline at
// return; the success that arrives during Settle resets it to 0 and neither does.
TEST(MatterCommandSenderDevices, EachOutcomeEndsTheCallAndMovesTheCountAsItsOperationSays)
{
    using O = Outcome;
    using K = Kind;
    // The operations differ by design of the table. The generic command counts refusals at once,
    // the door lock does not, and the write counts a refused send but not a refused connection.
    // For a missing answer the first two count at the caller's time-out and again when the SDK
    // gives up, so 0 goes to 1 and then 2; the write counts just the latter. Revoke and fabric
    // label never move the count, not even back to 0 on success.
    const OutcomeCase cases[] = {
        { O::kSuccess, K::kFamily, 1, true, 0, 0 },
        { O::kImStatus, K::kFamily, 1, false, 0, 0 },
        { O::kClusterStatus, K::kFamily, 1, false, 0, 0 },
        { O::kConnectionFails, K::kFamily, 0, false, 1, 1 },
        { O::kConnectRefused, K::kFamily, 0, false, 1, 1 },
        { O::kStartRefused, K::kFamily, 0, false, 1, 1 },
        { O::kExchangeFails, K::kFamily, 0, false, 1, 1 },
        { O::kNoAnswer, K::kFamily, 0, false, 1, 2 },
        { O::kLateAnswer, K::kFamily, 1, false, 2, 0 },
        { O::kPostingFails, K::kFamily, 0, false, 1, -1 },

        { O::kSuccess, K::kDoorLock, 1, true, 0, 0 },
        { O::kImStatus, K::kDoorLock, 1, false, 0, 0 },
        { O::kClusterStatus, K::kDoorLock, 1, false, 0, 0 },
        { O::kConnectionFails, K::kDoorLock, 0, false, 1, 1 },
        { O::kConnectRefused, K::kDoorLock, 0, false, 0, 0 },
        { O::kStartRefused, K::kDoorLock, 0, false, 0, 0 },
        { O::kExchangeFails, K::kDoorLock, 0, false, 1, 1 },
        { O::kNoAnswer, K::kDoorLock, 0, false, 1, 2 },
        { O::kLateAnswer, K::kDoorLock, 1, false, 2, 0 },
        { O::kPostingFails, K::kDoorLock, 0, false, 1, -1 },

        { O::kSuccess, K::kRevoke, 1, true, 1, 1 },
        { O::kImStatus, K::kRevoke, 1, false, 1, 1 },
        { O::kClusterStatus, K::kRevoke, 1, false, 1, 1 },
        { O::kWindowNotOpen, K::kRevoke, 1, true, 1, 1 },
        { O::kConnectionFails, K::kRevoke, 0, false, 0, 0 },
        { O::kConnectRefused, K::kRevoke, 0, false, 0, 0 },
        { O::kStartRefused, K::kRevoke, 0, false, 0, 0 },
        { O::kExchangeFails, K::kRevoke, 0, false, 0, 0 },
        { O::kNoAnswer, K::kRevoke, 0, false, 0, 0 },
        { O::kLateAnswer, K::kRevoke, 1, false, 1, 1 },
        { O::kPostingFails, K::kRevoke, 0, false, 0, -1 },

        { O::kSuccess, K::kLabel, 1, true, 1, 1 },
        { O::kImStatus, K::kLabel, 1, false, 1, 1 },
        { O::kConnectionFails, K::kLabel, 0, false, 0, 0 },
        { O::kNoAnswer, K::kLabel, 0, false, 0, 0 },
        { O::kPostingFails, K::kLabel, 0, false, 0, -1 },

        { O::kSuccess, K::kWrite, 1, true, 0, 0 },
        { O::kImStatus, K::kWrite, 1, false, 0, 0 },
        { O::kConnectionFails, K::kWrite, 0, false, 1, 1 },
        { O::kConnectRefused, K::kWrite, 0, false, 0, 0 },
        { O::kStartRefused, K::kWrite, 0, false, 1, 1 },
        { O::kExchangeFails, K::kWrite, 0, false, 1, 1 },
        { O::kNoAnswer, K::kWrite, 0, false, 0, 1 },
        { O::kLateAnswer, K::kWrite, 1, false, 1, 0 },
        { O::kPostingFails, K::kWrite, 0, false, 0, -1 },
    };

    for (const OutcomeCase & c : cases)
    {
        for (int threshold : { 1, 2 })
        {
            SCOPED_TRACE(std::string(KindName(c.kind)) + ", " + OutcomeName(c.outcome) + ", threshold " + std::to_string(threshold));
            // A new bench for each threshold, since failure counts, fault rules and a stopped
            // event loop must not carry over into the next run.
            Bench bench(threshold);
            TestEnvironment & env = bench.env_;
            const chip::NodeId nodeId = NodeOf(c.kind);
            env.AddCommissionedNode("onoff-plug", kPlug);
            env.AddCommissionedNode("door-lock", kLock);
            env.AddCommissionedNode("thermostat", kThermostat);
            // The names repeat those given to AddCommissionedNode just above and follow the same
            // choice as NodeOf; the result is dereferenced without a check.
            Node & node = *env.GetNetwork().FindNodeByName(c.kind == Kind::kDoorLock ? "door-lock"
                                                                  : c.kind == Kind::kWrite ? "thermostat"
                                                                                           : "onoff-plug");
            if (c.prior > 0)
            {
                // Times(1) spends the rule on the seeding call below, so the call under test can
                // set up its session again.
                AddFault(env, node, FaultRule::FailAfter(RequestKind::kSession, CHIP_ERROR_TIMEOUT, std::chrono::milliseconds(0)).Times(1));
                // Sends the on command whatever the device type is. That works for the lock and
                // the thermostat too, because the call fails in session set-up, before any cluster
                // matters, and a connection failure of this command always counts.
                ASSERT_FALSE(bench.sender_.SendOnOffOn(nodeId, 1));
                // Confirms that the node really stands at one failure: offline with threshold 1,
                // not yet with 2. Without it a broken starting point would look like a fault in
                // the call under test.
                ASSERT_EQ(bench.sender_.ShouldMarkDeviceOffline(nodeId), 1 >= threshold);
            }
            if (!Arrange(bench, node, c.outcome, c.kind))
                bench.SetTimeout(0);
            // Must follow the set-up above, which works on the device through env.Run. From here
            // on no posted work is run.
            if (c.outcome == Outcome::kPostingFails)
                chip::DeviceLayer::PlatformMgr().StopEventLoopTask();

            EXPECT_EQ(Perform(bench.sender_, c.kind), c.result);
            // Read before the mock clock moves, so a delayed answer or the SDK's time-out cannot
            // have changed the count yet.
            EXPECT_EQ(bench.sender_.ShouldMarkDeviceOffline(nodeId), c.atReturn >= threshold) << "at return";
            // Skips Settle and the leak check, as the event loop is stopped and could not carry
            // out any pending work.
            if (c.after < 0)
                continue;
            // Brings on the second stage for abandoned calls: the late answer, or the SDK's
            // response time-out. Calls that already ended must keep their count through it, which
            // the last check shows.
            bench.Settle();
            EXPECT_TRUE(chip::Testing::GetLiveObjectCounts().AllZero()) << chip::Testing::GetLiveObjectCounts().ToString();
            EXPECT_EQ(bench.sender_.ShouldMarkDeviceOffline(nodeId), c.after >= threshold) << "once the Matter side ended";
        }
    }
}

// ---- callers that gave up, time-outs, texts ----------------------------------------------

TEST(MatterCommandSenderDevices, CallsWhoseCallersGaveUpLeaveNothingOnceTheMatterSideEnds)
{
    // With a time-out of 0 each caller stops waiting at once, so calls pile up on the Matter side
    // and the threads never wait for each other's answers.
    Bench bench(1, 0);
    TestEnvironment & env = bench.env_;
    Node & plug       = env.AddCommissionedNode("onoff-plug", kPlug);
    Node & lock       = env.AddCommissionedNode("door-lock", kLock);
    Node & thermostat = env.AddCommissionedNode("thermostat", kThermostat);
    for (Node * node : { &plug, &lock, &thermostat })
    {
        // Each node gets a rule for both request types, so it does not matter which of the calls
        // goes to which device.
        AddFault(env, *node, FaultRule::NeverAnswer(RequestKind::kInvoke));
        AddFault(env, *node, FaultRule::NeverAnswer(RequestKind::kWrite));
    }

    // Several callers on several threads, all of whom stop waiting at once.
    std::vector<std::thread> callers;
    // Four threads with five calls each make 20 calls, the basis of the numbers checked below.
    for (int i = 0; i < 4; i++)
        callers.emplace_back([&] {
            for (Kind kind : { Kind::kFamily, Kind::kDoorLock, Kind::kRevoke, Kind::kLabel, Kind::kWrite })
                EXPECT_FALSE(Perform(bench.sender_, kind));
        });
    // Joined before anything is counted, and before the bench that the threads use by reference
    // goes out of scope.
    for (auto & caller : callers)
        caller.join();
    // Callers may leave before their posted work has run. Draining lets every call get as far as
    // its unanswered request; without it the counts below would depend on timing.
    env.Drain();
    const chip::Testing::LiveObjectCounts pending = chip::Testing::GetLiveObjectCounts();
    // Four of the five kinds are invokes: 4 threads times 4 gives 16. The write is the remaining
    // one, giving 4 write clients, and two callbacks for each of the 20 calls give 40. Adding a
    // kind or a thread changes all three figures accordingly.
    EXPECT_EQ(pending.commandSenders, 16u) << pending.ToString();
    EXPECT_EQ(pending.writeClients, 4u) << pending.ToString();
    // Each call's two connection callbacks live as long as its record.
    EXPECT_EQ(pending.deviceCallbacks, 40u) << pending.ToString();

    bench.Settle();
    // Nobody waits for these calls any more, so their records have to be released from the Matter
    // side, when the SDK reports its time-out.
    EXPECT_TRUE(chip::Testing::GetLiveObjectCounts().AllZero()) << chip::Testing::GetLiveObjectCounts().ToString();
}

TEST(MatterCommandSenderDevices, CallsStillRunningWhenTheControllerShutsDownAreFreed)
{
    // The zero time-out makes both callers return while their calls are still open, which is the
    // state the shutdown has to cope with.
    Bench bench(1, 0);
    TestEnvironment & env = bench.env_;
    Node & plug = env.AddCommissionedNode("onoff-plug", kPlug);
    Node & lock = env.AddCommissionedNode("door-lock", kLock);
    // One call waits for its answer, the other is stuck in session set-up.
    AddFault(env, plug, FaultRule::NeverAnswer(RequestKind::kInvoke));
    AddFault(env, lock, FaultRule::NeverAnswer(RequestKind::kSession));
    EXPECT_FALSE(bench.sender_.SendOnOffOn(kPlug, 1));
    EXPECT_FALSE(bench.sender_.SendDoorLockLockDoor(kLock, 1, "1234"));
    env.Drain();
    const chip::Testing::LiveObjectCounts pending = chip::Testing::GetLiveObjectCounts();
    // Just the plug has a command sender: the lock's call never got a session and so never reached
    // the point of building its command. It shows up as the one session set-up instead.
    EXPECT_EQ(pending.commandSenders, 1u) << pending.ToString();
    EXPECT_EQ(pending.sessionSetups, 1u) << pending.ToString();

    // The mock clock is deliberately not advanced here. The objects have to be freed by the
    // shutdown itself and not by a time-out that happens to run out.
    env.Controller().Shutdown();
    env.Drain();
    EXPECT_TRUE(chip::Testing::GetLiveObjectCounts().AllZero()) << chip::Testing::GetLiveObjectCounts().ToString();
    // The failure counts can still be read after the controller has shut down. With a threshold of
    // 1, one counted failure per node is enough for this to hold.
    EXPECT_TRUE(bench.sender_.ShouldMarkDeviceOffline(kPlug));
    EXPECT_TRUE(bench.sender_.ShouldMarkDeviceOffline(kLock));
}

TEST(MatterCommandSenderDevices, WaitsForTheTimeOutReadAtEachCall)
{
    // One second differs clearly from both the bench's default of 5 and the 0 set later, so the
    // measured time shows which value was in force.
    Bench bench(1, 1);
    TestEnvironment & env = bench.env_;
    Node & plug = env.AddCommissionedNode("onoff-plug", kPlug);
    AddFault(env, plug, FaultRule::NeverAnswer(RequestKind::kInvoke));

    // The caller waits in real time, not on the mock clock, hence the steady clock; this test
    // truly takes about a second.
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bench.sender_.SendOnOffOn(kPlug, 1));
    auto waited = std::chrono::steady_clock::now() - start;
    // The lower bound leaves 50 ms for timer inaccuracy. The upper one is generous for a busy
    // machine, yet well below the default of 5 seconds.
    EXPECT_GE(waited, std::chrono::milliseconds(950));
    EXPECT_LT(waited, std::chrono::milliseconds(2500));
    EXPECT_TRUE(bench.logs_.Has(spdlog::level::warn, "OnOff on command timeout for node 17 after 1 seconds"));

    // The live configuration changes between calls.
    bench.SetTimeout(0);
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(bench.sender_.SendOnOffOn(kPlug, 1));
    // Half a second is below the earlier one-second setting, so a sender that had kept the old
    // value would fail here. The first call is still unanswered at this point, so this also shows
    // that it does not hold up the second.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_TRUE(bench.logs_.Has(spdlog::level::warn, "OnOff on command timeout for node 17 after 0 seconds"));
    // Ends both abandoned calls while the bench is intact, so they do not linger into its
    // teardown.
    bench.Settle();
}

TEST(MatterCommandSenderDevices, DoorLockPinAppearsInNoLogLine)
{
    // Differs from the PIN the lock accepts, so the second call is refused by the device. Six
    // digits in no simple sequence make a chance match with other numbers in the log unlikely.
    const std::string pin = "918273";
    Bench bench;
    TestEnvironment & env = bench.env_;
    Node & lock = env.AddCommissionedNode("door-lock", kLock);
    env.Run([&] {
        // Limited to one use: the first call fails while connecting, and the second gets through
        // to the lock.
        lock.Faults().Add(FaultRule::FailAfter(RequestKind::kSession, CHIP_ERROR_TIMEOUT, std::chrono::milliseconds(0)).Times(1));
    });
    EXPECT_FALSE(bench.sender_.SendDoorLockUnlockDoor(kLock, 1, pin)); // connection failure
    EXPECT_FALSE(bench.sender_.SendDoorLockUnlockDoor(kLock, 1, pin)); // wrong PIN
    // Added after the wrong-PIN call, since it would otherwise swallow the refusal that call is
    // meant to provoke. The time-out likewise drops to 0 only now, so the first two calls end by
    // their own outcomes.
    env.Run([&] { lock.Faults().Add(FaultRule::NeverAnswer(RequestKind::kInvoke)); });
    bench.SetTimeout(0);
    EXPECT_FALSE(bench.sender_.SendDoorLockLockDoor(kLock, 1, pin)); // caller gives up
    // Lets the abandoned call finish before the log is read, so lines written at its late end are
    // searched as well.
    bench.Settle();

    const auto lines = bench.logs_.Lines();
    // An empty log would let the loop below pass without checking anything.
    ASSERT_FALSE(lines.empty());
    for (const auto & line : lines)
        EXPECT_EQ(line.text.find(pin), std::string::npos) << line.text;
}

TEST(MatterCommandSenderDevices, AdministrativeAnswersAreToldApartInTheLog)
{
    Bench bench;
    TestEnvironment & env = bench.env_;
    env.AddCommissionedNode("onoff-plug", kPlug);
    auto & logs = bench.logs_;

    // The plug has just been added and no window was opened, so the device answers with a cluster
    // status. The result is true just as for a real revocation; the log line is what tells the two
    // apart.
    EXPECT_TRUE(bench.sender_.SendAdministratorCommissioningRevokeCommissioning(kPlug));
    EXPECT_TRUE(logs.Has(spdlog::level::info,
                         "AdministratorCommissioning revoke-commissioning: no commissioning window was open on node 17"));
    // The device did answer with a failure status, so this makes sure that it is not also reported
    // as an error on the way to success.
    EXPECT_FALSE(logs.Has(spdlog::level::err, "revoke-commissioning command failed"));

    EXPECT_FALSE(bench.sender_.SendOperationalCredentialsRemoveFabric(kPlug, 0, 9));
    // Status 11 is InvalidFabricIndex in the NOCResponse. The command itself was answered
    // normally, so the sender has to look inside the response to find the rejection.
    EXPECT_TRUE(logs.Has(spdlog::level::warn,
                         "OperationalCredentials remove-fabric command rejected by device with status code: 11"));

    // Answered with the same response type as the removal above, this time with an OK status, so
    // the two calls together cover both readings of it.
    EXPECT_TRUE(bench.sender_.SendOperationalCredentialsUpdateFabricLabel(kPlug, 0, "Hall"));
    EXPECT_TRUE(logs.Has(spdlog::level::info, "OperationalCredentials update-fabric-label command succeeded"));
}

} // namespace
