/*
 * Checks which parts of a request reach the audit log, how an entry becomes one line of text, and
 * when refusals are held back. The plain tests call the target, quoting, formatting and throttle
 * functions directly and pass in their own time points, so they need no waiting. The fixture tests
 * push entries through RecordWith or Record together with a real loopback connection, then read
 * the captured log. There the peer and uid are taken from the socket unless the entry already
 * gives a uid, and the throttle decides how many refused entries become lines.
 */
#include "api/http/AuditLog.h"
#include "api/http/AuditRecorder.h"

#include "support/LogCapture.h"
#include "support/LoopbackConnection.h"

#include <gtest/gtest.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TEST(AuditLogTest, SafeQueryKeepsOnlyTheValuesOfLoggedKeys)
{
    struct Case
    {
        const char * target;
        const char * query;
    };
    // The separator turns from & into a comma, and empty pieces or pieces with an empty key
    // vanish. Key matching is case-sensitive, so Force loses its value where force keeps it. Only
    // the first equals sign splits a piece, so nodeId=a=b keeps a=b, and percent escapes stay
    // undecoded. Keys and values are each cut after 24 characters: the 27-digit value keeps 24
    // digits and gains three dots. A control byte becomes a question mark, so it cannot disturb
    // the log line.
    const Case cases[] = {
        { "/p?nodeId=5&pinCode=1234&x&&endpointId=2", "nodeId=5,pinCode,x,endpointId=2" },
        { "/p", "" },
        { "/p?", "" },
        { "/p?force=true&Force=true", "force=true,Force" },
        { "/p?nodeId=a=b", "nodeId=a=b" },
        { "/p?nodeId=%41%22", "nodeId=%41%22" },
        { "/p?=v", "" },
        { "/p?nodeId", "nodeId" },
        { "/p?a?b=c", "a?b" },
        { "/p?nodeId=123456789012345678901234567", "nodeId=123456789012345678901234..." },
        { "/p?abcdefghijklmnopqrstuvwxyz=1", "abcdefghijklmnopqrstuvwx..." },
        { "/p?nodeId=\x01", "nodeId=?" },
    };
    for (const Case & c : cases)
        EXPECT_EQ(audit::SafeQuery(c.target), c.query) << c.target;
}

TEST(AuditLogTest, LoggedTargetHidesTheQueryValuesSafeQueryHides)
{
    EXPECT_EQ(audit::LoggedTarget("/api/v1/doorlock/lock?nodeId=7&pinCode=582917"), "/api/v1/doorlock/lock?nodeId=7,pinCode");
    // A key whose value is not logged still shows its name, so a reader can tell that the
    // parameter was sent.
    EXPECT_EQ(audit::LoggedTarget("/api/status?probe=log"), "/api/status?probe");
    EXPECT_EQ(audit::LoggedTarget("/api/status"), "/api/status");
    // A question mark with nothing after it is dropped, which makes this equal to the target
    // without a query.
    EXPECT_EQ(audit::LoggedTarget("/api/status?"), "/api/status");
    EXPECT_EQ(audit::LoggedTarget("/echo/more?q"), "/echo/more?q");
}

TEST(AuditLogTest, QuotedEscapesQuoteAndBackslashOnly)
{
    // The single quote passes through unchanged; only the two characters that would confuse a
    // double-quoted field gain a backslash.
    EXPECT_EQ(audit::Quoted(R"~(a"b\c'd)~"), R"~("a\"b\\c'd")~");
    EXPECT_EQ(audit::Quoted(""), R"~("")~");
}

TEST(AuditLogTest, FormatEntry)
{
    audit::Entry full;
    full.rejected = true;
    full.method   = "POST";
    full.path     = R"~(/api/"x\)~";
    full.query    = "nodeId=5";
    full.status   = 421;
    full.reason   = "Host is not a loopback literal ('evil')";
    full.peer     = "127.0.0.1:5000";
    full.uid      = "1001";
    full.source   = "app";
    // Fixes the order of the fields. Source is printed last under the name x-source, and the path
    // shows that quoted fields go through the same escaping as Quoted.
    EXPECT_EQ(audit::FormatEntry(full), R"~(AUDIT rejected peer=127.0.0.1:5000 uid=1001 method=POST path="/api/\"x\\" query="nodeId=5" )~"
                                        R"~(status=421 reason="Host is not a loopback literal ('evil')" x-source="app")~");

    audit::Entry bare;
    bare.method = "GET";
    bare.path   = "/api/config";
    // Query, status, reason and x-source disappear when unset, whereas peer and uid stay in the
    // line as unknown.
    EXPECT_EQ(audit::FormatEntry(bare), R"~(AUDIT served peer=unknown uid=unknown method=GET path="/api/config")~");
}

TEST(AuditLogTest, ThrottleWindowOpensWithTheFirstAdmissionAfterTheLastEnded)
{
    audit::Throttle throttle(3, 60s);
    // A made-up time point keeps the result independent of the real clock.
    const auto t0 = std::chrono::steady_clock::time_point{} + 1000s;
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(throttle.Admit(t0 + std::chrono::seconds(i)).allow);
    // The admissions at 0, 1 and 2 s used up the quota of three, so this one and the one at 59 s
    // are held back. They are the 2 reported by the next window.
    EXPECT_FALSE(throttle.Admit(t0 + 10s).allow);
    EXPECT_FALSE(throttle.Admit(t0 + 59s).allow);

    // 60 s after the window opened a new one opens and reports what was held back.
    const auto next = throttle.Admit(t0 + 60s);
    EXPECT_TRUE(next.allow);
    EXPECT_EQ(next.suppressedBefore, 2u);

    // Quiet for long: the next window opens at the next admission, not on a fixed grid.
    const auto late = t0 + 1000s;
    const auto first = throttle.Admit(late);
    EXPECT_TRUE(first.allow);
    EXPECT_EQ(first.suppressedBefore, 0u);
    EXPECT_TRUE(throttle.Admit(late + 1s).allow);
    EXPECT_TRUE(throttle.Admit(late + 2s).allow);
    // Shows that the window began at late. On a 60 s grid counted from t0 a new window would open
    // at 1020 s, and this call at 1059 s would be admitted.
    EXPECT_FALSE(throttle.Admit(late + 59s).allow);
}

class AuditRecorderTest : public ::testing::Test
{
protected:
    testsupport::LogCapture log_;
    LoopbackConnection connection_;
    // Initialised after connection_ because members are built in declaration order. The client's
    // local port is what the server side sees as its peer.
    const std::string peer_ = "127.0.0.1:" + std::to_string(connection_.client.local_endpoint().port());
    // This process opened the client end too, so the uid looked up for the connection must be its
    // own.
    const std::string uid_  = std::to_string(geteuid());
};

TEST_F(AuditRecorderTest, RefusedRequestsAreThrottledAndTheCountReported)
{
    audit::Throttle throttle(audit::kMaxRejectedLines, audit::kRejectedWindow);
    const auto t0 = std::chrono::steady_clock::now();
    audit::Entry refused;
    refused.rejected = true;
    refused.method   = "GET";
    refused.path     = "/x";
    refused.status   = 421;
    refused.reason   = "Host is not a loopback literal ('evil')";

    for (int i = 0; i < 25; ++i)
        audit::RecordWith(refused, connection_.server, throttle, t0 + std::chrono::seconds(i));
    auto lines = log_.Lines();
    // 25 refusals arrive within 25 s: the first 20 are logged and the last 5 only counted. The
    // check is an ASSERT because the lines are indexed next.
    ASSERT_EQ(lines.size(), 20u);
    EXPECT_EQ(lines[0].level, spdlog::level::warn);
    EXPECT_EQ(lines[0].text, "AUDIT rejected peer=" + peer_ + " uid=" + uid_ +
                  R"~( method=GET path="/x" status=421 reason="Host is not a loopback literal ('evil')")~");

    // Served lines are never throttled, even inside a full window.
    audit::Entry served;
    served.method = "GET";
    served.path   = "/api/v1/fabric/credentials";
    served.status = 200;
    for (int i = 0; i < 3; ++i)
        audit::RecordWith(served, connection_.server, throttle, t0 + 30s);
    lines = log_.Lines();
    ASSERT_EQ(lines.size(), 23u);
    EXPECT_EQ(lines[20].level, spdlog::level::info);
    EXPECT_EQ(lines[20].text, "AUDIT served peer=" + peer_ + " uid=" + uid_ + R"~( method=GET path="/api/v1/fabric/credentials" status=200)~");

    audit::RecordWith(refused, connection_.server, throttle, t0 + 61s);
    lines = log_.Lines();
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[23].level, spdlog::level::warn);
    EXPECT_EQ(lines[23].text, "AUDIT suppressed=5 refused requests since the last logged refusal");
    EXPECT_EQ(lines[24].level, spdlog::level::warn);
    EXPECT_EQ(lines[24].text.rfind("AUDIT rejected ", 0), 0u);
}

TEST_F(AuditRecorderTest, GuardAndPolicyRefusalsHaveQuotasOfTheirOwn)
{
    audit::Entry guard;
    guard.rejected = true;
    guard.method   = "GET";
    guard.path     = "/api/status";
    guard.status   = 421;
    guard.reason   = "Host header is missing ('(absent)')";
    // Five more than the quota, so the guard's share is used up before the policy refusal is
    // recorded.
    for (std::size_t i = 0; i < audit::kMaxRejectedLines + 5; ++i)
        audit::Record(guard, connection_.server);
    // An upper bound, not an exact count: Record takes no throttle from the test, so part of the
    // quota may already be spent.
    EXPECT_LE(log_.Count(spdlog::level::warn, "AUDIT rejected"), audit::kMaxRejectedLines);

    // Copies the guard entry, so rejected and method stay set. Changing refusedBy is what moves it
    // to the other quota; with the guard's quota it would be held back.
    audit::Entry policy = guard;
    policy.refusedBy    = audit::Refusal::CallerPolicy;
    policy.path         = "/api/config";
    policy.status       = 403;
    policy.reason       = "caller uid 4242 is not allowed";
    audit::Record(policy, connection_.server);
    EXPECT_TRUE(log_.Has(spdlog::level::warn, R"~(path="/api/config" status=403 reason="caller uid 4242 is not allowed")~"));
}

TEST_F(AuditRecorderTest, WouldRefuseIsAWarningAndAGivenUidIsKept)
{
    audit::Throttle throttle(1, 60s);
    audit::Entry entry;
    // The request is let through, so rejected stays false and the line says served, but this flag
    // raises its level from info to warn.
    entry.wouldRefuse = true;
    entry.method      = "POST";
    entry.path        = "/api/config";
    entry.status      = 200;
    // A lookup on this open connection would find the uid of this process. The line must still say
    // unknown, because the policy has already decided on that value.
    entry.uid         = "unknown";
    entry.reason      = "caller uid could not be determined (audit mode, allowed)";
    audit::RecordWith(entry, connection_.server, throttle, std::chrono::steady_clock::now());
    ASSERT_EQ(log_.Lines().size(), 1u);
    EXPECT_EQ(log_.Lines()[0].level, spdlog::level::warn);
    EXPECT_EQ(log_.Lines()[0].text, "AUDIT served peer=" + peer_ +
                  R"~( uid=unknown method=POST path="/api/config" status=200 reason="caller uid could not be determined (audit mode, allowed)")~");
}

TEST_F(AuditRecorderTest, ClosedSocketLeavesPeerAndUidUnknown)
{
    audit::Throttle throttle(1, 60s);
    // Closed before recording, so the socket can no longer give an address. The entry must still
    // be logged rather than lost.
    connection_.server.close();
    audit::Entry entry;
    entry.method = "GET";
    entry.path   = "/api/v1/fabric/credentials";
    audit::RecordWith(entry, connection_.server, throttle, std::chrono::steady_clock::now());
    ASSERT_EQ(log_.Lines().size(), 1u);
    EXPECT_EQ(log_.Lines()[0].text, R"~(AUDIT served peer=unknown uid=unknown method=GET path="/api/v1/fabric/credentials")~");
}

} // namespace
