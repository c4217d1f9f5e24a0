// The commissioner's side of PASE over the message layer: PBKDFParamRequest
// and Response, SPAKE2+ Pake1, Pake2 and Pake3, then the device's
// StatusReport; on success a secure session keyed by HKDF over Ke
// ("SessionKeys": I2R key, R2I key, attestation challenge). One attempt per
// object, on the Matter thread.
//
// Its result: CHIP_NO_ERROR with the session; CHIP_ERROR_INVALID_PASE_PARAMETER
// when the device answered and PASE failed (a wrong passcode, a refusal, a
// malformed answer); CHIP_ERROR_TIMEOUT when the device stopped answering.
#pragma once

#include <crypto/Spake2p.h>
#include <lib/core/CHIPError.h>
#include <messaging/MessageLayer.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace chip {
namespace SecureChannel {

inline constexpr uint8_t kPBKDFParamRequestOpcode  = 0x20;
inline constexpr uint8_t kPBKDFParamResponseOpcode = 0x21;
inline constexpr uint8_t kPake1Opcode              = 0x22;
inline constexpr uint8_t kPake2Opcode              = 0x23;
inline constexpr uint8_t kPake3Opcode              = 0x24;

class PaseInitiator : public Messaging::ExchangeDelegate
{
public:
    using Done = std::function<void(CHIP_ERROR error, Messaging::SessionRef session)>;

    PaseInitiator() = default;
    ~PaseInitiator() override { Abort(); }
    PaseInitiator(const PaseInitiator &)             = delete;
    PaseInitiator & operator=(const PaseInitiator &) = delete;

    // `done` runs once, never from inside Start. `stepTimeout` bounds each
    // wait for the device's next message.
    CHIP_ERROR Start(Messaging::MessageLayer & layer, const Messaging::PeerAddress & peer,
                     const Messaging::ReliableMessageParams & peerParams, uint32_t passcode, System::Clock::Timeout stepTimeout,
                     Done done);
    // Stops without a callback; a session already handed out stays.
    void Abort();
    bool InProgress() const { return mExchange != nullptr; }
    // The session's attestation challenge (the third key of "SessionKeys"),
    // which the device's attestation signature covers; zero until established.
    const std::array<uint8_t, 16> & AttestationChallenge() const { return mAttestationChallenge; }

    void OnExchangeMessage(Messaging::Exchange & exchange, uint16_t protocolId, uint8_t opcode,
                           std::vector<uint8_t> && payload) override;
    void OnExchangeError(Messaging::Exchange & exchange, CHIP_ERROR error) override;

private:
    enum class Step : uint8_t
    {
        kIdle,
        kAwaitPbkdfResponse,
        kAwaitPake2,
        kAwaitStatus,
    };

    CHIP_ERROR HandlePbkdfResponse(const std::vector<uint8_t> & payload);
    CHIP_ERROR HandlePake2(const std::vector<uint8_t> & payload);
    CHIP_ERROR EstablishSession(Messaging::SessionRef & session);
    void Finish(CHIP_ERROR error, Messaging::SessionRef session = 0);
    void SendFailureStatus();

    Messaging::MessageLayer * mLayer = nullptr;
    Messaging::PeerAddress mPeer;
    Messaging::ReliableMessageParams mPeerParams;
    Messaging::SessionRef mUnsecured = 0;
    Messaging::Exchange * mExchange  = nullptr;
    Step mStep                       = Step::kIdle;
    uint32_t mPasscode               = 0;
    System::Clock::Timeout mStepTimeout{ 0 };
    uint16_t mLocalSessionId = 0;
    uint16_t mPeerSessionId  = 0;
    std::array<uint8_t, 32> mInitiatorRandom{};
    std::vector<uint8_t> mRequest;
    std::unique_ptr<Crypto::Spake2pP256> mSpake;
    std::array<uint8_t, 16> mAttestationChallenge{};
    Done mDone;
};

} // namespace SecureChannel
} // namespace chip
