/*
 * Turns a setup code into a filter and records which discovered nodes pass it. Begin clears the
 * previous watch and activates the tracker; until then Observe matches nothing and RecordCandidate
 * keeps nothing. Observe sets the open-window and closed-window flags, while RecordCandidate
 * stores the details of a node without applying the filter itself, so the caller has to pass
 * matching nodes only. The reachability queries are computed from the stored candidates' route
 * verdicts.
 */
#include "core/matter/CommissionableDiscoveryTracker.h"

#include <setup_payload/ManualSetupPayloadParser.h>
#include <setup_payload/QRCodeSetupPayloadParser.h>
#include <setup_payload/SetupPayload.h>

#include <algorithm>
#include <tuple>

namespace matter::core {
namespace {

// A vendor or product id of 0: the payload or the advertisement does not carry it.
constexpr uint16_t kIdNotInPayload = 0;

// Two ids conflict only when both are known: 5 against 0 is no conflict, 5 against 6 is one.
bool IdsConflict(uint16_t wanted, uint16_t advertised)
{
    return wanted != kIdNotInPayload && advertised != kIdNotInPayload && wanted != advertised;
}

using AddressKey = std::tuple<std::string, RouteVerdict, std::string, std::string>;

// Sorting makes the comparison independent of advertisement order, and duplicates stay in, so they
// count too.
std::vector<AddressKey> SortedKeys(const std::vector<CandidateAddress> & addresses)
{
    std::vector<AddressKey> keys;
    keys.reserve(addresses.size());
    for (const CandidateAddress & a : addresses)
        keys.emplace_back(a.address, a.verdict, a.interfaceName, a.gateway);
    std::sort(keys.begin(), keys.end());
    return keys;
}

// The same multiset of (address, verdict, interface, gateway); prefix and source do not count.
bool SameAddresses(const std::vector<CandidateAddress> & a, const std::vector<CandidateAddress> & b)
{
    if (a.size() != b.size())
        return false;
    return SortedKeys(a) == SortedKeys(b);
}

} // namespace

bool CommissionableNodeFilter::Matches(uint16_t longDiscriminator, uint16_t nodeVendorId, uint16_t nodeProductId) const
{
    if (IdsConflict(vendorId, nodeVendorId) || IdsConflict(productId, nodeProductId))
        return false;
    // The short discriminator is the top 4 of the 12 bits: a long value of 0xA12 gives 0xA.
    const uint16_t advertised = shortDiscriminator ? static_cast<uint16_t>((longDiscriminator >> 8) & 0xF) : longDiscriminator;
    return advertised == discriminator;
}

bool BuildDiscoveryFilter(const std::string & setupCode, CommissionableNodeFilter & filter)
{
    chip::SetupPayload payload;
    // rfind with position 0 can match only at the start, so this tests for the prefix without
    // searching the whole code.
    const CHIP_ERROR err = setupCode.rfind(chip::kQRCodePrefix, 0) == 0
        ? chip::QRCodeSetupPayloadParser(setupCode).populatePayload(payload)
        : chip::ManualSetupPayloadParser(setupCode).populatePayload(payload);
    if (!err.IsSuccess())
        return false;

    filter.shortDiscriminator = payload.discriminator.IsShortDiscriminator();
    // The kind is checked first because a short discriminator has no long value to read.
    filter.discriminator      = filter.shortDiscriminator ? payload.discriminator.GetShortValue() : payload.discriminator.GetLongValue();
    filter.vendorId           = payload.vendorID;
    filter.productId          = payload.productID;
    return true;
}

bool CommissionableCandidate::MayBeReachable() const
{
    // Without addresses there is no verdict against the node, and any_of on an empty list would
    // return false.
    if (addresses.empty())
        return true;
    return std::any_of(addresses.begin(), addresses.end(), [](const CandidateAddress & a) {
        return a.verdict == RouteVerdict::Reachable || a.verdict == RouteVerdict::LookupFailed;
    });
}

std::string CommissionableCandidate::PreferredTargetAddress() const
{
    // A colon tells IPv6 from IPv4. Given an IPv4, an fe80: and a global IPv6 address in that
    // order, the third is returned; without the third, the first.
    for (const CandidateAddress & a : addresses)
    {
        const bool ipv6      = a.address.find(':') != std::string::npos;
        const bool linkLocal = a.address.rfind("fe80:", 0) == 0 || a.address.rfind("FE80:", 0) == 0;
        if (ipv6 && !linkLocal)
            return a.address;
    }
    return addresses.empty() ? std::string() : addresses.front().address;
}

void CommissionableDiscoveryTracker::Begin(const CommissionableNodeFilter & filter)
{
    // Clears flags and candidates, so that nothing seen in an earlier pairing explains this one.
    Reset();
    filter_ = filter;
    active_ = true;
}

void CommissionableDiscoveryTracker::Reset()
{
    filter_                  = CommissionableNodeFilter{};
    active_                  = false;
    commissionableMatchSeen_ = false;
    closedWindowMatchSeen_   = false;
    candidates_.clear();
}

DiscoveryObservation CommissionableDiscoveryTracker::Observe(uint16_t longDiscriminator, uint16_t vendorId, uint16_t productId,
                                                             uint8_t commissioningMode)
{
    if (!active_ || !filter_.Matches(longDiscriminator, vendorId, productId))
        return DiscoveryObservation::NoMatch;
    // Mode 0 means that the commissioning window is closed. Neither flag clears the other, so both
    // can be set within one watch.
    if (commissioningMode == 0)
    {
        closedWindowMatchSeen_ = true;
        return DiscoveryObservation::WindowClosed;
    }
    commissionableMatchSeen_ = true;
    return DiscoveryObservation::Commissionable;
}

bool CommissionableDiscoveryTracker::RecordCandidate(CommissionableCandidate candidate)
{
    if (!active_)
        return false;

    bool changed = true;
    auto stored  = std::find_if(candidates_.begin(), candidates_.end(),
                                [&](const CommissionableCandidate & c) { return c.instanceName == candidate.instanceName; });
    if (stored != candidates_.end())
    {
        // Compared before the erase, which destroys the stored entry, and before the new candidate
        // is moved from.
        changed = !SameAddresses(stored->addresses, candidate.addresses);
        candidates_.erase(stored);
    }
    // A repeat also moves to the front: recording A, B and then A again leaves A, B.
    candidates_.insert(candidates_.begin(), std::move(candidate));
    return changed;
}

bool CommissionableDiscoveryTracker::ReachableCandidateSeen() const
{
    return std::any_of(candidates_.begin(), candidates_.end(), [](const CommissionableCandidate & c) { return c.MayBeReachable(); });
}

// Not the opposite of ReachableCandidateSeen: both are true for a mixed list and both are false
// for an empty one.
bool CommissionableDiscoveryTracker::UnreachableCandidateSeen() const
{
    return std::any_of(candidates_.begin(), candidates_.end(), [](const CommissionableCandidate & c) { return !c.MayBeReachable(); });
}

} // namespace matter::core
