/*
 * Computes the caller policy from its arguments alone, so the results depend on no stored mode or
 * user list. AllowedUids builds the set of permitted uids, Decide tests one caller against it, and
 * Resolve combines that decision with the mode into what to do and what to log. FillRejection
 * writes the reply for a denied caller.
 */
#include "api/http/CallerPolicy.h"

#include "api/http/RequestGuard.h"
#include "api/http/handlers/BaseHandler.h"

namespace http = boost::beast::http;

namespace callerpolicy {

std::optional<Mode> ParseMode(std::string_view text)
{
    const std::string lower = requestguard::detail::Lower(text);
    if (lower == "off")
        return Mode::Off;
    if (lower == "audit")
        return Mode::Audit;
    if (lower == "enforce")
        return Mode::Enforce;
    return std::nullopt;
}

const char * ModeName(Mode mode)
{
    switch (mode)
    {
    case Mode::Off:
        return "off";
    case Mode::Audit:
        return "audit";
    case Mode::Enforce:
        return "enforce";
    }
    // Reached only when the value is none of the enumerators, for example after a cast from an
    // integer.
    return "unknown";
}

std::set<uint64_t> AllowedUids(uint64_t ownUid, const std::vector<std::string> & names, const UidOfName & lookup,
                               std::vector<std::string> * missing)
{
    std::set<uint64_t> allowed{ 0, ownUid };
    for (const std::string & name : names)
    {
        // An empty lookup counts as "not found" for each name, since calling an empty
        // std::function would throw. Names that share a uid collapse in the set.
        if (auto uid = lookup ? lookup(name) : std::nullopt)
            allowed.insert(*uid);
        else if (missing)
            missing->push_back(name);
    }
    return allowed;
}

Decision Decide(const std::set<uint64_t> & allowed, std::optional<uint64_t> uid)
{
    if (!uid)
        return Decision::DenyUnresolved;
    return allowed.count(*uid) ? Decision::Allow : Decision::DenyForeign;
}

// For uid 1001 and DenyForeign, Audit gives wouldRefuse true, refuse false and the reason "caller
// uid 1001 is not allowed (audit mode, allowed)"; Enforce sets both flags and omits the suffix.
// Off returns the default outcome, so even a denied caller leaves wouldRefuse false.
Outcome Resolve(Mode mode, Decision decision, std::optional<uint64_t> uid)
{
    Outcome outcome;
    if (mode == Mode::Off || decision == Decision::Allow)
        return outcome;
    outcome.wouldRefuse = true;
    outcome.refuse      = mode == Mode::Enforce;
    if (decision == Decision::DenyForeign && uid)
        outcome.reason = "caller uid " + std::to_string(*uid) + " is not allowed";
    else
        outcome.reason = "caller uid could not be determined";
    if (mode != Mode::Enforce)
        outcome.reason += " (audit mode, allowed)";
    return outcome;
}

void FillRejection(http::response<http::string_body> & response, Decision decision)
{
    if (decision == Decision::Allow)
        return;
    handlers::BaseHandler::setErrorResponse(response, http::status::forbidden, "CALLER_NOT_ALLOWED",
                                            decision == Decision::DenyUnresolved ? "Caller could not be identified"
                                                                                 : "Caller is not allowed to use this route");
    // Derives the length headers from the body as it stands now, so it has to follow the last
    // change to the body.
    response.prepare_payload();
}

} // namespace callerpolicy
