/*
 * Matches requests sent to devices with the messages that answer them. StartExchange and
 * StartSessionEstablishment fill in an Exchange and pass it to Open, which numbers it, sends the
 * first payload, stores it in mExchanges and arms a timer. After that, either an incoming message
 * is routed to the delegate by exchange id, or the timer removes the exchange and reports a
 * timeout. Init must succeed before an exchange can start, and Shutdown drops whatever is still
 * open.
 */
#include <messaging/ExchangeMgr.h>

#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <testing/StandInTimings.h>
#include <transport/SessionManager.h>

namespace chip {
namespace Messaging {

ExchangeManager::~ExchangeManager()
{
    Shutdown();
}

CHIP_ERROR ExchangeManager::Init(SessionManager * sessionManager, Transport::InteractionTransport * transport)
{
    // All checks come before the first assignment, so a failed Init leaves the manager as it was.
    // A second Init needs a Shutdown in between.
    VerifyOrReturnError(!IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(sessionManager != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    if (transport == nullptr)
        transport = Transport::GetInteractionTransport();
    VerifyOrReturnError(transport != nullptr, CHIP_ERROR_INCORRECT_STATE);
    mSessionManager = sessionManager;
    mTransport      = transport;
    mTransport->SetControllerReceiver(this);
    return CHIP_NO_ERROR;
}

void ExchangeManager::Shutdown()
{
    // The timers hold raw pointers to the exchanges, so they must be cancelled before clear()
    // frees those objects. Delegates are not told that their exchanges ended.
    for (auto & entry : mExchanges)
        DeviceLayer::SystemLayer().CancelTimer(&ExchangeManager::OnResponseTimeout, entry.second.get());
    mExchanges.clear();
    // Another manager may have registered itself with the transport since; its registration must
    // stay in place.
    if (mTransport != nullptr && mTransport->GetControllerReceiver() == this)
        mTransport->SetControllerReceiver(nullptr);
    mTransport          = nullptr;
    mSessionManager     = nullptr;
    mUnsolicitedHandler = nullptr;
}

CHIP_ERROR ExchangeManager::StartExchange(const SessionHandle & session, Transport::Payload && payload, ExchangeDelegate * delegate,
                                          System::Clock::Timeout responseTimeout, uint32_t & outExchangeId)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(delegate != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    // Only a secure session that has not been released can carry an exchange. The ids are copied
    // out of it below, so the exchange keeps no handle to the session.
    const Transport::SecureSession * secure = session->AsSecureSession();
    VerifyOrReturnError(secure != nullptr && !secure->IsReleased(), CHIP_ERROR_NOT_CONNECTED);

    auto exchange                = std::make_unique<Exchange>();
    exchange->delegate           = delegate;
    exchange->compressedFabricId = secure->GetCompressedFabricId();
    exchange->deviceNodeId       = secure->GetPeerNodeId();
    exchange->controllerNodeId   = secure->GetLocalNodeId();
    exchange->sessionId          = secure->GetSessionId();
    exchange->responseTimeout    = responseTimeout;
    return Open(std::move(exchange), std::move(payload), outExchangeId);
}

CHIP_ERROR ExchangeManager::StartSessionEstablishment(CompressedFabricId compressedFabricId, NodeId deviceNodeId, NodeId localNodeId,
                                                      Transport::CaseSigma1 && sigma1, ExchangeDelegate * delegate,
                                                      System::Clock::Timeout responseTimeout, uint32_t & outExchangeId)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(delegate != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    auto exchange                = std::make_unique<Exchange>();
    exchange->delegate           = delegate;
    exchange->compressedFabricId = compressedFabricId;
    exchange->deviceNodeId       = deviceNodeId;
    exchange->controllerNodeId   = localNodeId;
    // No session exists yet while one is being established. Session id 0 also tells
    // OnResponseTimeout that there is no session to mark as defunct.
    exchange->sessionId          = 0;
    exchange->responseTimeout    = responseTimeout;
    return Open(std::move(exchange), Transport::Payload(std::move(sigma1)), outExchangeId);
}

// Takes ownership of the exchange. If sending fails, the exchange is destroyed on return, no timer
// is armed and outExchangeId is not written, though its id has been used up.
CHIP_ERROR ExchangeManager::Open(std::unique_ptr<Exchange> exchange, Transport::Payload && payload, uint32_t & outExchangeId)
{
    exchange->manager = this;
    // When the counter wraps round to 0 it moves on to 1, so a wrap does not hand out id 0.
    exchange->id      = mNextExchangeId++;
    if (mNextExchangeId == 0)
        mNextExchangeId = 1;
    if (exchange->responseTimeout == System::Clock::kZero)
        exchange->responseTimeout = Testing::GetStandInTimings().defaultResponseTimeout;

    ReturnErrorOnFailure(Send(*exchange, std::move(payload)));
    // The reference is taken before the move, which empties the unique_ptr. The object stays at
    // the same heap address, so the pointer given to the timer remains valid while the map
    // changes.
    Exchange & ref = *exchange;
    mExchanges[ref.id] = std::move(exchange);
    ArmTimer(ref);
    outExchangeId = ref.id;
    return CHIP_NO_ERROR;
}

CHIP_ERROR ExchangeManager::Send(const Exchange & exchange, Transport::Payload && payload)
{
    VerifyOrReturnError(mTransport != nullptr, CHIP_ERROR_INCORRECT_STATE);
    Transport::Message message;
    message.compressedFabricId = exchange.compressedFabricId;
    message.deviceNodeId       = exchange.deviceNodeId;
    message.controllerNodeId   = exchange.controllerNodeId;
    message.sessionId          = exchange.sessionId;
    message.exchangeId         = exchange.id;
    message.openedByController = true;
    message.payload            = std::move(payload);
    return mTransport->SendToDevice(std::move(message));
}

// An unknown id is ignored, as the exchange may have closed already. A timeout of zero keeps the
// exchange's present timeout, while any other value replaces it for later restarts too.
void ExchangeManager::RestartResponseTimer(uint32_t exchangeId, System::Clock::Timeout responseTimeout)
{
    auto it = mExchanges.find(exchangeId);
    if (it == mExchanges.end())
        return;
    if (responseTimeout != System::Clock::kZero)
        it->second->responseTimeout = responseTimeout;
    ArmTimer(*it->second);
}

void ExchangeManager::CloseExchange(uint32_t exchangeId)
{
    auto it = mExchanges.find(exchangeId);
    if (it == mExchanges.end())
        return;
    // Cancel before erase, since the timer's argument is the object that erase destroys.
    DeviceLayer::SystemLayer().CancelTimer(&ExchangeManager::OnResponseTimeout, it->second.get());
    mExchanges.erase(it);
}

// Answers a message from a device by copying its addressing and exchange id. The reply is marked
// as not opened by the controller, and no Exchange or timer is created for it.
CHIP_ERROR ExchangeManager::ReplyToDevice(const Transport::Message & request, Transport::Payload && payload)
{
    VerifyOrReturnError(mTransport != nullptr, CHIP_ERROR_INCORRECT_STATE);
    Transport::Message reply;
    reply.compressedFabricId = request.compressedFabricId;
    reply.deviceNodeId       = request.deviceNodeId;
    reply.controllerNodeId   = request.controllerNodeId;
    reply.sessionId          = request.sessionId;
    reply.exchangeId         = request.exchangeId;
    reply.openedByController = false;
    reply.payload            = std::move(payload);
    return mTransport->SendToDevice(std::move(reply));
}

void ExchangeManager::OnMessageReceived(Transport::Message && message)
{
    if (!IsInitialized())
        return;
    // An exchange the device opened has no entry in mExchanges, so its messages go to the
    // unsolicited handler, or are dropped if none is set.
    if (!message.openedByController)
    {
        if (mUnsolicitedHandler != nullptr)
            mUnsolicitedHandler->OnUnsolicitedMessage(std::move(message));
        return;
    }
    auto it = mExchanges.find(message.exchangeId);
    if (it == mExchanges.end())
    {
        ChipLogDetail(ExchangeManager, "Dropping %s for closed exchange %u", Transport::PayloadKindName(message.payload),
                      message.exchangeId);
        return;
    }
    // The message proves the session works; the delegate decides what comes next.
    ExchangeDelegate * delegate = it->second->delegate;
    // The exchange stays in the map with no timer running. The delegate has to close it or call
    // RestartResponseTimer if it expects more messages.
    DeviceLayer::SystemLayer().CancelTimer(&ExchangeManager::OnResponseTimeout, it->second.get());
    // The delegate may close the exchange during this call, so the iterator must not be used
    // afterwards.
    delegate->OnExchangeMessage(std::move(message));
}

void ExchangeManager::ArmTimer(Exchange & exchange)
{
    DeviceLayer::SystemLayer().StartTimer(exchange.responseTimeout, &ExchangeManager::OnResponseTimeout, &exchange);
}

void ExchangeManager::OnResponseTimeout(System::Layer *, void * appState)
{
    auto * exchange          = static_cast<Exchange *>(appState);
    ExchangeManager * self   = exchange->manager;
    auto it                  = self->mExchanges.find(exchange->id);
    // Ignores a timer whose exchange is no longer the one stored under that id.
    if (it == self->mExchanges.end() || it->second.get() != exchange)
        return;
    // Delegate and session id are copied out because the erase below destroys the exchange.
    ExchangeDelegate * delegate = exchange->delegate;
    const uint32_t sessionId    = exchange->sessionId;
    self->mExchanges.erase(it);
    // A device that did not answer in time makes its session defunct. This happens before the
    // delegate is told, so a delegate that retries at once already finds the session marked.
    if (sessionId != 0 && self->mSessionManager != nullptr)
    {
        Optional<SessionHandle> session = self->mSessionManager->FindSessionById(sessionId);
        if (session.HasValue() && session.Value()->AsSecureSession() != nullptr)
            session.Value()->AsSecureSession()->MarkAsDefunct();
    }
    delegate->OnExchangeTimeout();
}

} // namespace Messaging
} // namespace chip
