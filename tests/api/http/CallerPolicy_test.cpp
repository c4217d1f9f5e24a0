/*
 * Tests the decision rules of the caller policy without sockets or installed state. A mode is
 * parsed from text, names and the process's own uid become a set of allowed uids, Decide compares
 * a caller with that set, and Resolve combines the decision with the mode. FillRejection then
 * turns a denial into the HTTP reply.
 */
#include "api/http/CallerPolicy.h"

#include <gtest/gtest.h>

#include <map>

namespace http = boost::beast::http;
using namespace callerpolicy;

namespace {

TEST(CallerPolicyTest, ParseMode)
{
    EXPECT_EQ(ParseMode("off"), Mode::Off);
    EXPECT_EQ(ParseMode("AUDIT"), Mode::Audit);
    EXPECT_EQ(ParseMode("Enforce"), Mode::Enforce);
    // The whole text must match, apart from case: a leading space or extra letters are not
    // forgiven.
    for (const char * bad : { "", "enforced", " off", "on", "0" })
        EXPECT_FALSE(ParseMode(bad)) << bad;
}

TEST(CallerPolicyTest, AllowedUidsAndDecide)
{
    const std::map<std::string, uint64_t> accounts = { { "alice", 1001 }, { "bob", 1002 } };
    const UidOfName lookup = [&](const std::string & name) -> std::optional<uint64_t> {
        auto it = accounts.find(name);
        return it == accounts.end() ? std::nullopt : std::optional<uint64_t>(it->second);
    };
    std::vector<std::string> missing;
    const auto allowed = AllowedUids(500, { "alice", "ghost", "bob", "" }, lookup, &missing);
    // Root and the given uid 500 are in the set although no name led to them.
    EXPECT_EQ(allowed, (std::set<uint64_t>{ 0, 500, 1001, 1002 }));
    // Names without an account are reported in the order given, the empty one included, and do not
    // stop bob after ghost from being added.
    EXPECT_EQ(missing, (std::vector<std::string>{ "ghost", "" }));

    EXPECT_EQ(Decide(allowed, 0), Decision::Allow);
    EXPECT_EQ(Decide(allowed, 1002), Decision::Allow);
    EXPECT_EQ(Decide(allowed, 1003), Decision::DenyForeign);
    EXPECT_EQ(Decide(allowed, std::nullopt), Decision::DenyUnresolved);
}

TEST(CallerPolicyTest, ResolveByModeAndDecision)
{
    struct Case
    {
        Mode mode;
        Decision decision;
        std::optional<uint64_t> uid;
        bool refuse;
        bool wouldRefuse;
        const char * reason;
    };
    // Off drops a denial completely, reason included. Audit and Enforce both set wouldRefuse, but
    // only Enforce sets refuse. For uid 1001 the two reasons differ just in the suffix that says
    // the request was let through.
    const Case cases[] = {
        { Mode::Enforce, Decision::Allow, 5, false, false, "" },
        { Mode::Off, Decision::DenyForeign, 1001, false, false, "" },
        { Mode::Off, Decision::DenyUnresolved, std::nullopt, false, false, "" },
        { Mode::Enforce, Decision::DenyForeign, 1001, true, true, "caller uid 1001 is not allowed" },
        { Mode::Audit, Decision::DenyForeign, 1001, false, true, "caller uid 1001 is not allowed (audit mode, allowed)" },
        { Mode::Enforce, Decision::DenyUnresolved, std::nullopt, true, true, "caller uid could not be determined" },
        { Mode::Audit, Decision::DenyUnresolved, std::nullopt, false, true,
          "caller uid could not be determined (audit mode, allowed)" },
    };
    // The same reason text labels the failures, so a broken case can be found in the table.
    for (const Case & c : cases)
    {
        const Outcome outcome = Resolve(c.mode, c.decision, c.uid);
        EXPECT_EQ(outcome.refuse, c.refuse) << c.reason;
        EXPECT_EQ(outcome.wouldRefuse, c.wouldRefuse) << c.reason;
        EXPECT_EQ(outcome.reason, c.reason);
    }
}

TEST(CallerPolicyTest, RejectionReplies)
{
    http::response<http::string_body> unresolved;
    FillRejection(unresolved, Decision::DenyUnresolved);
    EXPECT_EQ(unresolved.result_int(), 403u);
    EXPECT_EQ(unresolved[http::field::content_type], "application/json");
    EXPECT_EQ(unresolved.body(), R"({"error":"CALLER_NOT_ALLOWED","message":"Caller could not be identified"})");

    http::response<http::string_body> foreign;
    FillRejection(foreign, Decision::DenyForeign);
    // The two denials share the status and error code and differ in the message, which does not
    // reveal the uid.
    EXPECT_EQ(foreign.body(), R"({"error":"CALLER_NOT_ALLOWED","message":"Caller is not allowed to use this route"})");

    http::response<http::string_body> allowed;
    allowed.result(http::status::ok);
    FillRejection(allowed, Decision::Allow);
    // An Allow decision must leave the reply untouched, so neither the status nor the body
    // changes.
    EXPECT_EQ(allowed.result_int(), 200u);
    EXPECT_TRUE(allowed.body().empty());
}

} // namespace
