// The process-wide caller policy of the guarded routes: installed once at
// start-up (Configure), then consulted by every guarded request from any I/O
// thread. Allowed: root, this process's uid and the configured user names,
// which are looked up again for every other caller.
#pragma once

#include "api/http/CallerPolicy.h"

#include <boost/asio/ip/tcp.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace callerpolicy {

inline constexpr int kConnectTimeoutMs  = 2000;
inline constexpr int kSelfTestAttempts  = 2;

// ConfigureWith(mode, names, SelfTest, UidOfUserName).
void Configure(Mode requested, const std::vector<std::string> & allowedUsers);

// Publishes the policy. Under Enforce the self-test runs first; when it fails
// the mode stays Enforce, so callers that cannot be identified are refused.
void ConfigureWith(Mode requested, const std::vector<std::string> & allowedUsers, const std::function<bool()> & selfTest,
                   const UidOfName & uidOfName);

// Whether this process can find its own loopback connections (IPv4, and
// IPv4-mapped IPv6 where the host allows it) in the kernel's TCP tables.
bool SelfTest();

Mode CurrentMode();

Evaluation Evaluate(const boost::asio::ip::tcp::socket & socket);
Evaluation EvaluateUid(std::optional<uint64_t> uid);

// getpwnam_r; none for an empty name, a missing account or a lookup error.
std::optional<uint64_t> UidOfUserName(const std::string & name);

} // namespace callerpolicy
