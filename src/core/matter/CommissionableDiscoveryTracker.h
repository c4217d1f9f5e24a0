// What a setup-code pairing saw of the commissionable nodes it discovered: the
// filter the setup code asks for, whether a matching node showed an open or a
// closed commissioning window, and the matching open-window nodes with their
// advertised addresses and route verdicts. Used by the pairing callbacks to
// explain a failed pairing. No lock, no clock, no I/O: Matter thread only.
#pragma once

#include "core/matter/RouteLookup.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace matter::core {

struct CommissionableNodeFilter
{
    // The code carries only the 4-bit short discriminator (a manual pairing code).
    bool shortDiscriminator = false;
    // The 12-bit long discriminator, or the 4-bit short one.
    uint16_t discriminator = 0;
    // 0 when the code does not carry the id.
    uint16_t vendorId  = 0;
    uint16_t productId = 0;

    // An id that either side leaves at 0 excludes nothing; a short filter compares
    // with bits 8 to 11 of the node's long discriminator.
    bool Matches(uint16_t longDiscriminator, uint16_t nodeVendorId, uint16_t nodeProductId) const;
};

// Fills `filter` from a QR code ("MT:" prefix) or a manual pairing code; false,
// with `filter` untouched, when the code does not parse.
bool BuildDiscoveryFilter(const std::string & setupCode, CommissionableNodeFilter & filter);

enum class DiscoveryObservation
{
    NoMatch        = 0,
    WindowClosed   = 1,
    Commissionable = 2,
};

struct CandidateAddress
{
    std::string address;
    std::string assumedPrefix; // AssumedIPv6Prefix of the address; empty for IPv4
    RouteVerdict verdict = RouteVerdict::LookupFailed;
    std::string interfaceName;
    std::string gateway;
    std::string sourceAddress;
};

// A discovered node that matches the filter and has an open window.
struct CommissionableCandidate
{
    std::string instanceName;
    uint16_t longDiscriminator = 0;
    uint16_t vendorId          = 0;
    uint16_t productId         = 0;
    std::string discoveredOnInterface;
    std::vector<CandidateAddress> addresses; // advertisement order
    std::optional<uint32_t> mrpIntervalIdleMs;
    std::optional<uint32_t> mrpIntervalActiveMs;

    // No address, or some address Reachable or LookupFailed (left to the SDK).
    bool MayBeReachable() const;
    // The first routable IPv6 address (not fe80:), else the first address; "" without any.
    std::string PreferredTargetAddress() const;
};

class CommissionableDiscoveryTracker
{
public:
    // Reset, then watch for `filter`.
    void Begin(const CommissionableNodeFilter & filter);
    void Reset();

    DiscoveryObservation Observe(uint16_t longDiscriminator, uint16_t vendorId, uint16_t productId, uint8_t commissioningMode);

    // Keeps the candidate in front (one entry per instance name, newest first).
    // True for a new instance or a changed set of (address, verdict, interface,
    // gateway); false for a repeat, and when not watching (nothing is kept then).
    bool RecordCandidate(CommissionableCandidate candidate);

    bool Active() const { return active_; }
    bool CommissionableMatchSeen() const { return commissionableMatchSeen_; }
    bool ClosedWindowMatchSeen() const { return closedWindowMatchSeen_; }
    // Newest recording first: the last one is the earliest-recorded candidate.
    const std::vector<CommissionableCandidate> & Candidates() const { return candidates_; }

    bool ReachableCandidateSeen() const;
    // Some candidate has addresses and all of them are NoRoute or RouteOutsideLan.
    bool UnreachableCandidateSeen() const;

private:
    CommissionableNodeFilter filter_;
    bool active_                  = false;
    bool commissionableMatchSeen_ = false;
    bool closedWindowMatchSeen_   = false;
    std::vector<CommissionableCandidate> candidates_;
};

} // namespace matter::core
