// chip::app::ClusterStateCacheT: keeps what a read or subscription reported,
// per attribute path: the value (a list sent in chunks, as a ReplaceAll then
// AppendItem reports, reassembled into one array) or the error status the
// device answered for it. A ReadClient reports into GetBufferedCallback();
// every call is then passed on to the Callback given at construction.
//
// Get answers CHIP_ERROR_KEY_NOT_FOUND for a path never reported and
// CHIP_ERROR_IM_STATUS_CODE_RECEIVED for a path reported with an error status,
// whose status GetStatus then gives. Matter thread only, like its ReadClient.
// ClusterStateCacheT<false> keeps statuses only: Get of a value then answers
// CHIP_ERROR_KEY_NOT_FOUND for every path that was not an error.
#pragma once

#include <app/ConcreteAttributePath.h>
#include <app/MessageDef/StatusIB.h>
#include <app/ReadClient.h>
#include <app/data-model/Decode.h>
#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <lib/core/TLV.h>

#include <map>
#include <variant>
#include <vector>

namespace chip {
namespace app {

namespace ClusterStateCacheDetail {

// One attribute as reported: its value as a TLV element with an anonymous tag, or its error status.
using AttributeState = std::variant<std::vector<uint8_t>, StatusIB>;

// The reported element re-encoded with an anonymous tag.
CHIP_ERROR CopyValue(TLV::TLVReader & reader, std::vector<uint8_t> & out);
// `list` (an array element) with the reader's element appended; a `list` that
// is not an array is replaced by a one-item array.
CHIP_ERROR AppendItem(std::vector<uint8_t> & list, TLV::TLVReader & item);

} // namespace ClusterStateCacheDetail

template <bool CanEnableDataCaching>
class ClusterStateCacheT : protected ReadClient::Callback
{
public:
    // What the cache's owner implements; receives every ReadClient call after the cache took its part.
    class Callback : public ReadClient::Callback
    {
    };

    explicit ClusterStateCacheT(Callback & callback) : mCallback(callback) {}
    ClusterStateCacheT(const ClusterStateCacheT &)             = delete;
    ClusterStateCacheT & operator=(const ClusterStateCacheT &) = delete;

    ReadClient::Callback & GetBufferedCallback() { return *this; }

    // The cached value of a cluster object's attribute (`Clusters::X::Attributes::Y::TypeInfo`).
    template <typename AttributeObjectTypeT>
    CHIP_ERROR Get(EndpointId endpointId, typename AttributeObjectTypeT::DecodableType & value) const
    {
        return Get(ConcreteAttributePath(endpointId, AttributeObjectTypeT::GetClusterId(), AttributeObjectTypeT::GetAttributeId()),
                   value);
    }

    // Decoding errors are returned as they come; a decoded span points into the cache
    // and is valid until the path is reported again or the cache is destroyed.
    template <typename DecodableAttributeType>
    CHIP_ERROR Get(const ConcreteAttributePath & path, DecodableAttributeType & value) const
    {
        TLV::TLVReader reader;
        ReturnErrorOnFailure(Get(path, reader));
        return DataModel::Decode(reader, value);
    }

    // Positions `reader` on the cached element.
    CHIP_ERROR Get(const ConcreteAttributePath & path, TLV::TLVReader & reader) const
    {
        auto entry = mAttributes.find(path);
        if (entry == mAttributes.end())
            return CHIP_ERROR_KEY_NOT_FOUND;
        if (std::holds_alternative<StatusIB>(entry->second))
            return CHIP_ERROR_IM_STATUS_CODE_RECEIVED;
        const auto & bytes = std::get<std::vector<uint8_t>>(entry->second);
        reader.Init(bytes.data(), bytes.size());
        return reader.Next();
    }

    // CHIP_ERROR_KEY_NOT_FOUND for a path never reported, CHIP_ERROR_INVALID_ARGUMENT for one that has a value.
    CHIP_ERROR GetStatus(const ConcreteAttributePath & path, StatusIB & status) const
    {
        auto entry = mAttributes.find(path);
        if (entry == mAttributes.end())
            return CHIP_ERROR_KEY_NOT_FOUND;
        if (!std::holds_alternative<StatusIB>(entry->second))
            return CHIP_ERROR_INVALID_ARGUMENT;
        status = std::get<StatusIB>(entry->second);
        return CHIP_NO_ERROR;
    }

protected:
    void OnReportBegin() override { mCallback.OnReportBegin(); }
    void OnReportEnd() override { mCallback.OnReportEnd(); }
    void OnEventData(const EventHeader & aEventHeader, TLV::TLVReader * apData, const StatusIB * apStatus) override
    {
        mCallback.OnEventData(aEventHeader, apData, apStatus);
    }
    void OnAttributeData(const ConcreteDataAttributePath & aPath, TLV::TLVReader * apData, const StatusIB & aStatus) override
    {
        Store(aPath, apData, aStatus);
        mCallback.OnAttributeData(aPath, apData, aStatus);
    }
    void OnSubscriptionEstablished(SubscriptionId aSubscriptionId) override { mCallback.OnSubscriptionEstablished(aSubscriptionId); }
    CHIP_ERROR OnResubscriptionNeeded(ReadClient * apReadClient, CHIP_ERROR aTerminationCause) override
    {
        return mCallback.OnResubscriptionNeeded(apReadClient, aTerminationCause);
    }
    void OnError(CHIP_ERROR aError) override { mCallback.OnError(aError); }
    void OnDone(ReadClient * apReadClient) override { mCallback.OnDone(apReadClient); }
    void OnDeallocatePaths(ReadPrepareParams && aReadPrepareParams) override
    {
        mCallback.OnDeallocatePaths(std::move(aReadPrepareParams));
    }

private:
    void Store(const ConcreteDataAttributePath & aPath, TLV::TLVReader * apData, const StatusIB & aStatus)
    {
        const ConcreteAttributePath path(aPath.mEndpointId, aPath.mClusterId, aPath.mAttributeId);
        if (aStatus.IsFailure())
        {
            mAttributes[path] = aStatus;
            return;
        }
        if (apData == nullptr)
            return;
        if constexpr (!CanEnableDataCaching)
        {
            mAttributes.erase(path);
            return;
        }
        // The reader is the ReadClient's: work on a copy, so the callback after us sees the element untouched.
        TLV::TLVReader reader;
        reader.Init(*apData);
        std::vector<uint8_t> bytes;
        switch (aPath.mListOp)
        {
        case ConcreteDataAttributePath::ListOperation::NotList:
        case ConcreteDataAttributePath::ListOperation::ReplaceAll:
            if (ClusterStateCacheDetail::CopyValue(reader, bytes).IsSuccess())
                mAttributes[path] = std::move(bytes);
            return;
        case ConcreteDataAttributePath::ListOperation::AppendItem: {
            auto entry = mAttributes.find(path);
            if (entry != mAttributes.end() && std::holds_alternative<std::vector<uint8_t>>(entry->second))
                bytes = std::get<std::vector<uint8_t>>(entry->second);
            if (ClusterStateCacheDetail::AppendItem(bytes, reader).IsSuccess())
                mAttributes[path] = std::move(bytes);
            return;
        }
        default:
            // Item replacement and deletion are not reported by Matter 1.x devices.
            return;
        }
    }

    Callback & mCallback;
    std::map<ConcreteAttributePath, ClusterStateCacheDetail::AttributeState> mAttributes;
};

using ClusterStateCache       = ClusterStateCacheT<true>;
using ClusterStateCacheNoData = ClusterStateCacheT<false>;

} // namespace app
} // namespace chip
