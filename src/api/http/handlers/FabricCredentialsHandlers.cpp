/*
 * Answers the HTTP requests that export, import and reset the controller's stored fabric. Each
 * handler checks its input first, makes its storage call on matterAgent_ only when those checks
 * pass, and turns the returned StorageOutcome into one HTTP status and error code. The functions
 * in handlers::fabric build and check the JSON, with matterAgent_ supplying the SHA-256. After an
 * accepted import or reset the handler fills in the reply first and then schedules the process
 * exit.
 */
#include "api/http/handlers/FabricCredentialsHandlers.h"

#include "api/http/handlers/FabricEnvelope.h"
#include "api/http/handlers/ProcessExit.h"
#include "config/ConfigManager.h"
#include "core/matter/MatterAgent.h"

namespace http = boost::beast::http;

namespace handlers {

namespace {

using matter::core::StorageOutcome;

constexpr const char * kNotReadyText = "Commissioner not initialised, nothing to export";
constexpr const char * kBusyText     = "Another commissioning is already in progress";

// CheckExportable measures an envelope with the same dumpCompact, so the size it accepts is the
// size sent from here.
void SetJsonResponse(HttpResponse & response, http::status status, const nlohmann::json & value)
{
    response.result(status);
    response.set(http::field::content_type, "application/json");
    response.body() = BaseHandler::dumpCompact(value);
}

nlohmann::json ActionBody(const char * action)
{
    return nlohmann::json{ { "action", action } };
}

void SetEnvelopeError(HttpResponse & response, const fabric::EnvelopeError & error)
{
    // The error carries a plain int; 422, for example, becomes unprocessable_entity. A number
    // given to an EnvelopeError must therefore be a real HTTP status.
    BaseHandler::setErrorResponse(response, static_cast<http::status>(error.httpStatus), error.code, error.message);
}

// Returns false with error filled and leaves the reply to the caller. Only a parse_error is turned
// into a refusal; another exception passes through. A body such as [1] or 42 parses but is
// refused, because the checks that follow look up members by name.
bool ParseJsonObject(const HttpRequest & request, nlohmann::json & body, std::string & error)
{
    try
    {
        body = BaseHandler::parseJsonBody(request.body());
    }
    catch (const nlohmann::json::parse_error &)
    {
        error = "Body is not valid JSON";
        return false;
    }
    if (!body.is_object())
    {
        error = "Body must be a JSON object";
        return false;
    }
    return true;
}

// The outcomes of an import or initialisation that end in a failed write.
void AnswerWriteFailure(HttpResponse & response, const matter::core::StorageImportResult & result)
{
    BaseHandler::setErrorResponse(response, http::status::internal_server_error, "STORAGE_WRITE_FAILED", result.error);
    // The error reply is already filled in. Exit status 1 sets this case apart from the 0 used
    // after an accepted change.
    if (result.mustExit)
        ScheduleProcessExit(1);
}

} // namespace

FabricCredentialsHandlers::FabricCredentialsHandlers(MatterAgent & matterAgent, const nlohmann::json & config) :
    BaseHandler(matterAgent, config)
{}

void FabricCredentialsHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // The lambdas capture this, so the handler object must outlive the routes.
    routes.push_back({ http::verb::get, kCredentialsPath,
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleExport(rq, rs, t); }, false });
    routes.push_back({ http::verb::put, kCredentialsPath,
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleImport(rq, rs, t); }, false });
    routes.push_back({ http::verb::post, kInitializePath,
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string & t) { handleInitialize(rq, rs, t); },
                       false });
}

void FabricCredentialsHandlers::handleExport(const HttpRequest &, HttpResponse & response, const std::string &)
{
    // Readiness is asked first so that an uninitialised controller gets 503 without a storage
    // read. The switch below handles NotReady again, because the state may change between the two
    // calls.
    if (!matterAgent_.GetFabricStatus().ready)
    {
        setErrorResponse(response, http::status::service_unavailable, "NOT_READY", kNotReadyText);
        return;
    }
    const matter::core::StorageExport exported = matterAgent_.ExportStorage();
    switch (exported.outcome)
    {
    case StorageOutcome::Ok:
        break;
    case StorageOutcome::NotReady:
        setErrorResponse(response, http::status::service_unavailable, "NOT_READY", kNotReadyText);
        return;
    case StorageOutcome::Busy:
        setErrorResponse(response, http::status::conflict, "COMMISSIONING_IN_PROGRESS", kBusyText);
        return;
    default:
        setErrorResponse(response, http::status::internal_server_error, "STORAGE_READ_FAILED", exported.error);
        return;
    }
    const fabric::DigestFunction digest = [this](const std::string & text) { return matterAgent_.Sha256Hex(text); };
    const nlohmann::json envelope = fabric::BuildEnvelope(exported.entries, exported.fabric, ConfigManager::versionOf(config_),
                                                          fabric::NowEpochMillis(), digest);
    // A backup that the import would refuse is worse than none: it looks like one.
    if (const auto refusal = fabric::CheckExportable(envelope, digest))
    {
        SetEnvelopeError(response, *refusal);
        return;
    }
    // The envelope holds the fabric's CA key entry, since the check above refuses one without it,
    // so no cache between here and the client may keep a copy.
    response.set(http::field::cache_control, "no-store");
    SetJsonResponse(response, http::status::ok, envelope);
}

void FabricCredentialsHandlers::handleImport(const HttpRequest & request, HttpResponse & response, const std::string & target)
{
    // The query is judged before the body, so a bad force value gets 400 without the body being
    // parsed.
    const auto force = fabric::ParseForceQuery(parseQueryString(target));
    if (const auto * error = std::get_if<fabric::EnvelopeError>(&force))
    {
        SetEnvelopeError(response, *error);
        return;
    }
    nlohmann::json body;
    std::string parseError;
    if (!ParseJsonObject(request, body, parseError))
    {
        setErrorResponse(response, http::status::bad_request, "INVALID_REQUEST", parseError);
        return;
    }
    const auto validated =
        fabric::ValidateEnvelope(body, [this](const std::string & text) { return matterAgent_.Sha256Hex(text); });
    if (const auto * error = std::get_if<fabric::EnvelopeError>(&validated))
    {
        SetEnvelopeError(response, *error);
        return;
    }
    // A reference into validated, which has to stay alive until ImportStorage returns.
    const auto & envelope = std::get<fabric::ValidatedEnvelope>(validated);

    const matter::core::StorageImportResult result = matterAgent_.ImportStorage(envelope.entries, envelope.identity, std::get<bool>(force));
    switch (result.outcome)
    {
    case StorageOutcome::Accepted:
        SetJsonResponse(response, http::status::accepted, ActionBody("restart"));
        ScheduleProcessExit(0);
        return;
    // No exit is scheduled here: the process keeps running, and the client tells this from an
    // accepted import by 200 and "none" instead of 202 and "restart".
    case StorageOutcome::AlreadyApplied:
        SetJsonResponse(response, http::status::ok, ActionBody("none"));
        return;
    case StorageOutcome::Busy:
        setErrorResponse(response, http::status::conflict, "COMMISSIONING_IN_PROGRESS", kBusyText);
        return;
    case StorageOutcome::FabricMismatch:
        setErrorResponse(response, http::status::unprocessable_entity, "FABRIC_MISMATCH", result.error);
        return;
    case StorageOutcome::InvalidEntries:
        setErrorResponse(response, http::status::unprocessable_entity, "INVALID_STORAGE", result.error);
        return;
    // Outcomes without a case of their own, NotReady included, are answered as a failed write with
    // 500.
    default:
        AnswerWriteFailure(response, result);
        return;
    }
}

void FabricCredentialsHandlers::handleInitialize(const HttpRequest & request, HttpResponse & response, const std::string &)
{
    nlohmann::json body = nlohmann::json::object();
    std::string parseError;
    // An empty body skips the parser and counts as {}, for which ParseInitializeRequest returns
    // false, so a bare POST is not forced.
    if (!request.body().empty() && !ParseJsonObject(request, body, parseError))
    {
        setErrorResponse(response, http::status::bad_request, "INVALID_REQUEST", parseError);
        return;
    }
    const auto force = fabric::ParseInitializeRequest(body);
    if (const auto * error = std::get_if<fabric::EnvelopeError>(&force))
    {
        SetEnvelopeError(response, *error);
        return;
    }
    const matter::core::StorageImportResult result = matterAgent_.InitializeStorage(std::get<bool>(force));
    switch (result.outcome)
    {
    case StorageOutcome::Busy:
        setErrorResponse(response, http::status::conflict, "COMMISSIONING_IN_PROGRESS", kBusyText);
        return;
    // Shares 409 with Busy, so a client has to read the error code to know whether sending force
    // can help.
    case StorageOutcome::FabricExists:
        setErrorResponse(response, http::status::conflict, "FABRIC_EXISTS", "A fabric is initialised; send force: true to replace it");
        return;
    case StorageOutcome::Accepted:
        SetJsonResponse(response, http::status::accepted, ActionBody("restart"));
        ScheduleProcessExit(0);
        return;
    default:
        AnswerWriteFailure(response, result);
        return;
    }
}

} // namespace handlers
