// Controller::ReadAttribute: a one-attribute read whose value arrives decoded.
// A list that the device sends in chunks is put back together and decoded
// once, at the end of the report. The callback object and its ReadClient free
// themselves when the read ends; exactly one of the success and error
// functions runs per attribute report (the error function also when the
// interaction fails, with a null path).
#pragma once

#include <app/ConcreteAttributePath.h>
#include <app/InteractionModelEngine.h>
#include <app/ReadClient.h>
#include <app/data-model/Decode.h>
#include <app/data-model/EncodeToBytes.h>
#include <lib/core/TLV.h>
#include <lib/support/CHIPMem.h>
#include <transport/SessionHandle.h>

#include <functional>
#include <memory>
#include <vector>

namespace chip {
namespace Controller {

// Receives one attribute's report from the ReadClient and hands the value, decoded, to the
// caller's functions. A plain value is decoded as it arrives. A list is collected element by
// element in mItems and decoded by Flush, either at the report's end or when a new ReplaceAll
// starts. For example, a ReplaceAll carrying [1, 2] and then an AppendItem of 3 reach the caller
// as one list [1, 2, 3].
template <typename DecodableAttributeType>
class TypedReadAttributeCallback final : public app::ReadClient::Callback
{
public:
    using OnSuccessCallbackType = std::function<void(const app::ConcreteDataAttributePath & aPath, const DecodableAttributeType & aData)>;
    using OnErrorCallbackType   = std::function<void(const app::ConcreteDataAttributePath * aPath, CHIP_ERROR aError)>;
    using OnDoneCallbackType    = std::function<void(TypedReadAttributeCallback * callback)>;

    // aOnDone decides who frees this object: without it OnDone frees both the client and the
    // callback, with it that function takes over the duty. aOnSuccess and aOnError are called
    // without a check for emptiness, so both must be set.
    TypedReadAttributeCallback(ClusterId aClusterId, AttributeId aAttributeId, OnSuccessCallbackType aOnSuccess,
                               OnErrorCallbackType aOnError, OnDoneCallbackType aOnDone = nullptr) :
        mClusterId(aClusterId),
        mAttributeId(aAttributeId), mOnSuccess(std::move(aOnSuccess)), mOnError(std::move(aOnError)), mOnDone(std::move(aOnDone))
    {}

    // Takes ownership of the client that reports to this object, so that OnDone can destroy the
    // two together.
    void AdoptReadClient(Platform::UniquePtr<app::ReadClient> aReadClient) { mReadClient = std::move(aReadClient); }

    void OnAttributeData(const app::ConcreteDataAttributePath & aPath, TLV::TLVReader * apData, const app::StatusIB & aStatus) override
    {
        // Only cluster and attribute are compared; the endpoint is passed on to the caller inside
        // aPath.
        if (aPath.mClusterId != mClusterId || aPath.mAttributeId != mAttributeId)
            return;
        // A failing status takes precedence over the data. A success status without data is
        // reported as a malformed response, since there is nothing to decode.
        if (aStatus.IsFailure() || apData == nullptr)
        {
            mOnError(&aPath, aStatus.IsFailure() ? aStatus.ToChipError() : CHIP_ERROR_IM_MALFORMED_RESPONSE);
            return;
        }
        if (aPath.mListOp == app::ConcreteDataAttributePath::ListOperation::AppendItem)
        {
            // An item can only extend a list that a ReplaceAll has begun; without one it is
            // dropped.
            if (!mBuffering)
                return;
            // The element is copied into its own buffer because the reader's data belongs to the
            // current message, while the list is decoded only after later chunks have arrived.
            std::vector<uint8_t> item;
            if (app::DataModel::CopyElementToBytes(*apData, item) == CHIP_NO_ERROR)
                mItems.push_back(std::move(item));
            return;
        }
        if (aPath.mListOp == app::ConcreteDataAttributePath::ListOperation::ReplaceAll)
        {
            // A list still being collected is delivered before the new one takes over its path and
            // items. With nothing buffered this does nothing.
            Flush();
            mBuffering  = true;
            mBufferPath = aPath;
            mItems.clear();
            // Works on a copy of the reader, so entering the container leaves the caller's reader
            // where it was. An empty list adds no items and later reaches the caller as an empty
            // array.
            TLV::TLVReader list(*apData);
            TLV::TLVType outer;
            if (list.EnterContainer(outer) == CHIP_NO_ERROR)
            {
                while (list.Next() == CHIP_NO_ERROR)
                {
                    std::vector<uint8_t> item;
                    if (app::DataModel::CopyElementToBytes(list, item) == CHIP_NO_ERROR)
                        mItems.push_back(std::move(item));
                }
            }
            return;
        }
        DecodableAttributeType value{};
        CHIP_ERROR err = app::DataModel::Decode(*apData, value);
        if (err == CHIP_NO_ERROR)
            mOnSuccess(aPath, value);
        else
            mOnError(&aPath, err);
    }

    // The last chunk carries no mark of its own here, so the end of the report is what completes a
    // buffered list.
    void OnReportEnd() override { Flush(); }

    void OnError(CHIP_ERROR aError) override
    {
        // Drops the partly collected list, so a later Flush cannot deliver it as if it were
        // complete. The leftover items are cleared by the next ReplaceAll.
        mBuffering = false;
        mOnError(nullptr, aError);
    }

    void OnDone(app::ReadClient *) override
    {
        if (mOnDone)
        {
            // The done function now owns this object and, through it, the client. Nothing may
            // touch members after this call, as the function may already have deleted them.
            mOnDone(this);
            return;
        }
        // The client goes first, while the callback object it refers to still exists.
        mReadClient.reset();
        Platform::Delete(this);
    }

private:
    // Decodes a list put together from its chunks.
    void Flush()
    {
        if (!mBuffering)
            return;
        // Cleared before any caller function runs, so the same list is not delivered again by the
        // next Flush.
        mBuffering = false;
        std::vector<uint8_t> whole;
        CHIP_ERROR err = app::DataModel::EncodeWith(
            [&](TLV::TLVWriter & writer, TLV::Tag tag) {
                TLV::TLVType outer;
                ReturnErrorOnFailure(writer.StartContainer(tag, TLV::kTLVType_Array, outer));
                for (auto & item : mItems)
                {
                    // Each stored item is a complete TLV element of its own. Next must position
                    // the reader on it before CopyElement can read it, and the anonymous tag is
                    // what TLV requires for array members.
                    TLV::TLVReader reader;
                    reader.Init(item.data(), item.size());
                    ReturnErrorOnFailure(reader.Next());
                    ReturnErrorOnFailure(writer.CopyElement(TLV::AnonymousTag(), reader));
                }
                return writer.EndContainer(outer);
            },
            whole);
        mItems.clear();
        // Copied so that the path passed on does not depend on the member. It is the path of the
        // ReplaceAll that began the list, even when AppendItem chunks followed.
        app::ConcreteDataAttributePath path = mBufferPath;
        if (err != CHIP_NO_ERROR)
        {
            mOnError(&path, err);
            return;
        }
        TLV::TLVReader reader;
        reader.Init(whole.data(), whole.size());
        err = reader.Next();
        // Decoded lists, strings and byte spans can point into the encoded bytes instead of owning
        // them. The buffer `whole` therefore has to outlive the success call, and the receiver
        // must copy whatever it wants to keep.
        DecodableAttributeType value{};
        if (err == CHIP_NO_ERROR)
            err = app::DataModel::Decode(reader, value);
        if (err == CHIP_NO_ERROR)
            mOnSuccess(path, value);
        else
            mOnError(&path, err);
    }

    ClusterId mClusterId;
    AttributeId mAttributeId;
    OnSuccessCallbackType mOnSuccess;
    OnErrorCallbackType mOnError;
    OnDoneCallbackType mOnDone;
    Platform::UniquePtr<app::ReadClient> mReadClient;
    bool mBuffering = false;
    app::ConcreteDataAttributePath mBufferPath;
    std::vector<std::vector<uint8_t>> mItems;
};

// Starts the read and returns once the request is sent; the result arrives through the two
// functions. If a CHIP_ERROR other than success is returned, the unique pointers free what was
// created.
template <typename DecodableAttributeType>
CHIP_ERROR ReadAttribute(Messaging::ExchangeManager * exchangeMgr, const SessionHandle & sessionHandle, EndpointId endpointId,
                         ClusterId clusterId, AttributeId attributeId,
                         typename TypedReadAttributeCallback<DecodableAttributeType>::OnSuccessCallbackType onSuccessCb,
                         typename TypedReadAttributeCallback<DecodableAttributeType>::OnErrorCallbackType onErrorCb,
                         bool fabricFiltered = true)
{
    VerifyOrReturnError(exchangeMgr != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // The params hold only a pointer to this path, so it must stay in scope until SendRequest
    // returns.
    app::AttributePathParams path(endpointId, clusterId, attributeId);
    app::ReadPrepareParams params(sessionHandle);
    params.mpAttributePathParamsList    = &path;
    params.mAttributePathParamsListSize = 1;
    params.mIsFabricFiltered            = fabricFiltered;

    auto callback = Platform::MakeUnique<TypedReadAttributeCallback<DecodableAttributeType>>(clusterId, attributeId,
                                                                                            std::move(onSuccessCb), std::move(onErrorCb));
    VerifyOrReturnError(callback != nullptr, CHIP_ERROR_NO_MEMORY);
    auto client = Platform::MakeUnique<app::ReadClient>(app::InteractionModelEngine::GetInstance(), exchangeMgr, *callback,
                                                        app::ReadClient::InteractionType::Read);
    VerifyOrReturnError(client != nullptr, CHIP_ERROR_NO_MEMORY);
    ReturnErrorOnFailure(client->SendRequest(params));
    // Ownership moves to the callback only after a successful send. The callback then has to be
    // released, or the unique pointer would destroy it and the running client on return.
    callback->AdoptReadClient(std::move(client));
    callback.release(); // frees itself in OnDone
    return CHIP_NO_ERROR;
}

// Takes the cluster id, attribute id and decoded type from AttributeTypeInfo, so the three cannot
// disagree.
template <typename AttributeTypeInfo>
CHIP_ERROR ReadAttribute(Messaging::ExchangeManager * exchangeMgr, const SessionHandle & sessionHandle, EndpointId endpointId,
                         typename TypedReadAttributeCallback<typename AttributeTypeInfo::DecodableType>::OnSuccessCallbackType onSuccessCb,
                         typename TypedReadAttributeCallback<typename AttributeTypeInfo::DecodableType>::OnErrorCallbackType onErrorCb,
                         bool fabricFiltered = true)
{
    return ReadAttribute<typename AttributeTypeInfo::DecodableType>(exchangeMgr, sessionHandle, endpointId,
                                                                    AttributeTypeInfo::GetClusterId(),
                                                                    AttributeTypeInfo::GetAttributeId(), std::move(onSuccessCb),
                                                                    std::move(onErrorCb), fabricFiltered);
}

} // namespace Controller
} // namespace chip
