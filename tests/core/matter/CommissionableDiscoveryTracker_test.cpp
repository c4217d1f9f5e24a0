/*
 * Follows a setup code through discovery: BuildDiscoveryFilter turns the code into a filter, the
 * filter decides which advertised devices match, and the tracker remembers what was seen. A
 * tracker takes nothing in until Begin gives it a filter, and Reset or another Begin throws away
 * its flags and candidates. Observe sets the two match flags, while RecordCandidate fills the
 * candidate list from which the reachability answers come. The small builders before the tests
 * fill in just the fields that a case depends on.
 */
#include "core/matter/CommissionableDiscoveryTracker.h"

#include <gtest/gtest.h>
#include <setup_payload/QRCodeSetupPayloadGenerator.h>

#include <string>
#include <vector>

namespace {

using matter::core::BuildDiscoveryFilter;
using matter::core::CandidateAddress;
using matter::core::CommissionableCandidate;
using matter::core::CommissionableDiscoveryTracker;
using matter::core::CommissionableNodeFilter;
using matter::core::DiscoveryObservation;
using matter::core::RouteVerdict;

// The interface and gateway defaults are the same for each address, so two addresses built here
// differ only where a test says so. The source address and assumed prefix keep their initial
// values until a test sets them.
CandidateAddress Address(const std::string & text, RouteVerdict verdict, const std::string & interfaceName = "br0",
                         const std::string & gateway = "")
{
    CandidateAddress a;
    a.address       = text;
    a.verdict       = verdict;
    a.interfaceName = interfaceName;
    a.gateway       = gateway;
    return a;
}

CommissionableCandidate Candidate(const std::string & instance, std::vector<CandidateAddress> addresses)
{
    CommissionableCandidate c;
    c.instanceName = instance;
    c.addresses    = std::move(addresses);
    return c;
}

// Makes the QR text with the SDK's generator, so a case can choose its own ids. The discriminator
// goes in as the full 12-bit value, which is why a filter built from this text is a long one.
std::string QrCode(uint16_t discriminator, uint16_t vendorId, uint16_t productId)
{
    chip::SetupPayload payload;
    payload.discriminator.SetLongValue(discriminator);
    payload.vendorID     = vendorId;
    payload.productID    = productId;
    // Zero is not a valid passcode, so the generator needs some valid one here. The filter has no
    // field for it.
    payload.setUpPINCode = 20202021;
    // A QR payload without rendezvous information is not valid, and the generator would refuse it.
    payload.rendezvousInformation.SetValue(chip::RendezvousInformationFlags(chip::RendezvousInformationFlag::kOnNetwork));
    std::string code;
    EXPECT_TRUE(chip::QRCodeSetupPayloadGenerator(payload).payloadBase38Representation(code).IsSuccess());
    return code;
}

TEST(CommissionableNodeFilter, Matches)
{
    // A short filter compares the upper four of the 12 discriminator bits: 0xA42 >> 8 is 0xA and
    // matches, 0xB42 >> 8 is 0xB and does not. Its zero ids act as wildcards, so vendor 0x1234
    // passes too.
    const CommissionableNodeFilter shortAny{ true, 0xA, 0, 0 };
    // 3840 is 0xF00. An id is compared only when both the filter and the node give one, so a node
    // that advertises 0 and 0 still matches this filter.
    const CommissionableNodeFilter longWithIds{ false, 3840, 0xFFF1, 0x8001 };
    struct Case
    {
        CommissionableNodeFilter filter;
        uint16_t discriminator, vendor, product;
        bool matches;
    };
    const std::vector<Case> cases = {
        { shortAny, 0xA42, 0xFFF1, 0x8001, true },
        { shortAny, 0xA42, 0x1234, 0x0001, true },
        { shortAny, 0xB42, 0xFFF1, 0x8001, false },
        { longWithIds, 3840, 0xFFF1, 0x8001, true },
        { longWithIds, 3840, 0, 0, true },            // the node does not advertise its ids
        { longWithIds, 3840, 0xFFF2, 0x8001, false }, // another vendor
        { longWithIds, 3840, 0xFFF1, 0x8002, false }, // another product
        { longWithIds, 3841, 0xFFF1, 0x8001, false },
        { longWithIds, 0xF01, 0xFFF1, 0x8001, false }, // same upper bits, but a long filter compares all 12
    };
    for (const Case & c : cases)
        EXPECT_EQ(c.filter.Matches(c.discriminator, c.vendor, c.product), c.matches)
            << c.filter.discriminator << " vs " << c.discriminator << " " << c.vendor << "/" << c.product;
}

TEST(BuildDiscoveryFilter, FromQrAndManualCodes)
{
    struct Case
    {
        std::string code;
        bool parses;
        CommissionableNodeFilter expected;
    };
    // A QR code carries all 12 discriminator bits and both ids. The 11-digit manual code has room
    // for the upper four bits only, so 3840 comes back as 3840 >> 8 = 15 in a short filter with
    // zero ids.
    const std::vector<Case> cases = {
        { QrCode(3840, 0xFFF1, 0x8001), true, { false, 3840, 0xFFF1, 0x8001 } },
        { QrCode(0xA42, 0, 0), true, { false, 0xA42, 0, 0 } },
        // Discriminator 3840, passcode 20202021.
        { "34970112332", true, { true, 15, 0, 0 } },
        { "34970112333", false, {} },             // check digit
        { "-24J042C00KA0648G00", false, {} },     // QR text without its prefix is read as a manual code
        { "", false, {} },
    };
    for (const Case & c : cases)
    {
        // Filled with values that no case expects, so a failed parse that wrote even one field
        // would show up below.
        CommissionableNodeFilter filter{ true, 77, 1, 2 };
        EXPECT_EQ(BuildDiscoveryFilter(c.code, filter), c.parses) << c.code;
        // After a failed parse the filter must still hold what it held before the call.
        const CommissionableNodeFilter expected = c.parses ? c.expected : CommissionableNodeFilter{ true, 77, 1, 2 };
        EXPECT_EQ(filter.shortDiscriminator, expected.shortDiscriminator) << c.code;
        EXPECT_EQ(filter.discriminator, expected.discriminator) << c.code;
        EXPECT_EQ(filter.vendorId, expected.vendorId) << c.code;
        EXPECT_EQ(filter.productId, expected.productId) << c.code;
    }
}

TEST(CommissionableDiscoveryTracker, ObserveSetsOnlyTheFlagOfWhatWasSeen)
{
    CommissionableDiscoveryTracker tracker;
    EXPECT_EQ(tracker.Observe(3840, 0, 0, 1), DiscoveryObservation::NoMatch); // not watching yet

    // With zero ids in the filter, the discriminator alone decides in the observations that
    // follow.
    tracker.Begin({ false, 3840, 0, 0 });
    EXPECT_EQ(tracker.Observe(3841, 0, 0, 1), DiscoveryObservation::NoMatch);
    EXPECT_FALSE(tracker.CommissionableMatchSeen());
    EXPECT_FALSE(tracker.ClosedWindowMatchSeen());

    // The last argument is what separates the two kinds of match: 0 means the device is there but
    // its window is closed, while 1 or 2 means it can be commissioned.
    EXPECT_EQ(tracker.Observe(3840, 0xFFF1, 0x8000, 0), DiscoveryObservation::WindowClosed);
    EXPECT_TRUE(tracker.ClosedWindowMatchSeen());
    EXPECT_FALSE(tracker.CommissionableMatchSeen());

    EXPECT_EQ(tracker.Observe(3840, 0xFFF1, 0x8000, 2), DiscoveryObservation::Commissionable);
    EXPECT_TRUE(tracker.CommissionableMatchSeen());
}

TEST(CommissionableDiscoveryTracker, RecordCandidateReportsNewAndChangedAddressSetsOnly)
{
    CommissionableDiscoveryTracker tracker;
    // Before Begin a candidate is refused, and the refusal looks the same to the caller as a
    // repeat: false.
    EXPECT_FALSE(tracker.RecordCandidate(Candidate("A", { Address("fd00::5", RouteVerdict::Reachable) })));
    EXPECT_TRUE(tracker.Candidates().empty()); // nothing kept while not watching

    tracker.Begin({ false, 3840, 0, 0 });
    const std::vector<CandidateAddress> two = { Address("fd00::5", RouteVerdict::Reachable),
                                                Address("192.168.1.5", RouteVerdict::Reachable) };
    EXPECT_TRUE(tracker.RecordCandidate(Candidate("A", two)));

    // Same addresses in another order, with a different prefix and source: a repeat.
    std::vector<CandidateAddress> reordered = { two[1], two[0] };
    reordered[0].sourceAddress = "192.168.1.2";
    reordered[1].assumedPrefix = "fd00::/64";
    EXPECT_FALSE(tracker.RecordCandidate(Candidate("A", reordered)));

    // The verdict and the gateway do take part in the comparison. Each call below is compared with
    // the set recorded just before it, so the order of these calls matters.
    std::vector<CandidateAddress> changed = two;
    changed[1].verdict = RouteVerdict::RouteOutsideLan;
    EXPECT_TRUE(tracker.RecordCandidate(Candidate("A", changed)));
    changed[1].gateway = "192.168.1.1";
    EXPECT_TRUE(tracker.RecordCandidate(Candidate("A", changed)));
    EXPECT_TRUE(tracker.RecordCandidate(Candidate("A", { two[0] }))); // fewer addresses
    // Going from one copy of an address to two leaves the distinct addresses unchanged but alters
    // the count, and that is reported as a change.
    EXPECT_TRUE(tracker.RecordCandidate(Candidate("A", { two[0], two[0] }))); // a multiset, not a set
    // Stops the test here if the list is empty, since the next line indexes it.
    ASSERT_EQ(tracker.Candidates().size(), 1u);
    EXPECT_EQ(tracker.Candidates()[0].addresses.size(), 2u); // the latest recording is kept
}

TEST(CommissionableDiscoveryTracker, KeepsOneEntryPerInstanceNewestFirst)
{
    CommissionableDiscoveryTracker tracker;
    tracker.Begin({ false, 3840, 0, 0 });
    // Candidates without addresses are kept as well, so names alone drive this test. The list
    // grows as A, then B A, then C B A, and the repeat turns it into A C B.
    tracker.RecordCandidate(Candidate("A", {}));
    tracker.RecordCandidate(Candidate("B", {}));
    tracker.RecordCandidate(Candidate("C", {}));
    tracker.RecordCandidate(Candidate("A", {})); // a repeat moves A to the front

    std::vector<std::string> order;
    for (const auto & c : tracker.Candidates())
        order.push_back(c.instanceName);
    EXPECT_EQ(order, (std::vector<std::string>{ "A", "C", "B" }));
}

TEST(CommissionableDiscoveryTracker, ReachabilityOfCandidates)
{
    struct Case
    {
        // One inner list for each candidate, holding one verdict for each of its addresses.
        std::vector<std::vector<RouteVerdict>> candidates;
        bool reachableSeen, unreachableSeen;
    };
    using V = RouteVerdict;
    // A candidate counts as unreachable when it has addresses and they are all NoRoute or
    // RouteOutsideLan. One Reachable or LookupFailed among them is enough to count it as
    // reachable. The two answers are not opposites: both are false without candidates, and both
    // are true when two candidates differ.
    const std::vector<Case> cases = {
        { {}, false, false },
        { { {} }, true, false }, // no address: left to the SDK, maybe reachable
        { { { V::RouteOutsideLan } }, false, true },
        { { { V::NoRoute, V::RouteOutsideLan } }, false, true },
        { { { V::NoRoute, V::LookupFailed } }, true, false },
        { { { V::NoRoute, V::Reachable } }, true, false },
        { { { V::NoRoute }, { V::Reachable } }, true, true },
    };
    for (size_t i = 0; i < cases.size(); ++i)
    {
        CommissionableDiscoveryTracker tracker;
        tracker.Begin({ false, 3840, 0, 0 });
        int n = 0;
        for (const auto & verdicts : cases[i].candidates)
        {
            std::vector<CandidateAddress> addresses;
            // Numbers the addresses fd00::1, fd00::2 and so on, so that no two addresses of a
            // candidate are equal.
            for (V v : verdicts)
                addresses.push_back(Address("fd00::" + std::to_string(addresses.size() + 1), v));
            // The names must differ, because a second candidate with the same name would replace
            // the first instead of adding to it.
            tracker.RecordCandidate(Candidate("node" + std::to_string(n++), addresses));
        }
        EXPECT_EQ(tracker.ReachableCandidateSeen(), cases[i].reachableSeen) << "case " << i;
        EXPECT_EQ(tracker.UnreachableCandidateSeen(), cases[i].unreachableSeen) << "case " << i;
    }
}

TEST(CommissionableCandidate, PreferredTargetAddress)
{
    // An IPv6 address that is not link-local wins, then a link-local one, and both go before IPv4.
    // Within the best kind the first listed is taken, so fd00::5 beats fd00::6. The upper-case
    // FE80::1 must still be recognised as link-local, or it would win by coming first.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "fe80::1", "192.168.1.5", "fd00::5" }, "fd00::5" },
        { { "fe80::1", "192.168.1.5" }, "fe80::1" },
        { { "FE80::1", "2001:db8::1" }, "2001:db8::1" },
        { { "192.168.1.5", "fd00::5", "fd00::6" }, "fd00::5" },
        { {}, "" },
    };
    for (const auto & [texts, expected] : cases)
    {
        std::vector<CandidateAddress> addresses;
        for (const auto & t : texts)
            addresses.push_back(Address(t, RouteVerdict::Reachable));
        EXPECT_EQ(Candidate("A", addresses).PreferredTargetAddress(), expected) << (texts.empty() ? "none" : texts[0]);
    }
}

TEST(CommissionableDiscoveryTracker, ResetForgetsEverything)
{
    CommissionableDiscoveryTracker tracker;
    tracker.Begin({ true, 0xA, 0, 0 });
    // This call and the two after it set both flags and store a candidate, so each check after
    // Reset starts from something that had to be cleared.
    tracker.Observe(0xA42, 0, 0, 0);
    tracker.Observe(0xA42, 0, 0, 1);
    tracker.RecordCandidate(Candidate("A", {}));
    tracker.Reset();

    EXPECT_FALSE(tracker.Active());
    EXPECT_FALSE(tracker.CommissionableMatchSeen());
    EXPECT_FALSE(tracker.ClosedWindowMatchSeen());
    EXPECT_TRUE(tracker.Candidates().empty());
    EXPECT_EQ(tracker.Observe(0xA42, 0, 0, 1), DiscoveryObservation::NoMatch);
    // A zeroed filter would match discriminator 0 if it were still used.
    EXPECT_EQ(tracker.Observe(0, 0, 0, 1), DiscoveryObservation::NoMatch);

    // Begin starts over from a clean record too.
    tracker.Begin({ true, 0xA, 0, 0 });
    tracker.Observe(0xA42, 0, 0, 1);
    tracker.RecordCandidate(Candidate("A", {}));
    // Begin without a Reset in between. Discriminator 0xA42 matched the earlier filter, so its
    // rejection below shows that the filter was replaced along with the record.
    tracker.Begin({ true, 0xB, 0, 0 });
    EXPECT_FALSE(tracker.CommissionableMatchSeen());
    EXPECT_TRUE(tracker.Candidates().empty());
    EXPECT_EQ(tracker.Observe(0xA42, 0, 0, 1), DiscoveryObservation::NoMatch);
}

} // namespace
