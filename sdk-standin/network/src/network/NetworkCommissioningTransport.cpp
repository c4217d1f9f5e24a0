/*
 * Brings Matter devices onto a fabric over UDP: it browses for them, pairs by passcode over PASE,
 * runs the commissioning steps on that session, and does fabric administration over CASE sessions
 * of its own. State per device sits in a map keyed by instance name; EstablishPase makes the entry
 * and ClosePase erases it. AddNoc records there the fabric and node ids that the kSendComplete
 * step needs. Outcomes come through callbacks, some of them before the call that started the work
 * has returned. Init or InitOnSocket has to succeed first, and Shutdown drops the work in
 * progress.
 */
#include <network/NetworkCommissioningTransport.h>

#include <network/OperationalCaseConnector.h>
#include <network/TlvStructure.h>
#include <transport/AddressOrder.h>

#include <crypto/CHIPCryptoPAL.h>
#include <crypto/Spake2p.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <protocols/secure_channel/StatusReport.h>

#include <algorithm>
#include <cinttypes>

namespace chip {
namespace Transport {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr ClusterId kGeneralCommissioning      = 0x0030;
constexpr ClusterId kOperationalCredentials    = 0x003E;
constexpr ClusterId kAdministratorCommissioning = 0x003C;
constexpr ClusterId kBasicInformation          = 0x0028;
// Command ids count per cluster: kArmFailSafe and kOpenCommissioningWindow are both 0x00, and only
// the cluster id sent along tells them apart.
constexpr CommandId kArmFailSafe               = 0x00;
constexpr CommandId kCommissioningComplete     = 0x04;
constexpr CommandId kRemoveFabric              = 0x0A;
constexpr CommandId kOpenCommissioningWindow   = 0x00;
constexpr AttributeId kCurrentFabricIndex      = 0x05;
// Regulatory configuration: indoor, no country named.
constexpr uint8_t kRegulatoryLocation = 0;
constexpr const char * kCountryCode   = "XX";
// AdministratorCommissioning commands are timed; this bounds the gap between the two messages.
constexpr uint16_t kTimedInvokeMs = 10000;
constexpr size_t kWindowSaltLength = 32;

System::Clock::Timestamp Now()
{
    return System::SystemClock().GetMonotonicTimestamp();
}

// An interval the node advertised is clamped and used; one it left out keeps the default of
// ReliableMessageParams.
Messaging::ReliableMessageParams PeerParams(const Dnssd::CommissionNodeData & node)
{
    Messaging::ReliableMessageParams params;
    if (node.mrpRetryIntervalIdle.HasValue())
        params.idleRetransTimeout = Messaging::ClampRetryInterval(node.mrpRetryIntervalIdle.Value().count());
    if (node.mrpRetryIntervalActive.HasValue())
        params.activeRetransTimeout = Messaging::ClampRetryInterval(node.mrpRetryIntervalActive.Value().count());
    return params;
}

// For messages sent without waiting for anything back.
class SilentExchange : public Messaging::ExchangeDelegate
{
public:
    void OnExchangeMessage(Messaging::Exchange &, uint16_t, uint8_t, std::vector<uint8_t> &&) override {}
    void OnExchangeError(Messaging::Exchange &, CHIP_ERROR) override {}
};

// Address text for the log. An interface that is present and has a name is appended, as in
// "%eth0", because a link-local address says little without it.
std::string DescribePeer(const Messaging::PeerAddress & peer)
{
    char address[Inet::IPAddress::kMaxStringLength] = {};
    peer.address.ToString(address, sizeof(address));
    std::string text = address;
    char ifName[Inet::InterfaceId::kMaxIfNameLength] = {};
    if (peer.interface.IsPresent() && peer.interface.GetInterfaceName(ifName, sizeof(ifName)) == CHIP_NO_ERROR && ifName[0] != '\0')
        text += std::string("%") + ifName;
    return text;
}

// The callable writes just the members, with their context tags, and returns the first write
// error; the structure around them comes from EncodeStructure.
template <typename F>
Bytes Fields(F && members)
{
    return EncodeStructure(512, std::forward<F>(members));
}

// A response whose member 0 is its status or error code (0: OK).
CHIP_ERROR CodeAtZero(const Bytes & fields)
{
    TLV::TLVReader reader;
    reader.Init(fields.data(), fields.size());
    TLV::TLVType outer;
    uint8_t code = 0xFF;
    bool found   = false;
    // Members with other tags are skipped, so their order does not matter. Fields that are no
    // structure, or hold no readable member 0, leave found false and count as a malformed
    // response.
    if (reader.Next() == CHIP_NO_ERROR && reader.GetType() == TLV::kTLVType_Structure && reader.EnterContainer(outer) == CHIP_NO_ERROR)
        while (!found && reader.Next() == CHIP_NO_ERROR)
            if (reader.GetTag() == TLV::ContextTag(0))
                found = reader.Get(code) == CHIP_NO_ERROR;
    if (!found)
        return CHIP_ERROR_IM_MALFORMED_RESPONSE;
    // The device's own code is not passed on: 0 gives CHIP_NO_ERROR, while 1 and 5 both give
    // CHIP_ERROR_INTERNAL.
    return code == 0 ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL;
}


} // namespace

// A CASE session of the transport's own to an operational node, reached
// through the walker the operational sessions use, with the stages on that
// session; the work hears the outcome once.
class NetworkCommissioningTransport::Operational
{
public:
    Operational(NetworkCommissioningTransport & owner, uint64_t id, CompressedFabricId compressedFabricId, NodeId nodeId,
                OperationalWork work) :
        mOwner(owner),
        mOwnerAlive(owner.mAlive), mId(id), mCompressedFabricId(compressedFabricId), mNodeId(nodeId), mWork(std::move(work)),
        mConnector(std::make_unique<OperationalCaseConnector>(
            owner.mMessages, owner.mBrowser, compressedFabricId, nodeId,
            OperationalCaseTimings{ owner.mTimings.resolveTimeout, owner.mTimings.caseStepTimeout }))
    {}
    // DropLater may keep this object past the transport's shutdown, so mOwner may be used here
    // only while the shared flag is still true.
    ~Operational()
    {
        // A walk still running ends silently, before the session it may have made goes.
        mConnector.reset();
        mStages.reset();
        // After the transport's shutdown its message layer has let every session go.
        if (mSession != 0 && *mOwnerAlive)
            mOwner.mMessages.ReleaseSession(mSession);
    }

    // Fetches the fabric's credentials and starts the walk to the node. A start that fails at once
    // and a walk that fails later both end in Fail, so the work hears of either in the same way.
    void Start()
    {
        SecureChannel::CaseFabricCredentials credentials;
        // Without a credentials source there is nothing to call, and the work gets
        // CHIP_ERROR_INCORRECT_STATE.
        CHIP_ERROR err = mOwner.mCredentials ? mOwner.mCredentials(mCompressedFabricId, credentials) : CHIP_ERROR_INCORRECT_STATE;
        if (err == CHIP_NO_ERROR)
            err = mConnector->Start(credentials, [this](CHIP_ERROR error, Messaging::SessionRef session, uint32_t) {
                if (error != CHIP_NO_ERROR)
                    return Fail(error);
                // From here on this object has a session to give back, which its destructor does.
                mSession = session;
                mStages  = std::make_unique<CommissioningStages>(mOwner.mMessages, session, mOwner.mTimings.stageTimeout);
                Run(CHIP_NO_ERROR);
            });
        // The local copy of the key is wiped whether or not the start succeeded.
        Crypto::ClearSecretData(credentials.ipkEpochKey);
        if (err != CHIP_NO_ERROR)
            Fail(err);
    }

private:
    void Fail(CHIP_ERROR error)
    {
        ChipLogError(SecureChannel, "CASE to node " ChipLogFormatX64 " for an administrative request failed: %s",
                     ChipLogValueX64(mNodeId), ErrorStr(error));
        Run(error);
    }

    // Hands the work its outcome: the stages, or null on an error, and a function to call once it
    // needs the stages no more.
    void Run(CHIP_ERROR error)
    {
        // The move is what makes the work run once: a second outcome is expected to find mWork
        // empty and return.
        OperationalWork work = std::move(mWork);
        if (!work)
            return;
        NetworkCommissioningTransport & owner = mOwner;
        const uint64_t id                     = mId;
        auto alive                            = owner.mAlive;
        // The function captures the owner, the id and the flag but not this, since it may be
        // called after the object has gone. It finds the object by id, so calling it twice does no
        // more than calling it once.
        work(error, error == CHIP_NO_ERROR ? mStages.get() : nullptr, [&owner, id, alive] {
            if (!*alive)
                return;
            auto it = owner.mOperational.find(id);
            if (it == owner.mOperational.end())
                return;
            // The call often comes from a callback of the very stages this object owns. Deleting
            // the object here would destroy them while they run, so it passes to DropLater and
            // only the emptied map entry is erased.
            owner.DropLater(std::shared_ptr<Operational>(std::move(it->second)));
            owner.mOperational.erase(it);
        });
    }

    NetworkCommissioningTransport & mOwner;
    // The flag as it was when this object was made. Shutdown sets it to false before it clears
    // mOperational.
    std::shared_ptr<bool> mOwnerAlive;
    uint64_t mId;
    CompressedFabricId mCompressedFabricId;
    NodeId mNodeId;
    OperationalWork mWork;
    // 0 until the CASE session is up; the destructor then has nothing to release.
    Messaging::SessionRef mSession = 0;
    std::unique_ptr<CommissioningStages> mStages;
    std::unique_ptr<OperationalCaseConnector> mConnector;
};

NetworkCommissioningTransport::NetworkCommissioningTransport() = default;

NetworkCommissioningTransport::~NetworkCommissioningTransport()
{
    // Shutdown either puts a fresh flag, set to true, in mAlive or returns early and leaves the
    // present one. The next line turns that flag false, so callbacks that still hold it know the
    // transport is gone.
    Shutdown();
    *mAlive = false;
}

CHIP_ERROR NetworkCommissioningTransport::Init(uint16_t port, const NetworkTransportTimings & timings)
{
    // A transport that is already running is refused. If the message layer fails to start,
    // mInitialized stays false and Shutdown has nothing to do.
    VerifyOrReturnError(!mInitialized, CHIP_ERROR_INCORRECT_STATE);
    ReturnErrorOnFailure(mMessages.Init(port));
    return Start(timings);
}

CHIP_ERROR NetworkCommissioningTransport::InitOnSocket(int fd, const NetworkTransportTimings & timings)
{
    VerifyOrReturnError(!mInitialized, CHIP_ERROR_INCORRECT_STATE);
    ReturnErrorOnFailure(mMessages.InitOnSocket(fd));
    return Start(timings);
}

// The common end of both ways to initialise. It runs once the message layer is up, as the port it
// logs comes from there.
CHIP_ERROR NetworkCommissioningTransport::Start(const NetworkTransportTimings & timings)
{
    mTimings = timings;
    mBrowser.Start();
    mInitialized = true;
    ChipLogProgress(Discovery, "Matter messages on UDP port %u; DNS-SD browsing over mDNS", static_cast<unsigned>(mMessages.Port()));
    return CHIP_NO_ERROR;
}

// Takes things down from the top: first the objects that use sessions, then the browser, and the
// message layer last, because those objects were built on it. A second call returns at once.
void NetworkCommissioningTransport::Shutdown()
{
    if (!mInitialized)
        return;
    // Their answers go nowhere from here on.
    *mAlive = false;
    // The transport may be initialised again. Callbacks of the old run keep the old flag, which
    // stays false, while those of the next run capture this new one.
    mAlive  = std::make_shared<bool>(true);
    // These objects are destroyed in place, not through DropLater, so Shutdown must not be called
    // from inside one of their own callbacks.
    mOperational.clear();
    mLeaving.clear();
    for (auto & [name, device] : mCommissionees)
    {
        device.stages.reset();
        device.pase.reset();
    }
    mCommissionees.clear();
    mBrowser.Stop();
    mMessages.Shutdown();
    mInitialized = false;
}

// A shared_ptr<void> remembers how to delete what it was made from, so this one function takes
// initiators, stages and Operational objects alike.
void NetworkCommissioningTransport::DropLater(std::shared_ptr<void> object)
{
    // Objects that may still be in their own callback go in a later turn,
    // inside the posted work itself: their destructors cancel timers, which
    // the event loop does not allow while it disposes of finished work.
    DeviceLayer::SystemLayer().ScheduleLambda([held = std::move(object)]() mutable { held.reset(); });
}

// Sends a browse query if one is due. With a first interval of 1 s and a cap of 8 s, say, and
// steady calls, queries go out at 0, 1, 3, 7, 15 and 23 s: the interval doubles from 1 to 8 and
// then stays there.
void NetworkCommissioningTransport::MaybeQuery(const Dnssd::CommissionableFilter & filter)
{
    // Questions at growing intervals while someone keeps browsing, so a
    // device that joins late is still heard without flooding the link; a
    // browse for another sub-type starts over.
    const auto now      = Now();
    const bool newQuest = filter.kind != mLastFilter.kind || filter.value != mLastFilter.value;
    mLastFilter         = filter;
    if (newQuest)
        mQueryInterval = System::Clock::Timeout(0);
    // An interval of 0 marks a fresh browse, whose first query goes out at once whatever
    // mNextQuery still holds.
    if (mQueryInterval.count() != 0 && now < mNextQuery)
        return;
    // A browse for one sub-type and an open one have separate caps.
    const System::Clock::Timeout cap =
        filter.kind != Dnssd::CommissionableFilter::Kind::kNone ? mTimings.maxQueryInterval : mTimings.maxIdleQueryInterval;
    // A call long after the due time means that browsing had stopped, so the short intervals start
    // over. With a cap of 8 s and a query due at 15 s, the limit is 15 + 16 = 31: a call at 31 s
    // still doubles, one at 32 s restarts.
    if (mQueryInterval.count() == 0 || now > mNextQuery + System::Clock::Timestamp(cap.count() * 2))
        mQueryInterval = mTimings.firstQueryInterval;
    else
        mQueryInterval = std::min(System::Clock::Timeout(mQueryInterval.count() * 2), cap);
    mNextQuery = now + System::Clock::Timestamp(mQueryInterval.count());
    // mNextQuery is already set, so a query that fails is not repeated on the next call but waits
    // for its interval like one that was sent.
    CHIP_ERROR err = mBrowser.BrowseCommissionable(filter);
    if (err != CHIP_NO_ERROR)
        ChipLogDetail(Discovery, "Commissionable query not sent: %s", ErrorStr(err));
}

std::vector<Dnssd::CommissionNodeData> NetworkCommissioningTransport::BrowseCommissionable()
{
    return BrowseCommissionable(Dnssd::DiscoveryFilter{});
}

namespace {

// Only a discriminator within its range narrows the browse: 12 bits for a long one, 4 bits for a
// short one. Long 3840 becomes a sub-type; long 4096, short 16 or another filter type gives the
// default filter.
Dnssd::CommissionableFilter SubtypeOf(const Dnssd::DiscoveryFilter & filter)
{
    Dnssd::CommissionableFilter subtype;
    if (filter.type == Dnssd::DiscoveryFilterType::kLongDiscriminator && filter.code <= 0xFFF)
        subtype = { Dnssd::CommissionableFilter::Kind::kLongDiscriminator, static_cast<uint16_t>(filter.code) };
    else if (filter.type == Dnssd::DiscoveryFilterType::kShortDiscriminator && filter.code <= 0xF)
        subtype = { Dnssd::CommissionableFilter::Kind::kShortDiscriminator, static_cast<uint16_t>(filter.code) };
    return subtype;
}

} // namespace

// Returns what has been heard so far and does not wait for the query it may send. The filter
// shapes only the query, not the list, so the caller has to pick the matching nodes itself.
std::vector<Dnssd::CommissionNodeData> NetworkCommissioningTransport::BrowseCommissionable(const Dnssd::DiscoveryFilter & filter)
{
    if (!mInitialized)
        return {};
    MaybeQuery(SubtypeOf(filter));
    return mBrowser.Commissionable();
}

uint64_t NetworkCommissioningTransport::WatchCommissionable(const Dnssd::DiscoveryFilter & filter, std::function<void()> onAnswer)
{
    // 0 stands for no watch: before initialisation nothing is registered and onAnswer is dropped.
    return mInitialized ? mBrowser.WatchCommissionable(SubtypeOf(filter), std::move(onAnswer)) : 0;
}

void NetworkCommissioningTransport::CancelCommissionableWatch(uint64_t id)
{
    mBrowser.Unwatch(id);
}

// Starts pairing with a node the browser has already heard; it sends no query of its own. If the
// name is unknown, the node has no usable address or the transport is not running, done gets
// kNoAnswer before this returns.
void NetworkCommissioningTransport::EstablishPase(const std::string & instanceName, uint32_t passcode, PaseCallback done)
{
    std::vector<Messaging::PeerAddress> addresses;
    Messaging::ReliableMessageParams params;
    bool found = false;
    // The first node with this name wins. Before initialisation the loop runs over an empty list,
    // which leads to kNoAnswer below.
    for (const Dnssd::CommissionNodeData & node : mInitialized ? mBrowser.Commissionable() : std::vector<Dnssd::CommissionNodeData>{})
        if (!found && instanceName == node.instanceName)
        {
            found     = true;
            // The count comes with the node's data, so it is held to kMaxIPAddresses before it is
            // used to walk the address array.
            addresses = PeerAddressesInOrder(node.ipAddress, std::min(node.numIPs, Dnssd::kMaxIPAddresses), node.port,
                                             node.interfaceId, mRouteCheck);
            params    = PeerParams(node);
        }
    if (addresses.empty())
    {
        done(PaseAnswer::kNoAnswer);
        return;
    }
    // An earlier pairing under this name ends here, with its session, so that the entry made next
    // starts empty.
    ClosePase(instanceName);
    Commissionee & device = mCommissionees[instanceName];
    device.walk           = std::make_unique<PaseWalk>();
    device.walk->addresses = std::move(addresses);
    device.walk->params    = params;
    device.walk->passcode  = passcode;
    device.walk->done      = std::move(done);
    TryNextPaseAddress(instanceName);
}

// Starts PASE at the next address where it can start, then returns; OnPaseResult calls this again
// if that attempt fails. Once the addresses are used up, the caller gets its answer.
void NetworkCommissioningTransport::TryNextPaseAddress(const std::string & instanceName)
{
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end() || !it->second.walk)
        return;
    Commissionee & device = it->second;
    PaseWalk & walk       = *device.walk;
    while (walk.next < walk.addresses.size())
    {
        // The index moves on before the attempt, so no entry of the list is tried twice.
        const Messaging::PeerAddress peer = walk.addresses[walk.next++];
        const std::string described       = DescribePeer(peer);
        ChipLogProgress(Controller, "Attempting PASE connection to UDP:[%s]:%u", described.c_str(), static_cast<unsigned>(peer.port));
        if (device.pase)
            DropLater(std::shared_ptr<SecureChannel::PaseInitiator>(std::move(device.pase)));
        device.pase    = std::make_unique<SecureChannel::PaseInitiator>();
        // The pointer marks this attempt: OnPaseResult drops a result whose initiator is no longer
        // the one in device.pase.
        SecureChannel::PaseInitiator * pase = device.pase.get();
        CHIP_ERROR err = pase->Start(mMessages, peer, walk.params, walk.passcode, mTimings.paseStepTimeout,
                                     [this, instanceName, pase, described](CHIP_ERROR result, Messaging::SessionRef session) {
                                         OnPaseResult(instanceName, pase, described, result, session);
                                     });
        if (err == CHIP_NO_ERROR)
            return;
        // Nothing left the host (no route, for one): no answer from there.
        ChipLogError(SecureChannel, "PASE with %s at %s could not start: %s", instanceName.c_str(), described.c_str(), ErrorStr(err));
        // A failed start still counts as kTimedOut, and the loop goes straight on to the next
        // address.
        walk.best = StrongerPaseEvidence(walk.best, PaseAnswer::kTimedOut);
    }
    // Every address failed: the strongest evidence is the answer.
    std::unique_ptr<PaseWalk> finished = std::move(device.walk);
    // kNoAnswer is what EstablishPase gives when there was nothing to try. A walk that ran out of
    // addresses reports at least kTimedOut.
    const PaseAnswer answer            = finished->best == PaseAnswer::kNoAnswer ? PaseAnswer::kTimedOut : finished->best;
    // ClosePase erases the entry, so the callback is taken out beforehand. It is called last, when
    // the name is free again and the caller may start a new pairing from within it.
    PaseCallback done                  = std::move(finished->done);
    finished->passcode                 = 0;
    ClosePase(instanceName);
    done(answer);
}

// Takes the end of one attempt. It counts only if the entry still exists, still holds this
// initiator and still has a walk; a late result after ClosePase or a new pairing changes nothing.
void NetworkCommissioningTransport::OnPaseResult(const std::string & instanceName, SecureChannel::PaseInitiator * pase,
                                                 const std::string & address, CHIP_ERROR result, Messaging::SessionRef session)
{
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end() || it->second.pase.get() != pase || !it->second.walk)
        return;
    Commissionee & device = it->second;
    ChipLogProgress(SecureChannel, "PASE with %s at %s: %s", instanceName.c_str(), address.c_str(), ErrorStr(result));
    if (result == CHIP_NO_ERROR)
    {
        // With the session stored, StagesFor accepts this device. The challenge belongs to this
        // session and is kept for GetAttestation.
        device.session              = session;
        device.attestationChallenge = pase->AttestationChallenge();
        // The walk leaves the entry before done runs, because done may close this very device. The
        // local pointer keeps the callback alive until it returns.
        std::unique_ptr<PaseWalk> finished = std::move(device.walk);
        finished->passcode                 = 0;
        finished->done(PaseAnswer::kEstablished);
        return;
    }
    // Only an established session proves the passcode: at any other end the
    // next address is tried (a spoofed one may lead to another host).
    const PaseAnswer answer = result == CHIP_ERROR_TIMEOUT ? PaseAnswer::kTimedOut
        : pase->ReachedConfirmation()                      ? PaseAnswer::kRefused
                                                           : PaseAnswer::kRejected;
    // A timeout counts as kTimedOut. With other errors it matters how far PASE came: kRefused once
    // confirmation was reached, the point where a wrong passcode shows, and kRejected before that.
    // The walk keeps the strongest answer over its addresses.
    device.walk->best = StrongerPaseEvidence(device.walk->best, answer);
    // The initiator is still in its own callback: it goes in a later turn.
    DropLater(std::shared_ptr<SecureChannel::PaseInitiator>(std::move(device.pase)));
    TryNextPaseAddress(instanceName);
}

// Forgets the device with its stages, initiator, walk and session. It may be reached from a
// callback of these objects, hence DropLater. An unknown name does nothing, so callers need not
// check first.
void NetworkCommissioningTransport::ClosePase(const std::string & instanceName)
{
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end())
        return;
    if (it->second.stages)
        DropLater(std::shared_ptr<CommissioningStages>(std::move(it->second.stages)));
    if (it->second.pase)
    {
        // The object lives on until a later turn, so its handshake is stopped now.
        it->second.pase->Abort();
        DropLater(std::shared_ptr<SecureChannel::PaseInitiator>(std::move(it->second.pase)));
    }
    if (it->second.walk)
        it->second.walk->passcode = 0;
    // A session of 0 is ignored there; AbandonCommissioning relies on this to keep its session
    // open.
    EndPaseSession(it->second.session);
    mCommissionees.erase(it);
}

void NetworkCommissioningTransport::ArmFailSafe(const std::string & instanceName, uint16_t expirySeconds, StepCallback done)
{
    // Null means that StagesFor has already called done with the error, so done must not be called
    // again.
    CommissioningStages * stages = StagesFor(instanceName, done);
    if (stages != nullptr)
        ArmFailSafe(*stages, expirySeconds, std::move(done));
}

void NetworkCommissioningTransport::EndPaseSession(Messaging::SessionRef session)
{
    // There may be no session yet, or the message layer may already have let it go; either way
    // there is nobody to tell.
    if (session == 0 || !mMessages.HasSession(session))
        return;
    // CloseSession, sent once without asking for an acknowledgement: the
    // device then lets its PASE session go (and accepts a new pairing) at once.
    static SilentExchange silent;
    // Without an exchange the device gets no notice, but the session is released on this side all
    // the same.
    if (Messaging::Exchange * exchange = mMessages.NewExchange(session, &silent); exchange != nullptr)
    {
        SecureChannel::StatusReport report;
        report.generalCode  = SecureChannel::GeneralStatusCode::kSuccess;
        report.protocolId   = Messaging::kSecureChannelProtocolId;
        report.protocolCode = static_cast<uint16_t>(SecureChannel::ProtocolStatusCode::kCloseSession);
        exchange->Send(Messaging::kSecureChannelProtocolId, SecureChannel::kStatusReportOpcode, report.Encode(), false);
        exchange->Close();
    }
    mMessages.ReleaseSession(session);
}

// Closes the device after a failed commissioning. If its session still lives, the fail-safe is
// first disarmed over it with an expiry of 0, so the device need not wait for its timer to run
// out.
void NetworkCommissioningTransport::AbandonCommissioning(const std::string & instanceName)
{
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end())
        return;
    const Messaging::SessionRef session = it->second.session;
    if (session == 0 || !mMessages.HasSession(session))
    {
        ClosePase(instanceName);
        return;
    }
    // The session leaves the commissionee, so a new pairing of the same
    // instance cannot cut the disarm short.
    it->second.session = 0;
    ClosePase(instanceName);
    // ClosePase has dropped the device's own stages, so the disarm gets a new object on the same
    // session. mLeaving keeps it alive until the answer comes.
    auto stages       = std::make_shared<CommissioningStages>(mMessages, session, mTimings.invokeTimeout);
    // Keyed by a number and not by name: the same instance may be paired and abandoned again while
    // an earlier disarm is still waiting.
    const uint64_t id = mNextLeaving++;
    mLeaving[id]      = stages;
    auto alive        = mAlive;
    ArmFailSafe(*stages, 0, [this, alive, id, session, instanceName](CHIP_ERROR err) {
        if (!*alive)
            return;
        if (err == CHIP_NO_ERROR)
            ChipLogProgress(Controller, "Fail-safe of %s disarmed after the failed commissioning", instanceName.c_str());
        else
            ChipLogError(Controller, "Disarming the fail-safe of %s failed: %s", instanceName.c_str(), ErrorStr(err));
        // The session ends whether the disarm worked or not, as no commissionee refers to it any
        // more.
        EndPaseSession(session);
        auto leaving = mLeaving.find(id);
        if (leaving == mLeaving.end())
            return;
        // Still in its own callback: it goes in a later turn.
        DropLater(std::move(leaving->second));
        mLeaving.erase(leaving);
    });
}

// Returns the stages on the device's PASE session. Without a live session it calls fail with
// CHIP_ERROR_NOT_CONNECTED and returns null, so a caller that gets null just returns.
CommissioningStages * NetworkCommissioningTransport::StagesFor(const std::string & instanceName, const std::function<void(CHIP_ERROR)> & fail)
{
    auto it = mCommissionees.find(instanceName);
    if (it == mCommissionees.end() || it->second.session == 0 || !mMessages.HasSession(it->second.session))
    {
        fail(CHIP_ERROR_NOT_CONNECTED);
        return nullptr;
    }
    // Made at the first step and then shared by the later ones on this session.
    if (!it->second.stages)
        it->second.stages = std::make_unique<CommissioningStages>(mMessages, it->second.session, mTimings.stageTimeout);
    return it->second.stages.get();
}

void NetworkCommissioningTransport::ArmFailSafe(CommissioningStages & stages, uint16_t expirySeconds, StepCallback done)
{
    const Bytes fields = Fields([expirySeconds](TLV::TLVWriter & w) -> CHIP_ERROR {
        ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), expirySeconds)); // ExpiryLengthSeconds (0 disarms)
        return w.Put(TLV::ContextTag(1), static_cast<uint64_t>(0));     // Breadcrumb
    });
    // A transport error goes to done first; only an answered command has its ErrorCode looked at.
    stages.Invoke(kGeneralCommissioning, kArmFailSafe, fields, [done](CHIP_ERROR error, const Bytes & response) {
        // ArmFailSafeResponse: ErrorCode (0: OK), DebugText.
        done(error != CHIP_NO_ERROR ? error : CodeAtZero(response));
    });
}

// Runs the stages that need no data from the caller. Some send a command on the PASE session,
// kSendComplete goes over CASE, and others have nothing to send and are answered at once. A stage
// not listed here gets CHIP_ERROR_NOT_IMPLEMENTED.
void NetworkCommissioningTransport::CommissioningStep(const std::string & instanceName, Controller::CommissioningStage stage,
                                                      StepCallback done)
{
    using namespace Controller;
    switch (stage)
    {
    case kArmFailsafe:
    case kConfigRegulatory: {
        CommissioningStages * stages = StagesFor(instanceName, done);
        if (stages == nullptr)
            return;
        if (stage == kArmFailsafe)
            return ArmFailSafe(*stages, mTimings.failSafeExpirySeconds, std::move(done));
        return stages->SetRegulatoryConfig(kRegulatoryLocation, kCountryCode, std::move(done));
    }
    case kSendComplete: {
        auto it = mCommissionees.find(instanceName);
        // AddNoc fills in the node id, so this step has to come after it.
        if (it == mCommissionees.end() || it->second.nodeId == kUndefinedNodeId)
            return done(CHIP_ERROR_INCORRECT_STATE);
        // CommissioningComplete counts only on a CASE session of the new fabric.
        WithOperational(it->second.compressedFabricId, it->second.nodeId,
                        [done](CHIP_ERROR error, CommissioningStages * stages, std::function<void()> finished) {
                            if (error != CHIP_NO_ERROR)
                            {
                                // Needed on failure too, or the Operational object would stay in
                                // mOperational until Shutdown.
                                finished();
                                return done(error);
                            }
                            // The command has no fields: 0x15 opens a TLV structure and 0x18
                            // closes it.
                            stages->Invoke(kGeneralCommissioning, kCommissioningComplete, Bytes{ 0x15, 0x18 },
                                           [done, finished](CHIP_ERROR result, const Bytes & response) {
                                               // This only hands the Operational object to
                                               // DropLater, so the callback running here survives
                                               // the call and can still use done and response.
                                               finished();
                                               // CommissioningCompleteResponse: ErrorCode (0: OK), DebugText.
                                               done(result != CHIP_NO_ERROR ? result : CodeAtZero(response));
                                           });
                        });
        return;
    }
    // Nothing to send: the attestation stage fetches both certificates, the
    // commissioner verifies and makes the NOC chain, AddNOC sends the root
    // first, and the commissioner sets up its own CASE session.
    case kSendPAICertificateRequest:
    case kSendDACCertificateRequest:
    case kAttestationVerification:
    case kAttestationRevocationCheck:
    case kValidateCSR:
    case kSendTrustedRootCert:
    case kFindOperationalForStayActive:
    case kFindOperationalForCommissioningComplete:
    case kEvictPreviousCaseSessions: {
        // It is enough that the device is known; whether its session still lives is not checked
        // for these stages.
        auto it = mCommissionees.find(instanceName);
        return done(it == mCommissionees.end() ? CHIP_ERROR_NOT_CONNECTED : CHIP_NO_ERROR);
    }
    default:
        return done(CHIP_ERROR_NOT_IMPLEMENTED);
    }
}

void NetworkCommissioningTransport::ReadCommissioningInfo(const std::string & instanceName, InfoCallback done)
{
    // StagesFor reports just an error, so this wrapper fills the other arguments of done with
    // empty values.
    CommissioningStages * stages = StagesFor(instanceName, [done](CHIP_ERROR error) { done(error, {}, {}); });
    if (stages != nullptr)
        stages->ReadCommissioningInfo(std::move(done));
}

void NetworkCommissioningTransport::GetAttestation(const std::string & instanceName, const ByteSpan & nonce, AttestationCallback done)
{
    CommissioningStages * stages = StagesFor(instanceName, [done](CHIP_ERROR error) { done(error, {}); });
    if (stages == nullptr)
        return;
    // Copied now, because the device's entry may be gone by the time the answer arrives. The
    // attestation signature covers this challenge, so whoever verifies it needs the value along
    // with the device's answer.
    const std::array<uint8_t, 16> challenge = mCommissionees[instanceName].attestationChallenge;
    stages->GetAttestation(Bytes(nonce.begin(), nonce.end()), [done, challenge](CHIP_ERROR error, const CommissioneeAttestation & attestation) {
        CommissioneeAttestation answered = attestation;
        answered.attestationChallenge.assign(challenge.begin(), challenge.end());
        done(error, answered);
    });
}

void NetworkCommissioningTransport::GetCsrElements(const std::string & instanceName, const ByteSpan & csrNonce, CsrCallback done)
{
    CommissioningStages * stages = StagesFor(instanceName, [done](CHIP_ERROR error) { done(error, {}); });
    if (stages != nullptr)
        stages->GetCsrElements(Bytes(csrNonce.begin(), csrNonce.end()), std::move(done));
}

void NetworkCommissioningTransport::AddNoc(const std::string & instanceName, const OperationalCredentials & credentials, StepCallback done)
{
    // A device given no IPK could never be reached over CASE.
    if (!credentials.ipkEpochKey)
        return done(CHIP_ERROR_INCORRECT_STATE);
    CommissioningStages * stages = StagesFor(instanceName, done);
    if (stages == nullptr)
        return;
    Commissionee & device     = mCommissionees[instanceName];
    // Stored before the command goes out; the kSendComplete step reads both ids to reach the
    // device over CASE.
    device.compressedFabricId = credentials.compressedFabricId;
    device.nodeId             = credentials.nodeId;
    SecureChannel::IpkKey ipk;
    std::copy(credentials.ipkEpochKey->begin(), credentials.ipkEpochKey->end(), ipk.begin());
    stages->AddNoc(credentials, ipk, credentials.caseAdminSubject, credentials.adminVendorId, std::move(done));
    // The key is wiped as soon as the call returns, so AddNoc has to have copied or encoded it by
    // then.
    Crypto::ClearSecretData(ipk);
}

// Runs work on a CASE session made for this one call. The work must call its finished function on
// success and on failure, or the session stays open until Shutdown. It may run before this
// returns.
void NetworkCommissioningTransport::WithOperational(CompressedFabricId compressedFabricId, NodeId nodeId, OperationalWork work)
{
    if (!mInitialized)
        return work(CHIP_ERROR_INCORRECT_STATE, nullptr, [] {});
    const uint64_t id = mNextOperational++;
    auto operational  = std::make_unique<Operational>(*this, id, compressedFabricId, nodeId, std::move(work));
    Operational * raw = operational.get();
    // In the map before Start, since a start that fails at once runs the work, and with it
    // finished, which looks the object up by id. The deletion is put off to a later turn, so raw
    // stays valid throughout Start.
    mOperational[id]  = std::move(operational);
    raw->Start();
}

// The device numbers its fabrics itself, so the index has to be read from it first.
// CurrentFabricIndex is that of the session's own fabric, so this removes the fabric whose
// credentials opened the session.
void NetworkCommissioningTransport::RemoveFabric(CompressedFabricId compressedFabricId, NodeId nodeId, StepCallback done)
{
    WithOperational(compressedFabricId, nodeId, [done](CHIP_ERROR error, CommissioningStages * stages, std::function<void()> finished) {
        if (error != CHIP_NO_ERROR)
        {
            finished();
            return done(error);
        }
        // Our own fabric's index on the device, then its removal.
        stages->ReadAttribute(kOperationalCredentials, kCurrentFabricIndex, [stages, done, finished](CHIP_ERROR readError, const Bytes & value) {
            uint8_t index = 0;
            if (readError == CHIP_NO_ERROR)
                readError = DecodeScalar(value, index);
            // Fabric indexes start at 1. A 0 names no fabric, and the removal is not sent.
            if (readError == CHIP_NO_ERROR && index == 0)
                readError = CHIP_ERROR_NOT_FOUND;
            if (readError != CHIP_NO_ERROR)
            {
                finished();
                return done(readError);
            }
            const Bytes fields = Fields([index](TLV::TLVWriter & w) { return w.Put(TLV::ContextTag(0), index); });
            stages->Invoke(kOperationalCredentials, kRemoveFabric, fields, [done, finished](CHIP_ERROR result, const Bytes & response) {
                // The last use of the stages is over. A timeout is logged below but still reaches
                // done as an error, so the caller decides what it means.
                finished();
                // The device may drop the session as it removes the fabric, before it answers.
                if (result == CHIP_ERROR_TIMEOUT)
                    ChipLogProgress(Controller, "RemoveFabric: no answer; the device may have dropped the session with the fabric");
                // NOCResponse: StatusCode (0: OK).
                done(result != CHIP_NO_ERROR ? result : CodeAtZero(response));
            });
        });
    });
}

// Lets another commissioner in with a new passcode. The device is sent the verifier, salt and
// iteration count but not the passcode itself. Once the window is open, the vendor and product ids
// are read over the same session; if a read fails, done gets an error although the window is open.
void NetworkCommissioningTransport::OpenCommissioningWindow(CompressedFabricId compressedFabricId, NodeId nodeId, uint32_t passcode,
                                                            uint16_t discriminator, uint16_t timeoutSeconds, uint32_t iterations,
                                                            WindowCallback done)
{
    // The PAKE verifier (w0 || L) for the new passcode over a fresh salt.
    auto salt = std::make_shared<Bytes>(kWindowSaltLength);
    uint8_t w0[Crypto::kP256_FE_Length], w1[Crypto::kP256_FE_Length];
    // Both values in one buffer: w0 in the first 32 bytes and L, an uncompressed P-256 point of 65
    // bytes, after it, 97 bytes in all.
    auto verifier  = std::make_shared<Bytes>(Crypto::kP256_FE_Length + Crypto::kSpake2p_Point_Length);
    CHIP_ERROR err = Crypto::DRBG_get_bytes(salt->data(), salt->size());
    if (err == CHIP_NO_ERROR)
        err = Crypto::ComputeSpake2pW0W1(passcode, ByteSpan(salt->data(), salt->size()), iterations, w0, w1);
    if (err == CHIP_NO_ERROR)
        err = Crypto::ComputeSpake2pL(w1, verifier->data() + Crypto::kP256_FE_Length);
    std::copy(std::begin(w0), std::end(w0), verifier->begin());
    // Both are wiped before the error check, so the early return below does not leave them on the
    // stack either.
    Crypto::ClearSecretData(w0, sizeof(w0));
    Crypto::ClearSecretData(w1, sizeof(w1));
    if (err != CHIP_NO_ERROR)
        return done(err, 0, 0);

    // This runs once CASE is up, long after this method may have returned. The copies of the
    // shared pointers keep salt and verifier alive until then; w0 and w1 are not used inside, so
    // they are not captured.
    WithOperational(compressedFabricId, nodeId, [=](CHIP_ERROR error, CommissioningStages * stages, std::function<void()> finished) {
        if (error != CHIP_NO_ERROR)
        {
            finished();
            return done(error, 0, 0);
        }
        // References are enough here, as the callable runs before Fields returns.
        const Bytes fields = Fields([&](TLV::TLVWriter & w) -> CHIP_ERROR {
            ReturnErrorOnFailure(w.Put(TLV::ContextTag(0), timeoutSeconds));
            ReturnErrorOnFailure(w.Put(TLV::ContextTag(1), ByteSpan(verifier->data(), verifier->size())));
            ReturnErrorOnFailure(w.Put(TLV::ContextTag(2), discriminator));
            ReturnErrorOnFailure(w.Put(TLV::ContextTag(3), iterations));
            return w.Put(TLV::ContextTag(4), ByteSpan(salt->data(), salt->size()));
        });
        stages->Invoke(
            kAdministratorCommissioning, kOpenCommissioningWindow, fields,
            [stages, done, finished](CHIP_ERROR result, const Bytes &) {
                if (result != CHIP_NO_ERROR)
                {
                    finished();
                    return done(result, 0, 0);
                }
                // The vendor and product ids for the new setup codes.
                stages->ReadAttribute(kBasicInformation, 0x02, [stages, done, finished](CHIP_ERROR vendorError, const Bytes & vendorValue) {
                    uint16_t vendorId = 0;
                    if (vendorError == CHIP_NO_ERROR)
                        vendorError = DecodeScalar(vendorValue, vendorId);
                    if (vendorError != CHIP_NO_ERROR)
                    {
                        finished();
                        return done(vendorError, 0, 0);
                    }
                    // The reads are nested because they run one after the other on the same
                    // stages; finished is therefore passed along to the innermost callback.
                    stages->ReadAttribute(kBasicInformation, 0x04, [done, finished, vendorId](CHIP_ERROR productError, const Bytes & productValue) {
                        uint16_t productId = 0;
                        if (productError == CHIP_NO_ERROR)
                            productError = DecodeScalar(productValue, productId);
                        // Each way out calls finished once, and after the last use of the stages.
                        // If only the product id failed, done gets the error with the vendor id
                        // and a product id of 0.
                        finished();
                        done(productError, vendorId, productId);
                    });
                });
            },
            MakeOptional(kTimedInvokeMs));
    });
}

std::optional<Dnssd::OperationalNodeData> NetworkCommissioningTransport::ResolveOperational(CompressedFabricId compressedFabricId,
                                                                                           NodeId nodeId)
{
    if (!mInitialized)
        return std::nullopt;
    // Asks again and returns what is known at this moment, which may be nothing. An answer to this
    // question shows up in a later call, so a caller that waits for a node has to call repeatedly.
    mBrowser.ResolveOperational(compressedFabricId, nodeId);
    return mBrowser.Operational(compressedFabricId, nodeId);
}

} // namespace Transport
} // namespace chip
