/*
 * Checks the path from what discovery and PASE observed to what is reported: an error code, a
 * message, an optional reachability hint and a log line. A scene fills a
 * CommissionableDiscoveryTracker, WithDiscoveryEvidence joins its flags with the PASE conclusion,
 * and ExplainPairingFailure picks the outcome from that evidence. The tracker's candidates and the
 * responder log supply the addresses in the hint. The tracker needs Begin, which sets the filter,
 * before its observations count. The current time is passed in as a fixed instant, so the ages of
 * log entries are exact.
 */
#include "core/matter/PairingFailureClassifier.h"

#include "core/matter/CommissioningResponderLog.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include <lib/core/CHIPError.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace matter::core;
using namespace std::chrono_literals;

// Lies well past the clock's epoch, so that subtracting ages of up to 901 seconds still gives a
// positive time point, and no result depends on the real clock.
const std::chrono::steady_clock::time_point kNow = std::chrono::steady_clock::time_point{} + 48h;
// The two names tie a candidate to its entries in the responder log. They differ so that each
// scene picks up only the responders of its own device.
constexpr char kUnroutableInstance[] = "AB12CD34EF56AB78";
constexpr char kReachableInstance[]  = "0011223344556677";

// Interface, source and gateway may be empty when the route has no such detail. The verdict line
// then leaves the part out, so fe80::1 without a route prints as "fe80::1 (NO_ROUTE)".
CandidateAddress Address(const std::string & text, RouteVerdict verdict, const std::string & interfaceName,
                         const std::string & source = "", const std::string & gateway = "")
{
    CandidateAddress a;
    a.address       = text;
    a.verdict       = verdict;
    a.interfaceName = interfaceName;
    a.sourceAddress = source;
    a.gateway       = gateway;
    return a;
}

// The discriminator is fixed at 3840 because that is the value the filters in these tests ask for.
CommissionableCandidate Candidate(const std::string & instance, const std::string & discoveredOn,
                                  std::vector<CandidateAddress> addresses)
{
    CommissionableCandidate c;
    c.instanceName          = instance;
    c.longDiscriminator     = 3840;
    c.discoveredOnInterface = discoveredOn;
    c.addresses             = std::move(addresses);
    return c;
}

// What discovery saw before the pairing failed.
enum class Scene
{
    NoFilter,      // the code gave no filter: discovery never began (nodes seen are ignored)
    NothingSeen,   // discovery ran, no matching node answered
    ClosedWindow,  // only a matching node with a closed window
    Unroutable,    // a matching open-window node whose addresses have no LAN route
    Reachable,     // a matching open-window node with a route
    NoAddress,     // a matching open-window node that advertised no address
};

// Brings a fresh tracker into the state of the given scene. In the calls to Observe the last
// argument is 0 for a closed window and non-zero for an open one. Scenes with an open window also
// call RecordCandidate, since Observe carries no addresses.
void Play(Scene scene, CommissionableDiscoveryTracker & tracker)
{
    if (scene == Scene::NoFilter)
    {
        // Begin has not been called, so this node must leave no trace even though its window is
        // open.
        tracker.Observe(3840, 0, 0, 1);
        return;
    }
    tracker.Begin({ false, 3840, 0xFFF1, 0x8001 });
    // Differs from the filter only in the discriminator. In the NothingSeen scene it is the sole
    // node observed, and the outcome must still be that no matching device was discovered.
    tracker.Observe(1234, 0xFFF1, 0x8001, 1); // another device
    switch (scene)
    {
    case Scene::ClosedWindow:
        tracker.Observe(3840, 0xFFF1, 0x8001, 0);
        break;
    case Scene::Unroutable:
        tracker.Observe(3840, 0xFFF1, 0x8001, 1);
        // The two addresses fail in different ways: the first has no route at all, the second has
        // one that leaves through eth0 instead of the LAN. Both count as unroutable.
        tracker.RecordCandidate(Candidate(kUnroutableInstance, "br0",
                                          { Address("fe80::1", RouteVerdict::NoRoute, ""),
                                            Address("fd00:aa::5", RouteVerdict::RouteOutsideLan, "eth0", "10.1.1.2", "10.1.1.1") }));
        break;
    case Scene::Reachable:
        tracker.Observe(3840, 0xFFF1, 0x8001, 1);
        tracker.RecordCandidate(Candidate(kReachableInstance, "br0",
                                          { Address("192.168.1.20", RouteVerdict::Reachable, "br0", "192.168.1.2"),
                                            Address("fd00::20", RouteVerdict::Reachable, "br0", "fd00::2") }));
        break;
    case Scene::NoAddress:
        tracker.Observe(3840, 0xFFF1, 0x8001, 2);
        // A candidate with an empty address list does not count as unroutable. The table expects
        // DeviceUnreachable for it, with a hint that has no target address.
        tracker.RecordCandidate(Candidate(kReachableInstance, "br1", {}));
        break;
    default:
        break;
    }
}

TEST(ExplainPairingFailure, FromEvidenceToCodeMessageAndHint)
{
    // The first two entries give the same address, once under the full service name and once under
    // the bare instance name. The expected hint lists that address a single time.
    CommissioningResponderLog responders;
    responders.Record(std::string(kUnroutableInstance) + "._matterc._udp.local", "192.168.7.1", "br0", kNow - 60s);
    responders.Record(kUnroutableInstance, "192.168.7.1", "br0", kNow - 30s);
    responders.Record(kUnroutableInstance, "fd00:7::1", "br0", kNow - 20s);
    responders.Record(kReachableInstance, "192.168.1.20", "br0", kNow - 10s);

    // A real SDK text, used to show that the detail is appended to the message unchanged.
    const std::string sdkText = chip::ErrorStr(CHIP_ERROR_INTEGRITY_CHECK_FAILED);
    using P = PaseConclusion;
    struct Case
    {
        Scene scene;
        P pase;
        bool deadlineExpired;
        // With an invalid code, an empty detail gives "Secure pairing failed" and "x" gives "PASE
        // session establishment failed: x". With an unknown conclusion a detail such as "odd"
        // becomes the whole message.
        std::string detail;
        PairingFailureCode code;
        std::string message;
        std::string hintJson; // the body's "unreachableHint", empty when the body has none
    };
    const std::string notFound = "Commissioning timed out: no device matching the pairing code was discovered";
    const std::string unroutable =
        "A device matching the pairing code was discovered, but none of its addresses is routable from this console";
    const std::string unroutableHint =
        R"({"discoveredOnInterface":"br0","responderAddresses":["fd00:7::1","192.168.7.1"],"targetAddress":"fd00:aa::5"})";
    const std::string reachableHint =
        R"({"discoveredOnInterface":"br0","responderAddresses":["192.168.1.20"],"targetAddress":"fd00::20"})";
    // The rows also fix which evidence wins. A missing filter outranks the PASE conclusion, and
    // AnsweredThenFailed outranks both unroutable addresses and an expired deadline.
    // NoTerminalError depends on the deadline: for the reachable device it means no answer when
    // the deadline has expired, and a refusal when it has not.
    const std::vector<Case> cases = {
        // A code that gave no filter is an invalid code, whatever else happened.
        { Scene::NoFilter, P::NoTerminalError, true, "", PairingFailureCode::InvalidCode, "Secure pairing failed", "" },
        { Scene::NoFilter, P::TimedOut, false, "x", PairingFailureCode::InvalidCode, "PASE session establishment failed: x", "" },
        // The device answered and PASE then failed: a wrong code.
        { Scene::Reachable, P::AnsweredThenFailed, false, sdkText, PairingFailureCode::InvalidCode,
          "PASE session establishment failed: " + sdkText, "" },
        { Scene::Unroutable, P::AnsweredThenFailed, true, sdkText, PairingFailureCode::InvalidCode,
          "PASE session establishment failed: " + sdkText, "" },
        // Found, but nothing routes to it.
        { Scene::Unroutable, P::NoTerminalError, true, "", PairingFailureCode::ThreadNetworkUnreachable, unroutable, unroutableHint },
        { Scene::Unroutable, P::TimedOut, false, "", PairingFailureCode::ThreadNetworkUnreachable, unroutable, unroutableHint },
        // Found, routable, never answered PASE.
        { Scene::Reachable, P::NoTerminalError, true, "", PairingFailureCode::DeviceUnreachable,
          "Device found via mDNS but never answered PASE (deadline expired, 25s since discovery started)", reachableHint },
        { Scene::Reachable, P::TimedOut, false, "", PairingFailureCode::DeviceUnreachable,
          "Device found via mDNS but never answered PASE (MRP retransmissions exhausted, 25s since discovery started)",
          reachableHint },
        { Scene::NoAddress, P::NoTerminalError, true, "", PairingFailureCode::DeviceUnreachable,
          "Device found via mDNS but never answered PASE (deadline expired, 25s since discovery started)",
          R"({"discoveredOnInterface":"br1","responderAddresses":["192.168.1.20"]})" },
        // SecurePairingFailed without a terminal error: the device refused PASE.
        { Scene::Reachable, P::NoTerminalError, false, "", PairingFailureCode::InvalidCode, "Secure pairing failed", "" },
        // Nothing found.
        { Scene::NothingSeen, P::NoTerminalError, true, "", PairingFailureCode::TimeoutDeviceNotFound, notFound, "" },
        { Scene::NothingSeen, P::TimedOut, false, "", PairingFailureCode::TimeoutDeviceNotFound, notFound, "" },
        { Scene::ClosedWindow, P::NoTerminalError, true, "", PairingFailureCode::WindowClosed,
          "A device matching the pairing code was found but its commissioning window is closed", "" },
        // The discovery time-out after a closed window was seen.
        { Scene::ClosedWindow, P::TimedOut, false, "", PairingFailureCode::WindowClosed,
          "A device matching the pairing code was found but its commissioning window is closed", "" },
        // A conclusion outside the enumeration.
        { Scene::Reachable, static_cast<P>(7), true, "", PairingFailureCode::Unknown, "Secure pairing failed", "" },
        { Scene::NothingSeen, static_cast<P>(7), true, "odd", PairingFailureCode::Unknown, "odd", "" },
    };

    for (size_t i = 0; i < cases.size(); ++i)
    {
        const Case & c = cases[i];
        // Each case needs its own tracker, or flags and candidates of earlier scenes would leak
        // into it. The responder log can be shared because its entries are told apart by instance
        // name and the loop adds none.
        CommissionableDiscoveryTracker tracker;
        Play(c.scene, tracker);
        const PairingFailureEvidence evidence = WithDiscoveryEvidence(c.pase, c.deadlineExpired, tracker);
        // The elapsed time is just short of 26 seconds, yet the messages say "25s": it is cut to
        // whole seconds, not rounded.
        const PairingOutcome outcome = ExplainPairingFailure(evidence, c.detail, 25999ms, tracker, &responders, kNow);

        EXPECT_FALSE(outcome.success) << "case " << i;
        EXPECT_EQ(outcome.code, c.code) << "case " << i << ": " << PairingFailureCodeName(outcome.code);
        EXPECT_EQ(outcome.message, c.message) << "case " << i;
        const nlohmann::json body = CommissioningFailureBody(outcome);
        // Compared as text, so the expected hints must have their members in alphabetical order.
        // An absent hint is turned into an empty string to match the table.
        EXPECT_EQ(body.contains("unreachableHint") ? body["unreachableHint"].dump() : "", c.hintJson) << "case " << i;
        // The body alone would not show whether the outcome still carries a hint that was merely
        // left out of it, so the outcome is checked too.
        if (c.hintJson.empty())
        {
            EXPECT_TRUE(outcome.hint.Empty()) << "case " << i;
        }
    }
}

TEST(WithDiscoveryEvidence, TakesTheFlagsFromTheTracker)
{
    CommissionableDiscoveryTracker tracker;
    Play(Scene::Unroutable, tracker);
    // The scene has already seen an open window. A matching node with a closed one must set its
    // own flag without clearing the other.
    tracker.Observe(3840, 0xFFF1, 0x8001, 0);
    PairingFailureEvidence e = WithDiscoveryEvidence(PaseConclusion::TimedOut, true, tracker);
    EXPECT_TRUE(e.filterActive);
    EXPECT_TRUE(e.commissionableSeen);
    EXPECT_TRUE(e.windowClosedSeen);
    EXPECT_TRUE(e.allCandidatesUnroutable);
    EXPECT_EQ(e.pase, PaseConclusion::TimedOut);
    EXPECT_TRUE(e.deadlineExpired);

    // A routable device seen as well: not every candidate is unroutable.
    tracker.RecordCandidate(Candidate(kReachableInstance, "br0", { Address("fd00::20", RouteVerdict::Reachable, "br0") }));
    EXPECT_FALSE(WithDiscoveryEvidence(PaseConclusion::TimedOut, true, tracker).allCandidatesUnroutable);
}

TEST(BuildDiscoveryHint, EarliestCandidateAndEveryResponderOnce)
{
    CommissionableDiscoveryTracker tracker;
    // With no candidate recorded and no log, the hint is empty. The log pointer may be null.
    EXPECT_TRUE(BuildDiscoveryHint(tracker, nullptr, kNow).Empty());

    tracker.Begin({ false, 3840, 0, 0 });
    tracker.RecordCandidate(Candidate("FIRST", "br0", { Address("192.168.1.5", RouteVerdict::Reachable, "br0") }));
    tracker.RecordCandidate(Candidate("SECOND", "br1", { Address("fd00::9", RouteVerdict::Reachable, "br1") }));

    CommissioningResponderLog responders;
    responders.Record("first", "192.168.1.5", "br0", kNow - 5s);
    responders.Record("SECOND", "192.168.1.5", "br1", kNow - 4s);
    responders.Record("SECOND", "192.168.9.9", "br1", kNow - 3s);
    responders.Record("FIRST", "192.168.8.8", "br0", kNow - 901s); // too old

    const UnreachableHint hint = BuildDiscoveryHint(tracker, &responders, kNow);
    EXPECT_EQ(hint.targetAddress, "192.168.1.5"); // FIRST was recorded first; it has no routable IPv6 address
    EXPECT_EQ(hint.discoveredOnInterface, "br0");
    // Candidates in list order (newest first), each candidate's responders newest first.
    EXPECT_EQ(hint.responderAddresses, (std::vector<std::string>{ "192.168.9.9", "192.168.1.5" }));

    // Without a log there are no responders to list, even though candidates are recorded.
    EXPECT_TRUE(BuildDiscoveryHint(tracker, nullptr, kNow).responderAddresses.empty());
}

TEST(CommissioningVerdictLine, ReportsCandidatesRoutesAndEvidence)
{
    CommissionableDiscoveryTracker tracker;
    Play(Scene::Unroutable, tracker);
    // Recorded last and therefore printed first. It has no addresses, which shows as empty
    // brackets.
    tracker.RecordCandidate(Candidate("CAFE", "br1", {}));

    PairingVerdict verdict;
    verdict.nodeId                 = 7;
    verdict.code                   = PairingFailureCode::ThreadNetworkUnreachable;
    verdict.message                = "msg";
    // Filled in by hand, with the responders in another order than the log would give. The line
    // must print them as they stand here.
    verdict.hint                   = UnreachableHint{ "fd00:aa::5", "br0", { "192.168.7.1", "fd00:7::1" } };
    verdict.evidence               = WithDiscoveryEvidence(PaseConclusion::TimedOut, true, tracker);
    verdict.paseAttempts           = 2;
    verdict.lastPaseAttempt        = "fd00:aa::5 src 10.1.1.2 via eth0";
    verdict.reflectorCopiesDropped = 3;

    EXPECT_EQ(CommissioningVerdictLine(verdict, tracker.Candidates()),
              "=== COMMISSIONING VERDICT === Node 7 - errorCode=THREAD_NETWORK_UNREACHABLE message=\"msg\" candidates: "
              "CAFE []; AB12CD34EF56AB78 [fe80::1 (NO_ROUTE), fd00:aa::5 (ROUTE_OUTSIDE_LAN via eth0 src 10.1.1.2 gw 10.1.1.1)] | "
              "responders: [192.168.7.1, fd00:7::1] | targetAddress: fd00:aa::5 | discoveredOn: br0 | targetSource: 10.1.1.2 | "
              "targetInterface: eth0 | paseAttempts: 2 | lastPaseAttempt: fd00:aa::5 src 10.1.1.2 via eth0 | "
              "reflectorCopiesDropped: 3 | evidence: commissionableSeen=true windowClosedSeen=false paseConclusion=1 "
              "deadlineExpired=true");
}

TEST(CommissioningVerdictLine, WithoutHintOrCandidates)
{
    PairingVerdict verdict;
    verdict.nodeId   = 9;
    verdict.code     = PairingFailureCode::TimeoutDeviceNotFound;
    verdict.message  = "m";
    // The values are matched to members by position, so reordering the booleans in
    // PairingFailureEvidence would change the meaning of this line without a compile error. The
    // last one is the expired deadline.
    verdict.evidence = PairingFailureEvidence{ true, false, false, false, PaseConclusion::NoTerminalError, true };
    // Missing single values print as "none", whereas an empty responder list prints as "[]".
    EXPECT_EQ(CommissioningVerdictLine(verdict, {}),
              "=== COMMISSIONING VERDICT === Node 9 - errorCode=TIMEOUT_DEVICE_NOT_FOUND message=\"m\" candidates: none | "
              "responders: [] | targetAddress: none | discoveredOn: none | targetSource: none | targetInterface: none | "
              "paseAttempts: 0 | lastPaseAttempt: none | reflectorCopiesDropped: 0 | evidence: commissionableSeen=false "
              "windowClosedSeen=false paseConclusion=0 deadlineExpired=true");

    // A code without a hint: the route of the earliest candidate's preferred address is reported.
    CommissionableDiscoveryTracker tracker;
    Play(Scene::Reachable, tracker);
    verdict.code = PairingFailureCode::InvalidCode;
    const std::string line = CommissioningVerdictLine(verdict, tracker.Candidates());
    // The preferred address in this scene is fd00::20, the second in its list, so the source is
    // fd00::2 and not 192.168.1.2. The target itself stays "none" because the verdict carries no
    // hint.
    EXPECT_NE(line.find("| targetAddress: none | discoveredOn: none | targetSource: fd00::2 | targetInterface: br0 |"),
              std::string::npos)
        << line;
}

TEST(LogPairingVerdict, DefaultLoggerAndCommissionFlow)
{
    testsupport::LogCapture defaultLog;
    auto flowSink = std::make_shared<testsupport::CaptureSink>();
    spdlog::logger flow("commission-flow", flowSink);

    PairingVerdict verdict;
    verdict.nodeId  = 5;
    verdict.code    = PairingFailureCode::WindowClosed;
    verdict.message = "closed";
    LogPairingVerdict(verdict, {}, &flow);
    // A null flow logger is allowed and drops only the detailed line. The short error still goes
    // to the default logger, hence two entries there and one in the flow sink.
    LogPairingVerdict(verdict, {}, nullptr);

    EXPECT_EQ(defaultLog.Count(spdlog::level::err, "Pairing failed for node 5: WINDOW_CLOSED - closed"), 2u);
    const auto lines = flowSink->Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, spdlog::level::err);
    // Searching backwards from position 0 can match only at the start, so this tests the beginning
    // of the line and leaves the rest open.
    EXPECT_EQ(lines[0].text.rfind("=== COMMISSIONING VERDICT === Node 5 - errorCode=WINDOW_CLOSED", 0), 0u);
}

TEST(EstimatePaseAttemptBoundMs, FiveTransmissionsOnTheIdleInterval)
{
    // A missing interval counts as 500 ms. The finite results lie on one line, a fixed 3500 ms
    // plus 14.102 times the interval: 500 gives 7051 + 3500 = 10551, and 10000 gives 141020 + 3500
    // = 144520.
    EXPECT_EQ(EstimatePaseAttemptBoundMs(std::nullopt), 10551u);
    EXPECT_EQ(EstimatePaseAttemptBoundMs(500), 10551u);
    EXPECT_EQ(EstimatePaseAttemptBoundMs(10000), 144520u);
    EXPECT_EQ(EstimatePaseAttemptBoundMs(0), 3500u);
    // An absurd advertised interval saturates instead of wrapping.
    EXPECT_EQ(EstimatePaseAttemptBoundMs(0xFFFFFFFFu), 0xFFFFFFFFu);
}

} // namespace
