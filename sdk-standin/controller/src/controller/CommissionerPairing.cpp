// The commissioner's pairing: discovery of the setup code's device, PASE, the
// commissioning stages the commissioning delegate sequences, and unpairing.
// Every step runs in its own Matter-thread turn, so a delegate callback may
// stop the pairing (or start another) from inside a report.
#include "PairingSession.h"

#include <controller/AutoCommissioner.h>
#include <controller/CHIPDeviceController.h>
#include <credentials/DeviceAttestationDelegate.h>

#include <app-common/zap-generated/clusters/GeneralCommissioning.h>
#include <controller/CHIPDeviceControllerFactory.h>
#include <controller/InvokeInteraction.h>
#include <credentials/CHIPCert.h>
#include <crypto/CHIPCryptoPAL.h>
#include <lib/core/TLV.h>
#include <lib/support/logging/CHIPLogging.h>
#include <platform/CHIPDeviceLayer.h>
#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>
#include <testing/StandInTimings.h>
#include <transport/CommissioningTransport.h>

#include <cinttypes>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace chip {
namespace Controller {

namespace {

// Accepts both forms of setup code: text that begins with "MT:" goes to the QR parser, anything
// else to the manual code parser. A failed integrity check keeps its own error, so the caller can
// tell a mistyped code from one of the wrong form; every other failure becomes
// CHIP_ERROR_INVALID_ARGUMENT.
CHIP_ERROR ParseSetupCode(const char * code, SetupPayload & payload)
{
    VerifyOrReturnError(code != nullptr, CHIP_ERROR_INVALID_ARGUMENT);
    const std::string text(code);
    CHIP_ERROR err = text.rfind("MT:", 0) == 0 ? QRCodeSetupPayloadParser(text).populatePayload(payload)
                                               : ManualSetupPayloadParser(text).populatePayload(payload);
    if (err == CHIP_ERROR_INTEGRITY_CHECK_FAILED || err == CHIP_NO_ERROR)
        return err;
    return CHIP_ERROR_INVALID_ARGUMENT;
}

} // namespace

CHIP_ERROR DeviceCommissioner::PairDevice(NodeId remoteDeviceId, const char * setUpCode, const CommissioningParameters & params,
                                          DiscoveryType discoveryType)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    // Only one pairing runs at a time. Being refused here leaves the running one untouched.
    VerifyOrReturnError(mPairing == nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsOperationalNodeId(remoteDeviceId), CHIP_ERROR_INVALID_ARGUMENT);
    SetupPayload payload;
    ReturnErrorOnFailure(ParseSetupCode(setUpCode, payload));
    // A node id paired anew: nothing of an earlier pairing under it is reused.
    ReleaseNodeSessions(remoteDeviceId);

    auto session           = std::make_unique<PairingSession>(this, remoteDeviceId);
    // Each pairing gets a new number. Callbacks keep the number they were made under and compare
    // it later, which tells this pairing from a later one even if both have the same node id.
    session->generation    = ++mPairingGeneration;
    session->params        = params;
    session->discriminator = payload.discriminator;
    session->passcode      = payload.setUpPINCode;
    session->walksCandidates = true;
    session->discoveryDeadline =
        System::SystemClock().GetMonotonicTimestamp() + Testing::GetStandInTimings().commissionableDiscoveryTimeout;
    // The session must be in mPairing before ScheduleStep is called, because that call reads the
    // current generation from it. A step scheduled earlier would carry the wrong number and be
    // dropped.
    mPairing = std::move(session);
    ChipLogProgress(Controller, "Starting commissionable discovery for node " ChipLogFormatX64, ChipLogValueX64(remoteDeviceId));
    const uint64_t generation = mPairing->generation;
    // An answer about a device of the code's discriminator is looked at at once.
    Dnssd::DiscoveryFilter filter;
    // A manual code carries only the upper four bits of the 12-bit discriminator, so the filter
    // must use the kind the code has. Long discriminators 0xF00 and 0xF12 both have the short
    // value 0xF, and such a code finds both devices.
    filter.type = payload.discriminator.IsShortDiscriminator() ? Dnssd::DiscoveryFilterType::kShortDiscriminator
                                                               : Dnssd::DiscoveryFilterType::kLongDiscriminator;
    filter.code = payload.discriminator.IsShortDiscriminator() ? payload.discriminator.GetShortValue()
                                                               : payload.discriminator.GetLongValue();
    // The answer only sets a timer with no delay, so the browse runs in its own turn and not
    // inside the transport's callback. Once PASE has begun, the phase check ignores further
    // answers.
    WatchAnswers(mPairingWatch, filter, [this, generation] {
        if (mPairing != nullptr && mPairing->generation == generation && mPairing->phase == PairingSession::Phase::kDiscovering)
            DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(0), OnPairingTimer, this);
    });
    ScheduleStep([this, generation] { PairingTick(generation); });
    return CHIP_NO_ERROR;
}

// Pairs with the device at a known address, so it skips discovery and begins in the PASE phase.
// The passcode is validated here because no setup code parser has looked at it.
CHIP_ERROR DeviceCommissioner::PairDevice(NodeId remoteDeviceId, RendezvousParameters & rendezvousParams,
                                          CommissioningParameters & commissioningParams)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(mPairing == nullptr, CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsOperationalNodeId(remoteDeviceId), CHIP_ERROR_INVALID_ARGUMENT);
    VerifyOrReturnError(SetupPayload::IsValidSetupPIN(rendezvousParams.GetSetupPINCode()), CHIP_ERROR_INVALID_ARGUMENT);
    ReleaseNodeSessions(remoteDeviceId);

    auto session        = std::make_unique<PairingSession>(this, remoteDeviceId);
    session->generation = ++mPairingGeneration;
    session->params     = commissioningParams;
    session->passcode   = rendezvousParams.GetSetupPINCode();
    // The commissionee that answers at that address.
    if (Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport(); transport != nullptr)
        for (const Dnssd::CommissionNodeData & node : transport->BrowseCommissionable())
            for (size_t i = 0; i < std::min(node.numIPs, Dnssd::kMaxIPAddresses); ++i)
                if (node.ipAddress[i] == rendezvousParams.GetPeerAddress().GetIPAddress() &&
                    node.port == rendezvousParams.GetPeerAddress().GetPort() && session->instanceName.empty())
                    session->instanceName = node.instanceName;
    session->phase = PairingSession::Phase::kPase;
    mPairing       = std::move(session);
    // The transport logs each address PASE is attempted at.
    ScheduleStep([this] { StartPase(); });
    return CHIP_NO_ERROR;
}

// Starts a browse that repeats until StopCommissionableDiscovery. A second call replaces the
// filter and the watch of the first. It is independent of a pairing, which has its own watch and
// timer.
CHIP_ERROR DeviceCommissioner::DiscoverCommissionableNodes(Dnssd::DiscoveryFilter filter)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    mBrowsing     = true;
    mBrowseFilter = filter;
    mBrowseFilter.instanceName = nullptr; // the caller's text need not outlive the call
    WatchAnswers(mBrowseWatch, mBrowseFilter, [this] {
        if (mBrowsing)
            DeviceLayer::SystemLayer().StartTimer(System::Clock::Timeout(0), OnBrowseTimer, this);
    });
    DeviceLayer::SystemLayer().CancelTimer(OnBrowseTimer, this);
    return DeviceLayer::SystemLayer().StartTimer(System::Clock::Milliseconds32(0), OnBrowseTimer, this);
}

// Has onAnswer called when the transport hears a device that fits the filter. A watch holds one
// registration at a time, so an earlier one is ended first. Without a transport no watch is set,
// and the callers rely on their timed browse alone.
void DeviceCommissioner::WatchAnswers(AnswerWatch & watch, const Dnssd::DiscoveryFilter & filter, std::function<void()> onAnswer)
{
    EndWatch(watch);
    Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
    if (transport == nullptr)
        return;
    // The transport may hold the callback longer than this object lives, and onAnswer uses this.
    // The flag is therefore captured on its own and checked before onAnswer runs.
    auto alive = mAlive;
    watch.id   = transport->WatchCommissionable(filter, [alive, onAnswer = std::move(onAnswer)] {
        if (*alive)
            onAnswer();
    });
    // An id of 0 means that no watch was registered. The transport is stored with the id because
    // the id has a meaning only there.
    watch.transport = watch.id != 0 ? transport : nullptr;
}

void DeviceCommissioner::EndWatch(AnswerWatch & watch)
{
    // A transport replaced since has dropped its watches with itself.
    if (watch.id != 0 && watch.transport == Transport::GetCommissioningTransport())
        watch.transport->CancelCommissionableWatch(watch.id);
    watch = AnswerWatch{};
}

CHIP_ERROR DeviceCommissioner::StopCommissionableDiscovery()
{
    EndWatch(mBrowseWatch);
    // The flag also ends a report loop that is running now: OnBrowseTimer checks it before each
    // device, so a delegate can stop the browse from inside OnDiscoveredDevice.
    mBrowsing = false;
    DeviceLayer::SystemLayer().CancelTimer(OnBrowseTimer, this);
    return CHIP_NO_ERROR;
}

void DeviceCommissioner::OnBrowseTimer(System::Layer *, void * appState)
{
    auto * self = static_cast<DeviceCommissioner *>(appState);
    Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
    if (!self->mBrowsing || transport == nullptr)
        return;
    // Each round reports everything the transport currently knows, so the delegate can hear of the
    // same device again in later rounds.
    for (const Dnssd::CommissionNodeData & node : transport->BrowseCommissionable(self->mBrowseFilter))
    {
        if (!self->mBrowsing)
            return; // stopped from inside the report
        if (self->mDeviceDiscoveryDelegate != nullptr)
            self->mDeviceDiscoveryDelegate->OnDiscoveredDevice(node);
    }
    if (self->mBrowsing)
        DeviceLayer::SystemLayer().StartTimer(Testing::GetStandInTimings().commissionableBrowseInterval, OnBrowseTimer, self);
}

// Runs a step of the current pairing in a later turn of the Matter thread, and only if that
// pairing is still the current one. If pairing 7 is stopped and 8 begins before the turn comes,
// the step of 7 sees generation 8 and is dropped. Steps may therefore use mPairing without
// checking it at their start, but have to check again after any delegate callback.
void DeviceCommissioner::ScheduleStep(std::function<void()> step)
{
    const uint64_t generation = mPairing != nullptr ? mPairing->generation : 0;
    CHIP_ERROR err            = DeviceLayer::SystemLayer().ScheduleLambda([this, generation, step = std::move(step)] {
        if (mPairing != nullptr && mPairing->generation == generation)
            step();
    });
    if (err != CHIP_NO_ERROR)
        ChipLogError(Controller, "Failed to schedule the next pairing step: %s", ErrorStr(err));
}

// One timer serves two purposes, and the phase tells which. While discovering it means that it is
// time to browse again; during PASE it means that the time is up. A timer left over from discovery
// would therefore fail a PASE that has just begun, which is why StartPase cancels it.
void DeviceCommissioner::OnPairingTimer(System::Layer *, void * appState)
{
    auto * self = static_cast<DeviceCommissioner *>(appState);
    if (self->mPairing == nullptr)
        return;
    if (self->mPairing->phase == PairingSession::Phase::kDiscovering)
        self->PairingTick(self->mPairing->generation);
    else if (self->mPairing->phase == PairingSession::Phase::kPase)
        self->FailPase(CHIP_ERROR_TIMEOUT);
}

// One round of discovery: browse, report what was found, and choose the next device to try. It
// ends in one of four ways: PASE with an untried candidate, the verdict once every candidate has
// failed, the discovery time-out, or another round after the browse interval. It needs a current
// pairing, which ScheduleStep and OnPairingTimer both make sure of.
void DeviceCommissioner::PairingTick(uint64_t generation)
{
    Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
    std::vector<Dnssd::CommissionNodeData> nodes;
    if (transport != nullptr)
    {
        Dnssd::DiscoveryFilter filter;
        const SetupDiscriminator & discriminator = mPairing->discriminator;
        filter.type = discriminator.IsShortDiscriminator() ? Dnssd::DiscoveryFilterType::kShortDiscriminator
                                                           : Dnssd::DiscoveryFilterType::kLongDiscriminator;
        filter.code = discriminator.IsShortDiscriminator() ? discriminator.GetShortValue() : discriminator.GetLongValue();
        nodes       = transport->BrowseCommissionable(filter);
    }

    // Every instance that matches the code gets its turn, in the browse's
    // order, until the passcode proves one.
    std::string chosen;
    // The loop goes on after a candidate is chosen, so that the delegate hears of every device
    // found.
    for (const Dnssd::CommissionNodeData & node : nodes)
    {
        if (mDeviceDiscoveryDelegate != nullptr)
            mDeviceDiscoveryDelegate->OnDiscoveredDevice(node);
        // The delegate may have stopped this pairing.
        if (mPairing == nullptr || mPairing->generation != generation)
            return;
        // Taken anew for each device, after the generation check, since the delegate may have
        // ended the session that holds the list. A candidate must be open for commissioning (mode
        // not 0), match the discriminator and not have been tried. With A and B matching and A
        // already tried, B is chosen.
        const std::vector<std::string> & tried = mPairing->triedInstances;
        if (chosen.empty() && node.commissioningMode != 0 && mPairing->discriminator.MatchesLongDiscriminator(node.longDiscriminator) &&
            std::find(tried.begin(), tried.end(), node.instanceName) == tried.end())
            chosen = node.instanceName;
    }

    if (!chosen.empty())
    {
        mPairing->instanceName = chosen;
        StartPase();
        return;
    }
    // Each candidate there was has failed: the attempt ends on the strongest evidence.
    if (!mPairing->triedInstances.empty())
    {
        // Checked before the deadline: once a device has been tried, the outcome comes from the
        // PASE evidence and not from the discovery time-out.
        ConcludePase();
        return;
    }

    // Looked at only after a browse that found nothing to try, so a device that shows up in the
    // last round still gets its PASE.
    if (System::SystemClock().GetMonotonicTimestamp() >= mPairing->discoveryDeadline)
    {
        ChipLogError(Discovery, "Discovery of the commissionable device timed out");
        FailPase(CHIP_ERROR_TIMEOUT);
        return;
    }
    DeviceLayer::SystemLayer().StartTimer(Testing::GetStandInTimings().commissionableBrowseInterval, OnPairingTimer, this);
}

// Starts PASE with the device in instanceName. Both kinds of pairing come through here, one from
// PairingTick for each candidate and the other straight from PairDevice.
void DeviceCommissioner::StartPase()
{
    // Discovery is over: an answer's wake-up must not stand for the PASE time-out.
    EndWatch(mPairingWatch);
    DeviceLayer::SystemLayer().CancelTimer(OnPairingTimer, this);
    mPairing->phase = PairingSession::Phase::kPase;
    // Recorded before the outcome is known, so a candidate that fails is not chosen again in the
    // next round.
    mPairing->triedInstances.push_back(mPairing->instanceName);
    Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
    if (transport == nullptr)
    {
        // A missing transport is treated as a device that did not answer, so it takes the same
        // path through OnPaseAnswer as any other failed attempt.
        OnPaseAnswer(Transport::PaseAnswer::kNoAnswer);
        return;
    }
    const uint64_t generation = mPairing->generation;
    transport->EstablishPase(mPairing->instanceName, mPairing->passcode, [this, generation](Transport::PaseAnswer answer) {
        if (mPairing != nullptr && mPairing->generation == generation && mPairing->phase == PairingSession::Phase::kPase)
            OnPaseAnswer(answer);
    });
}

// Takes the outcome of one PASE attempt. A failure is merged into the evidence and leads either to
// the next candidate or to the verdict; success starts commissioning. What follows is scheduled
// rather than called, so it does not run inside the transport's callback.
void DeviceCommissioner::OnPaseAnswer(Transport::PaseAnswer answer)
{
    if (answer != Transport::PaseAnswer::kEstablished)
    {
        // The evidence is gathered over all candidates. If A rejects the passcode and B stays
        // silent, ConcludePase judges both answers together, not just the last one.
        mPairing->paseEvidence = Transport::StrongerPaseEvidence(mPairing->paseEvidence, answer);
        if (auto * transport = Transport::GetCommissioningTransport(); transport != nullptr && !mPairing->instanceName.empty())
            transport->ClosePase(mPairing->instanceName);
        // A setup code's pairing moves on to its next candidate; a rendezvous has only the one.
        if (mPairing->walksCandidates)
        {
            const uint64_t generation = mPairing->generation;
            // Back to discovering, so that an answer of the finished attempt that comes late is
            // ignored and the pairing timer means browsing again.
            mPairing->phase           = PairingSession::Phase::kDiscovering;
            ScheduleStep([this, generation] { PairingTick(generation); });
        }
        else
            ScheduleStep([this] { ConcludePase(); });
        return;
    }
    ScheduleStep([this] {
        const uint64_t generation = mPairing->generation;
        mPairing->phase           = PairingSession::Phase::kCommissioning;
        // A commissioning delegate that is already active sequences the stages; the built-in
        // AutoCommissioner is created only when there is none. The parameters are set before
        // StartCommissioning, so the delegate has them when it begins.
        CommissioningDelegate * delegate = ActiveCommissioningDelegate();
        if (delegate == nullptr)
        {
            mBuiltInCommissioner = std::make_unique<AutoCommissioner>();
            delegate             = mBuiltInCommissioner.get();
        }
        delegate->SetCommissioningParameters(mPairing->params);
        delegate->StartCommissioning(this, &mPairing->proxy);
        if (mPairingDelegate != nullptr)
            mPairingDelegate->OnStatusUpdate(DevicePairingDelegate::SecurePairingSuccess);
        // Each report may stop the pairing, so the generation is compared again before the next
        // one and before the first stage is asked for.
        if (mPairingDelegate != nullptr && mPairing != nullptr && mPairing->generation == generation)
            mPairingDelegate->OnPairingComplete(CHIP_NO_ERROR);
        if (mPairing != nullptr && mPairing->generation == generation)
            AdvanceAfter(kSecurePairing);
    });
}

// Turns the evidence of all failed attempts into the error the delegate gets. A refusal or
// rejection proves that a device was there and gives CHIP_ERROR_INVALID_PASE_PARAMETER at once; a
// time-out is reported at once too. With no answer at all, the failure comes only after
// paseTimeout.
void DeviceCommissioner::ConcludePase()
{
    // PairingTick arrives here in the discovering phase. Without the change, the timer set below
    // would start another browse and never report the time-out.
    mPairing->phase = PairingSession::Phase::kPase;
    switch (mPairing->paseEvidence)
    {
    case Transport::PaseAnswer::kRefused:
    case Transport::PaseAnswer::kRejected:
        // A device answered and PASE failed with it.
        if (mPairingDelegate != nullptr)
            mPairingDelegate->OnStatusUpdate(DevicePairingDelegate::SecurePairingFailed);
        if (mPairing != nullptr)
            FailPase(CHIP_ERROR_INVALID_PASE_PARAMETER);
        return;
    case Transport::PaseAnswer::kTimedOut:
        FailPase(CHIP_ERROR_TIMEOUT);
        return;
    default:
        // Nothing heard at all: the PASE time-out decides.
        DeviceLayer::SystemLayer().StartTimer(Testing::GetStandInTimings().paseTimeout, OnPairingTimer, this);
        return;
    }
}

// Ends a pairing that has not reached commissioning. A time-out, a failed PASE and a cancellation
// all come through here, so the delegate hears OnPairingComplete with the error and no
// commissioning reports.
void DeviceCommissioner::FailPase(CHIP_ERROR err)
{
    EndWatch(mPairingWatch);
    DeviceLayer::SystemLayer().CancelTimer(OnPairingTimer, this);
    if (auto * transport = Transport::GetCommissioningTransport(); transport != nullptr && !mPairing->instanceName.empty())
        transport->ClosePase(mPairing->instanceName);
    // Cleared before the report, so the delegate can call PairDevice from inside OnPairingComplete
    // without being refused.
    mPairing.reset();
    if (mPairingDelegate != nullptr)
        mPairingDelegate->OnPairingComplete(err);
}

// Lets the delegate choose the stage that follows the finished one and runs it in a turn of its
// own. The order of stages is thus decided by the delegate, not here; RunStage only carries out
// what it is given.
void DeviceCommissioner::AdvanceAfter(CommissioningStage stage)
{
    CommissioningDelegate * delegate = ActiveCommissioningDelegate();
    CHIP_ERROR last                  = CHIP_NO_ERROR;
    const CommissioningStage next    = delegate->GetNextCommissioningStage(stage, last);
    ScheduleStep([this, next] { RunStage(next); });
}

// Ends a pairing that has reached commissioning, whether a stage failed or the caller cancelled.
// The commissioning delegate hears of it while the session still exists; the pairing delegate
// hears of it once the session is gone and may start a new pairing from OnCommissioningComplete,
// the last report.
void DeviceCommissioner::FailCommissioning(CHIP_ERROR err, CommissioningStage stage,
                                           Optional<Credentials::AttestationVerificationResult> attestation)
{
    // Copied because the proxy belongs to the session, which is destroyed before the reports that
    // need the id.
    const NodeId nodeId = mPairing->proxy.GetDeviceId();
    const PeerId peer(GetCompressedFabricId(), nodeId);
    CommissioningDelegate * delegate = ActiveCommissioningDelegate();
    CommissioningReport report;
    report.stageCompleted = stage;
    delegate->CommissioningStepFinished(err, report);
    // The device goes free for the next pairing straight away.
    if (auto * transport = Transport::GetCommissioningTransport(); transport != nullptr)
        transport->AbandonCommissioning(mPairing->instanceName);
    mPairing.reset();
    if (mPairingDelegate == nullptr)
        return;
    mPairingDelegate->OnCommissioningStatusUpdate(peer, stage, err);
    mPairingDelegate->OnCommissioningFailure(peer, err, stage, attestation);
    mPairingDelegate->OnCommissioningComplete(nodeId, err);
}

// Carries out one stage. Stages that wait for the device return from the switch, and their
// callback later calls FinishStage or FailCommissioning. A stage that leaves the switch with break
// has its result in err and is settled at the end of the method. The kCleanup stage is the
// successful end of the pairing.
void DeviceCommissioner::RunStage(CommissioningStage stage)
{
    // Set before anything is sent, because answers are matched against it: one that arrives after
    // the pairing has moved to another stage is ignored.
    mPairing->stage = stage;
    const NodeId nodeId = mPairing->proxy.GetDeviceId();
    const PeerId peer(GetCompressedFabricId(), nodeId);
    const uint64_t generation = mPairing->generation;
    Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
    CommissioningDelegate * delegate = ActiveCommissioningDelegate();

    // No stage follows this one, so there is no call to AdvanceAfter. The session is removed
    // before OnCommissioningComplete, as in the failure case, so that a new pairing can start from
    // the report.
    if (stage == kCleanup)
    {
        CommissioningReport report;
        report.stageCompleted = kCleanup;
        delegate->CommissioningStepFinished(CHIP_NO_ERROR, report);
        if (transport != nullptr)
            transport->ClosePase(mPairing->instanceName);
        mPairing.reset();
        if (mPairingDelegate != nullptr)
            mPairingDelegate->OnCommissioningComplete(nodeId, CHIP_NO_ERROR);
        return;
    }

    if (mPairingDelegate != nullptr)
        mPairingDelegate->OnCommissioningStageStart(peer, stage);
    // The delegate may have ended the pairing in the stage report. Everything below, including the
    // reference to instanceName, needs the session to be the same one.
    if (mPairing == nullptr || mPairing->generation != generation)
        return;
    if (transport == nullptr)
    {
        FailCommissioning(CHIP_ERROR_TIMEOUT, stage);
        return;
    }

    CHIP_ERROR err               = CHIP_NO_ERROR;
    const std::string & instance = mPairing->instanceName;
    // Each answer runs the rest of its stage, unless the pairing has ended or left the stage meanwhile.
    const auto finishWith = [this, stage](CommissioningReport report) {
        return AfterStep(stage, [this, report](CommissioningStage answered) { FinishStage(answered, report); });
    };
    CommissioningReport plain;
    plain.stageCompleted = stage;
    switch (stage)
    {
    case kReadCommissioningInfo: {
        // Used only for its failure path, so its continuation is empty. On success the stage is
        // finished by hand below, because the report has to carry the information that was read,
        // and this is not known until the answer arrives.
        const auto answered = AfterStep(stage, [](CommissioningStage) {});
        transport->ReadCommissioningInfo(instance, [this, generation, stage, answered](CHIP_ERROR error, const ReadCommissioningInfo & read,
                                                                                      const std::vector<Transport::AttributeReportIB> & icd) {
            if (mPairing == nullptr || mPairing->generation != generation || mPairing->stage != stage)
                return;
            if (error != CHIP_NO_ERROR)
                return answered(error);
            // As the SDK does: what was read goes into the commissioning cache,
            // and the ICD part of the information is parsed from there.
            ReadCommissioningInfo info = read;
            error                      = ParseCommissioningInfo(icd, info);
            if (error != CHIP_NO_ERROR)
                return answered(error);
            ChipLogProgress(Controller,
                            "Commissioning information of node " ChipLogFormatX64
                            ": LIT %s, check-in %s, idle %" PRIu32 " s, active %" PRIu32 " ms, threshold %u ms",
                            ChipLogValueX64(mPairing->proxy.GetDeviceId()), info.icd.isLIT ? "yes" : "no",
                            info.icd.checkInProtocolSupport ? "yes" : "no", info.icd.idleModeDuration, info.icd.activeModeDuration,
                            static_cast<unsigned>(info.icd.activeModeThreshold));
            CommissioningReport done;
            done.stageCompleted = stage;
            done.Set(info);
            FinishStage(stage, done);
        });
        return;
    }
    case kSendAttestationRequest: {
        // The nonce is kept in the session because VerifyAttestation needs the same bytes later,
        // to show that the device signed an answer to this very request. A failing random
        // generator fails the stage before anything is sent.
        mPairing->attestationNonce.assign(kAttestationNonceLength, 0);
        err = Crypto::DRBG_get_bytes(mPairing->attestationNonce.data(), mPairing->attestationNonce.size());
        if (err != CHIP_NO_ERROR)
            break;
        const auto answered = finishWith(plain);
        transport->GetAttestation(instance, ByteSpan(mPairing->attestationNonce.data(), mPairing->attestationNonce.size()),
                                  [this, generation, stage, answered](CHIP_ERROR error, const Transport::CommissioneeAttestation & a) {
                                      // The attestation is stored before answered runs, because
                                      // finishing the stage leads on to the ones that read it. The
                                      // checks are needed here as well, since those inside
                                      // answered come too late to guard this write.
                                      if (mPairing != nullptr && mPairing->generation == generation && mPairing->stage == stage &&
                                          error == CHIP_NO_ERROR)
                                          mPairing->attestation = a;
                                      answered(error);
                                  });
        return;
    }
    case kAttestationVerification:
        // The stage does not finish when the transport answers. It then starts the verifier, and
        // the pairing goes on only through ContinueCommissioningAfterDeviceAttestation.
        transport->CommissioningStep(instance, stage, AfterStep(stage, [this](CommissioningStage) { VerifyAttestation(); }));
        return;
    case kSendOpCertSigningRequest: {
        mPairing->csrNonce.assign(kCSRNonceLength, 0);
        MutableByteSpan nonce(mPairing->csrNonce.data(), mPairing->csrNonce.size());
        // This nonce comes from the credentials delegate and not from the local random generator.
        // It is kept so that kGenerateNOCChain can hand it back together with the elements the
        // device returned. Without a delegate the stage fails with CHIP_ERROR_INCORRECT_STATE.
        err = mOperationalCredentialsDelegate != nullptr ? mOperationalCredentialsDelegate->ObtainCsrNonce(nonce)
                                                         : CHIP_ERROR_INCORRECT_STATE;
        if (err != CHIP_NO_ERROR)
            break;
        const auto answered = finishWith(plain);
        transport->GetCsrElements(instance, ByteSpan(mPairing->csrNonce.data(), mPairing->csrNonce.size()),
                                  [this, generation, stage, answered](CHIP_ERROR error, const std::vector<uint8_t> & elements) {
                                      if (mPairing != nullptr && mPairing->generation == generation && mPairing->stage == stage &&
                                          error == CHIP_NO_ERROR)
                                          mPairing->csrElements = elements;
                                      answered(error);
                                  });
        return;
    }
    case kGenerateNOCChain: {
        if (mOperationalCredentialsDelegate == nullptr)
        {
            err = CHIP_ERROR_INCORRECT_STATE;
            break;
        }
        // Both ids are set before the request, as they apply to the next chain generated; they
        // make the certificate name this node on this controller's fabric.
        mOperationalCredentialsDelegate->SetNodeIdForNextNOCRequest(nodeId);
        mOperationalCredentialsDelegate->SetFabricIdForNextNOCRequest(GetFabricId());
        const auto & a = mPairing->attestation;
        err            = mOperationalCredentialsDelegate->GenerateNOCChain(
            ByteSpan(mPairing->csrElements.data(), mPairing->csrElements.size()),
            ByteSpan(mPairing->csrNonce.data(), mPairing->csrNonce.size()), ByteSpan(), ByteSpan(), ByteSpan(a.dac.data(), a.dac.size()),
            ByteSpan(a.pai.data(), a.pai.size()), &mPairing->onNoc);
        // Two results count here: whether the request was accepted, and the error recorded in the
        // session by the time the call returns. Either one fails the stage.
        if (err == CHIP_NO_ERROR)
            err = mPairing->nocError;
        break;
    }
    case kArmFailsafe: {
        // The CASE stages run under the CASE fail-safe when the commissioning names one.
        const uint16_t seconds = mPairing->params.GetCASEFailsafeTimerSeconds().ValueOr(kDefaultFailSafeSeconds);
        transport->ArmFailSafe(instance, seconds, finishWith(plain));
        return;
    }
    case kSendComplete:
        // The command goes over CASE only if the transport asks for it and the session holds both
        // the secure session and an exchange manager. Otherwise the transport performs the stage
        // itself.
        if (transport->CompletesOverOperationalSession() && mPairing->operationalSession.HasValue() &&
            mPairing->operationalExchanges != nullptr)
        {
            SendCompleteOverOperationalSession();
            return;
        }
        transport->CommissioningStep(instance, stage, finishWith(plain));
        return;
    case kFindOperationalForStayActive:
    case kFindOperationalForCommissioningComplete:
        transport->CommissioningStep(instance, stage, AfterStep(stage, [this](CommissioningStage answered) {
            // Looked up again because the answer comes in a later turn, when another transport may
            // be registered. A device reached over CASE needs a real operational session before
            // the stage is done; for others the transport's answer is enough.
            Transport::CommissioningTransport * current = Transport::GetCommissioningTransport();
            if (current != nullptr && current->ReachedOverCase(mPairing->instanceName))
            {
                FindOperational(answered);
                return;
            }
            CommissioningReport done;
            done.stageCompleted = answered;
            FinishStage(answered, done);
        }));
        return;
    case kSendNOC: {
        Transport::OperationalCredentials & credentials = mPairing->credentials;
        credentials.nodeId                              = nodeId;
        credentials.fabricId                            = GetFabricId();
        credentials.compressedFabricId                  = GetCompressedFabricId();
        // This controller's own node id becomes the administrator in the device's access control,
        // so the controller can manage the device over CASE afterwards.
        credentials.caseAdminSubject                    = GetNodeId();
        credentials.adminVendorId                       = GetVendorId();
        // Left empty unless the controller's own credentials can be read, so no key of an earlier
        // attempt is passed on.
        credentials.ipkEpochKey.reset();
        SecureChannel::CaseFabricCredentials own;
        if (mFactory != nullptr && mFactory->GetCaseCredentials(GetCompressedFabricId(), GetNodeId(), own) == CHIP_NO_ERROR)
            credentials.ipkEpochKey = own.ipkEpochKey;
        // The local copy of the key is wiped whether or not the lookup worked, before the
        // transport is called.
        Crypto::ClearSecretData(own.ipkEpochKey);
        transport->AddNoc(instance, credentials, finishWith(plain));
        return;
    }
    default:
        transport->CommissioningStep(instance, stage, finishWith(plain));
        return;
    }

    // Reached only by stages that left the switch with break: those that failed before sending
    // anything, and kGenerateNOCChain with either result.
    if (err != CHIP_NO_ERROR)
    {
        FailCommissioning(err, stage);
        return;
    }
    FinishStage(stage, plain);
}

// Fills the ICD part of info by replaying the reported attributes into a temporary cache, from
// which ParseICDInfo reads them. Returns the error of ParseICDInfo.
CHIP_ERROR DeviceCommissioner::ParseCommissioningInfo(const std::vector<Transport::AttributeReportIB> & reports,
                                                      ReadCommissioningInfo & info)
{
    // The cache passes on nothing anyone listens to; it lives for this parse only.
    struct Unheard : app::ClusterStateCache::Callback
    {
        void OnDone(app::ReadClient *) override {}
    } unheard;
    mAttributeCache = Platform::MakeUnique<app::ClusterStateCache>(unheard);
    app::ReadClient::Callback & cache = mAttributeCache->GetBufferedCallback();
    for (const Transport::AttributeReportIB & report : reports)
    {
        if (report.hasStatus)
        {
            // An attribute the device answered with a status is passed on without data, so the
            // cache can tell an error from an attribute that was never reported.
            cache.OnAttributeData(report.path, nullptr, report.status);
            continue;
        }
        TLV::TLVReader reader;
        reader.Init(report.data.data(), report.data.size());
        // The reader starts before the first element and has to be moved onto it before the cache
        // can read the value. Empty or unreadable data fails this step and the attribute is left
        // out.
        if (reader.Next() == CHIP_NO_ERROR)
            cache.OnAttributeData(report.path, &reader, app::StatusIB());
    }
    const CHIP_ERROR err = ParseICDInfo(info);
    // The cache refers to the local callback object, so it must be gone before this method
    // returns.
    mAttributeCache.reset();
    return err;
}

// Wraps the rest of a stage into the callback a transport expects. An error fails the
// commissioning at that stage, and success calls next with it. It must be called while the pairing
// exists and after RunStage has set the stage, since it takes the generation from the session when
// it is made.
Transport::CommissioningTransport::StepCallback DeviceCommissioner::AfterStep(CommissioningStage stage,
                                                                              std::function<void(CommissioningStage)> next)
{
    const uint64_t generation = mPairing->generation;
    return [this, generation, stage, next = std::move(next)](CHIP_ERROR err) {
        // The answer for a pairing that has ended, or for a stage it has left, goes nowhere.
        if (mPairing == nullptr || mPairing->generation != generation || mPairing->stage != stage)
            return;
        if (err != CHIP_NO_ERROR)
            FailCommissioning(err, stage);
        else
            next(stage);
    };
}

void DeviceCommissioner::VerifyAttestation()
{
    // Set before the verifier is called because it may answer from inside the call, and
    // ContinueCommissioningAfterDeviceAttestation accepts an answer only in this phase.
    mPairing->phase = PairingSession::Phase::kAwaitingAttestation;
    const auto & a  = mPairing->attestation;
    // The spans point into the session and copy nothing, so they are valid only while the pairing
    // exists and its attestation and nonce stay unchanged.
    Credentials::DeviceAttestationVerifier::AttestationInfo info(
        ByteSpan(a.attestationElements.data(), a.attestationElements.size()),
        ByteSpan(a.attestationChallenge.data(), a.attestationChallenge.size()),
        ByteSpan(a.attestationSignature.data(), a.attestationSignature.size()), ByteSpan(a.pai.data(), a.pai.size()),
        ByteSpan(a.dac.data(), a.dac.size()), ByteSpan(mPairing->attestationNonce.data(), mPairing->attestationNonce.size()), a.vendorId,
        a.productId);
    Credentials::DeviceAttestationVerifier * verifier =
        mDeviceAttestationVerifier != nullptr ? mDeviceAttestationVerifier : Credentials::GetDeviceAttestationVerifier();
    verifier->VerifyAttestationInformation(info, &mPairing->onAttestation);
}

// Completes a stage that succeeded. The pairing delegate is told first and may stop the pairing;
// the commissioning delegate then receives the report, and only after that is it asked for the
// next stage, so it can base its choice on what the report holds.
void DeviceCommissioner::FinishStage(CommissioningStage stage, const CommissioningReport & report)
{
    const PeerId peer(GetCompressedFabricId(), mPairing->proxy.GetDeviceId());
    const uint64_t generation        = mPairing->generation;
    CommissioningDelegate * delegate = ActiveCommissioningDelegate();
    if (mPairingDelegate != nullptr)
        mPairingDelegate->OnCommissioningStatusUpdate(peer, stage, CHIP_NO_ERROR);
    if (mPairing == nullptr || mPairing->generation != generation)
        return;
    delegate->CommissioningStepFinished(CHIP_NO_ERROR, report);
    AdvanceAfter(stage);
}

void DeviceCommissioner::SendCompleteOverOperationalSession()
{
    namespace GeneralCommissioning = app::Clusters::GeneralCommissioning;
    const uint64_t generation = mPairing->generation;
    // Both the response and the error callback go through this one wrapper. If the pairing has
    // ended by then, neither has any effect.
    auto answered             = AfterStep(kSendComplete, [this](CommissioningStage stage) {
        CommissioningReport done;
        done.stageCompleted = stage;
        FinishStage(stage, done);
    });
    CHIP_ERROR err = InvokeCommandRequest(
        mPairing->operationalExchanges, mPairing->operationalSession.Value(), kRootEndpointId,
        GeneralCommissioning::Commands::CommissioningComplete::Type(),
        [answered](const app::ConcreteCommandPath &, const app::StatusIB &,
                   const GeneralCommissioning::Commands::CommissioningCompleteResponse::DecodableType & response) {
            // CommissioningCompleteResponse: ErrorCode (0: OK).
            answered(response.errorCode == GeneralCommissioning::CommissioningErrorEnum::kOk ? CHIP_NO_ERROR : CHIP_ERROR_INTERNAL);
        },
        [answered](CHIP_ERROR error) { answered(error); });
    // Covers a request that could not be sent. The pairing is checked first because a callback may
    // already have ended it during the call.
    if (err != CHIP_NO_ERROR && mPairing != nullptr && mPairing->generation == generation)
        FailCommissioning(err, kSendComplete);
}

// Asks for a CASE session with the new node, which is addressed by its node id on this
// controller's fabric. The stage stays open until one of the session's callbacks answers.
void DeviceCommissioner::FindOperational(CommissioningStage stage)
{
    CASESessionManager * caseSessions = CASESessionMgr();
    if (caseSessions == nullptr)
    {
        FailCommissioning(CHIP_ERROR_INCORRECT_STATE, stage);
        return;
    }
    // Each callback may end the pairing; the session's holders go with it.
    caseSessions->FindOrEstablishSession(ScopedNodeId(mPairing->proxy.GetDeviceId(), GetFabricIndex()),
                                         &mPairing->onOperationalConnected, &mPairing->onOperationalFailure,
                                         PairingSession::kOperationalAttempts, &mPairing->onOperationalRetry);
}

// Takes the verifier's result. With an attestation delegate, every result goes to it, success
// included, and the pairing waits in kAwaitingAttestation until it decides. Without one, the
// result itself decides, and anything but kSuccess ends the commissioning.
void DeviceCommissioner::FinishAttestation(Credentials::AttestationVerificationResult result)
{
    Credentials::DeviceAttestationDelegate * attestationDelegate = mPairing->params.GetDeviceAttestationDelegate();
    if (attestationDelegate != nullptr)
    {
        // The delegate decides through ContinueCommissioningAfterDeviceAttestation.
        ChipLogProgress(Controller, "Device attestation completed with result %u", static_cast<unsigned>(result));
        attestationDelegate->OnDeviceAttestationCompleted(this, &mPairing->proxy, Credentials::AttestationDeviceInfo(mPairing->attestation.vendorId, mPairing->attestation.productId), result);
        return;
    }
    ContinueCommissioningAfterDeviceAttestation(&mPairing->proxy, result);
}

// Resumes a pairing that waits for the attestation decision. A delegate accepts a device by
// passing kSuccess, even if the verifier reported something else. The return value says only
// whether the decision was taken: a rejection returns CHIP_NO_ERROR too, and its failure reaches
// the delegates in a later turn.
CHIP_ERROR DeviceCommissioner::ContinueCommissioningAfterDeviceAttestation(DeviceProxy * device,
                                                                          Credentials::AttestationVerificationResult result)
{
    VerifyOrReturnError(mPairing != nullptr && mPairing->phase == PairingSession::Phase::kAwaitingAttestation,
                        CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(device == &mPairing->proxy, CHIP_ERROR_INVALID_ARGUMENT);
    // Leaving the waiting phase at once makes a second decision for the same attestation fail with
    // CHIP_ERROR_INCORRECT_STATE, so the stages cannot be advanced twice.
    mPairing->phase = PairingSession::Phase::kCommissioning;
    if (result != Credentials::AttestationVerificationResult::kSuccess)
    {
        ChipLogError(Controller, "Failed in verifying 'Attestation Information' command received from the device: err %u",
                     static_cast<unsigned>(result));
        const uint64_t generation = mPairing->generation;
        ScheduleStep([this, result, generation] {
            if (mPairing != nullptr && mPairing->generation == generation)
                FailCommissioning(CHIP_ERROR_INTERNAL, kAttestationVerification, MakeOptional(result));
        });
        return CHIP_NO_ERROR;
    }
    const NodeId nodeId = mPairing->proxy.GetDeviceId();
    const uint64_t generation = mPairing->generation;
    ScheduleStep([this, nodeId, generation] {
        if (mPairing == nullptr || mPairing->generation != generation)
            return;
        if (mPairingDelegate != nullptr)
            mPairingDelegate->OnCommissioningStatusUpdate(PeerId(GetCompressedFabricId(), nodeId), kAttestationVerification,
                                                          CHIP_NO_ERROR);
        if (mPairing != nullptr && mPairing->generation == generation)
            AdvanceAfter(kAttestationVerification);
    });
    return CHIP_NO_ERROR;
}

// Cancels the pairing of that node; another node id or no pairing gives an error. The reports
// depend on how far it got. Up to PASE, the delegate hears OnPairingComplete with
// CHIP_ERROR_CANCELLED; after that, it hears the commissioning failure reports with the stage that
// was running. Either way they arrive before this method returns.
CHIP_ERROR DeviceCommissioner::StopPairing(NodeId remoteDeviceId)
{
    VerifyOrReturnError(mPairing != nullptr && mPairing->proxy.GetDeviceId() == remoteDeviceId,
                        CHIP_ERROR_INVALID_DEVICE_DESCRIPTOR);
    if (mPairing->phase == PairingSession::Phase::kDiscovering || mPairing->phase == PairingSession::Phase::kPase)
    {
        FailPase(CHIP_ERROR_CANCELLED);
        return CHIP_NO_ERROR;
    }
    FailCommissioning(CHIP_ERROR_CANCELLED, mPairing->stage);
    return CHIP_NO_ERROR;
}

CommissioningStage DeviceCommissioner::GetCommissioningStage() const
{
    // The stage has a meaning only once PASE is done. Before that, and without a pairing, the
    // answer is kError.
    return mPairing != nullptr && mPairing->phase != PairingSession::Phase::kDiscovering &&
            mPairing->phase != PairingSession::Phase::kPase
        ? mPairing->stage
        : kError;
}

CHIP_ERROR DeviceCommissioner::UnpairDevice(NodeId remoteDeviceId)
{
    VerifyOrReturnError(IsInitialized(), CHIP_ERROR_INCORRECT_STATE);
    VerifyOrReturnError(IsOperationalNodeId(remoteDeviceId), CHIP_ERROR_INVALID_ARGUMENT);
    // Like the SDK: the removal runs in the background and nobody hears its end.
    const CompressedFabricId fabric = GetCompressedFabricId();
    // The lambda captures the two ids and not this, so the removal can finish even after the
    // commissioner is gone. The return value of UnpairDevice tells only whether the removal was
    // scheduled; a missing transport or a refusal by the device is just logged.
    const CHIP_ERROR scheduled = DeviceLayer::SystemLayer().ScheduleLambda([fabric, remoteDeviceId] {
        auto report = [remoteDeviceId](CHIP_ERROR err) {
            if (err != CHIP_NO_ERROR)
                ChipLogError(Controller, "RemoveFabric for node " ChipLogFormatX64 " failed: %s", ChipLogValueX64(remoteDeviceId),
                             ErrorStr(err));
        };
        Transport::CommissioningTransport * transport = Transport::GetCommissioningTransport();
        if (transport == nullptr)
            return report(CHIP_ERROR_NOT_CONNECTED);
        transport->RemoveFabric(fabric, remoteDeviceId, report);
    });
    // If the removal could not be scheduled, the sessions are kept, since nothing has been started
    // for the device.
    ReturnErrorOnFailure(scheduled);
    // Whatever the device answers, its pairing is over. Released as the
    // removal starts, as CurrentFabricRemover does, so a slow removal cannot
    // end a session that a newer pairing under the same id made.
    ReleaseNodeSessions(remoteDeviceId);
    return CHIP_NO_ERROR;
}

} // namespace Controller
} // namespace chip
