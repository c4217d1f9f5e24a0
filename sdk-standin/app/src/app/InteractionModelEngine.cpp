/*
 * Keeps track of the read clients and the one-request clients, routes reports that a device sends
 * on its own to the matching subscription, and ends the clients at shutdown. Clients add and
 * remove themselves, so the lists hold plain pointers and own nothing. Ending a client runs
 * callbacks that may delete it or others, so the loops here work on a copy of the list or take its
 * front item afresh.
 */
#include <app/InteractionModelEngine.h>

#include <app/ReadClient.h>

#include <algorithm>
#include <variant>

namespace chip {
namespace app {

InteractionModelEngine * InteractionModelEngine::GetInstance()
{
    static InteractionModelEngine * engine = new InteractionModelEngine(); // never destroyed: clients may outlive statics
    return engine;
}

// The CASE session manager may be null; a ReadClient then cannot set up a new session for a
// resubscription.
CHIP_ERROR InteractionModelEngine::Init(Messaging::ExchangeManager * apExchangeMgr, CASESessionManager * apCASESessionMgr)
{
    VerifyOrReturnError(apExchangeMgr != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(!IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    mpExchangeMgr     = apExchangeMgr;
    mpCASESessionMgr  = apCASESessionMgr;
    mpExchangeMgr->SetUnsolicitedMessageHandler(this);
    return CHIP_NO_ERROR;
}

void InteractionModelEngine::Shutdown()
{
    // Each end may delete its client (and others); take them one at a time.
    while (!mReadClients.empty())
    {
        ReadClient * client = mReadClients.front();
        client->CloseForShutdown();
        // A client that was not deleted by its OnDone stays alive but idle.
        auto it = std::find(mReadClients.begin(), mReadClients.end(), client);
        // The client may have been deleted by now, so its pointer is compared and not followed.
        // Removing an entry that is still there is what lets the loop end.
        if (it != mReadClients.end())
            mReadClients.erase(it);
    }
    while (!mClients.empty())
    {
        EngineClient * client = mClients.front();
        // Taken off the list before the call, because the client may be gone after it. The
        // RemoveClient() call inside Finish() then finds nothing to remove.
        mClients.erase(mClients.begin());
        client->AbortForShutdown(CHIP_ERROR_CANCELLED);
    }
    if (mpExchangeMgr != nullptr)
        mpExchangeMgr->SetUnsolicitedMessageHandler(nullptr);
    mpExchangeMgr    = nullptr;
    mpCASESessionMgr = nullptr;
}

// Compares addresses only, so it may be asked about a client that has already been deleted.
bool InteractionModelEngine::InActiveReadClientList(const ReadClient * apReadClient) const
{
    return std::find(mReadClients.begin(), mReadClients.end(), apReadClient) != mReadClients.end();
}

void InteractionModelEngine::ShutdownSubscriptions(FabricIndex aFabricIndex, NodeId aPeerNodeId)
{
    // Matches are collected first, since Close() can change mReadClients while it is being walked.
    std::vector<ReadClient *> matching;
    for (ReadClient * client : mReadClients)
        if (client->IsSubscriptionType() && client->GetFabricIndex() == aFabricIndex && client->GetPeerNodeId() == aPeerNodeId)
            matching.push_back(client);
    // Closing one client may delete another in the copy, so each is looked up again before use.
    // Without an error and without resubscription, Close() leads to OnDone but not to OnError.
    for (ReadClient * client : matching)
        if (InActiveReadClientList(client))
            client->Close(CHIP_NO_ERROR, false);
}

// Uses the same two steps as ShutdownSubscriptions(), for all peers. Plain reads are left running.
void InteractionModelEngine::ShutdownAllSubscriptions()
{
    std::vector<ReadClient *> matching;
    for (ReadClient * client : mReadClients)
        if (client->IsSubscriptionType())
            matching.push_back(client);
    for (ReadClient * client : matching)
        if (InActiveReadClientList(client))
            client->Close(CHIP_NO_ERROR, false);
}

void InteractionModelEngine::AddReadClient(ReadClient * apReadClient)
{
    mReadClients.push_back(apReadClient);
}

// A client that is not listed is ignored; the destructor of one that Shutdown() has already
// dropped still calls this.
void InteractionModelEngine::RemoveReadClient(ReadClient * apReadClient)
{
    auto it = std::find(mReadClients.begin(), mReadClients.end(), apReadClient);
    if (it != mReadClients.end())
        mReadClients.erase(it);
}

void InteractionModelEngine::AddClient(EngineClient * client)
{
    mClients.push_back(client);
}

void InteractionModelEngine::RemoveClient(EngineClient * client)
{
    auto it = std::find(mClients.begin(), mClients.end(), client);
    if (it != mClients.end())
        mClients.erase(it);
}

void InteractionModelEngine::OnUnsolicitedMessage(Transport::Message && message)
{
    auto * report = std::get_if<Transport::ReportDataMessage>(&message.payload);
    if (report == nullptr)
        return;
    ReadClient * target = nullptr;
    if (report->subscriptionId.HasValue())
    {
        for (ReadClient * client : mReadClients)
        {
            // Fabric, device and subscription id must all agree, since two devices may use the
            // same id. A report without an id finds no client at all.
            if (client->MatchesSubscription(message.compressedFabricId, message.deviceNodeId, report->subscriptionId.Value()))
            {
                target = client;
                break;
            }
        }
    }
    if (target == nullptr)
    {
        // Nobody wants it: the device ends the subscription.
        if (!report->suppressResponse && mpExchangeMgr != nullptr)
            mpExchangeMgr->ReplyToDevice(
                message, Transport::StatusResponseMessage{ Protocols::InteractionModel::Status::InvalidSubscription });
        return;
    }
    // The message is moved into the client, and the client's callbacks may run during the call, so
    // neither is used afterwards.
    target->OnUnsolicitedReport(std::move(message));
}

} // namespace app
} // namespace chip
