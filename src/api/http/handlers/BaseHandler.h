// Base of every HTTP handler class: access to the agent and the configuration,
// and the request helpers all handlers share (query string, numeric query
// parameters, JSON bodies, success and error replies). Handlers keep no
// per-request state, so one object serves any number of requests at once.
#pragma once

#include "api/http/handlers/Route.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

class MatterAgent;

namespace handlers {

using QueryParams = std::unordered_map<std::string, std::string>;

class BaseHandler
{
public:
    BaseHandler(MatterAgent & matterAgent, const nlohmann::json & config);
    virtual ~BaseHandler();

    BaseHandler(const BaseHandler &)             = delete;
    BaseHandler & operator=(const BaseHandler &) = delete;

    // Appends this class's routes, in the order they are matched.
    virtual void RegisterRoutes(std::vector<Route> & routes) = 0;

    // Pieces after the first '?' split at '&'; pieces without '=' are skipped; in
    // values only "%20" becomes a space; a repeated name keeps its last value.
    static QueryParams parseQueryString(const std::string & target);

    // 200, JSON content type, the value dumped compactly.
    static void setSuccessResponse(HttpResponse & response, const nlohmann::json & value);

    // The status and the compact body {"error": error, "message": message}.
    static void setErrorResponse(HttpResponse & response, boost::beast::http::status status, const std::string & error,
                                 const std::string & message);

    // strtoull-like read of a query parameter: true when read (or absent and not
    // required, value untouched); false after a 400 reply was written.
    static bool parseNumericParam(const QueryParams & params, const std::string & name, uint64_t & value, HttpResponse & response,
                                  bool required);
    static bool parseNumericParam(const QueryParams & params, const std::string & name, uint16_t & value, HttpResponse & response,
                                  bool required);

    // The request body as JSON (utils::ParseJson: strict, nesting bounded);
    // throws nlohmann::json::parse_error, also for a number out of the parser's range.
    static nlohmann::json parseJsonBody(const std::string & body);

    // A compact dump that never throws on invalid UTF-8 in strings (replaced by U+FFFD).
    static std::string dumpCompact(const nlohmann::json & value);

protected:
    MatterAgent & matterAgent_;
    const nlohmann::json & config_;
};

} // namespace handlers
