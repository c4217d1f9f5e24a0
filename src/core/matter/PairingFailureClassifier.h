// Why a setup-code pairing failed, from the evidence of discovery and PASE: the
// failure code, the message for a person, the unreachable hint, the verdict
// lines of the logs, and the time one PASE attempt can take. Pure functions of
// their inputs (the caller passes the time); the pairing callbacks call them on
// the Matter thread.
#pragma once

#include "core/matter/CommissionableDiscoveryTracker.h"
#include "core/matter/PairingOutcome.h"

#include <spdlog/logger.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace matter::core {

class CommissioningResponderLog;

enum class PaseConclusion
{
    // Nothing terminal reached the callbacks: nothing heard, cancelled, or only a SecurePairingFailed status.
    NoTerminalError    = 0,
    // The SDK's MRP retransmissions ran out (CHIP_ERROR_TIMEOUT).
    TimedOut           = 1,
    // Any other PASE error: the device answered, then PASE failed.
    AnsweredThenFailed = 2,
};

struct PairingFailureEvidence
{
    bool filterActive            = false; // the code gave a discovery filter and discovery began
    bool commissionableSeen      = false; // a matching device with an open window
    bool windowClosedSeen        = false; // a matching device with a closed window
    bool allCandidatesUnroutable = false; // a candidate was recorded and none may be reachable
    PaseConclusion pase          = PaseConclusion::NoTerminalError;
    bool deadlineExpired         = false; // stopped for lack of an answer (deadline, grace, abort, cancel)
};

PairingFailureCode ClassifyPairingFailure(const PairingFailureEvidence & evidence);

// The caller's PASE conclusion and deadline flag, completed with what the tracker saw.
PairingFailureEvidence WithDiscoveryEvidence(PaseConclusion pase, bool deadlineExpired,
                                             const CommissionableDiscoveryTracker & discovery);

// The message for a person; `sinceDiscoveryStarted` is only used by DeviceUnreachable
// (whole seconds, truncated) and `detail` (the SDK's error text, may be empty) by
// InvalidCode and the codes without a message of their own.
std::string PairingFailureMessage(PairingFailureCode code, const PairingFailureEvidence & evidence, const std::string & detail,
                                  std::chrono::steady_clock::duration sinceDiscoveryStarted);

// The failed outcome for completed `evidence`: its code, message and, for the
// codes that carry one, the unreachable hint (BuildDiscoveryHint).
PairingOutcome ExplainPairingFailure(const PairingFailureEvidence & evidence, const std::string & detail,
                                     std::chrono::steady_clock::duration sinceDiscoveryStarted,
                                     const CommissionableDiscoveryTracker & discovery,
                                     const CommissioningResponderLog * responders, std::chrono::steady_clock::time_point now);

// Where the earliest-recorded candidate was (target address, interface) and, from
// `responders` when given, every address that answered mDNS for any candidate
// within kResponderSightingMaxAge of `now` (first-seen order, no duplicates).
UnreachableHint BuildDiscoveryHint(const CommissionableDiscoveryTracker & discovery, const CommissioningResponderLog * responders,
                                   std::chrono::steady_clock::time_point now);

// Everything the verdict lines of a failed pairing report.
struct PairingVerdict
{
    uint64_t nodeId = 0;
    PairingFailureCode code = PairingFailureCode::Unknown;
    std::string message;
    UnreachableHint hint;
    PairingFailureEvidence evidence;
    unsigned paseAttempts = 0;
    std::string lastPaseAttempt; // empty: none
    uint64_t reflectorCopiesDropped = 0; // since discovery began
};

// The "=== COMMISSIONING VERDICT === ..." line of the commission-flow log.
std::string CommissioningVerdictLine(const PairingVerdict & verdict, const std::vector<CommissionableCandidate> & candidates);

// Error "Pairing failed for node {}: {} - {}" on the default logger and, when
// `commissionFlow` is given, the verdict line on it at error level.
void LogPairingVerdict(const PairingVerdict & verdict, const std::vector<CommissionableCandidate> & candidates,
                       spdlog::logger * commissionFlow);

// How long the SDK can spend on one PASE attempt to a silent peer: five
// transmissions on the MRP idle interval (500 ms when not advertised) with the
// SDK's back-off, margin and jitter, plus 2 s.
uint32_t EstimatePaseAttemptBoundMs(std::optional<uint32_t> mrpIdleIntervalMs);

} // namespace matter::core
