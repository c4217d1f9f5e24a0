/*
 * Runs the initiating side of PASE, which turns a shared passcode into a secure session by way of
 * SPAKE2+. Start sends the PBKDF parameter request, HandlePbkdfResponse answers with Pake1,
 * HandlePake2 checks the device's confirmation and sends Pake3, and a success status then leads to
 * EstablishSession. mStep admits each message only in its turn, and mRequest is kept because its
 * exact bytes go into the SPAKE2+ context. Failures while handling an answer end in Finish, which
 * resets the object to idle before it calls the callback.
 */
#include <protocols/secure_channel/PaseInitiator.h>

#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <protocols/secure_channel/StatusReport.h>

#include <cstring>

namespace chip {
namespace SecureChannel {
namespace {

using Messaging::kSecureChannelProtocolId;

// Both strings enter the cryptography without their terminating null, hence the sizeof - 1 where
// they are used: 26 bytes for this one and 11 for the next. A changed character or length would
// give keys that the device does not share.
constexpr char kContextPrefix[] = "CHIP PAKE V1 Commissioning";
constexpr char kSessionKeysInfo[] = "SessionKeys";
// The bounds a device's PBKDF parameters must keep.
constexpr uint32_t kMinIterations = 1000;
// The device picks the iteration count and the work grows with it, so this bound limits how much
// computation an answer can demand.
constexpr uint32_t kMaxIterations = 100000;
constexpr size_t kMinSaltLength   = 16;
constexpr size_t kMaxSaltLength   = 32;

// Calls `each(tag number, reader)` for every context-tagged member of the
// anonymous structure `payload` holds (or of the entered container).
template <typename F>
CHIP_ERROR ForEachMember(TLV::TLVReader & reader, F && each)
{
    // The saved outer type lets ExitContainer put the reader back behind this container, so that
    // after a nested call from within `each` the outer loop goes on with the next member.
    TLV::TLVType outer;
    ReturnErrorOnFailure(reader.EnterContainer(outer));
    CHIP_ERROR err;
    while ((err = reader.Next()) == CHIP_NO_ERROR)
    {
        if (!TLV::IsContextTag(reader.GetTag()))
            continue;
        ReturnErrorOnFailure(each(TLV::TagNumFromTag(reader.GetTag()), reader));
    }
    // Running out of members is the normal end of the loop; another error means the TLV could not
    // be read and is passed on.
    VerifyOrReturnError(err == CHIP_ERROR_END_OF_TLV, err);
    return reader.ExitContainer(outer);
}

template <typename F>
CHIP_ERROR ForEachMember(const std::vector<uint8_t> & payload, F && each)
{
    TLV::TLVReader reader;
    reader.Init(payload.data(), payload.size());
    ReturnErrorOnFailure(reader.Next(TLV::kTLVType_Structure, TLV::AnonymousTag()));
    return ForEachMember(reader, each);
}

// Copies a byte string only if it has exactly the expected length, so out is either filled
// completely or left untouched.
CHIP_ERROR GetFixed(const TLV::TLVReader & reader, uint8_t * out, size_t length)
{
    ByteSpan bytes;
    ReturnErrorOnFailure(reader.Get(bytes));
    VerifyOrReturnError(bytes.size() == length, CHIP_ERROR_INVALID_PASE_PARAMETER);
    std::memcpy(out, bytes.data(), length);
    return CHIP_NO_ERROR;
}

// One anonymous structure of byte strings under context tags 1, 2, ...
std::vector<uint8_t> EncodeOctetStruct(std::initializer_list<ByteSpan> members)
{
    std::vector<uint8_t> out(256);
    TLV::TLVWriter writer;
    writer.Init(out.data(), out.size());
    TLV::TLVType outer;
    writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
    // Tags follow the order of the list. Pake1 passes only pA and Pake3 only cA, so each of them
    // goes out under tag 1.
    uint8_t tag = 1;
    for (const ByteSpan & member : members)
        writer.Put(TLV::ContextTag(tag++), member);
    writer.EndContainer(outer);
    writer.Finalize();
    out.resize(writer.GetLengthWritten());
    return out;
}

// Malformed or unexpected answers, and refusals, are all the device
// answering without PASE succeeding.
CHIP_ERROR AsPaseFailure(CHIP_ERROR err)
{
    // For example, CHIP_ERROR_INVALID_MESSAGE_TYPE from an opcode that does not fit the step
    // becomes CHIP_ERROR_INVALID_PASE_PARAMETER, while a timeout stays distinguishable for the
    // caller.
    return err == CHIP_ERROR_TIMEOUT || err == CHIP_NO_ERROR ? err : CHIP_ERROR_INVALID_PASE_PARAMETER;
}

} // namespace

CHIP_ERROR PaseInitiator::Start(Messaging::MessageLayer & layer, const Messaging::PeerAddress & peer,
                                const Messaging::ReliableMessageParams & peerParams, uint32_t passcode,
                                System::Clock::Timeout stepTimeout, Done done)
{
    // Only an idle object can start, since a run in progress owns the exchange, the random and the
    // SPAKE2+ state that the code below replaces.
    VerifyOrReturnError(mStep == Step::kIdle && done, CHIP_ERROR_INCORRECT_STATE);
    mLayer          = &layer;
    mPeer           = peer;
    mPeerParams     = peerParams;
    mPasscode       = passcode;
    mStepTimeout    = stepTimeout;
    mDone           = std::move(done);
    mLocalSessionId = layer.AllocateLocalSessionId();
    ReturnErrorOnFailure(Crypto::DRBG_get_bytes(mInitiatorRandom.data(), mInitiatorRandom.size()));

    // The 128 bytes are working room for the writer. The buffer is cut to the written length
    // before sending, because HandlePbkdfResponse hashes mRequest and trailing zeros would make
    // the context differ from the device's.
    mRequest.assign(128, 0);
    TLV::TLVWriter writer;
    writer.Init(mRequest.data(), mRequest.size());
    TLV::TLVType outer;
    ReturnErrorOnFailure(writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(1), ByteSpan(mInitiatorRandom.data(), mInitiatorRandom.size())));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(2), mLocalSessionId));
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(3), static_cast<uint16_t>(0))); // the default passcode id
    ReturnErrorOnFailure(writer.Put(TLV::ContextTag(4), false));                    // no PBKDF parameters known yet
    ReturnErrorOnFailure(writer.EndContainer(outer));
    ReturnErrorOnFailure(writer.Finalize());
    mRequest.resize(writer.GetLengthWritten());

    mUnsecured = layer.CreateUnsecuredSession(peer, peerParams);
    mExchange  = layer.NewExchange(mUnsecured, this);
    VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_NO_MEMORY);
    // The step is set before the send so that an answer is already matched against the state it
    // belongs to.
    mStep          = Step::kAwaitPbkdfResponse;
    CHIP_ERROR err = mExchange->Send(kSecureChannelProtocolId, kPBKDFParamRequestOpcode, mRequest, true, mStepTimeout);
    if (err != CHIP_NO_ERROR)
    {
        // The caller learns of a failed send from the return value, so the callback is dropped
        // rather than called.
        mDone = nullptr;
        Abort();
    }
    return err;
}

// Drops the handshake without telling the caller. The handles are cleared as they are released, so
// a repeated call does nothing more, and the idle step lets Start run again.
void PaseInitiator::Abort()
{
    if (mExchange != nullptr)
        mExchange->Close();
    mExchange = nullptr;
    if (mLayer != nullptr && mUnsecured != 0)
        mLayer->ReleaseSession(mUnsecured);
    mUnsecured = 0;
    mSpake.reset();
    mStep = Step::kIdle;
    mDone = nullptr;
}

void PaseInitiator::Finish(CHIP_ERROR error, Messaging::SessionRef session)
{
    // Abort clears mDone, so the callback is taken out first; it runs after the reset and may
    // therefore start a new handshake on this object.
    Done done = std::move(mDone);
    Abort();
    if (done)
        done(error, session);
}

// Tells the device that the handshake has failed. It has to run before Finish, which closes the
// exchange and leaves mExchange null.
void PaseInitiator::SendFailureStatus()
{
    StatusReport report;
    report.generalCode  = GeneralStatusCode::kFailure;
    report.protocolId   = kSecureChannelProtocolId;
    report.protocolCode = static_cast<uint16_t>(ProtocolStatusCode::kInvalidParameter);
    if (mExchange != nullptr)
        mExchange->Send(kSecureChannelProtocolId, kStatusReportOpcode, report.Encode(), false);
}

void PaseInitiator::OnExchangeError(Messaging::Exchange &, CHIP_ERROR error)
{
    ChipLogError(SecureChannel, "PASE: no answer from the device (%s)", ErrorStr(error));
    Finish(CHIP_ERROR_TIMEOUT);
}

void PaseInitiator::OnExchangeMessage(Messaging::Exchange &, uint16_t protocolId, uint8_t opcode, std::vector<uint8_t> && payload)
{
    if (protocolId != kSecureChannelProtocolId)
        return Finish(CHIP_ERROR_INVALID_PASE_PARAMETER);
    if (opcode == kStatusReportOpcode)
    {
        StatusReport report;
        const bool decoded = StatusReport::Decode(payload, report) == CHIP_NO_ERROR;
        // A success report is honoured only after Pake3 has been sent, that is, once the device's
        // confirmation has been verified. In an earlier step it counts as a failure.
        if (decoded && mStep == Step::kAwaitStatus && report.IsSessionEstablished())
        {
            Messaging::SessionRef session = 0;
            CHIP_ERROR err                = EstablishSession(session);
            return Finish(err, session);
        }
        ChipLogError(SecureChannel, "PASE: the device answered with status %u, protocol code 0x%04x",
                     static_cast<unsigned>(report.generalCode), static_cast<unsigned>(report.protocolCode));
        return Finish(CHIP_ERROR_INVALID_PASE_PARAMETER);
    }
    // This error stands when neither branch below matches, as when Pake2 arrives while the PBKDF
    // response is still awaited.
    CHIP_ERROR err = CHIP_ERROR_INVALID_MESSAGE_TYPE;
    if (mStep == Step::kAwaitPbkdfResponse && opcode == kPBKDFParamResponseOpcode)
        err = HandlePbkdfResponse(payload);
    else if (mStep == Step::kAwaitPake2 && opcode == kPake2Opcode)
        err = HandlePake2(payload);
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(SecureChannel, "PASE failed: %s", ErrorStr(err));
        SendFailureStatus();
        Finish(AsPaseFailure(err));
    }
}

CHIP_ERROR PaseInitiator::HandlePbkdfResponse(const std::vector<uint8_t> & payload)
{
    std::array<uint8_t, 32> echoedRandom{}, responderRandom{};
    uint32_t iterations = 0;
    std::vector<uint8_t> salt;
    // A received session id cannot be told from a missing one by its value, so its presence is
    // tracked separately. Missing iterations or salt need no flag: 0 and an empty vector fail the
    // bounds check below.
    bool haveSessionId = false;
    ReturnErrorOnFailure(ForEachMember(payload, [&](uint32_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        switch (tag)
        {
        case 1:
            return GetFixed(r, echoedRandom.data(), echoedRandom.size());
        case 2:
            // The value is only checked for its length here; it still influences the keys, because
            // the whole payload is hashed into the context.
            return GetFixed(r, responderRandom.data(), responderRandom.size());
        case 3:
            haveSessionId = true;
            return r.Get(mPeerSessionId);
        case 4:
            return ForEachMember(r, [&](uint32_t inner, TLV::TLVReader & p) -> CHIP_ERROR {
                if (inner == 1)
                    return p.Get(iterations);
                if (inner == 2)
                {
                    ByteSpan bytes;
                    ReturnErrorOnFailure(p.Get(bytes));
                    salt.assign(bytes.begin(), bytes.end());
                }
                return CHIP_NO_ERROR;
            });
        case 5:
            // The device's own MRP intervals replace the advertised ones.
            return ForEachMember(r, [&](uint32_t inner, TLV::TLVReader & p) -> CHIP_ERROR {
                uint32_t ms = 0;
                // Each interval is optional: one that is absent or does not decode as a 32-bit
                // number leaves the value given to Start in place.
                if (inner == 1 && p.Get(ms) == CHIP_NO_ERROR)
                    mPeerParams.idleRetransTimeout = System::Clock::Milliseconds32(ms);
                else if (inner == 2 && p.Get(ms) == CHIP_NO_ERROR)
                    mPeerParams.activeRetransTimeout = System::Clock::Milliseconds32(ms);
                else if (inner == 3 && p.Get(ms) == CHIP_NO_ERROR)
                    mPeerParams.activeThreshold = System::Clock::Milliseconds32(ms);
                return CHIP_NO_ERROR;
            });
        default:
            return CHIP_NO_ERROR;
        }
    }));
    // The echoed random ties this response to the request just sent; an answer to another request
    // is rejected.
    VerifyOrReturnError(haveSessionId && echoedRandom == mInitiatorRandom, CHIP_ERROR_INVALID_PASE_PARAMETER);
    VerifyOrReturnError(iterations >= kMinIterations && iterations <= kMaxIterations && salt.size() >= kMinSaltLength &&
                            salt.size() <= kMaxSaltLength,
                        CHIP_ERROR_INVALID_PASE_PARAMETER);

    // Context = SHA-256("CHIP PAKE V1 Commissioning" || PBKDFParamRequest || PBKDFParamResponse)
    std::vector<uint8_t> contextInput(kContextPrefix, kContextPrefix + sizeof(kContextPrefix) - 1);
    // Both messages go in byte for byte as sent and received. If the two sides saw different
    // bytes, their contexts differ and the confirmation in HandlePake2 fails.
    contextInput.insert(contextInput.end(), mRequest.begin(), mRequest.end());
    contextInput.insert(contextInput.end(), payload.begin(), payload.end());
    uint8_t context[Crypto::kSHA256_Hash_Length];
    ReturnErrorOnFailure(Crypto::Hash_SHA256(contextInput.data(), contextInput.size(), context));

    uint8_t w0[Crypto::kP256_FE_Length], w1[Crypto::kP256_FE_Length];
    // The error is held in err instead of being returned at once, so that w0, w1 and the passcode
    // are cleared on failure as well.
    CHIP_ERROR err = Crypto::ComputeSpake2pW0W1(mPasscode, ByteSpan(salt.data(), salt.size()), iterations, w0, w1);
    mSpake         = std::make_unique<Crypto::Spake2pP256>();
    uint8_t pA[Crypto::kSpake2p_Point_Length];
    if (err == CHIP_NO_ERROR)
        err = mSpake->Init(Crypto::Spake2pP256::Role::kProver, ByteSpan(context, sizeof(context)), ByteSpan(), ByteSpan(), w0,
                           ByteSpan(w1, sizeof(w1)));
    Crypto::ClearSecretData(w0, sizeof(w0));
    Crypto::ClearSecretData(w1, sizeof(w1));
    // The passcode is needed only to compute w0 and w1, so it is not kept for the remaining steps.
    mPasscode = 0;
    if (err == CHIP_NO_ERROR)
        err = mSpake->ComputeRoundOne(pA);
    ReturnErrorOnFailure(err);
    mStep = Step::kAwaitPake2;
    return mExchange->Send(kSecureChannelProtocolId, kPake1Opcode, EncodeOctetStruct({ ByteSpan(pA, sizeof(pA)) }), true,
                           mStepTimeout);
}

CHIP_ERROR PaseInitiator::HandlePake2(const std::vector<uint8_t> & payload)
{
    uint8_t pB[Crypto::kSpake2p_Point_Length];
    uint8_t cB[Crypto::kSpake2p_Confirmation_Length];
    bool havePB = false, haveCB = false;
    ReturnErrorOnFailure(ForEachMember(payload, [&](uint32_t tag, TLV::TLVReader & r) -> CHIP_ERROR {
        if (tag == 1)
        {
            // The flag is set before the copy, but a failed GetFixed ends the whole parse, so past
            // the check below both flags mean filled buffers.
            havePB = true;
            return GetFixed(r, pB, sizeof(pB));
        }
        if (tag == 2)
        {
            haveCB = true;
            return GetFixed(r, cB, sizeof(cB));
        }
        return CHIP_NO_ERROR;
    }));
    VerifyOrReturnError(havePB && haveCB, CHIP_ERROR_INVALID_PASE_PARAMETER);
    // The order matters: round two takes in the device's point, which the confirmation check
    // depends on, and our own confirmation is sent only after the device's has verified.
    ReturnErrorOnFailure(mSpake->ComputeRoundTwo(pB));
    // A wrong passcode shows here: the device's confirmation does not verify.
    ReturnErrorOnFailure(mSpake->VerifyPeerConfirmation(cB));
    uint8_t cA[Crypto::kSpake2p_Confirmation_Length];
    ReturnErrorOnFailure(mSpake->GetConfirmation(cA));
    mStep = Step::kAwaitStatus;
    return mExchange->Send(kSecureChannelProtocolId, kPake3Opcode, EncodeOctetStruct({ ByteSpan(cA, sizeof(cA)) }), true,
                           mStepTimeout);
}

CHIP_ERROR PaseInitiator::EstablishSession(Messaging::SessionRef & session)
{
    VerifyOrReturnError(mSpake != nullptr, CHIP_ERROR_INCORRECT_STATE);
    // One HKDF output is cut into three 16-byte parts: bytes 0 to 15 are the I2R key, 16 to 31 the
    // R2I key and 32 to 47 the attestation challenge.
    uint8_t keys[3 * Crypto::kAES_CCM128_Key_Length];
    const ByteSpan ke = mSpake->SharedKey();
    Crypto::HKDF_sha hkdf;
    CHIP_ERROR err = hkdf.HKDF_SHA256(ke.data(), ke.size(), nullptr, 0, reinterpret_cast<const uint8_t *>(kSessionKeysInfo),
                                      sizeof(kSessionKeysInfo) - 1, keys, sizeof(keys));
    if (err == CHIP_NO_ERROR)
    {
        Messaging::SecureSessionParams params;
        params.localSessionId = mLocalSessionId;
        params.peerSessionId  = mPeerSessionId;
        // The commissioner is the initiator: it sends with I2R and reads with R2I.
        std::memcpy(params.encryptKey.data(), keys, Crypto::kAES_CCM128_Key_Length);
        std::memcpy(params.decryptKey.data(), keys + Crypto::kAES_CCM128_Key_Length, Crypto::kAES_CCM128_Key_Length);
        session = mLayer->CreateSecureSession(mPeer, mPeerParams, params);
        Crypto::ClearSecretData(params.encryptKey);
        Crypto::ClearSecretData(params.decryptKey);
        // The challenge outlives the handshake in a member. Its array must not be longer than one
        // key, or the copy would read past the end of keys.
        std::memcpy(mAttestationChallenge.data(), keys + 2 * Crypto::kAES_CCM128_Key_Length, mAttestationChallenge.size());
    }
    // Clearing stands outside the success branch so that the buffer is also wiped when the
    // derivation fails.
    Crypto::ClearSecretData(keys, sizeof(keys));
    return err;
}

} // namespace SecureChannel
} // namespace chip
