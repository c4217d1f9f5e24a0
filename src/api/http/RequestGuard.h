// Header-only admission check of every local API request: a loopback host
// literal in Host, JSON for methods that can change state, and (for the
// WebSocket upgrade) a loopback Origin. Pure functions, no state.
#pragma once

#include <boost/beast/http.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace requestguard {

enum class Verdict : uint32_t
{
    Allowed       = 0,
    MissingHost   = 1,
    ForeignHost   = 2,
    ForeignOrigin = 3,
    NotJson       = 4,
};

// A request's start line and fields; every request type, whatever its body, is one.
using RequestHeader = boost::beast::http::request_header<>;
using Response      = boost::beast::http::response<boost::beast::http::string_body>;

// MissingHost; ForeignHost (also for more than one Host field); NotJson; or Allowed.
Verdict Check(const RequestHeader & request);

bool IsLoopbackHost(std::string_view value);
bool IsLoopbackOrigin(std::string_view value);
bool IsJsonContentType(std::string_view value);

const char * Describe(Verdict verdict);

// The header value behind the verdict, printable and cut at 80 bytes, or "(absent)".
std::string OffendingValue(const RequestHeader & request, Verdict verdict);

// 421/403/415 with {"error","message"}; leaves the response alone for Allowed.
void FillRejection(Response & response, Verdict verdict);

namespace detail {

inline constexpr std::size_t kHeaderValueLimit = 80;

// The first field of that name: whether one is present, and its value.
std::pair<bool, std::string_view> HeaderValue(const RequestHeader & request, boost::beast::http::field field);

// Bytes outside 0x20-0x7E become '?'; a text over `limit` bytes is cut and gets "...".
std::string Printable(std::string_view text, std::size_t limit);

// Strips spaces and horizontal tabs only.
std::string_view Trim(std::string_view value);
std::string Lower(std::string_view value);

} // namespace detail
} // namespace requestguard
