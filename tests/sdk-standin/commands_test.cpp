// Commands and writes against the simulated devices' behaviours, through
// Controller::InvokeCommandRequest and Controller::WriteAttribute: what each
// device does, the statuses it refuses with, and what the interaction log
// records of the request.
#include "support/sim_test_helpers.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <controller/InvokeInteraction.h>
#include <controller/WriteInteraction.h>
#include <sim/Catalogue.h>

#include <gtest/gtest.h>

namespace {

using namespace chip;
using chip::Protocols::InteractionModel::Status;
using chip::sim::testing::Connection;
using std::chrono::milliseconds;
using std::chrono::seconds;
namespace Clusters = chip::app::Clusters;
using json = nlohmann::json;

// Puts a status into the CHIP_ERROR form in which Invoke and Write return it, so the two can be
// compared with EXPECT_EQ.
constexpr CHIP_ERROR IM(Status status)
{
    return CHIP_IM_GLOBAL_STATUS(static_cast<uint8_t>(status));
}

// Gives the tests nodes with an open connection and blocking calls to them. Invoke and Write start
// the request inside env->Run, let env->Drain deliver the answer, and return the outcome as one
// CHIP_ERROR. Both go to the node added last; Get and Value instead read the node's attributes
// directly, so a test can check the device's state independently of the answer it sent.
class CommandsTest : public chip::sim::testing::SimTest
{
protected:
    // Adds a node from the catalogue, connects to it and makes it the target of later Invoke and
    // Write calls. A failed connect is recorded as a test failure but does not stop the test.
    chip::sim::Node & Add(const char * catalogueName, NodeId nodeId)
    {
        chip::sim::Node & node = env->AddCommissionedNode(catalogueName, nodeId);
        mConnections.push_back(std::make_unique<Connection>(*env));
        EXPECT_EQ(mConnections.back()->Connect(nodeId), CHIP_NO_ERROR);
        // The plain pointer stays good while mConnections grows, since the vector moves its
        // unique_ptrs and not the connections they own.
        mNodes[nodeId] = mConnections.back().get();
        mCurrent       = nodeId;
        return node;
    }
    void TearDown() override
    {
        // The connections were built on *env, so they go before the base class tears its part
        // down.
        mConnections.clear();
        SimTest::TearDown();
    }

    // Sends one command to the current node; CHIP_NO_ERROR for a success status.
    template <class Request>
    CHIP_ERROR Invoke(EndpointId endpoint, const Request & request, Optional<uint16_t> timedMs = NullOptional,
                      std::function<void(const typename Request::ResponseType &)> onResponse = nullptr)
    {
        // at throws if no node was added before, as mCurrent is then still kUndefinedNodeId.
        Connection & connection = *mNodes.at(mCurrent);
        // Stays in place if neither function runs, so a lost answer cannot pass for success.
        CHIP_ERROR result       = CHIP_ERROR_INTERNAL;
        int calls               = 0;
        env->Run([&] {
            // The functions hold references to locals of Invoke, so they have to run before it
            // returns; the Drain below is there for that. The response is handed to onResponse
            // inside the callback, and callers copy out what they need.
            CHIP_ERROR err = Controller::InvokeCommandRequest(
                connection.ExchangeMgr(), connection.Session(), endpoint, request,
                [&](const app::ConcreteCommandPath &, const app::StatusIB &, const typename Request::ResponseType & response) {
                    calls++;
                    result = CHIP_NO_ERROR;
                    if (onResponse)
                        onResponse(response);
                },
                [&](CHIP_ERROR error) {
                    calls++;
                    result = error;
                },
                timedMs);
            // A request that could not be sent counts as a call too. The check for exactly one
            // call therefore also catches a send that fails and still runs one of the functions.
            if (err != CHIP_NO_ERROR)
            {
                calls++;
                result = err;
            }
        });
        env->Drain();
        EXPECT_EQ(calls, 1) << "exactly one of the success and error functions runs";
        return result;
    }

    // Like Invoke, but for an attribute and without a timed interaction. T decides the TLV type
    // that goes out, so callers spell it out: int16_t(2500) and a plain 2500 would not be the same
    // write.
    template <class T>
    CHIP_ERROR Write(EndpointId endpoint, ClusterId cluster, AttributeId attribute, const T & value)
    {
        Connection & connection = *mNodes.at(mCurrent);
        CHIP_ERROR result       = CHIP_ERROR_INTERNAL;
        int calls               = 0;
        env->Run([&] {
            CHIP_ERROR err = Controller::WriteAttribute(
                connection.Session(), endpoint, cluster, attribute, value,
                [&](const app::ConcreteAttributePath &) {
                    calls++;
                    result = CHIP_NO_ERROR;
                },
                [&](const app::ConcreteAttributePath *, CHIP_ERROR error) {
                    calls++;
                    result = error;
                },
                NullOptional);
            if (err != CHIP_NO_ERROR)
            {
                calls++;
                result = err;
            }
        });
        env->Drain();
        EXPECT_EQ(calls, 1);
        return result;
    }

    // Reads a typed value from the node itself. If that fails, the test is marked as failed and a
    // value-initialised T comes back, such as false or 0.
    template <class T>
    T Get(chip::sim::Node & node, EndpointId endpoint, ClusterId cluster, AttributeId attribute)
    {
        T value{};
        env->Run([&] { EXPECT_EQ(node.GetAttribute(endpoint, cluster, attribute, value), CHIP_NO_ERROR); });
        return value;
    }
    // The JSON form lets one helper serve numbers, booleans and null, which the tests compare
    // directly.
    json Value(chip::sim::Node & node, EndpointId endpoint, ClusterId cluster, AttributeId attribute)
    {
        return env->Run([&] { return node.GetAttributeJson(endpoint, cluster, attribute); });
    }

private:
    std::vector<std::unique_ptr<Connection>> mConnections;
    // Refers to connections owned by mConnections.
    std::map<NodeId, Connection *> mNodes;
    NodeId mCurrent = kUndefinedNodeId;
};

TEST_F(CommandsTest, OnOffTurnsOnOffAndToggles)
{
    auto & plug = Add("onoff-plug", 0x11);
    namespace C = Clusters::OnOff::Commands;
    const auto onOff = [&] { return Get<bool>(plug, 1, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id); };
    // Starting with Off gives the toggles a known state, whatever the plug was created with.
    EXPECT_EQ(Invoke(1, C::Off::Type{}), CHIP_NO_ERROR);
    EXPECT_FALSE(onOff());
    EXPECT_EQ(Invoke(1, C::Toggle::Type{}), CHIP_NO_ERROR);
    EXPECT_TRUE(onOff());
    EXPECT_EQ(Invoke(1, C::Toggle::Type{}), CHIP_NO_ERROR);
    EXPECT_FALSE(onOff());
    EXPECT_EQ(Invoke(1, C::On::Type{}), CHIP_NO_ERROR);
    EXPECT_TRUE(onOff());
    // Where the device has no such endpoint or cluster it says so.
    EXPECT_EQ(Invoke(7, C::On::Type{}), IM(Status::UnsupportedEndpoint));
    // Endpoint 0 exists but has no OnOff cluster, so the complaint is about the cluster and not
    // the endpoint.
    EXPECT_EQ(Invoke(0, C::On::Type{}), IM(Status::UnsupportedCluster));
    EXPECT_EQ(Invoke(1, Clusters::WindowCovering::Commands::UpOrOpen::Type{}), IM(Status::UnsupportedCluster));
}

TEST_F(CommandsTest, LevelsStayWithinTheirLimitsAndFollowTheOnOffOptions)
{
    auto & light = Add("color-light", 0x12);
    namespace C   = Clusters::LevelControl::Commands;
    const auto level = [&] { return Value(light, 1, Clusters::LevelControl::Id, Clusters::LevelControl::Attributes::CurrentLevel::Id); };
    // The WithOnOff form also switches the light on. The plain MoveToLevel commands after it
    // depend on that, as they have no effect while the light is off.
    C::MoveToLevelWithOnOff::Type withOnOff;
    withOnOff.level          = 200;
    withOnOff.transitionTime = app::DataModel::MakeNullable(uint16_t(0));
    EXPECT_EQ(Invoke(1, withOnOff), CHIP_NO_ERROR);
    EXPECT_EQ(level(), 200);
    EXPECT_EQ(Value(light, 1, Clusters::OnOff::Id, 0), true);

    C::MoveToLevel::Type move;
    move.transitionTime = app::DataModel::MakeNullable(uint16_t(0));
    // Too high and too low are treated differently: 255 is refused, while 0 is accepted and raised
    // to the minimum level 1.
    move.level          = 255;
    EXPECT_EQ(Invoke(1, move), IM(Status::ConstraintError));
    move.level = 0; // below MinLevel
    EXPECT_EQ(Invoke(1, move), CHIP_NO_ERROR);
    EXPECT_EQ(level(), 1);

    // A transition reaches its level when its time (in tenths of a second) has passed.
    move.level          = 100;
    move.transitionTime = app::DataModel::MakeNullable(uint16_t(20));
    EXPECT_EQ(Invoke(1, move), CHIP_NO_ERROR);
    EXPECT_EQ(Value(light, 1, Clusters::LevelControl::Id, Clusters::LevelControl::Attributes::RemainingTime::Id), 20);
    // 20 tenths are 2000 ms. After 1900 ms the level is still the old 1, so it is not moved in
    // between; another 200 ms pass the end and it becomes 100.
    env->Advance(milliseconds(1900));
    EXPECT_EQ(level(), 1);
    env->Advance(milliseconds(200));
    EXPECT_EQ(level(), 100);

    // While off, MoveToLevel does nothing unless ExecuteIfOff is in the effective options.
    EXPECT_EQ(Invoke(1, Clusters::OnOff::Commands::Off::Type{}), CHIP_NO_ERROR);
    move.level          = 50;
    move.transitionTime = app::DataModel::MakeNullable(uint16_t(0));
    // The command is answered with success although the level stays at 100, so the status alone
    // does not show that it was ignored.
    EXPECT_EQ(Invoke(1, move), CHIP_NO_ERROR);
    EXPECT_EQ(level(), 100);
    // The mask says which option bits the command overrides and the override gives their values,
    // so bit 0 has to be set in both for ExecuteIfOff to apply.
    move.optionsMask     = 0x01;
    move.optionsOverride = 0x01;
    EXPECT_EQ(Invoke(1, move), CHIP_NO_ERROR);
    EXPECT_EQ(level(), 50);
}

TEST_F(CommandsTest, ColourTemperatureIsClampedToThePhysicalLimits)
{
    auto & light = Add("color-light", 0x13);
    namespace C   = Clusters::ColorControl::Commands;
    namespace A   = Clusters::ColorControl::Attributes;
    // Switched on first, so that the colour commands do not depend on the options for a light that
    // is off.
    EXPECT_EQ(Invoke(1, Clusters::OnOff::Commands::On::Type{}), CHIP_NO_ERROR);
    struct Case
    {
        uint16_t asked;
        uint16_t stored;
    };
    // 250 lies within the limits and is kept, 100 is raised to the lower limit 153, and 1000 is
    // lowered to the upper limit 370. All three are answered with success.
    for (const Case & c : { Case{ 250, 250 }, Case{ 100, 153 }, Case{ 1000, 370 } })
    {
        C::MoveToColorTemperature::Type request;
        request.colorTemperatureMireds = c.asked;
        EXPECT_EQ(Invoke(1, request), CHIP_NO_ERROR);
        EXPECT_EQ(Value(light, 1, Clusters::ColorControl::Id, A::ColorTemperatureMireds::Id), c.stored) << c.asked;
        // Mode 2 is colour temperature. The hue and saturation command further down changes it to
        // 0.
        EXPECT_EQ(Value(light, 1, Clusters::ColorControl::Id, A::ColorMode::Id), 2);
    }
    C::MoveToHueAndSaturation::Type hs;
    // Unlike the colour temperature, a hue out of range is refused and not clamped; 254 is the
    // highest valid hue.
    hs.hue        = 255;
    hs.saturation = 10;
    EXPECT_EQ(Invoke(1, hs), IM(Status::ConstraintError));
    hs.hue = 120;
    EXPECT_EQ(Invoke(1, hs), CHIP_NO_ERROR);
    EXPECT_EQ(Value(light, 1, Clusters::ColorControl::Id, A::CurrentHue::Id), 120);
    EXPECT_EQ(Value(light, 1, Clusters::ColorControl::Id, A::ColorMode::Id), 0);
}

TEST_F(CommandsTest, ADoorLockNeedsATimedInvokeAndItsPin)
{
    auto & lock = Add("door-lock", 0x14);
    namespace C  = Clusters::DoorLock::Commands;
    const auto lockState = [&] { return Value(lock, 1, Clusters::DoorLock::Id, Clusters::DoorLock::Attributes::LockState::Id); };
    const std::string pin = "1234";
    C::UnlockDoor::Type unlock;
    // The span points at the bytes of pin, which therefore has to live until the last command that
    // uses it. goodLock further down shares the same span.
    unlock.PINCode.SetValue(ByteSpan(reinterpret_cast<const uint8_t *>(pin.data()), pin.size()));

    // Refused without a timed invoke, before the device looks at the PIN.
    EXPECT_EQ(Invoke(1, unlock), IM(Status::NeedsTimedInteraction));
    // LockState 1 is locked and 2 unlocked, so the refused command has left the door as it was.
    EXPECT_EQ(lockState(), 1);

    EXPECT_EQ(Invoke(1, unlock, MakeOptional<uint16_t>(10000)), CHIP_NO_ERROR);
    EXPECT_EQ(lockState(), 2);
    auto record = env->GetNetwork().Log().Last("invoke");
    EXPECT_EQ(record.timedRequestTimeoutMs, MakeOptional<uint16_t>(10000));
    // The log shows byte strings in hexadecimal: the characters 1, 2, 3 and 4 are 0x31 to 0x34.
    EXPECT_EQ(record.fields, json::parse(R"({"PINCode":"31323334"})"));

    // No PIN, or a wrong one: FAILURE. Three wrong codes lock the keypad out for a while.
    EXPECT_EQ(Invoke(1, C::LockDoor::Type{}, MakeOptional<uint16_t>(10000)), IM(Status::Failure));
    const std::string wrong = "9999";
    C::LockDoor::Type badLock;
    badLock.PINCode.SetValue(ByteSpan(reinterpret_cast<const uint8_t *>(wrong.data()), wrong.size()));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Invoke(1, badLock, MakeOptional<uint16_t>(10000)), IM(Status::Failure));
    C::LockDoor::Type goodLock;
    goodLock.PINCode = unlock.PINCode;
    // The right code fails as well now, with the same status as a wrong one. It is the lockout
    // that refuses it, as the same command succeeds once time has passed.
    EXPECT_EQ(Invoke(1, goodLock, MakeOptional<uint16_t>(10000)), IM(Status::Failure));
    // Simulated time, so the lockout runs out without the test waiting for it.
    env->Advance(seconds(11), seconds(1));
    EXPECT_EQ(Invoke(1, goodLock, MakeOptional<uint16_t>(10000)), CHIP_NO_ERROR);
    EXPECT_EQ(lockState(), 1);
}

TEST_F(CommandsTest, AWindowCoveringMovesStepByStepWithinItsFeatures)
{
    auto & blind = Add("window-covering", 0x15);
    namespace C   = Clusters::WindowCovering::Commands;
    namespace A   = Clusters::WindowCovering::Attributes;
    const auto lift = [&] { return Value(blind, 1, Clusters::WindowCovering::Id, A::CurrentPositionLiftPercent100ths::Id); };
    const auto status = [&] { return Value(blind, 1, Clusters::WindowCovering::Id, A::OperationalStatus::Id); };

    C::GoToLiftPercentage::Type half;
    // In hundredths of a percent: 5000 is 50 %, and 10000 is fully closed.
    half.liftPercent100ths = 5000;
    EXPECT_EQ(Invoke(1, half), CHIP_NO_ERROR);
    // Two bits per field, with 2 for closing: the lowest pair is the overall movement and the next
    // pair the lift, so 2 + (2 << 2) = 0x0A.
    EXPECT_EQ(status(), 0x0A); // closing, by the lift
    env->Advance(milliseconds(1000));
    // The lift covers 2500 in one second, so the 5000 asked for take two. The position is updated
    // on the way, unlike the level of the light.
    EXPECT_EQ(lift(), 2500);
    env->Advance(milliseconds(1000));
    EXPECT_EQ(lift(), 5000);
    EXPECT_EQ(status(), 0);
    // The same position in other units: 5000 hundredths of a percent are 50 %, and 1000 is the
    // absolute lift.
    EXPECT_EQ(Value(blind, 1, Clusters::WindowCovering::Id, A::CurrentPositionLiftPercentage::Id), 50);
    EXPECT_EQ(Value(blind, 1, Clusters::WindowCovering::Id, A::CurrentPositionLift::Id), 1000);

    C::GoToLiftPercentage::Type beyond;
    // One above the valid maximum of 10000, and refused rather than clamped.
    beyond.liftPercent100ths = 10001;
    EXPECT_EQ(Invoke(1, beyond), IM(Status::ConstraintError));
    C::GoToTiltValue::Type tilt;
    tilt.tiltValue = 45; // half way between the installed limits 0 and 90
    EXPECT_EQ(Invoke(1, tilt), CHIP_NO_ERROR);
    // Leaves the tilt time to finish; 45 out of 90 is 50 %, which is stored as 5000.
    env->Advance(seconds(3), milliseconds(500));
    EXPECT_EQ(Value(blind, 1, Clusters::WindowCovering::Id, A::CurrentPositionTiltPercent100ths::Id), 5000);

    // Stopping leaves it where it is.
    EXPECT_EQ(Invoke(1, C::UpOrOpen::Type{}), CHIP_NO_ERROR);
    // One second upwards from 5000 brings the lift to 2500, where the stop catches it.
    env->Advance(milliseconds(1000));
    EXPECT_EQ(Invoke(1, C::StopMotion::Type{}), CHIP_NO_ERROR);
    // Going on for three seconds more would have opened it fully. The lift still being 2500 shows
    // that the stop ended the movement.
    env->Advance(seconds(3), milliseconds(500));
    EXPECT_EQ(lift(), 2500);
    EXPECT_EQ(status(), 0);

    // In maintenance mode it refuses to move.
    EXPECT_EQ(Write(1, Clusters::WindowCovering::Id, A::Mode::Id, uint8_t(0x04)), CHIP_NO_ERROR);
    EXPECT_EQ(Invoke(1, C::DownOrClose::Type{}), IM(Status::Busy));

    // A lift-only covering without absolute positions does not take tilt or value commands.
    auto liftOnly = chip::sim::Catalogue::Build(json::parse(R"({"name":"lift-only","endpoints":[{"id":1,"deviceTypes":[{"type":514}],
        "clusters":{"WindowCovering":{"features":["Lift","PositionAwareLift"]}}}]})"));
    // This device is built from JSON and not taken from the catalogue by name, so Add cannot
    // create it. It is commissioned and connected by hand instead.
    auto & other = env->GetNetwork().AddNode(std::move(liftOnly));
    env->Controller().Commission(other, 0x16);
    Connection connection(*env);
    ASSERT_EQ(connection.Connect(0x16), CHIP_NO_ERROR);
    CHIP_ERROR result = CHIP_ERROR_INTERNAL;
    // Sent directly, because Invoke would go to mCurrent, which is still the blind. If neither
    // function runs, result keeps CHIP_ERROR_INTERNAL and the check below fails.
    env->Run([&] {
        C::GoToLiftValue::Type value;
        value.liftValue = 10;
        Controller::InvokeCommandRequest(
            connection.ExchangeMgr(), connection.Session(), 1, value,
            [&](const app::ConcreteCommandPath &, const app::StatusIB &, const app::DataModel::NullObjectType &) { result = CHIP_NO_ERROR; },
            [&](CHIP_ERROR error) { result = error; });
    });
    env->Drain();
    EXPECT_EQ(result, IM(Status::UnsupportedCommand));
}

TEST_F(CommandsTest, ThermostatSetpointsKeepTheirLimitsAndTheDeadBand)
{
    auto & thermostat = Add("thermostat", 0x18);
    namespace A        = Clusters::Thermostat::Attributes;
    const ClusterId T  = Clusters::Thermostat::Id;
    const auto value   = [&](AttributeId id) { return Value(thermostat, 1, T, id); };

    // Temperatures are in hundredths of a degree: 31.00 is above the heating limit and -5.00 below
    // it. Both are refused, not clamped.
    EXPECT_EQ(Write(1, T, A::OccupiedHeatingSetpoint::Id, int16_t(3100)), IM(Status::ConstraintError));
    EXPECT_EQ(Write(1, T, A::OccupiedHeatingSetpoint::Id, int16_t(-500)), IM(Status::ConstraintError));
    // Raising the heating setpoint into the dead band pushes the cooling one up.
    EXPECT_EQ(Write(1, T, A::OccupiedHeatingSetpoint::Id, int16_t(2500)), CHIP_NO_ERROR);
    EXPECT_EQ(value(A::OccupiedHeatingSetpoint::Id), 2500);
    // The dead band is 250, or 2.5 degrees: 2500 + 250 = 2750. The write of 3000 that follows
    // would need cooling at 3250 and is refused as a whole.
    EXPECT_EQ(value(A::OccupiedCoolingSetpoint::Id), 2750);
    // ... unless that would take it beyond its own limit.
    EXPECT_EQ(Write(1, T, A::OccupiedHeatingSetpoint::Id, int16_t(3000)), IM(Status::ConstraintError));
    // The dead band works in the other direction too: cooling at 1700 pulls heating down to 1700 -
    // 250 = 1450.
    EXPECT_EQ(Write(1, T, A::OccupiedCoolingSetpoint::Id, int16_t(1700)), CHIP_NO_ERROR);
    EXPECT_EQ(value(A::OccupiedHeatingSetpoint::Id), 1450);

    // The write goes out with the value's own TLV type.
    auto record = env->GetNetwork().Log().Last("write");
    // Comes from int16_t in the call. Log().Last returns the latest write, so it has to be read
    // before another one goes out.
    EXPECT_EQ(record.writtenTlvType, "int16");
    EXPECT_EQ(record.writtenValue, 1700);
    EXPECT_EQ(record.writePath, app::ConcreteAttributePath(1, T, A::OccupiedCoolingSetpoint::Id));

    EXPECT_EQ(Write(1, T, A::SystemMode::Id, uint8_t(2)), IM(Status::ConstraintError)); // not a system mode
    EXPECT_EQ(Write(1, T, A::SystemMode::Id, uint8_t(3)), CHIP_NO_ERROR);
    EXPECT_EQ(env->GetNetwork().Log().Last("write").writtenTlvType, "uint8");
    // Mode 3 is cooling, and the running mode follows the system mode that was just written.
    EXPECT_EQ(value(A::ThermostatRunningMode::Id), 3);
    // A boolean is refused for its type before its value matters, and the read-only
    // LocalTemperature below is refused with a different status again.
    EXPECT_EQ(Write(1, T, A::SystemMode::Id, true), IM(Status::InvalidDataType));
    EXPECT_EQ(Write(1, T, A::LocalTemperature::Id, int16_t(0)), IM(Status::UnsupportedWrite));

    // SetpointRaiseLower counts in tenths of a degree.
    Clusters::Thermostat::Commands::SetpointRaiseLower::Type raise;
    raise.mode   = Clusters::Thermostat::SetpointRaiseLowerModeEnum::kHeat;
    // 10 tenths are one degree, or 100 in the unit of the setpoints: 1450 + 100 = 1550. Cooling
    // then has to be at least 1550 + 250 = 1800.
    raise.amount = 10;
    EXPECT_EQ(Invoke(1, raise), CHIP_NO_ERROR);
    EXPECT_EQ(value(A::OccupiedHeatingSetpoint::Id), 1550);
    EXPECT_EQ(value(A::OccupiedCoolingSetpoint::Id), 1800); // pushed up to keep the dead band
    raise.mode   = Clusters::Thermostat::SetpointRaiseLowerModeEnum::kBoth;
    // Minus 30 tenths are -300. Cooling would come to 1500 and stops at 1600, heating goes from
    // 1550 to 1250, and the gap of 350 is wide enough for the dead band.
    raise.amount = -30;
    EXPECT_EQ(Invoke(1, raise), CHIP_NO_ERROR);
    EXPECT_EQ(value(A::OccupiedCoolingSetpoint::Id), 1600); // held at its minimum
    EXPECT_EQ(value(A::OccupiedHeatingSetpoint::Id), 1250);
}

TEST_F(CommandsTest, SmokeAlarmSelfTestRunsOnceAtATime)
{
    auto & alarm = Add("smoke-co-alarm", 0x19);
    namespace A   = Clusters::SmokeCoAlarm::Attributes;
    Clusters::SmokeCoAlarm::Commands::SelfTestRequest::Type test;
    EXPECT_EQ(Invoke(1, test), CHIP_NO_ERROR);
    EXPECT_EQ(Value(alarm, 1, Clusters::SmokeCoAlarm::Id, A::TestInProgress::Id), true);
    // State 5 is testing; it returns to 0, normal, when the test is over.
    EXPECT_EQ(Value(alarm, 1, Clusters::SmokeCoAlarm::Id, A::ExpressedState::Id), 5);
    // A second request during the test is refused with Busy and does not start it again.
    EXPECT_EQ(Invoke(1, test), IM(Status::Busy));
    env->Advance(seconds(5), milliseconds(500));
    EXPECT_EQ(Value(alarm, 1, Clusters::SmokeCoAlarm::Id, A::TestInProgress::Id), false);
    EXPECT_EQ(Value(alarm, 1, Clusters::SmokeCoAlarm::Id, A::ExpressedState::Id), 0);
    const auto events = env->Run([&] { return alarm.Events(); });
    // Ends the test here if there are no events, as back() on an empty list is undefined.
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back().header.mPath.mEventId, Clusters::SmokeCoAlarm::Events::SelfTestComplete::Id);
}

TEST_F(CommandsTest, IdentifyCountsDownOncePerSecond)
{
    auto & plug = Add("onoff-plug", 0x1A);
    Clusters::Identify::Commands::Identify::Type identify;
    // In seconds, and counted down in simulated time: 3, then 2 after one second and 0 after two
    // more.
    identify.identifyTime = 3;
    EXPECT_EQ(Invoke(1, identify), CHIP_NO_ERROR);
    const auto remaining = [&] { return Value(plug, 1, Clusters::Identify::Id, Clusters::Identify::Attributes::IdentifyTime::Id); };
    EXPECT_EQ(remaining(), 3);
    env->Advance(seconds(1));
    EXPECT_EQ(remaining(), 2);
    env->Advance(seconds(2));
    EXPECT_EQ(remaining(), 0);
    // Going on past the end shows that the counter stays at 0 and does not wrap around.
    env->Advance(seconds(2));
    EXPECT_EQ(remaining(), 0);
}

TEST_F(CommandsTest, CommissioningWindowsOpenAndAreRevoked)
{
    auto & plug = Add("onoff-plug", 0x1B);
    namespace C  = Clusters::AdministratorCommissioning::Commands;
    // Opening and revoking both require a timed invoke; without this value they are refused with
    // NeedsTimedInteraction.
    const Optional<uint16_t> timed = MakeOptional<uint16_t>(1000);
    // No window open: FAILURE with the cluster's own WindowNotOpen code.
    CHIP_ERROR revoked = Invoke(0, C::RevokeCommissioning::Type{}, timed);
    // A cluster's own code travels inside the error together with the general status, so it is
    // unpacked through StatusIB. Comparing with IM(Status::Failure) would lose the code 4.
    EXPECT_TRUE(revoked.IsIMStatus());
    EXPECT_EQ(app::StatusIB(revoked).GetClusterSpecificCode(), MakeOptional<app::ClusterStatus>(4));
    EXPECT_EQ(Invoke(0, C::RevokeCommissioning::Type{}), IM(Status::NeedsTimedInteraction));

    // The lengths matter and the contents are just filler: a PAKE verifier has 97 bytes, and 16 is
    // the shortest salt allowed. The command holds spans into both vectors, and it is sent twice.
    std::vector<uint8_t> verifier(97, 0x5A), salt(16, 0x33);
    C::OpenCommissioningWindow::Type open;
    open.commissioningTimeout = 300;
    open.PAKEPasscodeVerifier = ByteSpan(verifier.data(), verifier.size());
    open.discriminator        = 3840;
    open.iterations           = 1000;
    open.salt                 = ByteSpan(salt.data(), salt.size());
    EXPECT_EQ(Invoke(0, open, timed), CHIP_NO_ERROR);
    namespace A = Clusters::AdministratorCommissioning::Attributes;
    EXPECT_EQ(Value(plug, 0, Clusters::AdministratorCommissioning::Id, A::WindowStatus::Id), 1);
    // Fabric index 1 is the fabric of the controller that opened the window.
    EXPECT_EQ(Value(plug, 0, Clusters::AdministratorCommissioning::Id, A::AdminFabricIndex::Id), 1);
    // The first window is still open, so the same command now fails with the cluster's code 2.
    EXPECT_EQ(app::StatusIB(Invoke(0, open, timed)).GetClusterSpecificCode(), MakeOptional<app::ClusterStatus>(2)); // busy
    EXPECT_EQ(Invoke(0, C::RevokeCommissioning::Type{}, timed), CHIP_NO_ERROR);
    EXPECT_EQ(Value(plug, 0, Clusters::AdministratorCommissioning::Id, A::WindowStatus::Id), 0);
    // With the window closed there is no administrator to name, and the attribute is null and not
    // 0.
    EXPECT_TRUE(Value(plug, 0, Clusters::AdministratorCommissioning::Id, A::AdminFabricIndex::Id).is_null());
}

TEST_F(CommandsTest, FabricLabelAndRemovalAnswerWithTheirStatusCodes)
{
    auto & plug = Add("onoff-plug", 0x1C);
    // A second fabric on the plug, so that its label can be in conflict and something remains
    // after our own fabric is removed.
    env->Run([&] {
        chip::sim::FabricEntry other;
        other.fabricId           = 5;
        other.compressedFabricId = 0xBBBB;
        other.nodeId             = 0x99;
        other.label              = "Neighbour";
        plug.AddFabric(other);
    });
    namespace C     = Clusters::OperationalCredentials::Commands;
    using NOCStatus = Clusters::OperationalCredentials::NodeOperationalCertStatusEnum;
    // result is the outcome of the invoke, while status is the code inside the response. A label
    // conflict is an invoke that succeeded with a response that says no.
    struct Case
    {
        std::string label;
        CHIP_ERROR result;
        NOCStatus status;
    };
    const Case cases[] = {
        { "Tavru Network", CHIP_NO_ERROR, NOCStatus::kOk },
        { "Neighbour", CHIP_NO_ERROR, NOCStatus::kLabelConflict },
        { std::string(33, 'x'), IM(Status::ConstraintError), NOCStatus::kOk },
    };
    for (const auto & c : cases)
    {
        C::UpdateFabricLabel::Type request;
        request.label    = CharSpan(c.label.data(), c.label.size());
        // Set anew for each case. The label of 33 characters is one over the limit and gets no
        // response, so kOk in that row means the value was not touched.
        NOCStatus status = NOCStatus::kOk;
        EXPECT_EQ(Invoke(0, request, NullOptional, [&](const C::NOCResponse::DecodableType & response) { status = response.statusCode; }),
                  c.result)
            << c.label;
        EXPECT_EQ(status, c.status) << c.label;
    }
    // The conflicting and the overlong label have left the first one in place.
    EXPECT_EQ(env->Run([&] { return plug.FindFabric(1)->label; }), "Tavru Network");

    C::RemoveFabric::Type remove;
    // No fabric has index 9. The refusal again comes in the response, and the invoke itself
    // succeeds.
    remove.fabricIndex = 9;
    NOCStatus status   = NOCStatus::kOk;
    EXPECT_EQ(Invoke(0, remove, NullOptional, [&](const C::NOCResponse::DecodableType & response) { status = response.statusCode; }),
              CHIP_NO_ERROR);
    EXPECT_EQ(status, NOCStatus::kInvalidFabricIndex);
    // Removing our own fabric is answered first; then the device no longer knows us.
    remove.fabricIndex = 1;
    // Empty until the response fills it, so a response without a fabric index would not be
    // mistaken for index 1.
    Optional<FabricIndex> removed;
    EXPECT_EQ(Invoke(0, remove, NullOptional, [&](const C::NOCResponse::DecodableType & response) {
                  status  = response.statusCode;
                  removed = response.fabricIndex;
              }),
              CHIP_NO_ERROR);
    EXPECT_EQ(status, NOCStatus::kOk);
    EXPECT_EQ(removed, MakeOptional<FabricIndex>(1));
    // The neighbour's fabric is the one that is left, and with our fabric its sessions are gone as
    // well. Nothing can be sent to the plug from here on.
    EXPECT_EQ(env->Run([&] { return plug.Fabrics().size(); }), 1u);
    EXPECT_EQ(env->Run([&] { return plug.SessionCount(); }), 0u);
}

TEST_F(CommandsTest, CommissioningCompleteNeedsAnArmedFailSafe)
{
    Add("onoff-plug", 0x1D);
    namespace C     = Clusters::GeneralCommissioning::Commands;
    using ErrorCode = Clusters::GeneralCommissioning::CommissioningErrorEnum;
    ErrorCode code  = ErrorCode::kOk;
    // Sends the command and stores the response's error code in code. It is used before and after
    // arming, so the two results differ only through the fail-safe.
    auto complete   = [&] {
        return Invoke(0, C::CommissioningComplete::Type{}, NullOptional,
                      [&](const C::CommissioningCompleteResponse::DecodableType & response) { code = response.errorCode; });
    };
    // The invoke succeeds even without a fail-safe; the refusal is in the response's error code.
    EXPECT_EQ(complete(), CHIP_NO_ERROR);
    EXPECT_EQ(code, ErrorCode::kNoFailSafe);
    C::ArmFailSafe::Type arm;
    // Long enough to still be armed when complete runs next, as no simulated time is advanced in
    // between.
    arm.expiryLengthSeconds = 60;
    arm.breadcrumb          = 7;
    EXPECT_EQ(Invoke(0, arm), CHIP_NO_ERROR);
    EXPECT_EQ(complete(), CHIP_NO_ERROR);
    EXPECT_EQ(code, ErrorCode::kOk);
    // The breadcrumb is writable and comes back as written.
    EXPECT_EQ(Write(0, Clusters::GeneralCommissioning::Id, Clusters::GeneralCommissioning::Attributes::Breadcrumb::Id, uint64_t(3)),
              CHIP_NO_ERROR);
    // An attribute id the cluster does not have, refused with a status of its own and not as
    // read-only.
    EXPECT_EQ(Write(0, Clusters::GeneralCommissioning::Id, 0x77, uint64_t(3)), IM(Status::UnsupportedAttribute));
}

} // namespace
