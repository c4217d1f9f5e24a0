/*
 * Decides from the header fields alone whether a local API request is admitted, and builds the
 * reply when it is not. Check tests Host first, then the method, then Content-Type, and returns
 * the first failure. It does not look at Origin: IsLoopbackOrigin is a separate test, and
 * ForeignOrigin is a verdict for the caller to pass on. Describe, OffendingValue and FillRejection
 * turn a verdict into text, the value at fault and an error response.
 */
#include "api/http/RequestGuard.h"

#include "api/http/handlers/BaseHandler.h"

#include <array>

namespace http = boost::beast::http;

namespace requestguard {
namespace detail {

// The view points into the request's own storage, so it must not outlive the request or a change
// to that field.
std::pair<bool, std::string_view> HeaderValue(const RequestHeader & request, http::field field)
{
    auto it = request.find(field);
    if (it == request.end())
        return { false, {} };
    return { true, std::string_view(it->value().data(), it->value().size()) };
}

std::string Printable(std::string_view text, std::size_t limit)
{
    const std::string_view head = text.substr(0, limit);
    std::string out;
    // Room for the three dots: a 100-byte value with limit 80 comes out as 83 bytes.
    out.reserve(head.size() + 3);
    for (unsigned char c : head)
        out.push_back(c >= 0x20 && c <= 0x7E ? static_cast<char>(c) : '?');
    if (text.size() > limit)
        out += "...";
    return out;
}

std::string_view Trim(std::string_view value)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!value.empty() && blank(value.front()))
        value.remove_prefix(1);
    while (!value.empty() && blank(value.back()))
        value.remove_suffix(1);
    return value;
}

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string_view value)
{
    std::string out(value);
    for (char & c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace detail

namespace {

// Takes a colon and one to five digits, so ":8080" passes while ":" and ":80a" do not.
bool IsPortSuffix(std::string_view rest)
{
    if (rest.empty() || rest.front() != ':')
        return false;
    rest.remove_prefix(1);
    if (rest.empty() || rest.size() > 5)
        return false;
    for (char c : rest)
        if (c < '0' || c > '9')
            return false;
    return true;
}

} // namespace

bool IsLoopbackHost(std::string_view value)
{
    const std::string v = detail::Lower(detail::Trim(value));
    static constexpr std::array<std::string_view, 3> kLiterals = { "127.0.0.1", "localhost", "[::1]" };
    for (std::string_view literal : kLiterals)
    {
        if (v.compare(0, literal.size(), literal) != 0)
            continue;
        // What follows the literal must be nothing or a port. This turns away "localhost.example",
        // which begins with a literal but leaves ".example".
        const std::string_view rest = std::string_view(v).substr(literal.size());
        if (rest.empty() || IsPortSuffix(rest))
            return true;
    }
    return false;
}

bool IsLoopbackOrigin(std::string_view value)
{
    const std::string v = detail::Lower(detail::Trim(value));
    static constexpr std::array<std::string_view, 4> kSchemes = { "http://", "https://", "ws://", "wss://" };
    for (std::string_view scheme : kSchemes)
        if (v.compare(0, scheme.size(), scheme) == 0)
            return IsLoopbackHost(std::string_view(v).substr(scheme.size()));
    return false;
}

bool IsJsonContentType(std::string_view value)
{
    static constexpr std::string_view kJson = "application/json";
    const std::string v = detail::Lower(detail::Trim(value));
    if (v.compare(0, kJson.size(), kJson) != 0)
        return false;
    // Parameters are allowed, as in "application/json; charset=utf-8", but a longer type such as
    // "application/json-patch+json" leaves "-patch+json" and is refused.
    const std::string_view rest = detail::Trim(std::string_view(v).substr(kJson.size()));
    return rest.empty() || rest.front() == ';';
}

Verdict Check(const RequestHeader & request)
{
    const auto [hasHost, host] = detail::HeaderValue(request, http::field::host);
    if (!hasHost)
        return Verdict::MissingHost;
    // Two Host fields leave the request's host undecided; a proxy or client
    // may use the other one, so such a request is not taken as loopback.
    if (!IsLoopbackHost(host) || request.count(http::field::host) > 1)
        return Verdict::ForeignHost;
    // Reads pass without a Content-Type. Every other method needs the JSON type, even when its
    // body is empty.
    if (request.method() == http::verb::get || request.method() == http::verb::head)
        return Verdict::Allowed;
    const auto [hasType, type] = detail::HeaderValue(request, http::field::content_type);
    if (!hasType || !IsJsonContentType(type))
        return Verdict::NotJson;
    return Verdict::Allowed;
}

const char * Describe(Verdict verdict)
{
    switch (verdict)
    {
    case Verdict::Allowed:
        return "allowed";
    case Verdict::MissingHost:
        return "Host header is missing";
    case Verdict::ForeignHost:
        return "Host is not a loopback literal";
    case Verdict::ForeignOrigin:
        return "Origin is not a loopback origin";
    case Verdict::NotJson:
        return "Content-Type is not application/json";
    }
    return "unknown verdict";
}

std::string OffendingValue(const RequestHeader & request, Verdict verdict)
{
    // Host covers the remaining verdicts: MissingHost yields "(absent)". With several Host fields
    // only the first is shown, and it may look like a proper loopback host.
    http::field field = http::field::host;
    if (verdict == Verdict::ForeignOrigin)
        field = http::field::origin;
    else if (verdict == Verdict::NotJson)
        field = http::field::content_type;
    const auto [present, value] = detail::HeaderValue(request, field);
    if (!present)
        return "(absent)";
    return detail::Printable(value, detail::kHeaderValueLimit);
}

void FillRejection(Response & response, Verdict verdict)
{
    http::status status;
    const char * code;
    switch (verdict)
    {
    case Verdict::Allowed:
        // Returns before anything is written, so an allowed response keeps its contents.
        return;
    case Verdict::MissingHost:
    case Verdict::ForeignHost:
        status = http::status::misdirected_request;
        code   = "HOST_NOT_ALLOWED";
        break;
    case Verdict::ForeignOrigin:
        status = http::status::forbidden;
        code   = "ORIGIN_NOT_ALLOWED";
        break;
    case Verdict::NotJson:
    // Sharing the default branch gives status and code a value for any verdict.
    default:
        status = http::status::unsupported_media_type;
        code   = "UNSUPPORTED_MEDIA_TYPE";
        break;
    }
    handlers::BaseHandler::setErrorResponse(response, status, code, Describe(verdict));
    // Sets Content-Length from the body, so it has to come after the body is filled in.
    response.prepare_payload();
}

} // namespace requestguard
