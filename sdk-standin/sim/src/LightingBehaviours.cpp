// Identify, On/Off, Level Control and Color Control.
#include "Behaviours.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/Node.h>

#include <algorithm>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
namespace Clusters = app::Clusters;

// Reduces any decoding error to false, which the callers answer with InvalidCommand.
template <class T>
bool DecodeFields(TLV::TLVReader & reader, T & out)
{
    return app::DataModel::Decode(reader, out) == CHIP_NO_ERROR;
}

// The Options rule of the lighting clusters: while the light is off, a
// command runs only when ExecuteIfOff is set in the effective options.
bool ShouldExecuteWhileOff(Node & node, EndpointId endpoint, uint8_t options, uint8_t optionsMask, uint8_t optionsOverride)
{
    // Stays true unless the attribute is read successfully as false, so an endpoint where OnOff
    // cannot be read executes the command.
    bool on = true;
    if (node.GetAttribute(endpoint, Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id, on) != CHIP_NO_ERROR || on)
        return true;
    // Bits set in the mask come from the override, the others from the stored options. With
    // options 0x00, mask 0x01 and override 0x01 the result is 0x01 and the command runs; with mask
    // 0x00 the override is ignored and it does not.
    const uint8_t effective = static_cast<uint8_t>((options & ~optionsMask) | (optionsOverride & optionsMask));
    return (effective & 0x01) != 0;
}

// The countdown lives in the IdentifyTime attribute itself. Commands, writes and ticks change the
// attribute and then call Arm, which brings the timer in line with it, so a new path that changes
// IdentifyTime must call Arm too.
class IdentifyBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kTick,
    };

public:
    void OnStart() override
    {
        SetDefault(Clusters::Identify::Attributes::IdentifyTime::Id, uint16_t(0));
        SetDefault(Clusters::Identify::Attributes::IdentifyType::Id, uint8_t(0));
        // Starts the countdown at once if IdentifyTime is already above zero.
        Arm();
    }
    void OnReboot() override
    {
        CancelTimer(kTick);
        Set(Clusters::Identify::Attributes::IdentifyTime::Id, uint16_t(0));
    }
    std::vector<CommandId> AcceptedCommands() const override
    {
        return { Clusters::Identify::Commands::Identify::Id, Clusters::Identify::Commands::TriggerEffect::Id };
    }
    CommandResult Invoke(const AccessContext &, CommandId command, TLV::TLVReader & fields) override
    {
        if (command == Clusters::Identify::Commands::TriggerEffect::Id)
        {
            // The effect changes no attribute; the fields are decoded only to reject malformed
            // ones.
            Clusters::Identify::Commands::TriggerEffect::DecodableType request;
            return DecodeFields(fields, request) ? CommandResult::Success() : CommandResult::Error(Status::InvalidCommand);
        }
        Clusters::Identify::Commands::Identify::DecodableType request;
        if (!DecodeFields(fields, request))
            return CommandResult::Error(Status::InvalidCommand);
        // Replaces whatever time was left; a value of zero makes Arm stop the countdown.
        Set(Clusters::Identify::Attributes::IdentifyTime::Id, request.identifyTime);
        Arm();
        return CommandResult::Success();
    }
    Status Write(const AccessContext &, AttributeId attribute, TLV::TLVReader & value) override
    {
        Status status = Store(attribute, value);
        // Arm reads the stored attribute and not the written value, so the timer follows what the
        // store actually holds, whatever status came back.
        if (attribute == Clusters::Identify::Attributes::IdentifyTime::Id)
            Arm();
        return status;
    }
    void OnTimer(int) override
    {
        uint16_t remaining = Get(Clusters::Identify::Attributes::IdentifyTime::Id, uint16_t(0));
        // The check above keeps zero from wrapping round to 65535. Starting from 2, the ticks
        // store 1 and then 0, after which Arm stops the timer.
        if (remaining > 0)
            Set(Clusters::Identify::Attributes::IdentifyTime::Id, static_cast<uint16_t>(remaining - 1));
        Arm();
    }

private:
    // Counts IdentifyTime down by one every second while it is above zero.
    void Arm()
    {
        if (Get(Clusters::Identify::Attributes::IdentifyTime::Id, uint16_t(0)) > 0)
        {
            // A running timer is not restarted, so a new IdentifyTime that arrives between ticks
            // loses its first second at the tick already scheduled.
            if (!IsTimerActive(kTick))
                StartTimer(kTick, System::Clock::Milliseconds32(1000));
        }
        else
            CancelTimer(kTick);
    }
};

// Holds no state beyond the OnOff attribute, which the level and colour behaviours below read
// through the node to decide whether a command may run.
class OnOffBehaviour : public ClusterBehaviour
{
public:
    void OnStart() override
    {
        SetDefault(Clusters::OnOff::Attributes::OnOff::Id, false);
    }
    std::vector<CommandId> AcceptedCommands() const override
    {
        if (HasFeature(static_cast<uint32_t>(Clusters::OnOff::Feature::kOffOnly)))
            return { Clusters::OnOff::Commands::Off::Id };
        return { Clusters::OnOff::Commands::Off::Id, Clusters::OnOff::Commands::On::Id, Clusters::OnOff::Commands::Toggle::Id };
    }
    CommandResult Invoke(const AccessContext &, CommandId command, TLV::TLVReader &) override
    {
        bool on = Get(Clusters::OnOff::Attributes::OnOff::Id, false);
        switch (command)
        {
        case Clusters::OnOff::Commands::Off::Id: on = false; break;
        case Clusters::OnOff::Commands::On::Id: on = true; break;
        case Clusters::OnOff::Commands::Toggle::Id: on = !on; break;
        // Returns before the Set below, so an unknown command leaves the light as it was.
        default: return CommandResult::Error(Status::UnsupportedCommand);
        }
        Set(Clusters::OnOff::Attributes::OnOff::Id, on);
        return CommandResult::Success();
    }
};

// A move is recorded in mTarget and applied in a single step by FinishTransition, at once or when
// the timer fires. Until then CurrentLevel keeps its old value, and RemainingTime holds the full
// duration without counting down.
class LevelControlBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kTransition,
    };

public:
    void OnStart() override
    {
        namespace A = Clusters::LevelControl::Attributes;
        SetDefault(A::MinLevel::Id, uint8_t(1));
        SetDefault(A::MaxLevel::Id, uint8_t(254));
        SetDefault(A::CurrentLevel::Id, app::DataModel::MakeNullable(uint8_t(254)));
        SetDefault(A::RemainingTime::Id, uint16_t(0));
        SetDefault(A::Options::Id, uint8_t(0));
        SetDefault(A::OnLevel::Id, app::DataModel::Nullable<uint8_t>());
    }
    // A move still under way lands on its target at reboot.
    void OnReboot() override { FinishTransition(); }
    std::vector<CommandId> AcceptedCommands() const override
    {
        namespace C = Clusters::LevelControl::Commands;
        return { C::MoveToLevel::Id, C::Stop::Id, C::MoveToLevelWithOnOff::Id, C::StopWithOnOff::Id };
    }
    CommandResult Invoke(const AccessContext &, CommandId command, TLV::TLVReader & fields) override
    {
        namespace C = Clusters::LevelControl::Commands;
        if (command == C::Stop::Id || command == C::StopWithOnOff::Id)
        {
            // StopWithOnOff is decoded with this same type, as both stop commands are handled
            // alike here.
            C::Stop::DecodableType request;
            if (!DecodeFields(fields, request))
                return CommandResult::Error(Status::InvalidCommand);
            CancelTimer(kTransition);
            Set(Clusters::LevelControl::Attributes::RemainingTime::Id, uint16_t(0));
            return CommandResult::Success();
        }
        C::MoveToLevel::DecodableType request;
        if (!DecodeFields(fields, request))
            return CommandResult::Error(Status::InvalidCommand);
        // Both move commands share one decoded type; only this flag tells them apart from here on.
        return MoveToLevel(request, command == C::MoveToLevelWithOnOff::Id);
    }
    void OnTimer(int) override { FinishTransition(); }

private:
    CommandResult MoveToLevel(const Clusters::LevelControl::Commands::MoveToLevel::DecodableType & request, bool withOnOff)
    {
        namespace A = Clusters::LevelControl::Attributes;
        // A level of 255 is refused before anything changes, while lower values outside the
        // configured range are clamped further down.
        if (request.level > 254)
            return CommandResult::Error(Status::ConstraintError);
        const uint8_t options = Get(A::Options::Id, uint8_t(0));
        // A command held back because the light is off still reports success. The variant with
        // on/off skips the test, since it may switch the light on itself.
        if (!withOnOff && !ShouldExecuteWhileOff(GetNode(), GetEndpoint(), options, request.optionsMask, request.optionsOverride))
            return CommandResult::Success();
        const uint8_t minLevel = Get(A::MinLevel::Id, uint8_t(1));
        const uint8_t maxLevel = Get(A::MaxLevel::Id, uint8_t(254));
        // With limits 1 and 254, a requested 0 becomes 1. std::clamp needs MinLevel to be no
        // greater than MaxLevel. A newer move overwrites the target of one still running.
        mTarget                = std::clamp(request.level, minLevel, maxLevel);
        mWithOnOff             = withOnOff;
        // Switching on happens at the start of the move, switching off only at its end in
        // FinishTransition. With a minimum of 1, target 128 turns the light on right away, and
        // target 1 turns it off once the level is reached.
        if (withOnOff && mTarget > minLevel)
            SetOnOff(true);
        // A null transition time falls back to OnOffTransitionTime, and to zero, meaning
        // immediately, as the last resort.
        const uint16_t transition = request.transitionTime.IsNull() ? Get(A::OnOffTransitionTime::Id, uint16_t(0))
                                                                    : request.transitionTime.Value();
        if (transition == 0)
        {
            FinishTransition();
            return CommandResult::Success();
        }
        Set(A::RemainingTime::Id, transition);
        // Transition times count tenths of a second, so 25 gives 2500 ms. Even the largest 16-bit
        // value gives 6553500, which fits in 32 bits.
        StartTimer(kTransition, System::Clock::Milliseconds32(transition * 100u));
        return CommandResult::Success();
    }
    // Works with or without a pending move: with none, it only stops the timer and zeroes
    // RemainingTime.
    void FinishTransition()
    {
        namespace A = Clusters::LevelControl::Attributes;
        CancelTimer(kTransition);
        Set(A::RemainingTime::Id, uint16_t(0));
        if (!mTarget.has_value())
            return;
        Set(A::CurrentLevel::Id, app::DataModel::MakeNullable(*mTarget));
        if (mWithOnOff && *mTarget <= Get(A::MinLevel::Id, uint8_t(1)))
            SetOnOff(false);
        // Cleared so that a later call, such as one from OnReboot, does not apply the same level
        // again.
        mTarget.reset();
    }
    void SetOnOff(bool on)
    {
        // An endpoint may have level control without On/Off, in which case there is nothing to
        // switch.
        if (GetNode().HasCluster(GetEndpoint(), Clusters::OnOff::Id))
            GetNode().SetAttribute(GetEndpoint(), Clusters::OnOff::Id, Clusters::OnOff::Attributes::OnOff::Id, on);
    }

    // Empty means that FinishTransition has no level to apply.
    std::optional<uint8_t> mTarget;
    // Belongs to mTarget and is set together with it; it has no meaning while mTarget is empty.
    bool mWithOnOff = false;
};

// Follows the same scheme as level control: Invoke validates and stores the wanted colour in
// mPending, Start picks the moment, and Finish writes it to the attributes in one step. The colour
// attributes do not pass through intermediate values.
class ColorControlBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kTransition,
    };
    // These values are written as they are to ColorMode and EnhancedColorMode, so they cannot be
    // renumbered freely.
    static constexpr uint8_t kModeHueSaturation    = 0;
    static constexpr uint8_t kModeColorTemperature = 2;

public:
    void OnStart() override
    {
        namespace A = Clusters::ColorControl::Attributes;
        const bool ct = HasFeature(static_cast<uint32_t>(Clusters::ColorControl::Feature::kColorTemperature));
        SetDefault(A::CurrentHue::Id, uint8_t(0));
        SetDefault(A::CurrentSaturation::Id, uint8_t(0));
        SetDefault(A::RemainingTime::Id, uint16_t(0));
        // The colour temperature attributes are filled in only when the feature is present, and
        // values already there are kept.
        if (ct && !Has(A::ColorTempPhysicalMinMireds::Id))
            Set(A::ColorTempPhysicalMinMireds::Id, uint16_t(153));
        if (ct && !Has(A::ColorTempPhysicalMaxMireds::Id))
            Set(A::ColorTempPhysicalMaxMireds::Id, uint16_t(500));
        if (ct && !Has(A::ColorTemperatureMireds::Id))
            Set(A::ColorTemperatureMireds::Id, uint16_t(250));
        SetDefault(A::ColorMode::Id, ct ? kModeColorTemperature : kModeHueSaturation);
        // Reads back ColorMode, so it must come after the line that gives ColorMode its default.
        SetDefault(A::EnhancedColorMode::Id, Get(A::ColorMode::Id, uint8_t(0)));
        SetDefault(A::Options::Id, uint8_t(0));
        // Takes the five lowest feature bits as the capabilities: a feature map with bits 0 and 4
        // set gives 0x11.
        SetDefault(A::ColorCapabilities::Id, static_cast<uint16_t>(GetNode().FeatureMap(GetEndpoint(), GetCluster()) & 0x1F));
    }
    void OnReboot() override { Finish(); }
    std::vector<CommandId> AcceptedCommands() const override
    {
        std::vector<CommandId> commands;
        if (HasFeature(static_cast<uint32_t>(Clusters::ColorControl::Feature::kHueAndSaturation)))
            commands.push_back(Clusters::ColorControl::Commands::MoveToHueAndSaturation::Id);
        if (HasFeature(static_cast<uint32_t>(Clusters::ColorControl::Feature::kColorTemperature)))
            commands.push_back(Clusters::ColorControl::Commands::MoveToColorTemperature::Id);
        return commands;
    }
    CommandResult Invoke(const AccessContext &, CommandId command, TLV::TLVReader & fields) override
    {
        namespace A = Clusters::ColorControl::Attributes;
        namespace C = Clusters::ColorControl::Commands;
        const uint8_t options = Get(A::Options::Id, uint8_t(0));
        if (command == C::MoveToColorTemperature::Id)
        {
            C::MoveToColorTemperature::DecodableType request;
            if (!DecodeFields(fields, request))
                return CommandResult::Error(Status::InvalidCommand);
            if (!ShouldExecuteWhileOff(GetNode(), GetEndpoint(), options, request.optionsMask, request.optionsOverride))
                return CommandResult::Success();
            // The lamp cannot go beyond what it physically does.
            const uint16_t minimum = Get(A::ColorTempPhysicalMinMireds::Id, uint16_t(1));
            const uint16_t maximum = Get(A::ColorTempPhysicalMaxMireds::Id, uint16_t(0xFEFF));
            // With limits 153 and 500, a request for 100 is stored as 153 and one for 600 as 500.
            // The minimum must not exceed the maximum for std::clamp.
            mPending               = Pending{ kModeColorTemperature, std::clamp(request.colorTemperatureMireds, minimum, maximum), 0, 0 };
            return Start(request.transitionTime);
        }
        // Every command other than MoveToColorTemperature is decoded as this one, which fits the
        // two commands AcceptedCommands can list. A third would need its own branch above.
        C::MoveToHueAndSaturation::DecodableType request;
        if (!DecodeFields(fields, request))
            return CommandResult::Error(Status::InvalidCommand);
        // Checked before the off rule, so out-of-range values are an error even while the light is
        // off.
        if (request.hue > 254 || request.saturation > 254)
            return CommandResult::Error(Status::ConstraintError);
        if (!ShouldExecuteWhileOff(GetNode(), GetEndpoint(), options, request.optionsMask, request.optionsOverride))
            return CommandResult::Success();
        mPending = Pending{ kModeHueSaturation, 0, request.hue, request.saturation };
        return Start(request.transitionTime);
    }
    void OnTimer(int) override { Finish(); }

private:
    // The mode decides which of the other fields Finish reads; the unused ones are filled with
    // zero.
    struct Pending
    {
        uint8_t mode;
        uint16_t mireds;
        uint8_t hue;
        uint8_t saturation;
    };

    // Expects mPending to be set already, because a zero time applies it before returning.
    // Otherwise the time is in tenths of a second: 10 gives 1000 ms.
    CommandResult Start(uint16_t transitionTime)
    {
        if (transitionTime == 0)
        {
            Finish();
            return CommandResult::Success();
        }
        Set(Clusters::ColorControl::Attributes::RemainingTime::Id, transitionTime);
        StartTimer(kTransition, System::Clock::Milliseconds32(transitionTime * 100u));
        return CommandResult::Success();
    }
    void Finish()
    {
        namespace A = Clusters::ColorControl::Attributes;
        CancelTimer(kTransition);
        Set(A::RemainingTime::Id, uint16_t(0));
        // Reached with nothing pending on a reboot between moves; the mode attributes must then
        // stay untouched.
        if (!mPending.has_value())
            return;
        if (mPending->mode == kModeColorTemperature)
            Set(A::ColorTemperatureMireds::Id, mPending->mireds);
        else
        {
            Set(A::CurrentHue::Id, mPending->hue);
            Set(A::CurrentSaturation::Id, mPending->saturation);
        }
        // The mode changes only now, so during a transition both mode attributes still describe
        // the old colour.
        Set(A::ColorMode::Id, mPending->mode);
        Set(A::EnhancedColorMode::Id, mPending->mode);
        mPending.reset();
    }

    std::optional<Pending> mPending;
};

} // namespace

// The behaviour classes sit in an unnamed namespace, so other source files can create them only
// through these factory functions.
std::unique_ptr<ClusterBehaviour> MakeIdentifyBehaviour()
{
    return std::make_unique<IdentifyBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeOnOffBehaviour()
{
    return std::make_unique<OnOffBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeLevelControlBehaviour()
{
    return std::make_unique<LevelControlBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeColorControlBehaviour()
{
    return std::make_unique<ColorControlBehaviour>();
}

} // namespace sim
} // namespace chip
