/*
 * Finds commissionable devices over DNS-SD, sets up a PASE session with a chosen one and arms its
 * fail-safe by an invoke on that session. Each device has an entry in mCommissionees under its
 * instance name, holding its PASE initiator, session and current invoke. EstablishPase creates the
 * entry, CommissioningStep depends on it and ClosePase removes it. Results arrive through
 * callbacks, which on early failures run before the call returns, so callers must be ready for
 * that. Browsing and PASE find nothing until Init has succeeded.
 */
#include <transport/NetworkCommissioningTransport.h>

#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>
#include <protocols/interaction_model/InvokeCodec.h>

#include <algorithm>

namespace chip {
namespace Transport {
namespace {

constexpr ClusterId kGeneralCommissioningCluster = 0x0030;
constexpr CommandId kArmFailSafeCommand          = 0x00;
constexpr CommandId kArmFailSafeResponseCommand  = 0x01;

System::Clock::Timestamp Now()
{
    return System::SystemClock().GetMonotonicTimestamp();
}

// The address PASE goes to: the first one, as the browser orders them and the
// commissioner logs it.
std::optional<Messaging::PeerAddress> ChooseAddress(const Dnssd::CommissionNodeData & node)
{
    if (node.numIPs == 0)
        return std::nullopt;
    return Messaging::PeerAddress{ node.ipAddress[0], node.port, node.interfaceId };
}

// An interval the node did not advertise keeps the default of ReliableMessageParams.
Messaging::ReliableMessageParams PeerParams(const Dnssd::CommissionNodeData & node)
{
    Messaging::ReliableMessageParams params;
    if (node.mrpRetryIntervalIdle.HasValue())
        params.idleRetransTimeout = node.mrpRetryIntervalIdle.Value();
    if (node.mrpRetryIntervalActive.HasValue())
        params.activeRetransTimeout = node.mrpRetryIntervalActive.Value();
    return params;
}

} // namespace

// One invoke on a secure session; answers its callback once, unless dropped first.
class NetworkCommissioningTransport::Invoke : public Messaging::ExchangeDelegate
{
public:
    using Done = std::function<void(CHIP_ERROR, const InteractionModel::InvokeResult &)>;
    // Covers an invoke dropped before its answer: the exchange is closed and the callback is not
    // called.
    ~Invoke() override
    {
        if (mExchange != nullptr)
            mExchange->Close();
    }

    // If this returns an error the callback has been discarded without a call, and the caller has
    // to report the failure itself.
    CHIP_ERROR Start(Messaging::MessageLayer & layer, Messaging::SessionRef session, const InteractionModel::CommandPath & path,
                     const std::vector<uint8_t> & fields, System::Clock::Timeout timeout, Done done)
    {
        std::vector<uint8_t> request;
        // Encoded before the exchange is opened, so a failure here leaves nothing to close.
        ReturnErrorOnFailure(InteractionModel::EncodeInvokeRequest(path, fields, request));
        mExchange = layer.NewExchange(session, this);
        VerifyOrReturnError(mExchange != nullptr, CHIP_ERROR_NOT_CONNECTED);
        mDone          = std::move(done);
        CHIP_ERROR err = mExchange->Send(Messaging::kInteractionModelProtocolId, InteractionModel::kInvokeRequestOpcode, request,
                                         true, timeout);
        if (err != CHIP_NO_ERROR)
        {
            // Clearing the pointer keeps the destructor from closing the same exchange again.
            mExchange->Close();
            mExchange = nullptr;
            mDone     = nullptr;
        }
        return err;
    }

    void OnExchangeMessage(Messaging::Exchange &, uint16_t protocolId, uint8_t opcode, std::vector<uint8_t> && payload) override
    {
        InteractionModel::InvokeResult result;
        // Stays in place for a message that is neither an invoke response nor a status response,
        // so the callback still gets an answer.
        CHIP_ERROR err = CHIP_ERROR_INVALID_MESSAGE_TYPE;
        if (protocolId == Messaging::kInteractionModelProtocolId && opcode == InteractionModel::kInvokeResponseOpcode)
            err = InteractionModel::DecodeInvokeResponse(payload, result);
        else if (protocolId == Messaging::kInteractionModelProtocolId && opcode == InteractionModel::kStatusResponseOpcode)
        {
            uint8_t status = 0;
            err = InteractionModel::DecodeStatusResponse(payload, status);
            // A status of 0 means success, but an invoke should be answered by an invoke response,
            // so it is reported as a wrong message type. Any other status is passed on as an
            // interaction model error.
            if (err == CHIP_NO_ERROR)
                err = status == 0 ? CHIP_ERROR_INVALID_MESSAGE_TYPE : CHIP_IM_GLOBAL_STATUS(status);
        }
        Finish(err, result);
    }

    void OnExchangeError(Messaging::Exchange &, CHIP_ERROR error) override { Finish(error, {}); }

private:
    void Finish(CHIP_ERROR err, const InteractionModel::InvokeResult & result)
    {
        // The exchange is closed and forgotten before the callback runs, because nothing in this
        // object may be touched afterwards.
        if (mExchange != nullptr)
            mExchange->Close();
        mExchange = nullptr;
        // Held in a local so that the function object survives its own call even if that call
        // destroys this Invoke, as ClosePase or a new ArmFailSafe would.
        Done done = std::move(mDone);
        if (done)
            done(err, result); // may destroy this object
    }

    Messaging::Exchange * mExchange = nullptr;
    Done mDone;
};

NetworkCommissioningTransport::NetworkCommissioningTransport() = default;

NetworkCommissioningTransport::~NetworkCommissioningTransport()
{
    Shutdown();
}

CHIP_ERROR NetworkCommissioningTransport::Init(uint16_t port, const NetworkTransportTimings & timings)
{
    VerifyOrReturnError(!mInitialized, CHIP_ERROR_INCORRECT_STATE);
    mTimings = timings;
    ReturnErrorOnFailure(mMessages.Init(port));
    mBrowser.Start();
    // Set only after the message layer has opened its port; after a failed Init, Shutdown does
    // nothing and Init may be tried again.
    mInitialized = true;
    ChipLogProgress(Discovery, "Matter messages on UDP port %u; DNS-SD browsing over mDNS", static_cast<unsigned>(mMessages.Port()));
    return CHIP_NO_ERROR;
}

void NetworkCommissioningTransport::Shutdown()
{
    if (!mInitialized)
        return;
    // Cleared first, because destroying an entry closes its open exchange, which needs the message
    // layer still running.
    mCommissionees.clear();
    mBrowser.Stop();
    mMessages.Shutdown();
    mInitialized = false;
}

void NetworkCommissioningTransport::MaybeQuery(const Dnssd::CommissionableFilter & filter)
{
    // Questions at growing intervals while someone keeps browsing, so a
    // device that joins late is still heard without flooding the link; a
    // browse for another sub-type starts over.
    const auto now      = Now();
    const bool newQuest = filter.kind != mLastFilter.kind || filter.value != mLastFilter.value;
    mLastFilter         = filter;
    // A zero interval marks a fresh start: the question goes out now, whatever mNextQuery says.
    if (newQuest)
        mQueryInterval = System::Clock::Timeout(0);
    if (mQueryInterval.count() != 0 && now < mNextQuery)
        return;
    // A browse for a discriminator and a general browse have separate upper limits for the
    // interval.
    const System::Clock::Timeout cap =
        filter.kind != Dnssd::CommissionableFilter::Kind::kNone ? mTimings.maxQueryInterval : mTimings.maxIdleQueryInterval;
    // With a first interval of 1 and a cap of 10 the intervals run 1, 2, 4, 8, 10, 10. A long
    // pause in browsing also starts over: if the next query was due at 100, a call later than 120
    // goes back to 1.
    if (mQueryInterval.count() == 0 || now > mNextQuery + System::Clock::Timestamp(cap.count() * 2))
        mQueryInterval = mTimings.firstQueryInterval;
    else
        mQueryInterval = std::min(System::Clock::Timeout(mQueryInterval.count() * 2), cap);
    // Set before the query is sent, so a failed send also waits for the interval instead of being
    // retried on the next call.
    mNextQuery = now + System::Clock::Timestamp(mQueryInterval.count());
    CHIP_ERROR err = mBrowser.BrowseCommissionable(filter);
    if (err != CHIP_NO_ERROR)
        ChipLogDetail(Discovery, "Commissionable query not sent: %s", ErrorStr(err));
}

std::vector<Dnssd::CommissionNodeData> NetworkCommissioningTransport::BrowseCommissionable()
{
    return BrowseCommissionable(Dnssd::DiscoveryFilter{});
}

// Made to be called repeatedly: MaybeQuery decides whether this call sends a question. The filter
// shapes only that question; the list returned is whatever the browser holds, so callers must
// still match the devices themselves.
std::vector<Dnssd::CommissionNodeData> NetworkCommissioningTransport::BrowseCommissionable(const Dnssd::DiscoveryFilter & filter)
{
    if (!mInitialized)
        return {};
    Dnssd::CommissionableFilter subtype;
    // A long discriminator has 12 bits and a short one 4. A larger code, such as 0x1000, leaves
    // the sub-type at its default instead of being cut down to a different device's value.
    if (filter.type == Dnssd::DiscoveryFilterType::kLongDiscriminator && filter.code <= 0xFFF)
        subtype = { Dnssd::CommissionableFilter::Kind::kLongDiscriminator, static_cast<uint16_t>(filter.code) };
    else if (filter.type == Dnssd::DiscoveryFilterType::kShortDiscriminator && filter.code <= 0xF)
        subtype = { Dnssd::CommissionableFilter::Kind::kShortDiscriminator, static_cast<uint16_t>(filter.code) };
    MaybeQuery(subtype);
    return mBrowser.Commissionable();
}

void NetworkCommissioningTransport::EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done)
{
    std::optional<Messaging::PeerAddress> peer;
    Messaging::ReliableMessageParams params;
    // There is no early exit, so if several nodes carry the name the last one counts.
    for (const Dnssd::CommissionNodeData & node : mInitialized ? mBrowser.Commissionable() : std::vector<Dnssd::CommissionNodeData>{})
        if (instanceName == node.instanceName)
        {
            peer   = ChooseAddress(node);
            params = PeerParams(node);
        }
    // An unknown name, a node without addresses and an uninitialized transport all end here, and
    // an earlier session under this name is left as it was.
    if (!peer)
    {
        done(PaseAnswer::kNoAnswer);
        return;
    }
    // Drops an earlier attempt or session with the same device, so the new entry starts empty.
    ClosePase(instanceName);
    Commissionee & device = mCommissionees[instanceName];
    device.pase           = std::make_unique<SecureChannel::PaseInitiator>();
    CHIP_ERROR err = device.pase->Start(mMessages, *peer, params, passcode, mTimings.paseStepTimeout,
                                        [this, instanceName, done](CHIP_ERROR result, Messaging::SessionRef session) {
                                            // Looked up by name rather than through the device
                                            // reference, since the entry may have been erased by
                                            // the time PASE answers. In that case done is not
                                            // called.
                                            auto it = mCommissionees.find(instanceName);
                                            if (it == mCommissionees.end())
                                                return;
                                            // Stored before done is called, so that the callback
                                            // can go straight on to CommissioningStep.
                                            it->second.session = session;
                                            ChipLogProgress(SecureChannel, "PASE with %s: %s", instanceName.c_str(),
                                                            ErrorStr(result));
                                            done(result == CHIP_NO_ERROR                 ? PaseAnswer::kEstablished
                                                     : result == CHIP_ERROR_TIMEOUT ? PaseAnswer::kTimedOut
                                                                                    : PaseAnswer::kRefused);
                                        });
    // A failed start leaves no entry behind and is answered with kTimedOut before this method
    // returns.
    if (err != CHIP_NO_ERROR)
    {
        ChipLogError(SecureChannel, "PASE with %s could not start: %s", instanceName.c_str(), ErrorStr(err));
        mCommissionees.erase(instanceName);
        done(PaseAnswer::kTimedOut);
    }
}

void NetworkCommissioningTransport::ClosePase(const std::string & instanceName)
{
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end())
        return;
    // The invoke and the PASE initiator go before the session is released, so no exchange of
    // theirs outlives it. A pending invoke is dropped without its callback.
    it->second.invoke.reset();
    it->second.pase.reset();
    // Zero means that PASE has not delivered a session yet.
    if (it->second.session != 0)
        mMessages.ReleaseSession(it->second.session);
    mCommissionees.erase(it);
}

void NetworkCommissioningTransport::ArmFailSafe(Commissionee & device, StepCallback done)
{
    // Sized for the whole encoding, then trimmed to the bytes written so that no trailing zeros
    // are sent.
    std::vector<uint8_t> fields(32);
    TLV::TLVWriter writer;
    writer.Init(fields.data(), fields.size());
    TLV::TLVType outer;
    writer.StartContainer(TLV::AnonymousTag(), TLV::kTLVType_Structure, outer);
    writer.Put(TLV::ContextTag(0), mTimings.failSafeExpirySeconds); // ExpiryLengthSeconds
    writer.Put(TLV::ContextTag(1), static_cast<uint64_t>(0));        // Breadcrumb
    writer.EndContainer(outer);
    writer.Finalize();
    fields.resize(writer.GetLengthWritten());

    // Replaces any invoke still pending for this device, whose callback is then not called.
    device.invoke  = std::make_unique<Invoke>();
    Invoke * invoke = device.invoke.get();
    // The lambda holds its own copy of done, so done can still be called below if the start fails.
    CHIP_ERROR err = invoke->Start(
        mMessages, device.session, { 0, kGeneralCommissioningCluster, kArmFailSafeCommand }, fields, mTimings.invokeTimeout,
        [done](CHIP_ERROR result, const InteractionModel::InvokeResult & answer) {
            if (result == CHIP_NO_ERROR && answer.fields && answer.path.command == kArmFailSafeResponseCommand)
            {
                // ArmFailSafeResponse: ErrorCode (0: OK), DebugText.
                TLV::TLVReader reader;
                reader.Init(answer.fields->data(), answer.fields->size());
                TLV::TLVType outer;
                // Starts as a failure value, so a response without a readable ErrorCode does not
                // count as armed. Code 0 gives CHIP_NO_ERROR, and any other, such as 2, gives
                // CHIP_ERROR_INTERNAL.
                uint8_t code = 0xFF;
                if (reader.Next() == CHIP_NO_ERROR && reader.EnterContainer(outer) == CHIP_NO_ERROR)
                    while (reader.Next() == CHIP_NO_ERROR)
                        if (reader.GetTag() == TLV::ContextTag(0))
                            reader.Get(code);
                result = code == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
            }
            else if (result == CHIP_NO_ERROR)
                result = answer.fields ? CHIP_ERROR_IM_MALFORMED_RESPONSE : CHIP_IM_GLOBAL_STATUS(answer.status == 0 ? 1 : answer.status);
            // Transport errors arrive here unchanged. Fields that belong to another command count
            // as malformed, and an answer without fields is reported by its status: 5 stays 5, but
            // 0 becomes 1, since a bare success does not prove that the fail-safe was armed.
            done(result);
        });
    if (err != CHIP_NO_ERROR)
    {
        device.invoke.reset();
        done(err);
    }
}

void NetworkCommissioningTransport::CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage,
                                                      StepCallback done)
{
    // The entry must exist, PASE must have delivered a session, and the message layer must still
    // know that session, which may have gone since.
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end() || it->second.session == 0 || !mMessages.HasSession(it->second.session))
    {
        done(CHIP_ERROR_NOT_CONNECTED);
        return;
    }
    if (stage == Controller::kArmFailsafe)
    {
        ArmFailSafe(it->second, std::move(done));
        return;
    }
    done(CHIP_ERROR_NOT_IMPLEMENTED);
}

CHIP_ERROR NetworkCommissioningTransport::ReadCommissioningInfo(const std::string &, Controller::ReadCommissioningInfo &)
{
    return CHIP_ERROR_NOT_IMPLEMENTED;
}

CHIP_ERROR NetworkCommissioningTransport::GetAttestation(const std::string &, CommissioneeAttestation &)
{
    return CHIP_ERROR_NOT_IMPLEMENTED;
}

CHIP_ERROR NetworkCommissioningTransport::GetCsrElements(const std::string &, const ByteSpan &, std::vector<uint8_t> &)
{
    return CHIP_ERROR_NOT_IMPLEMENTED;
}

CHIP_ERROR NetworkCommissioningTransport::AddNoc(const std::string &, const OperationalCredentials &)
{
    return CHIP_ERROR_NOT_IMPLEMENTED;
}

CHIP_ERROR NetworkCommissioningTransport::RemoveFabric(CompressedFabricId, NodeId)
{
    return CHIP_ERROR_NOT_IMPLEMENTED;
}

CHIP_ERROR NetworkCommissioningTransport::OpenCommissioningWindow(CompressedFabricId, NodeId, uint32_t, uint16_t, uint16_t,
                                                                  uint16_t &, uint16_t &)
{
    return CHIP_ERROR_NOT_IMPLEMENTED;
}

std::optional<Dnssd::OperationalNodeData> NetworkCommissioningTransport::ResolveOperational(CompressedFabricId compressedFabricId,
                                                                                           NodeId nodeId)
{
    if (!mInitialized)
        return std::nullopt;
    // Asks first, then returns what the browser holds for the node, so an empty result may only
    // mean that no answer has arrived yet.
    mBrowser.ResolveOperational(compressedFabricId, nodeId);
    return mBrowser.Operational(compressedFabricId, nodeId);
}

} // namespace Transport
} // namespace chip
