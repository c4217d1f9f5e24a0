// Writes audit records to the "audit" logger: fills in the connection's peer
// and uid, and lets at most 20 refused-request lines through per 60 s for each
// kind of refusal (request guard, caller policy).
#pragma once

#include "api/http/AuditLog.h"

#include <boost/asio/ip/tcp.hpp>

#include <chrono>

namespace audit {

inline constexpr std::size_t kMaxRejectedLines = 20;
inline constexpr std::chrono::seconds kRejectedWindow{ 60 };

// Record with the process's refused-request throttle of the entry's kind and the current time.
void Record(Entry entry, const boost::asio::ip::tcp::socket & socket);

// The same, with the throttle and the time given (so the throttle can be shown working).
void RecordWith(Entry entry, const boost::asio::ip::tcp::socket & socket, Throttle & throttle,
                std::chrono::steady_clock::time_point now);

} // namespace audit
