// Messaging::ExchangeManager: carries the controller's messages to devices
// through the registered InteractionTransport and routes what comes back:
// replies to the exchange that asked, device-opened reports to the
// interaction-model engine. Each exchange waits for its replies with a
// response time-out; one that expires marks the exchange's session defunct
// (the peer stopped answering) before the exchange's owner is told.
//
// The interaction-model clients and session set-up use it; callers outside
// the stand-in only pass it on. Matter thread only.
#pragma once

#include <lib/core/CHIPError.h>
#include <system/SystemClock.h>
#include <system/SystemLayer.h>
#include <transport/InteractionTransport.h>
#include <transport/SessionHandle.h>

#include <cstdint>
#include <map>
#include <memory>

namespace chip {

class SessionManager;

namespace Messaging {

class ExchangeDelegate
{
public:
    virtual ~ExchangeDelegate() = default;
    // A reply on the exchange. The delegate may close the exchange here.
    virtual void OnExchangeMessage(Transport::Message && message) = 0;
    // No reply came within the response time-out; the exchange is closed.
    virtual void OnExchangeTimeout() = 0;
};

class UnsolicitedMessageHandler
{
public:
    virtual ~UnsolicitedMessageHandler() = default;
    // A message on an exchange the device opened (a subscription's report).
    virtual void OnUnsolicitedMessage(Transport::Message && message) = 0;
};

class ExchangeManager : public Transport::MessageReceiver
{
public:
    ExchangeManager() = default;
    ExchangeManager(const ExchangeManager &)             = delete;
    ExchangeManager & operator=(const ExchangeManager &) = delete;
    ~ExchangeManager() override;

    // Binds to `transport`, or to the registered one when null.
    CHIP_ERROR Init(SessionManager * sessionManager, Transport::InteractionTransport * transport = nullptr);
    // Drops every open exchange without telling its owner.
    void Shutdown();
    bool IsInitialized() const { return mSessionManager != nullptr; }
    SessionManager * GetSessionManager() const { return mSessionManager; }

    // Opens an exchange on `session` and sends `payload`; replies go to
    // `delegate` until the exchange is closed. A zero `responseTimeout` takes
    // the default one.
    CHIP_ERROR StartExchange(const SessionHandle & session, Transport::Payload && payload, ExchangeDelegate * delegate,
                             System::Clock::Timeout responseTimeout, uint32_t & outExchangeId);
    // Opens an exchange without a session (CASE set-up).
    CHIP_ERROR StartSessionEstablishment(CompressedFabricId compressedFabricId, NodeId deviceNodeId, NodeId localNodeId,
                                         Transport::CaseSigma1 && sigma1, ExchangeDelegate * delegate,
                                         System::Clock::Timeout responseTimeout, uint32_t & outExchangeId);
    // Restarts the exchange's response timer (after a reply that asks for more).
    void RestartResponseTimer(uint32_t exchangeId, System::Clock::Timeout responseTimeout = System::Clock::kZero);
    // Closes the exchange; nothing more reaches its delegate.
    void CloseExchange(uint32_t exchangeId);

    // Answers on an exchange the device opened.
    CHIP_ERROR ReplyToDevice(const Transport::Message & request, Transport::Payload && payload);

    void SetUnsolicitedMessageHandler(UnsolicitedMessageHandler * handler) { mUnsolicitedHandler = handler; }

    // Transport::MessageReceiver
    void OnMessageReceived(Transport::Message && message) override;

private:
    struct Exchange
    {
        ExchangeManager * manager = nullptr;
        uint32_t id               = 0;
        ExchangeDelegate * delegate = nullptr;
        CompressedFabricId compressedFabricId = 0;
        NodeId deviceNodeId     = kUndefinedNodeId;
        NodeId controllerNodeId = kUndefinedNodeId;
        uint32_t sessionId      = 0;
        System::Clock::Timeout responseTimeout{ 0 };
    };

    CHIP_ERROR Open(std::unique_ptr<Exchange> exchange, Transport::Payload && payload, uint32_t & outExchangeId);
    CHIP_ERROR Send(const Exchange & exchange, Transport::Payload && payload);
    void ArmTimer(Exchange & exchange);
    static void OnResponseTimeout(System::Layer * layer, void * appState);

    SessionManager * mSessionManager            = nullptr;
    Transport::InteractionTransport * mTransport = nullptr;
    UnsolicitedMessageHandler * mUnsolicitedHandler = nullptr;
    std::map<uint32_t, std::unique_ptr<Exchange>> mExchanges;
    uint32_t mNextExchangeId = 1;
};

} // namespace Messaging
} // namespace chip
