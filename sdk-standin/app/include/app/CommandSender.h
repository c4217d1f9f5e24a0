// chip::app::CommandSender: one invoke interaction. Add the command, send, and
// the callback hears OnResponse for a command the device answered with success
// (with the response's fields, or none for a status-only answer), OnError for
// a failure status or a failed interaction, and OnDone last, exactly once.
// OnDone may delete the CommandSender. A timed invoke is named when the sender
// is built and given its time-out in AddRequestData. Every callback runs on the
// Matter thread; calling into a callback object that was destroyed aborts.
#pragma once

#include <app/CommandPathParams.h>
#include <app/ConcreteCommandPath.h>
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

class CommandSender : public ExchangeClient, private Testing::LiveCounted<Testing::LiveKind::kCommandSender>
{
public:
    class Callback : private Testing::LiveCounted<Testing::LiveKind::kInteractionCallback>
    {
    public:
        Callback() : mLiveToken(Testing::RegisterCallbackObject(this)) {}
        Callback(const Callback &) : Callback() {}
        Callback & operator=(const Callback &) { return *this; }
        virtual ~Callback() { Testing::UnregisterCallbackObject(this); }

        // apData stands on the response's fields; null for a status-only answer.
        virtual void OnResponse(CommandSender * apCommandSender, const ConcreteCommandPath & aPath, const StatusIB & aStatusIB,
                                TLV::TLVReader * apData)
        {}
        virtual void OnError(const CommandSender * apCommandSender, CHIP_ERROR aError) {}
        virtual void OnDone(CommandSender * apCommandSender) = 0;

        Testing::CallbackToken LiveToken() const { return mLiveToken; }

    private:
        Testing::CallbackToken mLiveToken;
    };

    CommandSender(Callback * apCallback, Messaging::ExchangeManager * apExchangeMgr, bool aIsTimedRequest = false,
                  bool aSuppressResponse = false);
    CommandSender(const CommandSender &)             = delete;
    CommandSender & operator=(const CommandSender &) = delete;
    ~CommandSender() override;

    template <class CommandDataT>
    CHIP_ERROR AddRequestData(const CommandPathParams & aCommandPath, const CommandDataT & aData,
                              const Optional<uint16_t> & aTimedInvokeTimeoutMs = NullOptional)
    {
        VerifyOrReturnError(!Sent(), CHIP_ERROR_INCORRECT_STATE);
        VerifyOrReturnError(!aCommandPath.IsGroupCommandPath(), CHIP_ERROR_INVALID_ARGUMENT);
        Transport::CommandDataIB entry;
        entry.path = ConcreteCommandPath(aCommandPath.mEndpointId, aCommandPath.mClusterId, aCommandPath.mCommandId);
        ReturnErrorOnFailure(DataModel::EncodeToBytes(aData, entry.fields));
        if (aTimedInvokeTimeoutMs.HasValue())
            mRequest.timedRequestTimeoutMs = aTimedInvokeTimeoutMs;
        mRequest.invokeRequests.push_back(std::move(entry));
        return CHIP_NO_ERROR;
    }

    // Sends the request; an error means nothing was sent and no callback runs.
    CHIP_ERROR SendCommandRequest(const SessionHandle & session, Optional<System::Clock::Timeout> timeout = NullOptional);

    // Messaging::ExchangeDelegate
    void OnExchangeMessage(Transport::Message && message) override;

private:
    void NotifyError(CHIP_ERROR error) override { mpCallback->OnError(this, error); }
    void NotifyDone() override { mpCallback->OnDone(this); }

    Callback * mpCallback;
    bool mTimedRequest;
    Transport::InvokeRequestMessage mRequest;
};

} // namespace app
} // namespace chip
