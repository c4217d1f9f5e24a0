#include "api/http/HttpSession.h"

#include "api/http/AuditRecorder.h"
#include "api/http/CallerPolicyRuntime.h"
#include "api/http/DescriptorStream.h"
#include "api/http/SensitiveRoutes.h"
#include "api/http/TransferCoding.h"
#include "api/http/handlers/BaseHandler.h"
#include "utils/LoggerFactory.h"

#include <boost/asio/post.hpp>
#include <boost/beast/http.hpp>
#include <nlohmann/json.hpp>

#include <chrono>

#include <sys/socket.h>

namespace http = boost::beast::http;

namespace {

boost::asio::ip::tcp ProtocolOf(const boost::asio::ip::tcp::socket & socket)
{
    boost::system::error_code ec;
    const auto local = socket.local_endpoint(ec);
    return ec ? boost::asio::ip::tcp::v4() : local.protocol();
}

} // namespace

HttpSession::HttpSession(boost::asio::ip::tcp::socket socket, const std::vector<handlers::Route> & routes,
                         std::chrono::steady_clock::duration requestDeadline, LoopbackAcceptor::Admission admission,
                         utils::WorkerPool * waiters) :
    descriptor_(-1),
    fd_(socket.native_handle()), protocol_(ProtocolOf(socket)),
    executor_(socket.get_executor()), stream_(std::in_place, std::move(socket)), routes_(routes), requestDeadline_(requestDeadline),
    admission_(std::move(admission)), waiters_(waiters), logger_(LoggerFactory::GetLogger("http"))
{
    // The descriptor is read and written directly as well, so it must not block.
    boost::system::error_code ignored;
    stream_->socket().non_blocking(true, ignored);
}

HttpSession::HttpSession(fileutil::UniqueFd descriptor, boost::asio::ip::tcp protocol, boost::asio::any_io_executor executor,
                         const std::vector<handlers::Route> & routes, std::chrono::steady_clock::duration requestDeadline,
                         LoopbackAcceptor::Admission admission, utils::WorkerPool * waiters) :
    descriptor_(std::move(descriptor)),
    fd_(descriptor_.get()), protocol_(protocol), executor_(std::move(executor)), routes_(routes), requestDeadline_(requestDeadline),
    admission_(std::move(admission)), waiters_(waiters), logger_(LoggerFactory::GetLogger("http"))
{}

boost::beast::tcp_stream & HttpSession::stream()
{
    if (!stream_)
    {
        boost::system::error_code ec;
        boost::asio::ip::tcp::socket socket = LoopbackAcceptor::AdoptDescriptor(executor_, protocol_, descriptor_, ec);
        if (ec)
            throw boost::system::system_error(ec);
        stream_.emplace(std::move(socket));
    }
    return *stream_;
}

void HttpSession::start()
{
    parser_.emplace();
    parser_->header_limit(kHeaderLimit);
    parser_->body_limit(kBodyLimit);
    // A client usually sends its request right after connecting, so it is
    // mostly here already: take what is there without waiting, and only arm the
    // deadline and the reactor when more is to come. Each asynchronous step
    // saved is a completion queued and a poll of the reactor.
    boost::system::error_code ec;
    DescriptorStream direct(fd_);
    http::read_header(direct, buffer_, *parser_, ec);
    if (!ec)
    {
        if (!transfercoding::HasOnlyKnownTransferCoding(parser_->get()))
            return;
        http::read(direct, buffer_, *parser_, ec);
        if (!ec)
            return requestRead();
    }
    if (ec != boost::asio::error::would_block)
        return; // peer gone, malformed or over the limits: closed without a reply
    try
    {
        // One deadline for the whole request, so that trickled bytes cannot extend it.
        stream().expires_after(requestDeadline_);
    }
    catch (const std::exception & e)
    {
        logger_->error("HTTP session could not start: {}", e.what()); // closed without a reply
        return;
    }
    if (parser_->is_header_done())
        readBody();
    else
        readRequest();
}

void HttpSession::readRequest()
{
    // On any error (peer gone, late, malformed, over the limits) the session
    // ends here and the connection is closed without a reply.
    http::async_read_header(*stream_, buffer_, *parser_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        if (ec || !transfercoding::HasOnlyKnownTransferCoding(self->parser_->get()))
            return;
        self->readBody();
    });
}

void HttpSession::readBody()
{
    http::async_read(*stream_, buffer_, *parser_, [self = shared_from_this()](boost::system::error_code ec, std::size_t) {
        if (ec)
            return;
        self->stream_->expires_never();
        self->requestRead();
    });
}

void HttpSession::requestRead()
{
    admission_.release();
    request_ = parser_->release();
    parser_.reset();
    buffer_.clear();
    buffer_.shrink_to_fit();
    serve();
}

void HttpSession::serve()
{
    // The request's log lines go out in one write, before its reply.
    LoggerFactory::LineBatch lines;
    // Nothing may escape into the I/O loop: an exception there would end the I/O thread.
    try
    {
        if (!processRequest())
            return;
        finishResponse();
    }
    catch (const std::exception & e)
    {
        failRequest(e.what());
    }
    catch (...)
    {
        failRequest("unknown exception");
    }
    lines.flush();
    // The request (up to its body limit) is not kept while the reply is sent.
    request_ = {};
    writeResponse();
}

void HttpSession::complete()
{
    try
    {
        finishResponse();
    }
    catch (const std::exception & e)
    {
        failRequest(e.what());
    }
    catch (...)
    {
        failRequest("unknown exception");
    }
    request_ = {};
    writeResponse();
}

void HttpSession::resetResponse()
{
    response_ = {};
    response_.result(http::status::ok);
    response_.version(request_.version());
    response_.keep_alive(false);
    response_.set(http::field::content_type, "application/json");
}

bool HttpSession::processRequest()
{
    resetResponse();
    inFlight_                  = {};
    const std::string & target = inFlight_.target = std::string(request_.target());
    inFlight_.started                             = std::chrono::steady_clock::now();
    const std::string & method = inFlight_.method = std::string(request_.method_string());
    const std::string & logged = inFlight_.logged = audit::LoggedTarget(target);
    logger_->info("HTTP {} {}", method, logged);

    const requestguard::Verdict verdict = inFlight_.verdict = requestguard::Check(request_);
    const callerpolicy::Mode mode                           = callerpolicy::CurrentMode();
    callerpolicy::Evaluation & evaluation                   = inFlight_.evaluation;
    callerpolicy::Outcome & outcome                         = inFlight_.outcome;

    const bool guarded = inFlight_.guarded = verdict == requestguard::Verdict::Allowed && mode != callerpolicy::Mode::Off &&
        sensitive::IsSensitiveRoute(request_.method(), target);

    if (guarded)
    {
        evaluation = callerpolicy::Evaluate(socket());
        outcome    = callerpolicy::Resolve(mode, evaluation.decision, evaluation.uid);
    }

    if (verdict != requestguard::Verdict::Allowed)
    {
        logger_->warn("HTTP request rejected: {} ('{}') for {} {}", requestguard::Describe(verdict),
                      requestguard::OffendingValue(request_, verdict), method, logged);
        requestguard::FillRejection(response_, verdict);
    }
    else if (outcome.refuse)
    {
        logger_->warn("HTTP request rejected: {} for {} {}", outcome.reason, method, logged);
        callerpolicy::FillRejection(response_, evaluation.decision);
    }
    else if (const handlers::Route * route = findRoute(request_.method(), target))
    {
        if (route->wait == handlers::Wait::Device && waiters_ != nullptr)
            return !startWaiter(route->handler);
        callHandler(route->handler, target);
    }
    else
    {
        response_.result(http::status::not_found);
        response_.body() = R"({"error":"Not found", "path":)" +
            nlohmann::json(target).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "}";
    }
    return true;
}

bool HttpSession::startWaiter(const handlers::RouteHandler & handler)
{
    const bool started = waiters_->trySubmit([self = shared_from_this(), &handler] {
        self->callHandler(handler, self->inFlight_.target);
        // The rest of the request belongs to the I/O threads again (the
        // connection's strand); if the post fails the session ends unanswered.
        boost::asio::post(self->executor_, [self] { self->complete(); });
    });
    if (started)
        return true;
    handlers::BaseHandler::setErrorResponse(response_, http::status::service_unavailable, "Service busy",
                                            "Too many requests are waiting on devices (at most " + std::to_string(waiters_->capacity()) +
                                                "); try again later");
    response_.set(http::field::retry_after, "1");
    return false;
}

void HttpSession::finishResponse()
{
    const std::string & target = inFlight_.target;
    response_.prepare_payload();
    if (request_.method() == http::verb::head)
    {
        // The reply to HEAD is the GET reply's head: its length, no body.
        const std::size_t length = response_.body().size();
        response_.body().clear();
        response_.content_length(length);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - inFlight_.started);
    logger_->info("HTTP Response {} for {} {} ({}ms)", response_.result_int(), inFlight_.method, inFlight_.logged, elapsed.count());

    auditRequest(inFlight_.verdict, target,
                 inFlight_.guarded ? std::optional<callerpolicy::Evaluation>(inFlight_.evaluation) : std::nullopt, inFlight_.outcome);
}

const handlers::Route * HttpSession::findRoute(http::verb verb, const std::string & target) const
{
    return handlers::FindRouteEntry(routes_, verb, target);
}

const handlers::RouteHandler * HttpSession::findHandler(http::verb verb, const std::string & target) const
{
    return handlers::FindRoute(routes_, verb, target);
}

void HttpSession::callHandler(const handlers::RouteHandler & handler, const std::string & target)
{
    std::string failure;
    try
    {
        handler(request_, response_, target);
        return;
    }
    catch (const std::exception & e)
    {
        failure = e.what();
    }
    catch (...)
    {
        failure = "unknown exception";
    }
    logger_->error("HTTP handler for {} {} threw: {}", std::string(request_.method_string()), audit::LoggedTarget(target),
                   failure);
    setInternalError(failure);
}

void HttpSession::setInternalError(const std::string & message)
{
    resetResponse();
    handlers::BaseHandler::setErrorResponse(response_, http::status::internal_server_error, "Internal error", message);
    response_.prepare_payload();
}

void HttpSession::failRequest(const std::string & message)
{
    logger_->error("HTTP request processing failed for {} {}: {}", std::string(request_.method_string()),
                   audit::LoggedTarget(std::string(request_.target())), message);
    try
    {
        setInternalError(message);
    }
    catch (...)
    {
        response_ = {}; // out of memory: an empty 200 would mislead, so send a bare 500
        response_.result(http::status::internal_server_error);
        response_.keep_alive(false);
    }
}

void HttpSession::auditRequest(requestguard::Verdict verdict, const std::string & target,
                               const std::optional<callerpolicy::Evaluation> & evaluation, const callerpolicy::Outcome & outcome)
{
    const bool refusedByGuard = verdict != requestguard::Verdict::Allowed;
    if (!refusedByGuard && !outcome.refuse && !outcome.wouldRefuse && !sensitive::IsSensitiveRoute(request_.method(), target))
        return;

    audit::Entry entry;
    entry.rejected    = refusedByGuard || outcome.refuse;
    entry.refusedBy   = refusedByGuard ? audit::Refusal::RequestGuard : audit::Refusal::CallerPolicy;
    entry.wouldRefuse = outcome.wouldRefuse;
    entry.method      = std::string(request_.method_string());
    entry.path        = requestguard::detail::Printable(sensitive::PathOf(target), audit::kPathLimit);
    entry.query       = audit::SafeQuery(target);
    entry.status      = response_.result_int();
    if (evaluation)
        entry.uid = evaluation->uid ? std::to_string(*evaluation->uid) : "unknown";
    if (refusedByGuard)
        entry.reason = std::string(requestguard::Describe(verdict)) + " ('" + requestguard::OffendingValue(request_, verdict) + "')";
    else if (outcome.wouldRefuse)
        entry.reason = outcome.reason;
    audit::Record(std::move(entry), socket());
}

void HttpSession::writeResponse()
{
    try
    {
        serializer_.emplace(response_);
        // A reply fits a fresh connection's send buffer as a rule: written at
        // once, it needs no completion; the rest, if any, goes asynchronously.
        boost::system::error_code ec;
        DescriptorStream direct(fd_);
        http::write(direct, *serializer_, ec);
        if (ec != boost::asio::error::would_block)
            return responseWritten();
        http::async_write(stream(), *serializer_,
                          [self = shared_from_this()](boost::system::error_code, std::size_t) { self->responseWritten(); });
    }
    catch (const std::exception & e)
    {
        logger_->error("HTTP response could not be sent: {}", e.what()); // the connection closes with the session
    }
}

void HttpSession::responseWritten()
{
    // Written or failed alike: the sending side is shut and the session, once
    // released, closes the socket.
    ::shutdown(fd_, SHUT_WR); // an error changes nothing: the connection closes all the same
}
