// Controller::WriteAttribute and its WriteCallback: a one-attribute write.
// Exactly one of the success and error functions runs (the error function
// with a null path when the interaction failed or ended without a status for
// the attribute), then the optional done function; the callback then frees
// its WriteClient and itself with Platform::Delete (make both with Platform::New).
#pragma once

#include <app/ConcreteAttributePath.h>
#include <app/InteractionModelEngine.h>
#include <app/WriteClient.h>
#include <lib/core/Optional.h>
#include <lib/support/CHIPMem.h>
#include <transport/SessionHandle.h>

#include <functional>
#include <memory>

namespace chip {
namespace Controller {

// Keeps mCalled as a latch over OnResponse, OnError and OnDone: whichever first has a result
// reports it, and later ones stay silent. The object must come from Platform::New, because OnDone
// deletes it.
class WriteCallback final : public app::WriteClient::Callback
{
public:
    using OnSuccessCallbackType = std::function<void(const app::ConcreteAttributePath &)>;
    using OnErrorCallbackType   = std::function<void(const app::ConcreteAttributePath *, CHIP_ERROR err)>;
    using OnDoneCallbackType    = std::function<void(app::WriteClient *)>;

    // Any of the three functions may be empty; each is tested before it is called.
    WriteCallback(OnSuccessCallbackType aOnSuccess, OnErrorCallbackType aOnError, OnDoneCallbackType aOnDone = nullptr) :
        mOnSuccess(std::move(aOnSuccess)), mOnError(std::move(aOnError)), mOnDone(std::move(aOnDone))
    {}

    // Gives the pointer that the WriteClient constructor takes; no separate chunking object stands
    // behind it.
    app::WriteClient::Callback * GetChunkedCallback() { return this; }

    void OnResponse(const app::WriteClient *, const app::ConcreteDataAttributePath & aPath, app::StatusIB aStatus) override
    {
        if (mCalled)
            return;
        // Set before the caller's function runs and even when that function is empty, so the
        // outcome counts as reported either way. For example, a success response followed by
        // OnError yields only the success call.
        mCalled = true;
        if (aStatus.IsSuccess())
        {
            if (mOnSuccess)
                mOnSuccess(aPath);
        }
        else if (mOnError)
            mOnError(&aPath, aStatus.ToChipError());
    }

    void OnError(const app::WriteClient *, CHIP_ERROR aError) override
    {
        // An interaction error that comes after the attribute's status is dropped, as the caller
        // already has its answer.
        if (mCalled)
            return;
        mCalled = true;
        if (mOnError)
            mOnError(nullptr, aError);
    }

    void OnDone(app::WriteClient * apWriteClient) override
    {
        // Reached with mCalled still false when the interaction closed without a status or an
        // error. The caller then gets a malformed-response error instead of silence.
        if (!mCalled)
        {
            mCalled = true;
            if (mOnError)
                mOnError(nullptr, CHIP_ERROR_IM_MALFORMED_RESPONSE);
        }
        // Runs after the result has been reported and while the client is still alive. The
        // function may use the pointer during the call but must neither free nor keep it.
        if (mOnDone)
            mOnDone(apWriteClient);
        // The client is deleted before the callback it points to. Deleting this object has to be
        // the last step, since no member may be used afterwards.
        Platform::Delete(apWriteClient);
        Platform::Delete(this);
    }

private:
    OnSuccessCallbackType mOnSuccess;
    OnErrorCallbackType mOnError;
    OnDoneCallbackType mOnDone;
    bool mCalled = false;
};

// Encodes and sends one attribute value, then leaves both objects to the callback. If an error is
// returned, the unique pointers free them and the result functions have not been handed a reply,
// so the caller must check the return value too. A timeout in aTimedWriteTimeoutMs makes it a
// timed write, and a value in aDataVersion makes the write conditional on that version.
template <typename AttrType>
CHIP_ERROR WriteAttribute(const SessionHandle & sessionHandle, EndpointId endpointId, ClusterId clusterId, AttributeId attributeId,
                          const AttrType & requestData, WriteCallback::OnSuccessCallbackType onSuccessCb,
                          WriteCallback::OnErrorCallbackType onErrorCb, const Optional<uint16_t> & aTimedWriteTimeoutMs,
                          WriteCallback::OnDoneCallbackType onDoneCb = nullptr, const Optional<DataVersion> & aDataVersion = NullOptional)
{
    auto * exchangeMgr = app::InteractionModelEngine::GetInstance()->GetExchangeManager();
    VerifyOrReturnError(exchangeMgr != nullptr, CHIP_ERROR_INCORRECT_STATE);
    auto callback = Platform::MakeUnique<WriteCallback>(std::move(onSuccessCb), std::move(onErrorCb), std::move(onDoneCb));
    VerifyOrReturnError(callback != nullptr, CHIP_ERROR_NO_MEMORY);
    auto client = Platform::MakeUnique<app::WriteClient>(exchangeMgr, callback->GetChunkedCallback(), aTimedWriteTimeoutMs);
    VerifyOrReturnError(client != nullptr, CHIP_ERROR_NO_MEMORY);
    // The value is encoded into the client here, before sending, so requestData need not outlive
    // this call.
    ReturnErrorOnFailure(client->EncodeAttribute(app::AttributePathParams(endpointId, clusterId, attributeId), requestData, aDataVersion));
    ReturnErrorOnFailure(client->SendWriteRequest(sessionHandle));
    // Both are freed by the callback's OnDone from here on.
    client.release();
    callback.release();
    return CHIP_NO_ERROR;
}

// Takes the ids and the value's type from AttributeInfo and forwards to the overload with explicit
// ids.
template <typename AttributeInfo>
CHIP_ERROR WriteAttribute(const SessionHandle & sessionHandle, EndpointId endpointId, const typename AttributeInfo::Type & requestData,
                          WriteCallback::OnSuccessCallbackType onSuccessCb, WriteCallback::OnErrorCallbackType onErrorCb,
                          const Optional<uint16_t> & aTimedWriteTimeoutMs, WriteCallback::OnDoneCallbackType onDoneCb = nullptr,
                          const Optional<DataVersion> & aDataVersion = NullOptional)
{
    return WriteAttribute(sessionHandle, endpointId, AttributeInfo::GetClusterId(), AttributeInfo::GetAttributeId(), requestData,
                          std::move(onSuccessCb), std::move(onErrorCb), aTimedWriteTimeoutMs, std::move(onDoneCb), aDataVersion);
}

// For untimed writes: passes NullOptional as the timeout, which also selects the overload above.
template <typename AttributeInfo>
CHIP_ERROR WriteAttribute(const SessionHandle & sessionHandle, EndpointId endpointId, const typename AttributeInfo::Type & requestData,
                          WriteCallback::OnSuccessCallbackType onSuccessCb, WriteCallback::OnErrorCallbackType onErrorCb,
                          WriteCallback::OnDoneCallbackType onDoneCb = nullptr, const Optional<DataVersion> & aDataVersion = NullOptional)
{
    return WriteAttribute<AttributeInfo>(sessionHandle, endpointId, requestData, std::move(onSuccessCb), std::move(onErrorCb),
                                         NullOptional, std::move(onDoneCb), aDataVersion);
}

} // namespace Controller
} // namespace chip
