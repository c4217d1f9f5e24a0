// The controller's side of CASE over the message layer: Sigma1, the
// device's Sigma2, Sigma3, then the device's StatusReport; on success a
// secure session with the CASE session keys and both node ids. One attempt
// per object, on the Matter thread.
//
// Its result: CHIP_NO_ERROR with the session; CHIP_ERROR_BUSY when the
// device asked to be tried again later (BusyDelayMs says when);
// CHIP_ERROR_NO_SHARED_TRUSTED_ROOT when the device knows no such fabric and
// node; CHIP_ERROR_TIMEOUT when it stopped answering; the handshake's own
// error when its Sigma2 does not hold; CHIP_ERROR_INVALID_CASE_PARAMETER for
// any other failure the device reports.
#pragma once

#include <messaging/MessageLayer.h>
#include <protocols/secure_channel/CaseHandshake.h>

#include <functional>
#include <memory>

namespace chip {
namespace SecureChannel {

class CaseInitiator : public Messaging::ExchangeDelegate
{
public:
    using Done = std::function<void(CHIP_ERROR error, Messaging::SessionRef session)>;

    CaseInitiator() = default;
    ~CaseInitiator() override;
    CaseInitiator(const CaseInitiator &)             = delete;
    CaseInitiator & operator=(const CaseInitiator &) = delete;

    // `credentials` is copied; its operational key must outlive the attempt.
    // `done` runs once, never from inside Start.
    CHIP_ERROR Start(Messaging::MessageLayer & layer, const Messaging::PeerAddress & peer,
                     const Messaging::ReliableMessageParams & peerParams, const CaseFabricCredentials & credentials,
                     NodeId peerNodeId, System::Clock::Timeout stepTimeout, Done done);
    // Stops without a callback; a session already handed out stays.
    void Abort();
    bool InProgress() const { return mExchange != nullptr; }
    uint32_t BusyDelayMs() const { return mBusyDelayMs; }

    void OnExchangeMessage(Messaging::Exchange & exchange, uint16_t protocolId, uint8_t opcode,
                           std::vector<uint8_t> && payload) override;
    void OnExchangeError(Messaging::Exchange & exchange, CHIP_ERROR error) override;

private:
    void Finish(CHIP_ERROR error, Messaging::SessionRef session = 0);
    CHIP_ERROR EstablishSession(Messaging::SessionRef & session);

    Messaging::MessageLayer * mLayer = nullptr;
    Messaging::PeerAddress mPeer;
    Messaging::ReliableMessageParams mPeerParams;
    CaseFabricCredentials mCredentials;
    NodeId mPeerNodeId               = kUndefinedNodeId;
    Messaging::SessionRef mUnsecured = 0;
    Messaging::Exchange * mExchange  = nullptr;
    bool mAwaitingStatus             = false;
    uint16_t mLocalSessionId         = 0;
    uint32_t mBusyDelayMs            = 0;
    System::Clock::Timeout mStepTimeout{ 0 };
    std::unique_ptr<CaseInitiatorHandshake> mHandshake;
    Done mDone;
};

} // namespace SecureChannel
} // namespace chip
