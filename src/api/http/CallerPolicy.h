// The caller policy's decisions, free of process state: which uids may use a
// guarded route, what a mode makes of a refused caller, and the 403 reply.
// The installed, process-wide policy is in CallerPolicyRuntime.h.
#pragma once

#include <boost/beast/http.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace callerpolicy {

enum class Mode : uint32_t
{
    Off     = 0,
    Audit   = 1,
    Enforce = 2,
};

enum class Decision : uint32_t
{
    Allow          = 0,
    DenyForeign    = 1, // the uid is known and not allowed
    DenyUnresolved = 2, // no uid could be found
};

struct Evaluation
{
    Decision decision = Decision::Allow;
    std::optional<uint64_t> uid;
};

struct Outcome
{
    bool refuse      = false; // turn the request away
    bool wouldRefuse = false; // the caller is not allowed, whatever the mode does with it
    std::string reason;
};

using UidOfName = std::function<std::optional<uint64_t>(const std::string &)>;

// "off", "audit", "enforce" in any case; anything else gives none.
std::optional<Mode> ParseMode(std::string_view text);
const char * ModeName(Mode mode);

// {0, ownUid} plus every name that resolves; names that do not are appended to *missing.
std::set<uint64_t> AllowedUids(uint64_t ownUid, const std::vector<std::string> & names, const UidOfName & lookup,
                               std::vector<std::string> * missing = nullptr);

Decision Decide(const std::set<uint64_t> & allowed, std::optional<uint64_t> uid);

Outcome Resolve(Mode mode, Decision decision, std::optional<uint64_t> uid);

// 403 "CALLER_NOT_ALLOWED"; leaves the response alone for Allow.
void FillRejection(boost::beast::http::response<boost::beast::http::string_body> & response, Decision decision);

} // namespace callerpolicy
