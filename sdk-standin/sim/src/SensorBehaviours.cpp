// Switch, Boolean State and the Smoke/CO alarm.
#include "Behaviours.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <sim/DeviceActions.h>
#include <sim/Node.h>

#include <algorithm>
#include <functional>

namespace chip {
namespace sim {
namespace {

using Protocols::InteractionModel::Status;
namespace Clusters = app::Clusters;
namespace SwitchNs = Clusters::Switch;

class SwitchBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kStep,
    };

public:
    void Configure(const nlohmann::json & settings) override
    {
        if (settings.contains("longPressMs") && settings["longPressMs"].is_number_unsigned())
            mLongPressMs = settings["longPressMs"].get<uint32_t>();
        if (settings.contains("multiPressWindowMs") && settings["multiPressWindowMs"].is_number_unsigned())
            mMultiPressWindowMs = settings["multiPressWindowMs"].get<uint32_t>();
    }
    void OnStart() override
    {
        SetDefault(SwitchNs::Attributes::NumberOfPositions::Id, uint8_t(2));
        SetDefault(SwitchNs::Attributes::CurrentPosition::Id, uint8_t(0));
        if (HasFeature(Bit(SwitchNs::Feature::kMomentarySwitchMultiPress)) && !Has(SwitchNs::Attributes::MultiPressMax::Id))
            Set(SwitchNs::Attributes::MultiPressMax::Id, uint8_t(3));
    }
    void OnReboot() override
    {
        CancelTimer(kStep);
        mSteps.clear();
        Set(SwitchNs::Attributes::CurrentPosition::Id, uint8_t(0));
    }

    CHIP_ERROR Press(const SwitchPress & press)
    {
        VerifyOrReturnError(HasFeature(Bit(SwitchNs::Feature::kMomentarySwitch)), CHIP_ERROR_INCORRECT_STATE);
        const bool release   = HasFeature(Bit(SwitchNs::Feature::kMomentarySwitchRelease));
        const bool longPress = HasFeature(Bit(SwitchNs::Feature::kMomentarySwitchLongPress));
        const bool multi     = HasFeature(Bit(SwitchNs::Feature::kMomentarySwitchMultiPress));
        const uint8_t position = press.position;
        const uint8_t presses  = std::max<uint8_t>(press.presses, 1);
        uint64_t at            = 0;
        for (uint8_t i = 1; i <= presses; i++)
        {
            Add(at, [this, position, i, multi] {
                Set(SwitchNs::Attributes::CurrentPosition::Id, position);
                SwitchNs::Events::InitialPress::Type initial;
                initial.newPosition = position;
                GetNode().EmitEvent(GetEndpoint(), initial);
                if (multi && i > 1)
                {
                    SwitchNs::Events::MultiPressOngoing::Type ongoing;
                    ongoing.newPosition                   = position;
                    ongoing.currentNumberOfPressesCounted = i;
                    GetNode().EmitEvent(GetEndpoint(), ongoing);
                }
            });
            const bool isLong = longPress && press.hold.count() >= mLongPressMs;
            if (isLong)
                Add(at + mLongPressMs, [this, position] {
                    SwitchNs::Events::LongPress::Type event;
                    event.newPosition = position;
                    GetNode().EmitEvent(GetEndpoint(), event);
                });
            at += press.hold.count();
            Add(at, [this, position, isLong, release] {
                Set(SwitchNs::Attributes::CurrentPosition::Id, uint8_t(0));
                if (isLong)
                {
                    SwitchNs::Events::LongRelease::Type event;
                    event.previousPosition = position;
                    GetNode().EmitEvent(GetEndpoint(), event);
                }
                else if (release)
                {
                    SwitchNs::Events::ShortRelease::Type event;
                    event.previousPosition = position;
                    GetNode().EmitEvent(GetEndpoint(), event);
                }
            });
            if (i < presses)
                at += press.gap.count();
        }
        if (multi)
            Add(at + mMultiPressWindowMs, [this, position, presses] {
                SwitchNs::Events::MultiPressComplete::Type event;
                event.previousPosition            = position;
                event.totalNumberOfPressesCounted = presses;
                GetNode().EmitEvent(GetEndpoint(), event);
            });
        RunDue();
        return CHIP_NO_ERROR;
    }

    CHIP_ERROR Latch(uint8_t position)
    {
        VerifyOrReturnError(HasFeature(Bit(SwitchNs::Feature::kLatchingSwitch)), CHIP_ERROR_INCORRECT_STATE);
        Set(SwitchNs::Attributes::CurrentPosition::Id, position);
        SwitchNs::Events::SwitchLatched::Type event;
        event.newPosition = position;
        GetNode().EmitEvent(GetEndpoint(), event);
        return CHIP_NO_ERROR;
    }

    void OnTimer(int) override { RunDue(); }

private:
    static constexpr uint32_t Bit(SwitchNs::Feature feature) { return static_cast<uint32_t>(feature); }

    void Add(uint64_t offsetMs, std::function<void()> step)
    {
        const uint64_t due = GetNode().Now().count() + offsetMs;
        auto it            = std::upper_bound(mSteps.begin(), mSteps.end(), due, [](uint64_t value, const auto & entry) { return value < entry.first; });
        mSteps.insert(it, { due, std::move(step) });
    }
    // Runs every step that is due, then waits for the next one.
    void RunDue()
    {
        while (!mSteps.empty() && mSteps.front().first <= GetNode().Now().count())
        {
            auto step = std::move(mSteps.front().second);
            mSteps.erase(mSteps.begin());
            step();
        }
        if (!mSteps.empty())
            StartTimer(kStep, System::Clock::Milliseconds32(static_cast<uint32_t>(mSteps.front().first - GetNode().Now().count())));
    }

    uint32_t mLongPressMs        = 1000;
    uint32_t mMultiPressWindowMs = 500;
    std::vector<std::pair<uint64_t, std::function<void()>>> mSteps;
};

class BooleanStateBehaviour : public ClusterBehaviour
{
public:
    void OnStart() override
    {
        SetDefault(Clusters::BooleanState::Attributes::StateValue::Id, false);
    }
    void OnAttributeChanged(AttributeId attribute) override
    {
        if (attribute != Clusters::BooleanState::Attributes::StateValue::Id)
            return;
        Clusters::BooleanState::Events::StateChange::Type event;
        event.stateValue = Get(attribute, false);
        GetNode().EmitEvent(GetEndpoint(), event);
    }
};

class SmokeCoAlarmBehaviour : public ClusterBehaviour
{
    enum : int
    {
        kSelfTest,
    };
    static constexpr uint8_t kExpressedNormal  = 0;
    static constexpr uint8_t kExpressedTesting = 5;

public:
    void Configure(const nlohmann::json & settings) override
    {
        if (settings.contains("selfTestDurationMs") && settings["selfTestDurationMs"].is_number_unsigned())
            mSelfTestMs = settings["selfTestDurationMs"].get<uint32_t>();
    }
    void OnStart() override
    {
        namespace A     = Clusters::SmokeCoAlarm::Attributes;
        const bool smoke = HasFeature(static_cast<uint32_t>(Clusters::SmokeCoAlarm::Feature::kSmokeAlarm));
        const bool co    = HasFeature(static_cast<uint32_t>(Clusters::SmokeCoAlarm::Feature::kCoAlarm));
        SetDefault(A::ExpressedState::Id, uint8_t(kExpressedNormal));
        SetDefault(A::BatteryAlert::Id, uint8_t(0));
        SetDefault(A::TestInProgress::Id, false);
        SetDefault(A::HardwareFaultAlert::Id, false);
        SetDefault(A::EndOfServiceAlert::Id, uint8_t(0));
        SetDefault(A::DeviceMuted::Id, uint8_t(0));
        if (smoke)
        {
            SetDefault(A::SmokeState::Id, uint8_t(0));
            SetDefault(A::ContaminationState::Id, uint8_t(0));
            SetDefault(A::SmokeSensitivityLevel::Id, uint8_t(1));
            SetDefault(A::InterconnectSmokeAlarm::Id, uint8_t(0));
        }
        if (co)
        {
            SetDefault(A::COState::Id, uint8_t(0));
            SetDefault(A::InterconnectCOAlarm::Id, uint8_t(0));
        }
    }
    void OnReboot() override
    {
        if (IsTimerActive(kSelfTest))
            FinishSelfTest();
    }
    std::vector<CommandId> AcceptedCommands() const override { return { Clusters::SmokeCoAlarm::Commands::SelfTestRequest::Id }; }
    CommandResult Invoke(const AccessContext &, CommandId, TLV::TLVReader &) override
    {
        namespace A = Clusters::SmokeCoAlarm::Attributes;
        // An alarm that is sounding, or a test already running, cannot test itself.
        if (Get(A::ExpressedState::Id, uint8_t(kExpressedNormal)) != kExpressedNormal || Get(A::TestInProgress::Id, false))
            return CommandResult::Error(Status::Busy);
        Set(A::TestInProgress::Id, true);
        Set(A::ExpressedState::Id, kExpressedTesting);
        StartTimer(kSelfTest, System::Clock::Milliseconds32(mSelfTestMs));
        return CommandResult::Success();
    }
    Status Write(const AccessContext &, AttributeId attribute, TLV::TLVReader & value) override
    {
        if (attribute == Clusters::SmokeCoAlarm::Attributes::SmokeSensitivityLevel::Id)
        {
            uint8_t level = 0;
            if (value.Get(level) != CHIP_NO_ERROR || level > 2)
                return Status::ConstraintError;
        }
        return Store(attribute, value);
    }
    void OnTimer(int) override { FinishSelfTest(); }

private:
    void FinishSelfTest()
    {
        namespace A = Clusters::SmokeCoAlarm::Attributes;
        CancelTimer(kSelfTest);
        Set(A::TestInProgress::Id, false);
        Set(A::ExpressedState::Id, kExpressedNormal);
        GetNode().EmitEvent(GetEndpoint(), Clusters::SmokeCoAlarm::Events::SelfTestComplete::Type{});
    }

    uint32_t mSelfTestMs = 5000;
};

SwitchBehaviour * FindSwitch(Node & node, EndpointId endpoint)
{
    ClusterInstance * cluster = node.FindCluster(endpoint, SwitchNs::Id);
    return cluster != nullptr ? dynamic_cast<SwitchBehaviour *>(cluster->behaviour.get()) : nullptr;
}

} // namespace

CHIP_ERROR PressSwitch(Node & node, EndpointId endpoint, const SwitchPress & press)
{
    SwitchBehaviour * behaviour = FindSwitch(node, endpoint);
    VerifyOrReturnError(behaviour != nullptr, CHIP_ERROR_INCORRECT_STATE);
    return behaviour->Press(press);
}

CHIP_ERROR LatchSwitch(Node & node, EndpointId endpoint, uint8_t position)
{
    SwitchBehaviour * behaviour = FindSwitch(node, endpoint);
    VerifyOrReturnError(behaviour != nullptr, CHIP_ERROR_INCORRECT_STATE);
    return behaviour->Latch(position);
}

std::unique_ptr<ClusterBehaviour> MakeSwitchBehaviour()
{
    return std::make_unique<SwitchBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeBooleanStateBehaviour()
{
    return std::make_unique<BooleanStateBehaviour>();
}
std::unique_ptr<ClusterBehaviour> MakeSmokeCoAlarmBehaviour()
{
    return std::make_unique<SmokeCoAlarmBehaviour>();
}

} // namespace sim
} // namespace chip
