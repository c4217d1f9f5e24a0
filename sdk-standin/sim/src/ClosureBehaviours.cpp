// Door Lock and Window Covering.
#include "Behaviours.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Node.h>

#include <algorithm>
#include <string>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
namespace Clusters = app::Clusters;

// Simulates a lock driven by remote commands. Configure supplies the PIN, OnStart publishes the
// starting attributes, and Invoke checks the PIN before it changes LockState and emits an event.
// The lockout after repeated wrong codes has no flag of its own: it lasts as long as the kLockout
// timer is active.
class DoorLockBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kLockout,
    };
    static constexpr uint8_t kOperationLock   = 0;
    static constexpr uint8_t kOperationUnlock = 1;
    static constexpr uint8_t kSourceRemote    = 7;
    static constexpr uint8_t kErrorInvalidCredential = 1;
    static constexpr uint8_t kErrorDisabledUserDenied = 3;

public:
    void Configure(const nlohmann::json & settings) override
    {
        // A missing pinCode, or one that is not a JSON string such as a bare 1234, leaves mPin
        // empty, and an empty mPin matches no code at all.
        if (settings.contains("pinCode") && settings["pinCode"].is_string())
            mPin = settings["pinCode"].get<std::string>();
    }
    void OnStart() override
    {
        namespace A = Clusters::DoorLock::Attributes;
        SetDefault(A::LockState::Id, app::DataModel::MakeNullable(Clusters::DoorLock::DlLockState::kLocked));
        SetDefault(A::LockType::Id, uint8_t(0));
        SetDefault(A::ActuatorEnabled::Id, true);
        SetDefault(A::OperatingMode::Id, uint8_t(0));
        if (HasFeature(static_cast<uint32_t>(Clusters::DoorLock::Feature::kPinCredential)))
        {
            // Needs Configure to have run first. With a PIN configured, remote operation asks for
            // it by default; without one, requiring it would refuse every command, since nothing
            // can match an empty mPin.
            SetDefault(A::RequirePINforRemoteOperation::Id, !mPin.empty());
            SetDefault(A::WrongCodeEntryLimit::Id, uint8_t(3));
            SetDefault(A::UserCodeTemporaryDisableTime::Id, uint8_t(10));
        }
    }
    void OnReboot() override
    {
        // A reboot lifts the lockout and forgets earlier wrong codes; LockState is not touched
        // here.
        CancelTimer(kLockout);
        mWrongCodes = 0;
    }
    std::vector<CommandId> AcceptedCommands() const override
    {
        return { Clusters::DoorLock::Commands::LockDoor::Id, Clusters::DoorLock::Commands::UnlockDoor::Id };
    }
    CommandResult Invoke(const AccessContext &, CommandId command, TLV::TLVReader & fields) override
    {
        namespace A = Clusters::DoorLock::Attributes;
        Clusters::DoorLock::Commands::LockDoor::DecodableType request; // UnlockDoor has the same fields
        // A request that cannot be decoded returns here, so it emits no event and does not count
        // as a wrong code.
        if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
            return CommandResult::Error(Status::InvalidCommand);
        const bool lock         = command == Clusters::DoorLock::Commands::LockDoor::Id;
        const uint8_t operation = lock ? kOperationLock : kOperationUnlock;

        // Tested before the PIN is looked at, so even the right code is refused during the
        // lockout, and attempts made then do not add to mWrongCodes.
        if (IsTimerActive(kLockout))
            return Refuse(operation, kErrorDisabledUserDenied);
        const bool pinFeature  = HasFeature(static_cast<uint32_t>(Clusters::DoorLock::Feature::kPinCredential));
        const bool pinRequired = pinFeature && Get(A::RequirePINforRemoteOperation::Id, false);
        // A PIN that is supplied gets checked even where none is required, so a wrong one still
        // fails the command.
        if (request.PINCode.HasValue())
        {
            const ByteSpan given = request.PINCode.Value();
            // The size test has to come before std::equal, which is given no end for mPin and
            // would read past it if the supplied code were longer. The cast lets a byte of 0x80 or
            // more compare equal where char is signed.
            const bool matches   = !mPin.empty() && given.size() == mPin.size() &&
                std::equal(given.begin(), given.end(), mPin.begin(), [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); });
            if (!matches)
            {
                // Too many wrong codes lock the keypad out for a while.
                if (++mWrongCodes >= Get(A::WrongCodeEntryLimit::Id, uint8_t(3)))
                {
                    // With the default limit of 3, the third wrong code in a row starts the timer.
                    // The count restarts so that a full set of attempts is available after the
                    // lockout.
                    mWrongCodes = 0;
                    // The attribute is scaled by 1000 to milliseconds: 10 gives 10000, and the
                    // largest uint8_t, 255, gives 255000, well inside 32 bits.
                    StartTimer(kLockout, System::Clock::Milliseconds32(Get(A::UserCodeTemporaryDisableTime::Id, uint8_t(10)) * 1000u));
                }
                // The attempt that starts the lockout still reports an invalid credential; the
                // disabled-user error begins with the next command.
                return Refuse(operation, kErrorInvalidCredential);
            }
        }
        else if (pinRequired)
            return Refuse(operation, kErrorInvalidCredential);

        // Reached with a matching PIN, or with none where none is required. Clearing the count
        // here makes the limit apply to consecutive wrong codes.
        mWrongCodes = 0;
        Set(A::LockState::Id,
            app::DataModel::MakeNullable(lock ? Clusters::DoorLock::DlLockState::kLocked : Clusters::DoorLock::DlLockState::kUnlocked));
        // The old LockState is not compared, so locking a locked door emits the event too.
        Clusters::DoorLock::Events::LockOperation::Type event;
        event.lockOperationType = operation;
        event.operationSource   = kSourceRemote;
        GetNode().EmitEvent(GetEndpoint(), event);
        return CommandResult::Success();
    }

private:
    // Shared exit for refusals after decoding. The reason goes into the event alone; the caller
    // sees plain Failure for a wrong PIN and for a lockout alike.
    CommandResult Refuse(uint8_t operation, uint8_t error)
    {
        Clusters::DoorLock::Events::LockOperationError::Type event;
        event.lockOperationType = operation;
        event.operationSource   = kSourceRemote;
        event.operationError    = error;
        GetNode().EmitEvent(GetEndpoint(), event);
        return CommandResult::Error(Status::Failure);
    }

    std::string mPin;
    // Wrong codes since the last accepted command, lockout or reboot.
    uint8_t mWrongCodes = 0;
};

// Simulates a covering whose lift and tilt move in timed steps. Commands write a target position
// and start the kStep timer; OnTimer brings the current position nearer and restarts the timer
// until both axes arrive. The percent100ths attributes are the source from which UpdateDerived
// recomputes status, percentages and absolute positions.
class WindowCoveringBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kStep,
    };
    // Positions run from open to closed in hundredths of a percent, so 2500 is a quarter closed.
    static constexpr uint16_t kFullyOpen   = 0;
    static constexpr uint16_t kFullyClosed = 10000;
    static constexpr uint8_t kModeMaintenance = 0x04;

public:
    void Configure(const nlohmann::json & settings) override
    {
        if (settings.contains("stepMs") && settings["stepMs"].is_number_unsigned())
            mStepMs = settings["stepMs"].get<uint32_t>();
        // A step of 0 would never reach the target and the timer would restart without end, hence
        // the floor of 1.
        if (settings.contains("stepPercent100ths") && settings["stepPercent100ths"].is_number_unsigned())
            mStep = std::max<uint16_t>(1, settings["stepPercent100ths"].get<uint16_t>());
    }
    void OnStart() override
    {
        namespace A = Clusters::WindowCovering::Attributes;
        SetDefault(A::Type::Id, uint8_t(0));
        SetDefault(A::EndProductType::Id, uint8_t(0));
        SetDefault(A::Mode::Id, uint8_t(0));
        SetDefault(A::OperationalStatus::Id, uint8_t(0));
        if (!Has(A::ConfigStatus::Id))
        {
            // With both position-aware features the result is 0x01 | 0x08 | 0x10 = 0x19. A
            // ConfigStatus that is already there is kept.
            uint8_t config = 0x01; // operational
            if (HasFeature(kLiftPA))
                config |= 0x08;
            if (HasFeature(kTiltPA))
                config |= 0x10;
            Set(A::ConfigStatus::Id, config);
        }
        // An axis gets its position attributes here when it has both features. MoveBoth, Stop and
        // Derive later test for the attribute, not the features, to decide which axes to handle.
        if (HasFeature(kLift) && HasFeature(kLiftPA))
            InitPosition(A::CurrentPositionLiftPercent100ths::Id, A::TargetPositionLiftPercent100ths::Id);
        if (HasFeature(kTilt) && HasFeature(kTiltPA))
            InitPosition(A::CurrentPositionTiltPercent100ths::Id, A::TargetPositionTiltPercent100ths::Id);
        if (HasFeature(kAbsolute) && HasFeature(kLift))
        {
            SetDefault(A::InstalledOpenLimitLift::Id, uint16_t(0));
            SetDefault(A::InstalledClosedLimitLift::Id, uint16_t(2000));
        }
        if (HasFeature(kAbsolute) && HasFeature(kTilt))
        {
            SetDefault(A::InstalledOpenLimitTilt::Id, uint16_t(0));
            SetDefault(A::InstalledClosedLimitTilt::Id, uint16_t(90));
        }
        // Comes last because Derive looks for the positions and limits set above.
        UpdateDerived();
    }
    // Makes the target equal to where the covering stands, so an interrupted movement does not
    // resume after the reboot.
    void OnReboot() override { Stop(); }
    std::vector<CommandId> AcceptedCommands() const override
    {
        namespace C = Clusters::WindowCovering::Commands;
        std::vector<CommandId> commands = { C::UpOrOpen::Id, C::DownOrClose::Id, C::StopMotion::Id };
        if (HasFeature(kLift) && HasFeature(kAbsolute))
            commands.push_back(C::GoToLiftValue::Id);
        if (HasFeature(kLift) && HasFeature(kLiftPA))
            commands.push_back(C::GoToLiftPercentage::Id);
        if (HasFeature(kTilt) && HasFeature(kAbsolute))
            commands.push_back(C::GoToTiltValue::Id);
        if (HasFeature(kTilt) && HasFeature(kTiltPA))
            commands.push_back(C::GoToTiltPercentage::Id);
        return commands;
    }
    CommandResult Invoke(const AccessContext &, CommandId command, TLV::TLVReader & fields) override
    {
        namespace A = Clusters::WindowCovering::Attributes;
        namespace C = Clusters::WindowCovering::Commands;
        // Maintenance mode refuses everything, StopMotion included; Write has already halted the
        // movement when the mode was set.
        if ((Get(A::Mode::Id, uint8_t(0)) & kModeMaintenance) != 0)
            return CommandResult::Error(Status::Busy);
        switch (command)
        {
        case C::UpOrOpen::Id:
            MoveBoth(kFullyOpen);
            return CommandResult::Success();
        case C::DownOrClose::Id:
            MoveBoth(kFullyClosed);
            return CommandResult::Success();
        case C::StopMotion::Id:
            Stop();
            return CommandResult::Success();
        case C::GoToLiftPercentage::Id: {
            C::GoToLiftPercentage::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            if (request.liftPercent100ths > kFullyClosed)
                return CommandResult::Error(Status::ConstraintError);
            SetTarget(A::TargetPositionLiftPercent100ths::Id, request.liftPercent100ths);
            return CommandResult::Success();
        }
        case C::GoToTiltPercentage::Id: {
            C::GoToTiltPercentage::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            if (request.tiltPercent100ths > kFullyClosed)
                return CommandResult::Error(Status::ConstraintError);
            SetTarget(A::TargetPositionTiltPercent100ths::Id, request.tiltPercent100ths);
            return CommandResult::Success();
        }
        case C::GoToLiftValue::Id: {
            C::GoToLiftValue::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            return GoToValue(request.liftValue, A::InstalledOpenLimitLift::Id, A::InstalledClosedLimitLift::Id,
                             A::TargetPositionLiftPercent100ths::Id);
        }
        case C::GoToTiltValue::Id: {
            C::GoToTiltValue::DecodableType request;
            if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
                return CommandResult::Error(Status::InvalidCommand);
            return GoToValue(request.tiltValue, A::InstalledOpenLimitTilt::Id, A::InstalledClosedLimitTilt::Id,
                             A::TargetPositionTiltPercent100ths::Id);
        }
        default: return CommandResult::Error(Status::UnsupportedCommand);
        }
    }
    Status Write(const AccessContext &, AttributeId attribute, TLV::TLVReader & value) override
    {
        // Stored first, so that the check below sees the Mode actually held rather than the one
        // requested.
        Status status = Store(attribute, value);
        if (attribute == Clusters::WindowCovering::Attributes::Mode::Id &&
            (Get(Clusters::WindowCovering::Attributes::Mode::Id, uint8_t(0)) & kModeMaintenance) != 0)
            Stop();
        return status;
    }
    void OnTimer(int) override
    {
        namespace A = Clusters::WindowCovering::Attributes;
        bool moving = StepToward(A::CurrentPositionLiftPercent100ths::Id, A::TargetPositionLiftPercent100ths::Id);
        // StepToward stands on the left of || so that tilt moves even while lift is still moving;
        // the other way round, the short circuit would skip it.
        moving      = StepToward(A::CurrentPositionTiltPercent100ths::Id, A::TargetPositionTiltPercent100ths::Id) || moving;
        UpdateDerived();
        // Not restarted once both axes have arrived. With the defaults, a run from 0 to 10000
        // takes four ticks of 2500, about four seconds.
        if (moving)
            StartTimer(kStep, System::Clock::Milliseconds32(mStepMs));
    }

private:
    static constexpr uint32_t kLift     = static_cast<uint32_t>(Clusters::WindowCovering::Feature::kLift);
    static constexpr uint32_t kTilt     = static_cast<uint32_t>(Clusters::WindowCovering::Feature::kTilt);
    static constexpr uint32_t kLiftPA   = static_cast<uint32_t>(Clusters::WindowCovering::Feature::kPositionAwareLift);
    static constexpr uint32_t kTiltPA   = static_cast<uint32_t>(Clusters::WindowCovering::Feature::kPositionAwareTilt);
    static constexpr uint32_t kAbsolute = static_cast<uint32_t>(Clusters::WindowCovering::Feature::kAbsolutePosition);
    using NullablePosition = app::DataModel::Nullable<uint16_t>;

    void InitPosition(AttributeId current, AttributeId target)
    {
        SetDefault(current, app::DataModel::MakeNullable(kFullyOpen));
        // The target copies the current position instead of assuming fully open; a covering
        // standing at 5000 would otherwise begin with a pending move.
        SetDefault(target, Get(current, NullablePosition()));
    }
    void MoveBoth(uint16_t position)
    {
        namespace A = Clusters::WindowCovering::Attributes;
        // A covering that does not know its position just runs; the position-aware axes move.
        if (Has(A::CurrentPositionLiftPercent100ths::Id))
            SetTarget(A::TargetPositionLiftPercent100ths::Id, position);
        if (Has(A::CurrentPositionTiltPercent100ths::Id))
            SetTarget(A::TargetPositionTiltPercent100ths::Id, position);
    }
    CommandResult GoToValue(uint16_t value, AttributeId openLimit, AttributeId closedLimit, AttributeId target)
    {
        const uint16_t open   = Get(openLimit, uint16_t(0));
        const uint16_t closed = Get(closedLimit, uint16_t(0));
        // Rejecting closed <= open keeps the division below from dividing by zero, and the range
        // test keeps value - open from going negative.
        if (closed <= open || value < open || value > closed)
            return CommandResult::Error(Status::ConstraintError);
        // Maps the place between the limits to 0..10000: 500 between 0 and 2000 gives 500 * 10000
        // / 2000 = 2500.
        SetTarget(target, static_cast<uint16_t>((static_cast<uint32_t>(value - open) * kFullyClosed) / (closed - open)));
        return CommandResult::Success();
    }
    void SetTarget(AttributeId target, uint16_t position)
    {
        Set(target, app::DataModel::MakeNullable(position));
        // Runs before the first tick so that OperationalStatus shows the direction at once.
        UpdateDerived();
        StartTimer(kStep, System::Clock::Milliseconds32(mStepMs));
    }
    void Stop()
    {
        namespace A = Clusters::WindowCovering::Attributes;
        CancelTimer(kStep);
        // Equal current and target is what UpdateDerived takes for standing still, so this also
        // clears the direction bits.
        if (Has(A::CurrentPositionLiftPercent100ths::Id))
            Set(A::TargetPositionLiftPercent100ths::Id, Get(A::CurrentPositionLiftPercent100ths::Id, NullablePosition()));
        if (Has(A::CurrentPositionTiltPercent100ths::Id))
            Set(A::TargetPositionTiltPercent100ths::Id, Get(A::CurrentPositionTiltPercent100ths::Id, NullablePosition()));
        UpdateDerived();
    }
    // Moves one step; true while it has not arrived.
    bool StepToward(AttributeId currentId, AttributeId targetId)
    {
        NullablePosition current = Get(currentId, NullablePosition());
        NullablePosition target  = Get(targetId, NullablePosition());
        // A null position counts as arrived, so such an axis cannot keep the timer running.
        if (current.IsNull() || target.IsNull() || current.Value() == target.Value())
            return false;
        uint16_t now = current.Value();
        // Both branches clamp to the target before narrowing: 9000 + 2500 towards 10000 gives
        // 10000. The way down is signed, because 1000 - 2500 is negative and has to lose against a
        // target of 0.
        if (now < target.Value())
            now = static_cast<uint16_t>(std::min<uint32_t>(now + mStep, target.Value()));
        else
            now = static_cast<uint16_t>(std::max<int32_t>(static_cast<int32_t>(now) - mStep, target.Value()));
        Set(currentId, app::DataModel::MakeNullable(now));
        return now != target.Value();
    }
    // Operational status, percentages and absolute positions follow the positions.
    void UpdateDerived()
    {
        namespace A       = Clusters::WindowCovering::Attributes;
        auto direction    = [&](AttributeId currentId, AttributeId targetId) -> uint8_t {
            NullablePosition current = Get(currentId, NullablePosition());
            NullablePosition target  = Get(targetId, NullablePosition());
            if (current.IsNull() || target.IsNull() || current.Value() == target.Value())
                return 0;
            return target.Value() > current.Value() ? 2 : 1; // 2 closing, 1 opening
        };
        const uint8_t lift = direction(A::CurrentPositionLiftPercent100ths::Id, A::TargetPositionLiftPercent100ths::Id);
        const uint8_t tilt = direction(A::CurrentPositionTiltPercent100ths::Id, A::TargetPositionTiltPercent100ths::Id);
        const uint8_t global = lift != 0 ? lift : tilt;
        // Bits 0-1 hold the overall direction, 2-3 lift and 4-5 tilt; lift decides the overall one
        // if it moves. Lift closing with tilt opening gives 2 | 8 | 16 = 26.
        Set(A::OperationalStatus::Id, static_cast<uint8_t>(global | (lift << 2) | (tilt << 4)));
        Derive(A::CurrentPositionLiftPercent100ths::Id, A::CurrentPositionLiftPercentage::Id, A::CurrentPositionLift::Id,
               A::InstalledOpenLimitLift::Id, A::InstalledClosedLimitLift::Id);
        Derive(A::CurrentPositionTiltPercent100ths::Id, A::CurrentPositionTiltPercentage::Id, A::CurrentPositionTilt::Id,
               A::InstalledOpenLimitTilt::Id, A::InstalledClosedLimitTilt::Id);
    }
    void Derive(AttributeId percent100thsId, AttributeId percentId, AttributeId absoluteId, AttributeId openId, AttributeId closedId)
    {
        if (!Has(percent100thsId))
            return;
        NullablePosition position = Get(percent100thsId, NullablePosition());
        if (position.IsNull())
            return;
        // Integer division drops the fraction, so 3350 becomes 33. A null position has returned
        // above and leaves the former values standing.
        Set(percentId, app::DataModel::MakeNullable(static_cast<uint8_t>(position.Value() / 100)));
        if (HasFeature(kAbsolute) && Has(openId) && Has(closedId))
        {
            const uint16_t open   = Get(openId, uint16_t(0));
            const uint16_t closed = Get(closedId, uint16_t(0));
            // The inverse of GoToValue: with limits 0 and 2000, position 2500 gives 0 + 2000 *
            // 2500 / 10000 = 500.
            Set(absoluteId,
                app::DataModel::MakeNullable(static_cast<uint16_t>(open + (static_cast<uint32_t>(closed - open) * position.Value()) / kFullyClosed)));
        }
    }

    uint32_t mStepMs = 1000;
    uint16_t mStep   = 2500;
};

} // namespace

// The class sits in the unnamed namespace, so other source files can create one only through this
// factory. The caller owns the result.
std::unique_ptr<ClusterBehaviour> MakeDoorLockBehaviour()
{
    return std::make_unique<DoorLockBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeWindowCoveringBehaviour()
{
    return std::make_unique<WindowCoveringBehaviour>();
}

} // namespace sim
} // namespace chip
