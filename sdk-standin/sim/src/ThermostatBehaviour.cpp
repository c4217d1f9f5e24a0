// Thermostat: setpoints within their limits, the dead band between heating
// and cooling setpoints in auto mode, system modes the device's features allow.
#include "Behaviours.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Node.h>

#include <algorithm>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
namespace Clusters = app::Clusters;
namespace A        = Clusters::Thermostat::Attributes;
using Mode         = Clusters::Thermostat::SystemModeEnum;

constexpr uint32_t kHeating = static_cast<uint32_t>(Clusters::Thermostat::Feature::kHeating);
constexpr uint32_t kCooling = static_cast<uint32_t>(Clusters::Thermostat::Feature::kCooling);
constexpr uint32_t kAuto    = static_cast<uint32_t>(Clusters::Thermostat::Feature::kAutoMode);

class ThermostatBehaviour : public ClusterBehaviour
{
public:
    void OnStart() override
    {
        const bool heat = HasFeature(kHeating);
        const bool cool = HasFeature(kCooling);
        SetDefault(A::LocalTemperature::Id, app::DataModel::MakeNullable(int16_t(2100)));
        if (heat)
        {
            SetDefault(A::AbsMinHeatSetpointLimit::Id, int16_t(700));
            SetDefault(A::AbsMaxHeatSetpointLimit::Id, int16_t(3000));
            SetDefault(A::MinHeatSetpointLimit::Id, Get(A::AbsMinHeatSetpointLimit::Id, int16_t(700)));
            SetDefault(A::MaxHeatSetpointLimit::Id, Get(A::AbsMaxHeatSetpointLimit::Id, int16_t(3000)));
            SetDefault(A::OccupiedHeatingSetpoint::Id, int16_t(2000));
        }
        if (cool)
        {
            SetDefault(A::AbsMinCoolSetpointLimit::Id, int16_t(1600));
            SetDefault(A::AbsMaxCoolSetpointLimit::Id, int16_t(3200));
            SetDefault(A::MinCoolSetpointLimit::Id, Get(A::AbsMinCoolSetpointLimit::Id, int16_t(1600)));
            SetDefault(A::MaxCoolSetpointLimit::Id, Get(A::AbsMaxCoolSetpointLimit::Id, int16_t(3200)));
            SetDefault(A::OccupiedCoolingSetpoint::Id, int16_t(2600));
        }
        if (HasFeature(kAuto))
            SetDefault(A::MinSetpointDeadBand::Id, int8_t(25));
        SetDefault(A::ControlSequenceOfOperation::Id,
                   heat && cool ? Clusters::Thermostat::ControlSequenceOfOperationEnum::kCoolingAndHeating
                                : (heat ? Clusters::Thermostat::ControlSequenceOfOperationEnum::kHeatingOnly
                                        : Clusters::Thermostat::ControlSequenceOfOperationEnum::kCoolingOnly));
        SetDefault(A::SystemMode::Id, heat ? Mode::kHeat : Mode::kCool);
        UpdateRunningMode();
    }
    std::vector<CommandId> AcceptedCommands() const override { return { Clusters::Thermostat::Commands::SetpointRaiseLower::Id }; }
    CommandResult Invoke(const AccessContext &, CommandId, TLV::TLVReader & fields) override
    {
        using RaiseLower = Clusters::Thermostat::SetpointRaiseLowerModeEnum;
        Clusters::Thermostat::Commands::SetpointRaiseLower::DecodableType request;
        if (app::DataModel::Decode(fields, request) != CHIP_NO_ERROR)
            return CommandResult::Error(Status::InvalidCommand);
        const bool heat = request.mode == RaiseLower::kHeat || request.mode == RaiseLower::kBoth;
        const bool cool = request.mode == RaiseLower::kCool || request.mode == RaiseLower::kBoth;
        if (!heat && !cool)
            return CommandResult::Error(Status::InvalidCommand);
        if ((request.mode == RaiseLower::kHeat && !HasFeature(kHeating)) || (request.mode == RaiseLower::kCool && !HasFeature(kCooling)))
            return CommandResult::Error(Status::InvalidCommand);
        // The amount is in steps of 0.1 °C, the setpoints in 0.01 °C.
        const int delta = request.amount * 10;
        int16_t heating = Get(A::OccupiedHeatingSetpoint::Id, int16_t(0));
        int16_t cooling = Get(A::OccupiedCoolingSetpoint::Id, int16_t(0));
        if (heat && HasFeature(kHeating))
            heating = Clamp(heating + delta, MinHeat(), MaxHeat());
        if (cool && HasFeature(kCooling))
            cooling = Clamp(cooling + delta, MinCool(), MaxCool());
        if (HasFeature(kAuto) && HasFeature(kHeating) && HasFeature(kCooling) && heating > cooling - DeadBand())
        {
            if (delta > 0)
                cooling = Clamp(heating + DeadBand(), MinCool(), MaxCool());
            else
                heating = Clamp(cooling - DeadBand(), MinHeat(), MaxHeat());
            heating = std::min<int16_t>(heating, static_cast<int16_t>(cooling - DeadBand()));
        }
        if (HasFeature(kHeating))
            Set(A::OccupiedHeatingSetpoint::Id, heating);
        if (HasFeature(kCooling))
            Set(A::OccupiedCoolingSetpoint::Id, cooling);
        return CommandResult::Success();
    }
    Status Write(const AccessContext &, AttributeId attribute, TLV::TLVReader & value) override
    {
        switch (attribute)
        {
        case A::OccupiedHeatingSetpoint::Id: return WriteSetpoint(value, true);
        case A::OccupiedCoolingSetpoint::Id: return WriteSetpoint(value, false);
        case A::MinHeatSetpointLimit::Id:
        case A::MaxHeatSetpointLimit::Id:
        case A::MinCoolSetpointLimit::Id:
        case A::MaxCoolSetpointLimit::Id: return WriteLimit(attribute, value);
        case A::MinSetpointDeadBand::Id: {
            int8_t band = 0;
            if (value.Get(band) != CHIP_NO_ERROR || band < 0)
                return Status::ConstraintError;
            return Store(attribute, value);
        }
        case A::SystemMode::Id: {
            Mode mode;
            if (value.Get(mode) != CHIP_NO_ERROR || !ModeAllowed(mode))
                return Status::ConstraintError;
            Status status = Store(attribute, value);
            UpdateRunningMode();
            return status;
        }
        case A::ControlSequenceOfOperation::Id: {
            uint8_t sequence = 0;
            if (value.Get(sequence) != CHIP_NO_ERROR || sequence > 5)
                return Status::ConstraintError;
            const bool needsCooling = sequence <= 1 || sequence >= 4;
            const bool needsHeating = sequence >= 2;
            if ((needsCooling && !HasFeature(kCooling)) || (needsHeating && !HasFeature(kHeating)))
                return Status::ConstraintError;
            return Store(attribute, value);
        }
        default: return Store(attribute, value);
        }
    }

private:
    static int16_t Clamp(int value, int16_t minimum, int16_t maximum)
    {
        return static_cast<int16_t>(std::clamp<int>(value, minimum, maximum));
    }
    int16_t MinHeat() const { return Get(A::MinHeatSetpointLimit::Id, Get(A::AbsMinHeatSetpointLimit::Id, int16_t(700))); }
    int16_t MaxHeat() const { return Get(A::MaxHeatSetpointLimit::Id, Get(A::AbsMaxHeatSetpointLimit::Id, int16_t(3000))); }
    int16_t MinCool() const { return Get(A::MinCoolSetpointLimit::Id, Get(A::AbsMinCoolSetpointLimit::Id, int16_t(1600))); }
    int16_t MaxCool() const { return Get(A::MaxCoolSetpointLimit::Id, Get(A::AbsMaxCoolSetpointLimit::Id, int16_t(3200))); }
    int16_t DeadBand() const { return static_cast<int16_t>(Get(A::MinSetpointDeadBand::Id, int8_t(0)) * 10); }

    Status WriteSetpoint(TLV::TLVReader & value, bool heating)
    {
        if (!HasFeature(heating ? kHeating : kCooling))
            return Status::UnsupportedAttribute;
        int16_t setpoint = 0;
        if (value.Get(setpoint) != CHIP_NO_ERROR)
            return Status::InvalidDataType;
        if (setpoint < (heating ? MinHeat() : MinCool()) || setpoint > (heating ? MaxHeat() : MaxCool()))
            return Status::ConstraintError;
        // In auto mode the other setpoint moves along to keep the dead band, if it can.
        if (HasFeature(kAuto) && HasFeature(kHeating) && HasFeature(kCooling))
        {
            if (heating)
            {
                const int16_t cooling = Get(A::OccupiedCoolingSetpoint::Id, int16_t(0));
                if (setpoint > cooling - DeadBand())
                {
                    const int pushed = setpoint + DeadBand();
                    if (pushed > MaxCool())
                        return Status::ConstraintError;
                    Set(A::OccupiedCoolingSetpoint::Id, static_cast<int16_t>(pushed));
                }
            }
            else
            {
                const int16_t heatingSetpoint = Get(A::OccupiedHeatingSetpoint::Id, int16_t(0));
                if (setpoint < heatingSetpoint + DeadBand())
                {
                    const int pushed = setpoint - DeadBand();
                    if (pushed < MinHeat())
                        return Status::ConstraintError;
                    Set(A::OccupiedHeatingSetpoint::Id, static_cast<int16_t>(pushed));
                }
            }
        }
        Set(heating ? A::OccupiedHeatingSetpoint::Id : A::OccupiedCoolingSetpoint::Id, setpoint);
        return Status::Success;
    }

    Status WriteLimit(AttributeId attribute, TLV::TLVReader & value)
    {
        int16_t limit = 0;
        if (value.Get(limit) != CHIP_NO_ERROR)
            return Status::InvalidDataType;
        const bool heat = attribute == A::MinHeatSetpointLimit::Id || attribute == A::MaxHeatSetpointLimit::Id;
        if (!HasFeature(heat ? kHeating : kCooling))
            return Status::UnsupportedAttribute;
        const int16_t absMin = heat ? Get(A::AbsMinHeatSetpointLimit::Id, int16_t(700)) : Get(A::AbsMinCoolSetpointLimit::Id, int16_t(1600));
        const int16_t absMax = heat ? Get(A::AbsMaxHeatSetpointLimit::Id, int16_t(3000)) : Get(A::AbsMaxCoolSetpointLimit::Id, int16_t(3200));
        if (limit < absMin || limit > absMax)
            return Status::ConstraintError;
        if ((attribute == A::MinHeatSetpointLimit::Id && limit > MaxHeat()) || (attribute == A::MaxHeatSetpointLimit::Id && limit < MinHeat()) ||
            (attribute == A::MinCoolSetpointLimit::Id && limit > MaxCool()) || (attribute == A::MaxCoolSetpointLimit::Id && limit < MinCool()))
            return Status::ConstraintError;
        return Store(attribute, value);
    }

    bool ModeAllowed(Mode mode) const
    {
        const uint8_t sequence = Get(A::ControlSequenceOfOperation::Id, uint8_t(4));
        const bool sequenceCools = sequence <= 1 || sequence >= 4;
        const bool sequenceHeats = sequence >= 2;
        switch (mode)
        {
        case Mode::kOff:
        case Mode::kFanOnly:
        case Mode::kDry:
        case Mode::kSleep: return true;
        case Mode::kAuto: return HasFeature(kAuto);
        case Mode::kCool:
        case Mode::kPrecooling: return HasFeature(kCooling) && sequenceCools;
        case Mode::kHeat:
        case Mode::kEmergencyHeat: return HasFeature(kHeating) && sequenceHeats;
        }
        return false;
    }

    void UpdateRunningMode()
    {
        const Mode mode = Get(A::SystemMode::Id, Mode::kOff);
        uint8_t running = 0;
        if (mode == Mode::kCool || mode == Mode::kPrecooling)
            running = static_cast<uint8_t>(Mode::kCool);
        else if (mode == Mode::kHeat || mode == Mode::kEmergencyHeat)
            running = static_cast<uint8_t>(Mode::kHeat);
        Set(A::ThermostatRunningMode::Id, running);
    }
};

} // namespace

std::unique_ptr<ClusterBehaviour> MakeThermostatBehaviour()
{
    return std::make_unique<ThermostatBehaviour>();
}

} // namespace sim
} // namespace chip
