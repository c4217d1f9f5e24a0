// Administrative commands: revoking a commissioning window, removing a fabric
// and setting the fabric label. They say nothing about whether the device is
// reachable for applications, so none of their outcomes moves the node's
// failure count.
#include "core/matter/DeviceCall.h"
#include "core/matter/MatterCommandSender.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <app/MessageDef/StatusIB.h>
#include <controller/InvokeInteraction.h>

namespace matter {
namespace core {

namespace {

namespace AdministratorCommissioning = chip::app::Clusters::AdministratorCommissioning;
namespace OperationalCredentials     = chip::app::Clusters::OperationalCredentials;

// In milliseconds. Handing it to InvokeCommandRequest is what makes the invoke a timed one, which
// the revoke command type demands; the other two commands go without it.
constexpr uint16_t kRevokeTimedInvokeTimeoutMs = 1000;
// Revoking takes no endpoint from its caller. The call's target and the invoke both use this
// constant, so the two agree.
constexpr chip::EndpointId kRootEndpoint       = 0;
// Names no outcome that should count. The handlers below also pass CountEffect::kNone themselves,
// so a device's answer leaves the count alone whether it is a success or a refusal.
constexpr FailureCounting kUncounted{};

using NOCResponse = OperationalCredentials::Commands::NOCResponse::DecodableType;

// Common base of the three administrative calls. It fixes the call kind and the counting policy
// and supplies the endings for a NOCResponse and for an error; a derived class adds only
// StartInteraction, whose callbacks must lead to one Finish.
class AdministrationCall : public DeviceCall
{
protected:
    AdministrationCall(const char * name, const Target & target, CommandFailureCounter & failures,
                       std::shared_ptr<spdlog::logger> callerLogger) :
        DeviceCall(CallKind::kCommand, name, target, failures, kUncounted, std::move(callerLogger))
    {}

    // The device's answer to an Operational Credentials command: statusCode 0 is done.
    void FinishOnNocResponse(const NOCResponse & response, bool logStatusOnSuccess)
    {
        // An invoke can succeed while the cluster still refuses the request inside its response,
        // so the payload decides. Status 0 finishes the call with true; a status of 5, say, logs a
        // warning and finishes it with false. The cast gives the logger a plain number instead of
        // an enum.
        const unsigned status = static_cast<unsigned>(response.statusCode);
        if (status != 0)
        {
            spdlog::warn("{} command rejected by device with status code: {}", Name(), status);
            Finish(false, CountEffect::kNone);
            return;
        }
        if (logStatusOnSuccess)
            spdlog::info("{} command succeeded with status code: {}", Name(), status);
        else
            spdlog::info("{} command succeeded", Name());
        Finish(true, CountEffect::kNone);
    }

    // Ends a call for which no usable response arrived, such as an error status from the device or
    // a time-out of the exchange. The caller gets false and the error text goes only to the log.
    void FinishOnCommandError(CHIP_ERROR error)
    {
        spdlog::error("{} command failed: {}", Name(), chip::ErrorStr(error));
        Finish(false, CountEffect::kNone);
    }

private:
    void LogExecuting() const override { spdlog::info("MatterCommandSender: Executing {} on Matter thread", Name()); }
};

// The command is answered by a bare status, so the callback that runs decides the result, except
// that one particular error is turned into a success.
class RevokeCommissioningCall final : public AdministrationCall
{
public:
    RevokeCommissioningCall(const char * name, const Target & target, CommandFailureCounter & failures,
                            std::shared_ptr<spdlog::logger> callerLogger) :
        AdministrationCall(name, target, failures, std::move(callerLogger))
    {}

private:
    CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) override
    {
        // Both callbacks capture this and run after StartInteraction has returned, so the call
        // object has to stay alive until one of them has finished it. The last parameter is
        // generic because this answer carries no data worth reading.
        auto onSuccess = [this](const chip::app::ConcreteCommandPath &, const chip::app::StatusIB &, const auto &) {
            spdlog::info("{} command succeeded", Name());
            Finish(true, CountEffect::kNone);
        };
        auto onError = [this](CHIP_ERROR error) {
            // Nothing to revoke is what the caller wanted: the window is closed.
            if (error.IsIMStatus())
            {
                const chip::Optional<chip::app::ClusterStatus> code = chip::app::StatusIB(error).GetClusterSpecificCode();
                // HasValue comes first because reading an empty Optional is fatal. A status
                // without a cluster code, or with a different one, remains a failure.
                if (code.HasValue() &&
                    code.Value() == static_cast<chip::app::ClusterStatus>(AdministratorCommissioning::StatusCode::kWindowNotOpen))
                {
                    spdlog::info("{}: no commissioning window was open on node {}", Name(), NodeId());
                    Finish(true, CountEffect::kNone);
                    // Without this return the same call would be finished a second time, as a
                    // failure.
                    return;
                }
            }
            FinishOnCommandError(error);
        };
        // The returned error tells only whether the invoke could be started; the device's answer
        // arrives later through the callbacks.
        return chip::Controller::InvokeCommandRequest(&exchangeMgr, session, kRootEndpoint,
                                                      AdministratorCommissioning::Commands::RevokeCommissioning::Type{}, onSuccess,
                                                      onError, kRevokeTimedInvokeTimeoutMs);
    }
};

// Here the callback names NOCResponse as its type, because success depends on the status code
// inside it and not merely on an answer having come.
class RemoveFabricCall final : public AdministrationCall
{
public:
    RemoveFabricCall(const char * name, const Target & target, CommandFailureCounter & failures,
                     std::shared_ptr<spdlog::logger> callerLogger, uint8_t fabricIndex) :
        AdministrationCall(name, target, failures, std::move(callerLogger)),
        fabricIndex_(fabricIndex)
    {}

private:
    CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) override
    {
        OperationalCredentials::Commands::RemoveFabric::Type request;
        request.fabricIndex = fabricIndex_;
        // A refused removal (for example an unknown fabric index) is not done.
        auto onSuccess = [this](const chip::app::ConcreteCommandPath &, const chip::app::StatusIB &, const NOCResponse & response) {
            FinishOnNocResponse(response, /* logStatusOnSuccess */ true);
        };
        auto onError = [this](CHIP_ERROR error) { FinishOnCommandError(error); };
        return chip::Controller::InvokeCommandRequest(&exchangeMgr, session, EndpointId(), request, onSuccess, onError);
    }

    // Kept in the call because the request is built only in StartInteraction, after the sender's
    // arguments were handed over.
    const uint8_t fabricIndex_;
};

// Is answered like a fabric removal, but owns the text it sends and leaves the status code out of
// its success line.
class UpdateFabricLabelCall final : public AdministrationCall
{
public:
    UpdateFabricLabelCall(const char * name, const Target & target, CommandFailureCounter & failures,
                          std::shared_ptr<spdlog::logger> callerLogger, const std::string & label) :
        AdministrationCall(name, target, failures, std::move(callerLogger)),
        label_(label)
    {}

private:
    CHIP_ERROR StartInteraction(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & session) override
    {
        OperationalCredentials::Commands::UpdateFabricLabel::Type request;
        // CharSpan copies nothing and carries its own length, so "Home" goes out as 4 bytes
        // without a terminator. Pointing it at a temporary string instead of label_ would leave it
        // dangling.
        request.label  = chip::CharSpan(label_.data(), label_.size());
        auto onSuccess = [this](const chip::app::ConcreteCommandPath &, const chip::app::StatusIB &, const NOCResponse & response) {
            FinishOnNocResponse(response, /* logStatusOnSuccess */ false);
        };
        auto onError = [this](CHIP_ERROR error) { FinishOnCommandError(error); };
        return chip::Controller::InvokeCommandRequest(&exchangeMgr, session, EndpointId(), request, onSuccess, onError);
    }

    // The request's label span points here, so it lives as long as the call.
    const std::string label_;
};

} // namespace

bool MatterCommandSender::SendAdministratorCommissioningRevokeCommissioning(uint64_t nodeId)
{
    logger_->info("SendAdministratorCommissioningRevokeCommissioning called for node {}", nodeId);
    // Has to precede the Target below, which takes commissioner_ as it stands.
    if (!IsReady())
        return false;
    return Run(std::make_unique<RevokeCommissioningCall>("AdministratorCommissioning revoke-commissioning",
                                                         DeviceCall::Target{ commissioner_, nodeId, kRootEndpoint }, failures_,
                                                         logger_));
}

// The index is not checked here; whether it names a fabric is for the device to say, and a refusal
// comes back as false, just like a connection failure. Only the log tells them apart.
bool MatterCommandSender::SendOperationalCredentialsRemoveFabric(uint64_t nodeId, uint16_t endpointId, uint8_t fabricIndex)
{
    logger_->info("SendOperationalCredentialsRemoveFabric called for node {} endpoint {} fabricIndex {}", nodeId, endpointId,
                  fabricIndex);
    if (!IsReady())
        return false;
    return Run(std::make_unique<RemoveFabricCall>("OperationalCredentials remove-fabric",
                                                  DeviceCall::Target{ commissioner_, nodeId, endpointId }, failures_, logger_,
                                                  fabricIndex));
}

// The label is copied into the call, so the caller's string need not outlive it. Unlike a door
// lock PIN, it is written to the log in full.
bool MatterCommandSender::SendOperationalCredentialsUpdateFabricLabel(uint64_t nodeId, uint16_t endpointId, const std::string & label)
{
    logger_->info("SendOperationalCredentialsUpdateFabricLabel called for node {} endpoint {} label '{}'", nodeId, endpointId,
                  label);
    if (!IsReady())
        return false;
    return Run(std::make_unique<UpdateFabricLabelCall>("OperationalCredentials update-fabric-label",
                                                       DeviceCall::Target{ commissioner_, nodeId, endpointId }, failures_, logger_,
                                                       label));
}

} // namespace core
} // namespace matter
