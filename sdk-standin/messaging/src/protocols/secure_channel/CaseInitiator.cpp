/*
 * Runs the initiating side of a CASE handshake over one unsecured session and one exchange, and
 * ends in a secure session or an error. Start sends Sigma1; OnExchangeMessage answers Sigma2 with
 * Sigma3 and then waits for the status report that lets EstablishSession derive the keys. Once
 * Start has succeeded, the outcome goes through Finish, which lets Abort release the handshake
 * state before it calls the caller's callback. mHandshake marks a run in progress, and
 * mAwaitingStatus separates the wait for Sigma2 from the wait for the final status.
 */
#include <protocols/secure_channel/CaseInitiator.h>

#include <crypto/CHIPCryptoPAL.h>
#include <lib/support/logging/CHIPLogging.h>
#include <messaging/ReliableMessageTiming.h>
#include <protocols/secure_channel/StatusReport.h>

namespace chip {
namespace SecureChannel {

using Messaging::kSecureChannelProtocolId;

CHIP_ERROR CaseInitiator::Start(Messaging::MessageLayer & layer, const Messaging::PeerAddress & peer,
                                const Messaging::ReliableMessageParams & peerParams, const CaseFabricCredentials & credentials,
                                NodeId peerNodeId, System::Clock::Timeout stepTimeout, Done done)
{
    // mHandshake is non-null only while a handshake runs, so a second Start is refused until
    // Finish or Abort has reset it; an empty callback is refused too.
    VerifyOrReturnError(mHandshake == nullptr && done, CHIP_ERROR_INCORRECT_STATE);
    mLayer          = &layer;
    mPeer           = peer;
    mPeerParams     = peerParams;
    mCredentials    = credentials;
    mPeerNodeId     = peerNodeId;
    mStepTimeout    = stepTimeout;
    mLocalSessionId = layer.AllocateLocalSessionId();
    mHandshake      = std::make_unique<CaseInitiatorHandshake>();

    std::vector<uint8_t> sigma1;
    CHIP_ERROR err = mHandshake->BuildSigma1(mCredentials, peerNodeId, mLocalSessionId, sigma1);
    if (err == CHIP_NO_ERROR)
    {
        mUnsecured = layer.CreateUnsecuredSession(peer, peerParams);
        mExchange  = layer.NewExchange(mUnsecured, this);
        err        = mExchange == nullptr ? CHIP_ERROR_NO_MEMORY : CHIP_NO_ERROR;
    }
    if (err == CHIP_NO_ERROR)
        err = mExchange->Send(kSecureChannelProtocolId, kSigma1Opcode, sigma1, true, mStepTimeout);
    // The callback is stored only once Sigma1 has been sent, so a failed Start reports through its
    // return value alone and done is not called.
    if (err != CHIP_NO_ERROR)
        Abort();
    else
        mDone = std::move(done);
    return err;
}

CaseInitiator::~CaseInitiator()
{
    Abort();
    Crypto::ClearSecretData(mCredentials.ipkEpochKey);
}

void CaseInitiator::Abort()
{
    if (mExchange != nullptr)
        mExchange->Close();
    mExchange = nullptr;
    if (mLayer != nullptr && mUnsecured != 0)
        mLayer->ReleaseSession(mUnsecured);
    mUnsecured      = 0;
    mAwaitingStatus = false;
    mHandshake.reset();
    mDone = nullptr;
}

void CaseInitiator::Finish(CHIP_ERROR error, Messaging::SessionRef session)
{
    // Abort clears mDone, so the callback is moved out first. It runs last, when mHandshake is
    // null again, so it may call Start for another attempt.
    Done done = std::move(mDone);
    Abort();
    if (done)
        done(error, session);
}

void CaseInitiator::OnExchangeError(Messaging::Exchange &, CHIP_ERROR error)
{
    ChipLogError(SecureChannel, "CASE: no answer from node 0x%016llX at %s (%s)", static_cast<unsigned long long>(mPeerNodeId),
                 Messaging::DescribePeerAddress(mPeer).c_str(), ErrorStr(error));
    // An exchange error reaches the caller as a timeout whatever its code was; the original code
    // appears only in the log.
    Finish(CHIP_ERROR_TIMEOUT);
}

void CaseInitiator::OnExchangeMessage(Messaging::Exchange &, uint16_t protocolId, uint8_t opcode, std::vector<uint8_t> && payload)
{
    if (protocolId != kSecureChannelProtocolId || mHandshake == nullptr)
        return Finish(CHIP_ERROR_INVALID_CASE_PARAMETER);
    if (opcode == kStatusReportOpcode)
    {
        StatusReport report;
        const bool decoded = StatusReport::Decode(payload, report) == CHIP_NO_ERROR;
        // Success counts only after Sigma3 has been sent; a success report that arrives earlier
        // falls through to the error path below.
        if (decoded && mAwaitingStatus && report.IsSessionEstablished())
        {
            Messaging::SessionRef session = 0;
            CHIP_ERROR err                = EstablishSession(session);
            return Finish(err, session);
        }
        CHIP_ERROR err = CHIP_ERROR_INVALID_CASE_PARAMETER;
        if (decoded && report.protocolCode == static_cast<uint16_t>(ProtocolStatusCode::kNoSharedTrustRoots))
            err = CHIP_ERROR_NO_SHARED_TRUSTED_ROOT;
        else if (decoded && report.generalCode == GeneralStatusCode::kBusy)
        {
            // The protocol data holds the minimum wait, 16 bits little-endian.
            mBusyDelayMs = report.protocolData.size() >= 2 ? static_cast<uint32_t>(report.protocolData[0] | (report.protocolData[1] << 8))
                                                           : 0;
            // Bytes F4 01 give 0x01F4, a wait of 500 ms; with fewer than two bytes the wait is 0.
            err = CHIP_ERROR_BUSY;
        }
        ChipLogError(SecureChannel, "CASE: node 0x%016llX at %s answered with status %u, protocol code 0x%04x",
                     static_cast<unsigned long long>(mPeerNodeId), Messaging::DescribePeerAddress(mPeer).c_str(),
                     static_cast<unsigned>(report.generalCode),
                     static_cast<unsigned>(report.protocolCode));
        return Finish(err);
    }
    // A repeated Sigma2 after Sigma3 ends the handshake just as an unexpected opcode does.
    if (opcode != kSigma2Opcode || mAwaitingStatus)
        return Finish(CHIP_ERROR_INVALID_CASE_PARAMETER);
    std::vector<uint8_t> sigma3;
    CHIP_ERROR err = mHandshake->HandleSigma2(payload, sigma3);
    if (err != CHIP_NO_ERROR)
    {
        // The caller logs each failed attempt with its address: one line per attempt.
        StatusReport report;
        report.generalCode  = GeneralStatusCode::kFailure;
        report.protocolId   = kSecureChannelProtocolId;
        report.protocolCode = static_cast<uint16_t>(ProtocolStatusCode::kInvalidParameter);
        // This goes out before Finish, because Finish closes the exchange. The send result is
        // ignored since the handshake fails with err either way.
        mExchange->Send(kSecureChannelProtocolId, kStatusReportOpcode, report.Encode(), false);
        return Finish(err);
    }
    mAwaitingStatus = true;
    err             = mExchange->Send(kSecureChannelProtocolId, kSigma3Opcode, sigma3, true, mStepTimeout);
    if (err != CHIP_NO_ERROR)
        Finish(err);
}

CHIP_ERROR CaseInitiator::EstablishSession(Messaging::SessionRef & session)
{
    CaseSessionKeys keys;
    ReturnErrorOnFailure(mHandshake->DeriveSessionKeys(keys));
    Messaging::SecureSessionParams params;
    params.localSessionId = mLocalSessionId;
    params.peerSessionId  = keys.peerSessionId;
    // The controller is the initiator: it sends with I2R and reads with R2I.
    params.encryptKey  = keys.i2rKey;
    params.decryptKey  = keys.r2iKey;
    params.localNodeId = mCredentials.localNodeId;
    params.peerNodeId  = mPeerNodeId;
    // Parameters that came with the handshake keys take precedence over those given to Start, and
    // either set is clamped before use.
    session            = mLayer->CreateSecureSession(mPeer, Messaging::ClampPeerParams(keys.peerParams.value_or(mPeerParams)), params);
    Crypto::ClearSecretData(params.encryptKey);
    Crypto::ClearSecretData(params.decryptKey);
    Crypto::ClearSecretData(keys.i2rKey);
    Crypto::ClearSecretData(keys.r2iKey);
    return CHIP_NO_ERROR;
}

} // namespace SecureChannel
} // namespace chip
