/*
 * Turns the evidence of a failed pairing into an error code, a message, address hints and a log
 * line. The discovery tracker's findings are first condensed into a PairingFailureEvidence;
 * ExplainPairingFailure then classifies it, words the message from the same code and adds a hint
 * for the codes that carry one. Logging is a separate step that works from a finished
 * PairingVerdict and the candidate list. The functions keep no state between calls, and the
 * current time is passed in. The PASE time estimate at the end is independent of the rest.
 */
#include "core/matter/PairingFailureClassifier.h"

#include "core/matter/CommissioningResponderLog.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <array>
#include <limits>

namespace matter::core {
namespace {

const char * TrueFalse(bool value)
{
    return value ? "true" : "false";
}

// Returns a reference to either the argument or the static string, so a temporary passed in must
// not be used beyond the full expression.
const std::string & OrNone(const std::string & text)
{
    static const std::string kNone = "none";
    return text.empty() ? kNone : text;
}

// Empty fields are dropped together with their label, so an address with only a verdict reads
// "address (verdict)".
std::string DescribeAddress(const CandidateAddress & a)
{
    std::string text = a.address + " (" + RouteVerdictName(a.verdict);
    if (!a.interfaceName.empty())
        text += " via " + a.interfaceName;
    if (!a.sourceAddress.empty())
        text += " src " + a.sourceAddress;
    if (!a.gateway.empty())
        text += " gw " + a.gateway;
    return text + ")";
}

// Two candidates read "A [x, y]; B [z]". A candidate without addresses still appears, as "B []";
// "none" means there was no candidate at all.
std::string DescribeCandidates(const std::vector<CommissionableCandidate> & candidates)
{
    if (candidates.empty())
        return "none";
    std::vector<std::string> described;
    for (const CommissionableCandidate & candidate : candidates)
    {
        std::vector<std::string> addresses;
        for (const CandidateAddress & a : candidate.addresses)
            addresses.push_back(DescribeAddress(a));
        described.push_back(fmt::format("{} [{}]", candidate.instanceName, fmt::join(addresses, ", ")));
    }
    return fmt::format("{}", fmt::join(described, "; "));
}

// The last address, over all candidates, whose text is the target.
const CandidateAddress * FindTargetAddress(const std::vector<CommissionableCandidate> & candidates, const std::string & target)
{
    // Points into `candidates`, so it is valid only while that vector is unchanged.
    const CandidateAddress * found = nullptr;
    if (target.empty())
        return found;
    for (const CommissionableCandidate & candidate : candidates)
        for (const CandidateAddress & a : candidate.addresses)
            if (a.address == target)
                found = &a;
    return found;
}

} // namespace

// The order of the tests is the rule: an inactive filter or an answer that then failed decides
// first, whatever discovery saw. For example, a PASE time-out with a commissionable match gives
// DeviceUnreachable, but ThreadNetworkUnreachable if no candidate was routable.
PairingFailureCode ClassifyPairingFailure(const PairingFailureEvidence & e)
{
    if (!e.filterActive)
        return PairingFailureCode::InvalidCode;
    if (e.pase == PaseConclusion::AnsweredThenFailed)
        return PairingFailureCode::InvalidCode;
    if (e.commissionableSeen)
    {
        if (e.allCandidatesUnroutable)
            return PairingFailureCode::ThreadNetworkUnreachable;
        switch (e.pase)
        {
        case PaseConclusion::NoTerminalError:
            // Without a PASE error only the deadline tells the cases apart: expired means the
            // device stayed silent, otherwise the code is blamed.
            return e.deadlineExpired ? PairingFailureCode::DeviceUnreachable : PairingFailureCode::InvalidCode;
        case PaseConclusion::TimedOut:
            return PairingFailureCode::DeviceUnreachable;
        default:
            return PairingFailureCode::Unknown;
        }
    }
    // The discovery time-out ends an attempt on a closed window before any
    // wait of its own: the device was seen, so that is the verdict.
    switch (e.pase)
    {
    case PaseConclusion::NoTerminalError:
    case PaseConclusion::TimedOut:
        return e.windowClosedSeen ? PairingFailureCode::WindowClosed : PairingFailureCode::TimeoutDeviceNotFound;
    default:
        return PairingFailureCode::Unknown;
    }
}

PairingFailureEvidence WithDiscoveryEvidence(PaseConclusion pase, bool deadlineExpired,
                                             const CommissionableDiscoveryTracker & discovery)
{
    PairingFailureEvidence e;
    e.filterActive            = discovery.Active();
    e.commissionableSeen      = discovery.CommissionableMatchSeen();
    e.windowClosedSeen        = discovery.ClosedWindowMatchSeen();
    // One reachable candidate is enough to make this false. It also needs an unreachable one, so
    // an empty discovery is not mistaken for an unroutable device.
    e.allCandidatesUnroutable = discovery.UnreachableCandidateSeen() && !discovery.ReachableCandidateSeen();
    e.pase                    = pase;
    e.deadlineExpired         = deadlineExpired;
    return e;
}

std::string PairingFailureMessage(PairingFailureCode code, const PairingFailureEvidence & evidence, const std::string & detail,
                                  std::chrono::steady_clock::duration sinceDiscoveryStarted)
{
    switch (code)
    {
    case PairingFailureCode::InvalidCode:
        return detail.empty() ? "Secure pairing failed" : "PASE session establishment failed: " + detail;
    case PairingFailureCode::TimeoutDeviceNotFound:
        return "Commissioning timed out: no device matching the pairing code was discovered";
    case PairingFailureCode::ThreadNetworkUnreachable:
        return "A device matching the pairing code was discovered, but none of its addresses is routable from this console";
    case PairingFailureCode::DeviceUnreachable:
        // The two wordings suffice because the classifier gives DeviceUnreachable only for
        // TimedOut or for an expired deadline. The cast drops fractions: 59.9 seconds prints as
        // 59s.
        return fmt::format("Device found via mDNS but never answered PASE ({}, {}s since discovery started)",
                           evidence.pase == PaseConclusion::TimedOut ? "MRP retransmissions exhausted" : "deadline expired",
                           std::chrono::duration_cast<std::chrono::seconds>(sinceDiscoveryStarted).count());
    case PairingFailureCode::WindowClosed:
        return "A device matching the pairing code was found but its commissioning window is closed";
    default:
        return detail.empty() ? "Secure pairing failed" : detail;
    }
}

// Target address and interface come from the last candidate alone, while responders are gathered
// over all of them. With no candidates the hint stays empty; with no responder log only its
// address list does.
UnreachableHint BuildDiscoveryHint(const CommissionableDiscoveryTracker & discovery, const CommissioningResponderLog * responders,
                                   std::chrono::steady_clock::time_point now)
{
    UnreachableHint hint;
    const auto & candidates = discovery.Candidates();
    if (candidates.empty())
        return hint;

    const CommissionableCandidate & reference = candidates.back();
    hint.targetAddress                        = reference.PreferredTargetAddress();
    hint.discoveredOnInterface                = reference.discoveredOnInterface;

    if (responders != nullptr)
    {
        for (const CommissionableCandidate & candidate : candidates)
        {
            for (std::string & address : responders->Responders(candidate.instanceName, kResponderSightingMaxAge, now))
            {
                auto & known = hint.responderAddresses;
                // Keeps the first sighting of each address: responders x, y for one candidate and
                // y, z for the next give x, y, z.
                if (std::find(known.begin(), known.end(), address) == known.end())
                    known.push_back(std::move(address));
            }
        }
    }
    return hint;
}

PairingOutcome ExplainPairingFailure(const PairingFailureEvidence & evidence, const std::string & detail,
                                     std::chrono::steady_clock::duration sinceDiscoveryStarted,
                                     const CommissionableDiscoveryTracker & discovery,
                                     const CommissioningResponderLog * responders, std::chrono::steady_clock::time_point now)
{
    // Message and hint both follow from this one code, so they cannot contradict each other.
    const PairingFailureCode code = ClassifyPairingFailure(evidence);
    PairingOutcome outcome = PairingOutcome::Failure(code, PairingFailureMessage(code, evidence, detail, sinceDiscoveryStarted));
    if (CarriesUnreachableHint(code))
        outcome.hint = BuildDiscoveryHint(discovery, responders, now);
    return outcome;
}

std::string CommissioningVerdictLine(const PairingVerdict & verdict, const std::vector<CommissionableCandidate> & candidates)
{
    std::string target = verdict.hint.targetAddress;
    // This fallback serves only the route lookup below. The printed targetAddress still comes from
    // the hint, so it can read "none" while targetSource and targetInterface are filled.
    if (target.empty() && !candidates.empty())
        target = candidates.back().PreferredTargetAddress();
    const CandidateAddress * targetRoute = FindTargetAddress(candidates, target);
    // A named static lets the references below bind to a lasting string when no route was found.
    static const std::string kEmpty;
    const std::string & targetSource    = targetRoute != nullptr ? targetRoute->sourceAddress : kEmpty;
    const std::string & targetInterface = targetRoute != nullptr ? targetRoute->interfaceName : kEmpty;

    // The PASE conclusion is printed as its enum number, so reordering PaseConclusion changes what
    // the logged numbers mean.
    return fmt::format("=== COMMISSIONING VERDICT === Node {} - errorCode={} message=\"{}\" candidates: {} | responders: [{}] | "
                       "targetAddress: {} | discoveredOn: {} | targetSource: {} | targetInterface: {} | paseAttempts: {} | "
                       "lastPaseAttempt: {} | reflectorCopiesDropped: {} | evidence: commissionableSeen={} "
                       "windowClosedSeen={} paseConclusion={} deadlineExpired={}",
                       verdict.nodeId, PairingFailureCodeName(verdict.code), verdict.message, DescribeCandidates(candidates),
                       fmt::join(verdict.hint.responderAddresses, ", "), OrNone(verdict.hint.targetAddress),
                       OrNone(verdict.hint.discoveredOnInterface), OrNone(targetSource), OrNone(targetInterface),
                       verdict.paseAttempts, OrNone(verdict.lastPaseAttempt), verdict.reflectorCopiesDropped,
                       TrueFalse(verdict.evidence.commissionableSeen), TrueFalse(verdict.evidence.windowClosedSeen),
                       static_cast<int>(verdict.evidence.pase), TrueFalse(verdict.evidence.deadlineExpired));
}

void LogPairingVerdict(const PairingVerdict & verdict, const std::vector<CommissionableCandidate> & candidates,
                       spdlog::logger * commissionFlow)
{
    spdlog::error("Pairing failed for node {}: {} - {}", verdict.nodeId, PairingFailureCodeName(verdict.code), verdict.message);
    // Passed as an argument, not as the format string, so braces in a message or instance name are
    // not parsed as fields.
    if (commissionFlow != nullptr)
        commissionFlow->error("{}", CommissioningVerdictLine(verdict, candidates));
}

// Estimates in milliseconds how long one PASE attempt can last, by adding up the wait after each
// of its five transmissions. With the default idle interval of 500 the waits are 987.5, 987.5,
// 1400, 2060 and 3116, together 8551, and the result is about 10551. An interval of 0 still gives
// 3500.
uint32_t EstimatePaseAttemptBoundMs(std::optional<uint32_t> mrpIdleIntervalMs)
{
    // The first transmission and four retransmissions; the exponent of the
    // SDK's back-off stays at 0 for the first retransmission.
    constexpr std::array<int, 5> kBackoffExponents = { 0, 0, 1, 2, 3 };
    const double idle = static_cast<double>(mrpIdleIntervalMs.value_or(500));
    double sum        = 0.0;
    for (int k : kBackoffExponents)
    {
        double term = idle * 1.1;
        for (int i = 0; i < k; ++i)
            term *= 1.6;
        sum += term * 1.25 + 300;
    }
    // Converting a double too large for uint32_t is undefined behaviour, so the sum is capped
    // first. The cap leaves room for the 2000 added after the cast, which therefore cannot wrap
    // around.
    constexpr double kLimit = static_cast<double>(std::numeric_limits<uint32_t>::max() - 2000);
    return static_cast<uint32_t>(std::min(sum, kLimit)) + 2000;
}

} // namespace matter::core
