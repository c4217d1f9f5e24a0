// A JSON request body parsed and served with the handlers' common error rules:
// 400 "Invalid JSON" for a body that is not JSON or a JSON type error while it
// is read, 500 with the route's failure text for any other exception.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <nlohmann/json.hpp>

#include <exception>

namespace handlers {

// Parses the body and runs serve(body): a body that is not JSON, and a JSON
// type error while serve reads it, answer 400 "Invalid JSON"; any other
// exception 500 with failureText as "error". Nothing escapes.
template <typename Serve>
void ServeJsonRequest(const HttpRequest & request, HttpResponse & response, const char * failureText, Serve && serve)
{
    namespace http = boost::beast::http;
    nlohmann::json body;
    try
    {
        body = BaseHandler::parseJsonBody(request.body());
    }
    catch (const nlohmann::json::parse_error & e)
    {
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid JSON", e.what());
        return;
    }
    try
    {
        serve(static_cast<const nlohmann::json &>(body));
    }
    catch (const nlohmann::json::type_error & e)
    {
        BaseHandler::setErrorResponse(response, http::status::bad_request, "Invalid JSON", e.what());
    }
    catch (const std::exception & e)
    {
        BaseHandler::setErrorResponse(response, http::status::internal_server_error, failureText, e.what());
    }
    catch (...)
    {
        BaseHandler::setErrorResponse(response, http::status::internal_server_error, failureText, "unknown exception");
    }
}

} // namespace handlers
