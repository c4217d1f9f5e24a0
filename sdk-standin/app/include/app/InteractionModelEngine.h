// InteractionModelEngine: the process-wide owner of the interaction model's
// client side. It knows the exchange manager and the CASE session manager the
// clients use, keeps track of every live ReadClient (reports of a subscription
// reach their ReadClient through it) and ends the interactions still running
// when it is shut down. Matter thread only, except the counters.
#pragma once

#include <lib/core/CHIPError.h>
#include <lib/core/DataModelTypes.h>
#include <messaging/ExchangeMgr.h>

#include <cstdint>
#include <vector>

namespace chip {

class CASESessionManager;

namespace app {

class ReadClient;

// An interaction that must be ended when the engine shuts down.
class EngineClient
{
public:
    virtual ~EngineClient() = default;
    // Ends the interaction with `error`, calling its callbacks as a failure would.
    virtual void AbortForShutdown(CHIP_ERROR error) = 0;
};

class InteractionModelEngine : public Messaging::UnsolicitedMessageHandler
{
public:
    static InteractionModelEngine * GetInstance();

    CHIP_ERROR Init(Messaging::ExchangeManager * apExchangeMgr, CASESessionManager * apCASESessionMgr = nullptr);
    // Ends every interaction still running: subscriptions end with OnDone (no
    // resubscription), reads, writes and commands with OnError
    // (CHIP_ERROR_CANCELLED) then OnDone.
    void Shutdown();
    bool IsInitialized() const { return mpExchangeMgr != nullptr; }

    Messaging::ExchangeManager * GetExchangeManager() const { return mpExchangeMgr; }
    CASESessionManager * GetCASESessionManager() const { return mpCASESessionMgr; }

    // Live ReadClients (of either kind) created on this engine.
    uint32_t GetNumActiveReadClients() const { return static_cast<uint32_t>(mReadClients.size()); }
    bool InActiveReadClientList(const ReadClient * apReadClient) const;

    // Ends the subscriptions with the peer (or all): OnDone, no resubscription.
    void ShutdownSubscriptions(FabricIndex aFabricIndex, NodeId aPeerNodeId);
    void ShutdownAllSubscriptions();

    // Bookkeeping of the clients.
    void AddReadClient(ReadClient * apReadClient);
    void RemoveReadClient(ReadClient * apReadClient);
    void AddClient(EngineClient * client);
    void RemoveClient(EngineClient * client);

    // Messaging::UnsolicitedMessageHandler: reports of subscriptions.
    void OnUnsolicitedMessage(Transport::Message && message) override;

private:
    Messaging::ExchangeManager * mpExchangeMgr = nullptr;
    CASESessionManager * mpCASESessionMgr      = nullptr;
    std::vector<ReadClient *> mReadClients;
    std::vector<EngineClient *> mClients;
};

} // namespace app
} // namespace chip
