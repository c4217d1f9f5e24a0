// chip::app::WriteClient: one write interaction. Encode the attributes, send,
// and the callback hears OnResponse once per attribute status, OnError when the
// interaction failed as a whole (a status for the whole request, no answer in
// time, a broken exchange), and OnDone last, exactly once. OnDone may delete
// the WriteClient. Every callback runs on the Matter thread; calling into a
// callback object that was destroyed aborts.
#pragma once

#include <app/AttributePathParams.h>
#include <app/ConcreteAttributePath.h>
#include <app/ExchangeClient.h>
#include <app/InteractionModelEngine.h>
#include <app/MessageDef/StatusIB.h>
#include <app/data-model/EncodeToBytes.h>
#include <lib/core/CHIPError.h>
#include <lib/core/Optional.h>
#include <lib/core/TLV.h>
#include <messaging/ExchangeMgr.h>
#include <testing/LiveObjects.h>
#include <transport/InteractionTransport.h>
#include <transport/SessionHandle.h>

namespace chip {
namespace app {

class WriteClient : public ExchangeClient, private Testing::LiveCounted<Testing::LiveKind::kWriteClient>
{
public:
    class Callback : private Testing::LiveCounted<Testing::LiveKind::kInteractionCallback>
    {
    public:
        Callback() : mLiveToken(Testing::RegisterCallbackObject(this)) {}
        Callback(const Callback &) : Callback() {}
        Callback & operator=(const Callback &) { return *this; }
        virtual ~Callback() { Testing::UnregisterCallbackObject(this); }

        virtual void OnResponse(const WriteClient * apWriteClient, const ConcreteDataAttributePath & aPath, StatusIB attributeStatus) {}
        virtual void OnError(const WriteClient * apWriteClient, CHIP_ERROR aError) {}
        virtual void OnDone(WriteClient * apWriteClient) = 0;

        Testing::CallbackToken LiveToken() const { return mLiveToken; }

    private:
        Testing::CallbackToken mLiveToken;
    };

    WriteClient(Messaging::ExchangeManager * apExchangeMgr, Callback * apCallback, const Optional<uint16_t> & aTimedWriteTimeoutMs,
                bool aSuppressResponse = false);
    WriteClient(const WriteClient &)             = delete;
    WriteClient & operator=(const WriteClient &) = delete;
    ~WriteClient() override;

    // Adds one attribute; the path must be concrete (no wildcard).
    template <class T>
    CHIP_ERROR EncodeAttribute(const AttributePathParams & attributePath, const T & value,
                               const Optional<DataVersion> & aDataVersion = NullOptional)
    {
        ReturnErrorOnFailure(CheckPath(attributePath));
        Transport::AttributeDataIB entry;
        ReturnErrorOnFailure(DataModel::EncodeToBytes(value, entry.data));
        entry.path = ConcreteDataAttributePath(attributePath.mEndpointId, attributePath.mClusterId, attributePath.mAttributeId);
        if (aDataVersion.HasValue())
            entry.path.mDataVersion = aDataVersion;
        mRequest.writeRequests.push_back(std::move(entry));
        return CHIP_NO_ERROR;
    }
    // Adds one attribute whose value the reader stands on.
    CHIP_ERROR PutPreencodedAttribute(const ConcreteDataAttributePath & attributePath, const TLV::TLVReader & data);

    // Sends the request; an error means nothing was sent and no callback runs.
    CHIP_ERROR SendWriteRequest(const SessionHandle & session, System::Clock::Timeout timeout = System::Clock::kZero);

    // Messaging::ExchangeDelegate
    void OnExchangeMessage(Transport::Message && message) override;

private:
    CHIP_ERROR CheckPath(const AttributePathParams & path) const;
    void NotifyError(CHIP_ERROR error) override { mpCallback->OnError(this, error); }
    void NotifyDone() override { mpCallback->OnDone(this); }

    Callback * mpCallback;
    Transport::WriteRequestMessage mRequest;
    bool mSuppressResponse = false;
};

} // namespace app
} // namespace chip
