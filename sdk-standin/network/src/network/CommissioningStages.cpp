/*
 * Asks a commissionee the questions and gives it the credentials of commissioning, over a session
 * that already exists. A stage packs its command or read into TLV and passes it to Send, which
 * gives it a Request with its own exchange; the replies come back whole and the stage decodes them
 * for its callback. Stages of several steps start the next step from the callback of the one
 * before, since mRequest holds a single request at a time. Results and failures reach the callback
 * in a later turn of the event loop, and the shared mAlive flag silences them once the object is
 * gone.
 */
#include <network/CommissioningStages.h>

#include <network/TlvStructure.h>

#include <credentials/CHIPCert.h>
#include <lib/core/TLV.h>
#include <platform/CHIPDeviceLayer.h>
#include <protocols/interaction_model/MessageCodec.h>

#include <map>
#include <optional>
#include <utility>

namespace chip {
namespace Transport {
namespace {

namespace IM = InteractionModel;
using Protocols::InteractionModel::Status;
using Bytes   = std::vector<uint8_t>;
using Replies = std::vector<std::pair<uint8_t, Bytes>>;

// The cluster ids the Matter specification assigns. The stages below address them on endpoint 0,
// the root node's.
constexpr ClusterId kGeneralCommissioning  = 0x0030;
constexpr ClusterId kOperationalCredentials = 0x003E;
constexpr ClusterId kBasicInformation      = 0x0028;
constexpr ClusterId kIcdManagement         = 0x0046;

// An empty result means the fields did not fit or a write failed. InvokeAt refuses empty fields,
// so a lambda passed here needs no error path of its own; a command without fields must still pass
// an empty structure.
template <typename F>
Bytes Fields(F && members)
{
    // AddNoc writes the largest structure: two certificates, the key, a node id and a vendor id.
    // The two certificate lengths cover the first part and the 128 bytes the rest with all tags
    // and lengths.
    return EncodeStructure(2 * Credentials::kMaxCHIPCertLength + 128, std::forward<F>(members));
}

// The context-tagged members of a structure, each as one anonymous element.
std::map<uint8_t, Bytes> Members(const Bytes & structure)
{
    // For example 15 24 00 05 18, a structure whose member 0 is the number 5, gives one entry: 0
    // with the bytes 04 05. Input that is empty or no structure gives an empty map, so callers
    // test count() before they use a member.
    std::map<uint8_t, Bytes> out;
    TLV::TLVReader reader;
    reader.Init(structure.data(), structure.size());
    TLV::TLVType outer;
    if (reader.Next() != CHIP_NO_ERROR || reader.GetType() != TLV::kTLVType_Structure || reader.EnterContainer(outer) != CHIP_NO_ERROR)
        return out;
    // Any error ends the loop, not just the end of the structure, and the members read until then
    // are returned. A tag that occurs twice keeps its last value.
    while (reader.Next() == CHIP_NO_ERROR)
    {
        if (!TLV::IsContextTag(reader.GetTag()))
            continue;
        // The remaining length bounds the element's content. The 16 bytes more hold its head,
        // which without a tag is one control byte and at most eight bytes of length or value. What
        // was not used is cut off after the copy.
        Bytes element(reader.GetRemainingLength() + 16);
        TLV::TLVWriter writer;
        writer.Init(element.data(), element.size());
        if (writer.CopyElement(TLV::AnonymousTag(), reader) != CHIP_NO_ERROR || writer.Finalize() != CHIP_NO_ERROR)
            return {};
        element.resize(writer.GetLengthWritten());
        out[static_cast<uint8_t>(TLV::TagNumFromTag(reader.GetTag()))] = std::move(element);
    }
    return out;
}


// Fails when the element is not an octet string, and then leaves `out` as it was. The bytes are
// copied because the span points into `element`, which often lives only as long as the response
// callback.
CHIP_ERROR GetOctets(const Bytes & element, Bytes & out)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    ReturnErrorOnFailure(reader.Next());
    ByteSpan span;
    ReturnErrorOnFailure(reader.Get(span));
    out.assign(span.begin(), span.end());
    return CHIP_NO_ERROR;
}

// As GetOctets, for a character string. The span has no terminating null, so its size must go
// along with its data.
CHIP_ERROR GetString(const Bytes & element, std::string & out)
{
    TLV::TLVReader reader;
    reader.Init(element.data(), element.size());
    ReturnErrorOnFailure(reader.Next());
    CharSpan span;
    ReturnErrorOnFailure(reader.Get(span));
    out.assign(span.data(), span.size());
    return CHIP_NO_ERROR;
}

// A response command whose member 0 is its error or status code.
CHIP_ERROR CodeAtZero(const Bytes & fields)
{
    // With 15 24 00 00 18 member 0 is 0 and the command succeeded; with 15 24 00 05 18 it is 5 and
    // the result is CHIP_ERROR_INTERNAL, so the code itself does not reach the caller. A missing
    // member, or one that is no small number, is a malformed response and never a success.
    auto members = Members(fields);
    uint8_t code = 0xFF;
    VerifyOrReturnError(members.count(0) && DecodeScalar(members[0], code) == CHIP_NO_ERROR, CHIP_ERROR_IM_MALFORMED_RESPONSE);
    return code == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}

// The Matter TLV form of a certificate given as X.509 DER or already as Matter TLV
// (an anonymous structure, as the controller's NOC-chain callback hands it out).
Bytes ToChipCert(const Bytes & der)
{
    // The first byte tells the forms apart: 0x15 opens an anonymous TLV structure, while a DER
    // certificate opens with 0x30. A certificate in TLV form is passed on without parsing it.
    if (!der.empty() && der[0] == 0x15)
        return der;
    Bytes out(Credentials::kMaxCHIPCertLength);
    // The conversion shrinks the span to the bytes it wrote, which gives the final size below. An
    // empty result stands for a failed conversion, and AddNoc tests for it.
    MutableByteSpan span(out.data(), out.size());
    if (Credentials::ConvertX509CertToChipCert(ByteSpan(der.data(), der.size()), span) != CHIP_NO_ERROR)
        return {};
    out.resize(span.size());
    return out;
}

} // namespace

// One request on its own exchange; every reply is kept, report chunks are
// acknowledged as they come, and the callback hears the lot once it ends.
class CommissioningStages::Request : public Messaging::ExchangeDelegate
{
public:
    using Finished = std::function<void(CHIP_ERROR, Replies &&)>;

    // The exchange holds this object as its delegate, so one still open has to be closed before
    // the object goes. `mFinished` is not called from here.
    ~Request() override
    {
        if (mExchange != nullptr)
            mExchange->Close();
    }

    // With `timed`, a TimedRequest (with that time-out) goes first, and the
    // request follows once the device accepts it.
    CHIP_ERROR Start(Messaging::MessageLayer & layer, Messaging::SessionRef session, uint8_t opcode, const Bytes & payload,
                     System::Clock::Timeout timeout, Finished finished, Optional<uint16_t> timed = NullOptional)
    {
        // Kept for the messages sent later on the same exchange. The wait starts afresh with each
        // of them, so a timed or chunked request may take longer in all than one time-out.
        mTimeout  = timeout;
        if (timed.HasValue())
        {
            // Copied, since the caller's payload need not live until the device has accepted the
            // TimedRequest.
            mAfterTimed = std::make_pair(opcode, payload);
            Bytes timedRequest;
            ReturnErrorOnFailure(IM::EncodeTimedRequest(timed.Value(), timedRequest));
            mExchange = layer.NewExchange(session, this);
            VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_NOT_CONNECTED);
            mFinished = std::move(finished);
            return mExchange->Send(Messaging::kInteractionModelProtocolId, IM::kTimedRequestOpcode, timedRequest, true, timeout);
        }
        // `mFinished` is set only once there is an exchange; without one the error is returned and
        // the caller must report it.
        mExchange = layer.NewExchange(session, this);
        VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_NOT_CONNECTED);
        mFinished = std::move(finished);
        return mExchange->Send(Messaging::kInteractionModelProtocolId, opcode, payload, true, timeout);
    }

    void OnExchangeMessage(Messaging::Exchange & exchange, uint16_t protocolId, uint8_t opcode, Bytes && payload) override
    {
        if (protocolId != Messaging::kInteractionModelProtocolId)
            return End(CHIP_ERROR_INVALID_MESSAGE_TYPE);
        // Only a success status releases the waiting request. Any other status falls through, is
        // kept as the single reply and ends the exchange, so InvokeAt turns the device's refusal
        // into an error and the real request is never sent.
        if (mAfterTimed && opcode == IM::kStatusResponseOpcode)
        {
            uint8_t status = 0xFF;
            if (IM::DecodeStatusResponse(payload, status) == CHIP_NO_ERROR && status == 0)
            {
                auto [next, request] = std::move(*mAfterTimed);
                // Emptied before the send, so that a status response arriving after this counts as
                // the answer to the request itself.
                mAfterTimed.reset();
                CHIP_ERROR err = exchange.Send(Messaging::kInteractionModelProtocolId, next, request, true, mTimeout);
                if (err != CHIP_NO_ERROR)
                    End(err);
                return;
            }
        }
        // Of a report in three chunks, the first two are kept and answered with a success status,
        // which asks for the next one; the third has no more to follow and goes to the end of this
        // method. A report that does not decode also ends there, and the stage that reads the
        // replies finds the error.
        if (opcode == IM::kReportDataOpcode)
        {
            ReportDataMessage report;
            if (IM::DecodeReportData(payload, report) == CHIP_NO_ERROR && report.moreChunkedMessages)
            {
                mReplies.push_back({ opcode, std::move(payload) });
                Bytes status;
                CHIP_ERROR err = IM::EncodeStatusResponse(Status::Success, status);
                if (err == CHIP_NO_ERROR)
                    err = exchange.Send(Messaging::kInteractionModelProtocolId, IM::kStatusResponseOpcode, status, true, mTimeout);
                if (err != CHIP_NO_ERROR)
                    End(err);
                return;
            }
        }
        mReplies.push_back({ opcode, std::move(payload) });
        End(CHIP_NO_ERROR);
    }

    void OnExchangeError(Messaging::Exchange &, CHIP_ERROR error) override
    {
        // Cleared first so that End does not call Close on an exchange that has already failed.
        mExchange = nullptr;
        End(error);
    }

private:
    // The callback may start the next request through Send, which replaces mRequest while this
    // method is still running. So the exchange is closed and the callback moved to a local before
    // it runs, and no member is touched after it. The replies are passed by reference to mReplies,
    // which is a reason for this object to outlive the callback.
    void End(CHIP_ERROR error)
    {
        if (mExchange != nullptr)
            mExchange->Close();
        mExchange         = nullptr;
        Finished finished = std::move(mFinished);
        if (finished)
            finished(error, std::move(mReplies));
    }

    // Not null only while the exchange is open; both the destructor and End rely on this to close
    // it once.
    Messaging::Exchange * mExchange = nullptr;
    System::Clock::Timeout mTimeout{ 0 };
    Replies mReplies;
    Finished mFinished;
    // The opcode and payload that wait for the device to accept a TimedRequest; empty for an
    // untimed request and after the release.
    std::optional<std::pair<uint8_t, Bytes>> mAfterTimed;
};

CommissioningStages::CommissioningStages(Messaging::MessageLayer & messages, Messaging::SessionRef session,
                                         System::Clock::Timeout responseTimeout) :
    mMessages(messages),
    mSession(session), mResponseTimeout(responseTimeout)
{}

// Callbacks still under way hold their own share of the flag, so they can read it after this
// object is gone and then do nothing.
CommissioningStages::~CommissioningStages()
{
    *mAlive = false;
}

void CommissioningStages::Send(uint8_t opcode, Bytes && payload, std::function<void(CHIP_ERROR, Replies &&)> done,
                               Optional<uint16_t> timed)
{
    // The finished request may still be in its own callback: it goes in a
    // later turn, released inside the posted work (its exchange's timers are
    // cancelled there, which the event loop does not allow while it disposes
    // of finished work).
    if (mRequest)
        DeviceLayer::SystemLayer().ScheduleLambda([held = std::move(mRequest)]() mutable { held.reset(); });
    // The slot holds one request, so a stage begun while another is unanswered displaces it: the
    // old request is destroyed in a later turn and its exchange closed. Callers run one stage
    // after another.
    mRequest       = std::make_shared<Request>();
    auto alive     = mAlive;
    // Shared because two paths may need the callback: the request's own answer, and the posted
    // report of a failed start.
    auto answer    = std::make_shared<std::function<void(CHIP_ERROR, Replies &&)>>(std::move(done));
    CHIP_ERROR err = mRequest->Start(mMessages, mSession, opcode, payload, mResponseTimeout,
                                     [alive, answer](CHIP_ERROR error, Replies && replies) {
                                         if (*alive)
                                             (*answer)(error, std::move(replies));
                                     },
                                     timed);
    if (err != CHIP_NO_ERROR)
    {
        // Never from inside the call: the caller hears of it in a later turn.
        DeviceLayer::SystemLayer().ScheduleLambda([alive, answer, err] {
            if (*alive)
                (*answer)(err, {});
        });
    }
}

void CommissioningStages::InvokeAt(EndpointId endpoint, ClusterId cluster, CommandId command, const Bytes & fields, BytesDone done,
                                   Optional<uint16_t> timed)
{
    // The time-out goes both into the message and to Send, so that the invoke and the TimedRequest
    // ahead of it agree.
    InvokeRequestMessage request;
    request.timedRequestTimeoutMs = timed;
    request.invokeRequests.push_back({ app::ConcreteCommandPath{ endpoint, cluster, command }, fields });
    Bytes payload;
    // Empty fields are the mark of a failed encoding in Fields. The error is carried into the
    // callback, where it comes before whatever the exchange reports, so the caller hears of it in
    // a later turn like any other failure.
    CHIP_ERROR err = fields.empty() ? CHIP_ERROR_INVALID_ARGUMENT : IM::EncodeInvokeRequestMessage(request, payload);
    if (err != CHIP_NO_ERROR)
        payload.clear();
    Send(IM::kInvokeRequestOpcode, std::move(payload), [done, err](CHIP_ERROR error, Replies && replies) {
        if (err != CHIP_NO_ERROR)
            return done(err, {});
        if (error != CHIP_NO_ERROR)
            return done(error, {});
        if (replies.size() != 1)
            return done(CHIP_ERROR_IM_MALFORMED_RESPONSE, {});
        // A bare status is how a device refuses the whole message. A status of 0 is no answer to
        // an invoke and counts as the wrong message type; any other becomes an interaction model
        // error.
        if (replies[0].first == IM::kStatusResponseOpcode)
        {
            uint8_t status = 0;
            error          = IM::DecodeStatusResponse(replies[0].second, status);
            return done(error != CHIP_NO_ERROR ? error : status == 0 ? CHIP_ERROR_INVALID_MESSAGE_TYPE : CHIP_IM_GLOBAL_STATUS(status), {});
        }
        // One command was sent, so exactly one response must be in the message. In the condition
        // below `error` is still CHIP_NO_ERROR if the opcode alone is wrong, and the result is
        // then a malformed response.
        InvokeResponseMessage response;
        if (replies[0].first != IM::kInvokeResponseOpcode ||
            (error = IM::DecodeInvokeResponseMessage(replies[0].second, response)) != CHIP_NO_ERROR || response.invokeResponses.size() != 1)
            return done(error != CHIP_NO_ERROR ? error : CHIP_ERROR_IM_MALFORMED_RESPONSE, {});
        const InvokeResponseIB & ib = response.invokeResponses[0];
        if (ib.hasData)
            return done(CHIP_NO_ERROR, ib.data);
        // A command answered by status alone has no data. On success the callback gets 15 18, an
        // empty TLV structure, so Members can still parse it and finds no members; on failure it
        // gets no bytes at all.
        done(ib.status.ToChipError(), ib.status.IsSuccess() ? Bytes{ 0x15, 0x18 } : Bytes{});
    },
         timed);
}

void CommissioningStages::Invoke(ClusterId cluster, CommandId command, const Bytes & fields, BytesDone done, Optional<uint16_t> timed)
{
    InvokeAt(0, cluster, command, fields, std::move(done), timed);
}

void CommissioningStages::ReadAttribute(ClusterId cluster, AttributeId attribute, BytesDone done)
{
    ReadRequestMessage read;
    read.attributePaths = { app::AttributePathParams(0, cluster, attribute) };
    read.fabricFiltered = true;
    Bytes payload;
    CHIP_ERROR err = IM::EncodeReadRequest(read, payload);
    Send(IM::kReadRequestOpcode, std::move(payload), [done, err, cluster, attribute](CHIP_ERROR error, Replies && replies) {
        if (err != CHIP_NO_ERROR || error != CHIP_NO_ERROR)
            return done(err != CHIP_NO_ERROR ? err : error, {});
        // The attribute may be in any chunk, so they are searched in order and the first report
        // with the right path answers, with its data or with the device's status as an error. If
        // none has it, the response is malformed.
        for (auto & [opcode, bytes] : replies)
        {
            ReportDataMessage report;
            if (opcode != IM::kReportDataOpcode || (error = IM::DecodeReportData(bytes, report)) != CHIP_NO_ERROR)
                return done(error != CHIP_NO_ERROR ? error : CHIP_ERROR_INVALID_MESSAGE_TYPE, {});
            for (const AttributeReportIB & item : report.attributeReports)
                if (item.path.mClusterId == cluster && item.path.mAttributeId == attribute)
                    return item.hasStatus ? done(item.status.ToChipError(), {}) : done(CHIP_NO_ERROR, item.data);
        }
        done(CHIP_ERROR_IM_MALFORMED_RESPONSE, {});
    });
}

void CommissioningStages::ReadCommissioningInfo(InfoDone done)
{
    ReadRequestMessage read;
    // The second path names no attribute and so asks for all of the cluster. The cast is needed
    // because a plain 0 does not tell the constructor taking endpoint and cluster from the one
    // taking cluster and attribute.
    read.attributePaths = { app::AttributePathParams(0, kGeneralCommissioning, 0), app::AttributePathParams(static_cast<EndpointId>(0), kIcdManagement) };
    Bytes payload;
    CHIP_ERROR err = IM::EncodeReadRequest(read, payload);
    Send(IM::kReadRequestOpcode, std::move(payload), [done, err](CHIP_ERROR error, Replies && replies) {
        Controller::ReadCommissioningInfo info;
        if (err != CHIP_NO_ERROR || error != CHIP_NO_ERROR)
            return done(err != CHIP_NO_ERROR ? err : error, info);
        // Gathered here and judged after the loop, since the feature map and the mode may come in
        // either order and in different chunks. A device without the cluster leaves both at 0.
        uint32_t features = 0;
        uint8_t mode      = 0;
        for (auto & [opcode, bytes] : replies)
        {
            ReportDataMessage report;
            if (opcode != IM::kReportDataOpcode || (error = IM::DecodeReportData(bytes, report)) != CHIP_NO_ERROR)
                return done(error != CHIP_NO_ERROR ? error : CHIP_ERROR_INVALID_MESSAGE_TYPE, info);
            for (const AttributeReportIB & item : report.attributeReports)
            {
                if (item.hasStatus)
                    continue; // an absent ICD cluster: not an ICD
                const app::ConcreteAttributePath & path = item.path;
                if (path.mClusterId == kGeneralCommissioning && path.mAttributeId == 0)
                    error = DecodeScalar(item.data, info.general.breadcrumb);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 0)
                    error = DecodeScalar(item.data, info.icd.idleModeDuration);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 1)
                    error = DecodeScalar(item.data, info.icd.activeModeDuration);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 2)
                    error = DecodeScalar(item.data, info.icd.activeModeThreshold);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 6)
                    error = DecodeScalar(item.data, info.icd.userActiveModeTriggerHint);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 7)
                    error = GetString(item.data, info.icd.userActiveModeTriggerInstruction);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 8)
                    error = DecodeScalar(item.data, mode);
                else if (path.mClusterId == kIcdManagement && path.mAttributeId == 0xFFFC)
                    error = DecodeScalar(item.data, features);
                // Attributes not listed above are passed over, with `error` still CHIP_NO_ERROR
                // from the decoding of the report. One listed but of the wrong type fails the
                // whole read.
                if (error != CHIP_NO_ERROR)
                    return done(CHIP_ERROR_IM_MALFORMED_RESPONSE, info);
            }
        }
        // Feature bit 0 is the check-in protocol, bit 2 long idle time. With features 0x5 and mode
        // 1 both results are true; with 0x5 and mode 0 the device supports long idle time but does
        // not operate in it, so isLIT is false.
        info.icd.checkInProtocolSupport = (features & 0x1) != 0;
        info.icd.isLIT                  = (features & 0x4) != 0 && mode == 1;
        done(CHIP_NO_ERROR, info);
    });
}

void CommissioningStages::GetAttestation(const Bytes & nonce, AttestationDone done)
{
    // Filled step by step and shared by the callbacks of the chain. A step that fails ends the
    // chain and hands over what was gathered before it.
    auto attestation = std::make_shared<CommissioneeAttestation>();
    auto alive       = mAlive;
    // Asks for one certificate of the chain, 1 for the DAC and 2 for the PAI, and passes its bytes
    // to `next`. The callback below takes a copy of this lambda, as the local one is gone when the
    // first answer comes.
    auto certificate = [this](uint8_t type, std::function<void(CHIP_ERROR, Bytes &&)> next) {
        InvokeAt(0, kOperationalCredentials, 0x02, Fields([type](TLV::TLVWriter & w) { return w.Put(TLV::ContextTag(0), type); }),
                 [next](CHIP_ERROR error, const Bytes & fields) {
                     Bytes cert;
                     auto members = Members(fields);
                     if (error == CHIP_NO_ERROR)
                         error = members.count(0) ? GetOctets(members[0], cert) : CHIP_ERROR_IM_MALFORMED_RESPONSE;
                     next(error, std::move(cert));
                 });
    };
    // DAC, PAI, then the attestation elements, then the vendor and product ids.
    certificate(1, [this, alive, attestation, certificate, nonce, done](CHIP_ERROR error, Bytes && dac) {
        if (!*alive)
            return;
        if (error != CHIP_NO_ERROR)
            return done(error, *attestation);
        attestation->dac = std::move(dac);
        certificate(2, [this, alive, attestation, nonce, done](CHIP_ERROR error2, Bytes && pai) {
            if (!*alive)
                return;
            if (error2 != CHIP_NO_ERROR)
                return done(error2, *attestation);
            attestation->pai = std::move(pai);
            const Bytes fields = Fields([&](TLV::TLVWriter & w) { return w.Put(TLV::ContextTag(0), ByteSpan(nonce.data(), nonce.size())); });
            InvokeAt(0, kOperationalCredentials, 0x00, fields, [this, alive, attestation, done](CHIP_ERROR error3, const Bytes & response) {
                if (!*alive)
                    return;
                auto members = Members(response);
                if (error3 == CHIP_NO_ERROR)
                    error3 = members.count(0) && members.count(1) ? GetOctets(members[0], attestation->attestationElements)
                                                                   : CHIP_ERROR_IM_MALFORMED_RESPONSE;
                // The signature is read only if the elements were, so the first error is the one
                // reported.
                if (error3 == CHIP_NO_ERROR)
                    error3 = GetOctets(members[1], attestation->attestationSignature);
                if (error3 != CHIP_NO_ERROR)
                    return done(error3, *attestation);
                ReadRequestMessage read;
                read.attributePaths = { app::AttributePathParams(0, kBasicInformation, 2), app::AttributePathParams(0, kBasicInformation, 4) };
                Bytes payload;
                CHIP_ERROR encoded = IM::EncodeReadRequest(read, payload);
                Send(IM::kReadRequestOpcode, std::move(payload), [attestation, done, encoded](CHIP_ERROR error4, Replies && replies) {
                    if (encoded != CHIP_NO_ERROR || error4 != CHIP_NO_ERROR)
                        return done(encoded != CHIP_NO_ERROR ? encoded : error4, *attestation);
                    for (auto & [opcode, bytes] : replies)
                    {
                        ReportDataMessage report;
                        if (opcode != IM::kReportDataOpcode || IM::DecodeReportData(bytes, report) != CHIP_NO_ERROR)
                            return done(CHIP_ERROR_IM_MALFORMED_RESPONSE, *attestation);
                        // The attribute id alone is enough here, as both paths asked for are in
                        // the same cluster: 2 is the vendor id and 4 the product id.
                        for (const AttributeReportIB & item : report.attributeReports)
                            if (!item.hasStatus && item.path.mAttributeId == 2)
                                DecodeScalar(item.data, attestation->vendorId);
                            else if (!item.hasStatus && item.path.mAttributeId == 4)
                                DecodeScalar(item.data, attestation->productId);
                    }
                    done(CHIP_NO_ERROR, *attestation);
                });
            });
        });
    });
}

void CommissioningStages::GetCsrElements(const Bytes & csrNonce, BytesDone done)
{
    const Bytes fields = Fields([&](TLV::TLVWriter & w) { return w.Put(TLV::ContextTag(0), ByteSpan(csrNonce.data(), csrNonce.size())); });
    // The elements are handed over as the device encoded them, still to be parsed by the caller.
    // They are empty when there is an error.
    InvokeAt(0, kOperationalCredentials, 0x04, fields, [done](CHIP_ERROR error, const Bytes & response) {
        Bytes elements;
        auto members = Members(response);
        if (error == CHIP_NO_ERROR)
            error = members.count(0) ? GetOctets(members[0], elements) : CHIP_ERROR_IM_MALFORMED_RESPONSE;
        done(error, elements);
    });
}

void CommissioningStages::AddNoc(const OperationalCredentials & credentials, const SecureChannel::IpkKey & ipk, NodeId caseAdminSubject,
                                 VendorId adminVendorId, Done done)
{
    // All certificates are converted before anything is sent, so one that cannot be converted
    // leaves the device unchanged. An empty ICAC means the NOC is issued by the root directly,
    // while an ICAC that is given but does not convert is an error rather than left out.
    const Bytes rcac = ToChipCert(credentials.rcac);
    const Bytes noc  = ToChipCert(credentials.noc);
    const Bytes icac = credentials.icac.empty() ? Bytes() : ToChipCert(credentials.icac);
    if (rcac.empty() || noc.empty() || (!credentials.icac.empty() && icac.empty()))
    {
        auto alive = mAlive;
        // Posted, so that `done` does not run inside this call, just as with the failures in Send.
        DeviceLayer::SystemLayer().ScheduleLambda([alive, done] {
            if (*alive)
                done(CHIP_ERROR_UNSUPPORTED_CERT_FORMAT);
        });
        return;
    }
    // Built now and captured by value, because the certificates and the key may be gone when the
    // device has answered the first command. Member 1 is left out altogether when there is no
    // ICAC.
    const Bytes addNoc = Fields([&](TLV::TLVWriter & w) -> CHIP_ERROR {
        ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), ByteSpan(noc.data(), noc.size())));
        if (!icac.empty())
            ReturnErrorOnFailure(w.Put(TLV::ContextTag(1), ByteSpan(icac.data(), icac.size())));
        ReturnErrorOnFailure(w.Put(TLV::ContextTag(2), ByteSpan(ipk.data(), ipk.size())));
        ReturnErrorOnFailure(w.Put(TLV::ContextTag(3), static_cast<uint64_t>(caseAdminSubject)));
        return w.Put(TLV::ContextTag(4), adminVendorId);
    });
    auto alive = mAlive;
    // The root goes first, because the device checks the NOC's chain against a root it already
    // trusts. This command is answered by a status alone, so `error` tells all; the NOC command
    // answers with a code in member 0, which can report a failure even if the invoke itself
    // succeeded.
    InvokeAt(0, kOperationalCredentials, 0x0B, Fields([&](TLV::TLVWriter & w) { return w.Put(TLV::ContextTag(0), ByteSpan(rcac.data(), rcac.size())); }),
             [this, alive, addNoc, done](CHIP_ERROR error, const Bytes &) {
                 if (!*alive)
                     return;
                 if (error != CHIP_NO_ERROR)
                     return done(error);
                 InvokeAt(0, kOperationalCredentials, 0x06, addNoc, [done](CHIP_ERROR error2, const Bytes & response) {
                     done(error2 != CHIP_NO_ERROR ? error2 : CodeAtZero(response));
                 });
             });
}

void CommissioningStages::SetRegulatoryConfig(uint8_t location, const std::string & countryCode, Done done)
{
    // Member 2 is the breadcrumb the device stores on success; this stage sets it to 0.
    const Bytes fields = Fields([&](TLV::TLVWriter & w) -> CHIP_ERROR {
        ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), location));
        ReturnErrorOnFailure(w.PutString(TLV::ContextTag(1), countryCode.c_str(), static_cast<uint32_t>(countryCode.size())));
        return w.Put(TLV::ContextTag(2), static_cast<uint64_t>(0));
    });
    // As with the NOC, a delivered response is not yet a success: the code in its member 0
    // decides.
    InvokeAt(0, kGeneralCommissioning, 0x02, fields, [done](CHIP_ERROR error, const Bytes & response) {
        done(error != CHIP_NO_ERROR ? error : CodeAtZero(response));
    });
}

} // namespace Transport
} // namespace chip
