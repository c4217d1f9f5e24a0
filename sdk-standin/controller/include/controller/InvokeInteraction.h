// Controller::InvokeCommandRequest: sends one command and decodes its answer.
// Exactly one of the success and error functions runs: success for a success
// status (with the decoded response; a NullObjectType for a status-only
// command), error for a failure status (an IM status error, cluster-specific
// when the device gave one), a response that does not decode, or a failed
// interaction. The callback and its CommandSender then free themselves
// (with Platform::Delete).
// A timed invoke is sent when a timed-invoke time-out is given.
#pragma once

#include <app/CommandSender.h>
#include <app/ConcreteCommandPath.h>
#include <app/InteractionModelEngine.h>
#include <app/data-model/Decode.h>
#include <app/data-model/NullObject.h>
#include <lib/core/Optional.h>
#include <lib/support/CHIPMem.h>
#include <transport/SessionHandle.h>

#include <functional>
#include <memory>
#include <type_traits>

namespace chip {
namespace Controller {

// Adapts the untyped CommandSender callbacks to functions typed on the command's response.
// OnResponse and OnError share the mCalled latch, so the first of them to run decides the outcome,
// and OnDone supplies an error if neither did. InvokeCommandRequest allocates this object and its
// sender together and gives up ownership of both once the send succeeds; from then on OnDone ends
// their lives.
template <typename ResponseType>
class TypedCommandCallback final : public app::CommandSender::Callback
{
public:
    using OnSuccessCallbackType = std::function<void(const app::ConcreteCommandPath &, const app::StatusIB &, const ResponseType &)>;
    using OnErrorCallbackType   = std::function<void(CHIP_ERROR aError)>;
    using OnDoneCallbackType    = std::function<void(app::CommandSender * commandSender)>;

    TypedCommandCallback(OnSuccessCallbackType aOnSuccess, OnErrorCallbackType aOnError) :
        mOnSuccess(std::move(aOnSuccess)), mOnError(std::move(aOnError))
    {}

    // Optional; it has to be set before OnDone runs, which frees this object.
    void SetOnDoneCallback(OnDoneCallbackType aOnDone) { mOnDone = std::move(aOnDone); }

    void OnResponse(app::CommandSender *, const app::ConcreteCommandPath & aPath, const app::StatusIB & aStatus,
                    TLV::TLVReader * apData) override
    {
        if (mCalled)
            return;
        // Latched before any function runs, so a later OnError or OnDone cannot report a second
        // outcome, even when the response turns out to be malformed.
        mCalled = true;
        ResponseType response{};
        // For a NullObjectType response this block is discarded at compile time: the type needs no
        // command or cluster id, and apData is not looked at.
        if constexpr (!std::is_same_v<ResponseType, app::DataModel::NullObjectType>)
        {
            // The null test comes first because Decode below dereferences apData. The ids must
            // match too, so that another command's fields are not decoded as ResponseType.
            if (apData == nullptr || aPath.mCommandId != ResponseType::GetCommandId() || aPath.mClusterId != ResponseType::GetClusterId())
            {
                mOnError(CHIP_ERROR_IM_MALFORMED_RESPONSE);
                return;
            }
            CHIP_ERROR err = app::DataModel::Decode(*apData, response);
            if (err != CHIP_NO_ERROR)
            {
                mOnError(err);
                return;
            }
        }
        // The response is a local of this call, so the success function must copy whatever it
        // wants to keep.
        mOnSuccess(aPath, aStatus, response);
    }

    void OnError(const app::CommandSender *, CHIP_ERROR aError) override
    {
        if (mCalled)
            return;
        mCalled = true;
        mOnError(aError);
    }

    void OnDone(app::CommandSender * apCommandSender) override
    {
        // Covers an interaction that ends with neither a response nor an error; without this the
        // caller would never hear an outcome.
        if (!mCalled)
        {
            mCalled = true;
            mOnError(CHIP_ERROR_IM_MALFORMED_RESPONSE);
        }
        // Runs after the outcome is reported and while the sender still exists; the pointer must
        // not be kept, since the sender is deleted next.
        if (mOnDone)
            mOnDone(apCommandSender);
        // The sender goes first because it was constructed with a pointer to this callback.
        // Deleting this object comes last, as no member may be touched afterwards.
        Platform::Delete(apCommandSender);
        Platform::Delete(this);
    }

private:
    OnSuccessCallbackType mOnSuccess;
    OnErrorCallbackType mOnError;
    OnDoneCallbackType mOnDone;
    bool mCalled = false;
};

// An early return leaves both objects to their unique_ptrs, which free them, and the returned
// error tells the caller of the failure.
template <typename RequestObjectT>
CHIP_ERROR InvokeCommandRequest(Messaging::ExchangeManager * aExchangeMgr, const SessionHandle & sessionHandle,
                                EndpointId endpointId, const RequestObjectT & requestCommandData,
                                typename TypedCommandCallback<typename RequestObjectT::ResponseType>::OnSuccessCallbackType onSuccessCb,
                                typename TypedCommandCallback<typename RequestObjectT::ResponseType>::OnErrorCallbackType onErrorCb,
                                const Optional<uint16_t> & timedInvokeTimeoutMs,
                                const Optional<System::Clock::Timeout> & responseTimeout = NullOptional)
{
    VerifyOrReturnError(aExchangeMgr != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // The group id 0 is only a filler: the flag marks the endpoint id as the valid one.
    app::CommandPathParams commandPath(endpointId, 0, RequestObjectT::GetClusterId(), RequestObjectT::GetCommandId(),
                                       app::CommandPathFlags::kEndpointIdValid);
    auto callback = Platform::MakeUnique<TypedCommandCallback<typename RequestObjectT::ResponseType>>(std::move(onSuccessCb),
                                                                                                      std::move(onErrorCb));
    VerifyOrReturnError(callback != nullptr, CHIP_ERROR_NO_MEMORY);
    // The timed flag and the time-out passed to AddRequestData come from the same Optional, so
    // they agree.
    auto sender = Platform::MakeUnique<app::CommandSender>(callback.get(), aExchangeMgr, timedInvokeTimeoutMs.HasValue());
    VerifyOrReturnError(sender != nullptr, CHIP_ERROR_NO_MEMORY);
    ReturnErrorOnFailure(sender->AddRequestData(commandPath, requestCommandData, timedInvokeTimeoutMs));
    ReturnErrorOnFailure(sender->SendCommandRequest(sessionHandle, responseTimeout));
    // Both are freed by the callback's OnDone from here on.
    sender.release();
    // Ownership is let go only after a successful send; releasing earlier would leak both objects
    // on a failure.
    callback.release();
    return CHIP_NO_ERROR;
}

// Takes a plain time-out and wraps it, so any value counts as given: even 0 makes HasValue() true
// and the invoke timed.
template <typename RequestObjectT>
CHIP_ERROR InvokeCommandRequest(Messaging::ExchangeManager * aExchangeMgr, const SessionHandle & sessionHandle,
                                EndpointId endpointId, const RequestObjectT & requestCommandData,
                                typename TypedCommandCallback<typename RequestObjectT::ResponseType>::OnSuccessCallbackType onSuccessCb,
                                typename TypedCommandCallback<typename RequestObjectT::ResponseType>::OnErrorCallbackType onErrorCb,
                                uint16_t timedInvokeTimeoutMs, const Optional<System::Clock::Timeout> & responseTimeout = NullOptional)
{
    return InvokeCommandRequest(aExchangeMgr, sessionHandle, endpointId, requestCommandData, std::move(onSuccessCb),
                                std::move(onErrorCb), MakeOptional(timedInvokeTimeoutMs), responseTimeout);
}

// Untimed form: NullOptional makes HasValue() false, and the response time-out keeps its
// NullOptional default.
template <typename RequestObjectT>
CHIP_ERROR InvokeCommandRequest(Messaging::ExchangeManager * aExchangeMgr, const SessionHandle & sessionHandle,
                                EndpointId endpointId, const RequestObjectT & requestCommandData,
                                typename TypedCommandCallback<typename RequestObjectT::ResponseType>::OnSuccessCallbackType onSuccessCb,
                                typename TypedCommandCallback<typename RequestObjectT::ResponseType>::OnErrorCallbackType onErrorCb)
{
    return InvokeCommandRequest(aExchangeMgr, sessionHandle, endpointId, requestCommandData, std::move(onSuccessCb),
                                std::move(onErrorCb), NullOptional);
}

} // namespace Controller
} // namespace chip
