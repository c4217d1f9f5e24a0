#include "api/http/LoopbackAcceptor.h"

#include "utils/UniqueFd.h"

#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <array>
#include <cerrno>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

std::string EndpointText(const boost::asio::ip::tcp::endpoint & endpoint)
{
    return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

bool IsOutOfDescriptors(const boost::system::error_code & ec)
{
    return ec == boost::asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system ||
        ec == boost::asio::error::no_buffer_space || ec == boost::asio::error::no_memory;
}

// An accepted descriptor on its way to its socket: closed unless a socket took it.
using Descriptor = fileutil::UniqueFd;

// Connections one turn of the hand-off loop takes before it passes the loop on.
constexpr std::size_t kAcceptBatch = 8;

} // namespace

struct LoopbackAcceptor::State : std::enable_shared_from_this<State>
{
    struct Taken
    {
        Taken(Descriptor taken, Admission place) : descriptor(std::move(taken)), admission(std::move(place)) {}
        Descriptor descriptor;
        Admission admission;
    };

    State(boost::asio::io_context & context, std::shared_ptr<spdlog::logger> log, std::string prefix, Options opts) :
        ioc(context), acceptor(context), retryTimer(context), logger(std::move(log)), logPrefix(std::move(prefix)), options(opts)
    {}

    void accept()
    {
        if (options.socketExecutor)
            return passOn(options.socketExecutor());
        acceptor.async_accept(boost::asio::make_strand(ioc),
                              [self = shared_from_this()](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
                                  self->accepted(ec, [&](Admission admission) { (*self->onAccept)(std::move(socket), std::move(admission)); });
                              });
    }

    // The hand-off loop, run by one executor at a time (the holder): takes the
    // connections queued now, up to kAcceptBatch, passes the loop on to the
    // next executor and then serves what it took itself, so that a connection
    // is served by the thread that accepted it and the accepting moves on
    // while it is. With nothing queued the loop goes home, to the acceptor's
    // own context, and waits there: only there is a readiness between the
    // empty accept and the armed wait not lost.
    void takeDescriptors(const boost::asio::any_io_executor & here)
    {
        if (!acceptor.is_open())
            return;
        const auto serve = onAccept;
        const auto raw   = onDescriptor;
        std::array<std::optional<Taken>, kAcceptBatch> taken;
        std::size_t count = 0;
        boost::system::error_code failure;
        bool full = false;
        bool empty = false;
        while (count < kAcceptBatch)
        {
            const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
            if (fd < 0)
            {
                const int error = errno;
                // A connection reset before it was taken, or a signal: no failure, as for async_accept.
                if (error == ECONNABORTED || error == EINTR)
                    continue;
                if (error == EAGAIN || error == EWOULDBLOCK)
                    empty = true;
                else
                    failure = boost::system::error_code(error, boost::system::system_category());
                break;
            }
            taken[count++].emplace(Descriptor(fd), Admission(weak_from_this()));
            std::lock_guard<std::mutex> lock(mutex);
            ++admittedCount;
            if (options.maxConnections != 0 && admittedCount >= options.maxConnections)
            {
                // Further connections wait in the kernel's backlog until a place is released.
                waitingForPlace = true;
                full            = true;
                break;
            }
        }
        if (failure && options.logAcceptErrors)
            logger->error("{}Accept error: {}", logPrefix, failure.message());
        // With every place taken the loop stops here; release() resumes it.
        if (!full)
            goOn(here, empty && count == 0, failure);
        for (std::size_t i = 0; i < count; ++i)
        {
            if (raw)
                handOver(*raw, here, std::move(taken[i]->descriptor), std::move(taken[i]->admission));
            else if (serve)
                this->serve(*serve, here, std::move(taken[i]->descriptor), std::move(taken[i]->admission));
        }
    }

    boost::asio::any_io_executor home() { return acceptor.get_executor(); }

    void goOn(const boost::asio::any_io_executor & here, bool nothingQueued, const boost::system::error_code & failure)
    {
        if (failure && IsOutOfDescriptors(failure))
            boost::asio::post(home(), [self = shared_from_this()] { self->retryLater(); });
        else if (nothingQueued && here == home())
            waitAtHome();
        else if (nothingQueued)
            boost::asio::post(home(), [self = shared_from_this()] { self->waitAtHome(); });
        else
            passOn(options.socketExecutor());
    }

    void passOn(const boost::asio::any_io_executor & next)
    {
        boost::asio::post(next, [self = shared_from_this(), next] { self->takeDescriptors(next); });
    }

    // On the acceptor's context only, which takes no connection itself: one
    // that came since the holder found none is passed on, else the one wait
    // for the next is armed. Its reactor runs on this thread alone, so no
    // readiness can slip in between the look and the wait.
    void waitAtHome()
    {
        if (!acceptor.is_open())
            return;
        pollfd queued{ acceptor.native_handle(), POLLIN, 0 };
        if (::poll(&queued, 1, 0) > 0)
            return passOn(options.socketExecutor());
        armWait();
    }

    void armWait()
    {
        acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
            if (!self->acceptor.is_open())
                return;
            if (ec && self->options.logAcceptErrors)
                self->logger->error("{}Accept error: {}", self->logPrefix, ec.message());
            // The connection stays queued for the executor that is to serve it.
            self->accept();
        });
    }

    // On the acceptor's context: out of descriptors, the pending connection
    // stays queued in the kernel; retrying at once would spin until one is freed.
    void retryLater()
    {
        retryTimer.expires_after(options.outOfDescriptorsPause);
        retryTimer.async_wait([self = shared_from_this()](boost::system::error_code) {
            if (self->acceptor.is_open())
                self->accept();
        });
    }

    // On the connection's executor: the socket is registered with its context here.
    void serve(const OnAccept & serveConnection, const boost::asio::any_io_executor & executor, Descriptor descriptor,
               Admission admission)
    {
        try
        {
            boost::system::error_code ec;
            boost::asio::ip::tcp::socket socket = AdoptDescriptor(executor, protocol, descriptor, ec);
            if (ec)
            {
                logger->error("{}Accepted connection could not be served: {}", logPrefix, ec.message());
                return;
            }
            serveConnection(std::move(socket), std::move(admission));
        }
        catch (const std::exception & e)
        {
            // Nothing may escape into the I/O loop: it would end the I/O thread.
            logger->error("{}Accepted connection could not be served: {}", logPrefix, e.what());
        }
    }

    void handOver(const OnDescriptor & serveDescriptor, const boost::asio::any_io_executor & executor, Descriptor descriptor,
                  Admission admission)
    {
        try
        {
            serveDescriptor(std::move(descriptor), protocol, executor, std::move(admission));
        }
        catch (const std::exception & e)
        {
            // Nothing may escape into the I/O loop: it would end the I/O thread.
            logger->error("{}Accepted connection could not be served: {}", logPrefix, e.what());
        }
    }

    // After an accept: counts and delivers an admitted connection, then arms
    // the next accept unless every place is taken or descriptors ran out.
    template <typename Deliver>
    void accepted(const boost::system::error_code & ec, Deliver && deliver)
    {
        if (!acceptor.is_open())
            return;
        if (!ec)
        {
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++admittedCount;
            }
            try
            {
                deliver(Admission(weak_from_this()));
            }
            catch (const std::exception & e)
            {
                // Nothing may escape into the I/O loop: it would end the I/O thread.
                logger->error("{}Accepted connection could not be served: {}", logPrefix, e.what());
            }
            std::lock_guard<std::mutex> lock(mutex);
            if (options.maxConnections != 0 && admittedCount >= options.maxConnections)
            {
                // Further connections wait in the kernel's backlog until a place is released.
                waitingForPlace = true;
                return;
            }
        }
        else if (options.logAcceptErrors)
        {
            logger->error("{}Accept error: {}", logPrefix, ec.message());
        }
        if (ec && IsOutOfDescriptors(ec))
            return retryLater();
        accept();
    }

    void release()
    {
        bool resume = false;
        {
            std::lock_guard<std::mutex> lock(mutex);
            --admittedCount;
            if (waitingForPlace && admittedCount < options.maxConnections)
            {
                waitingForPlace = false;
                resume          = true;
            }
        }
        if (!resume)
            return;
        // The hand-off loop posts itself on; the other is only ever driven
        // from the I/O context's threads.
        if (options.socketExecutor)
            return accept();
        boost::asio::post(home(), [self = shared_from_this()] {
            if (self->acceptor.is_open())
                self->accept();
        });
    }

    boost::asio::io_context & ioc;
    boost::asio::ip::tcp::acceptor acceptor;
    boost::asio::steady_timer retryTimer;
    std::shared_ptr<spdlog::logger> logger;
    const std::string logPrefix;
    std::string openFailure; // set by open(), read once it returned
    const Options options;
    boost::asio::ip::tcp protocol = boost::asio::ip::tcp::v4(); // the listening socket's, set by open()
    // Read by the hand-off loop on whichever thread holds it.
    std::shared_ptr<const OnAccept> onAccept;
    std::shared_ptr<const OnDescriptor> onDescriptor;
    // While the hand-off loop runs: it may be on another executor, with
    // nothing of the acceptor's context pending.
    std::optional<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> keepHome;

    mutable std::mutex mutex;
    std::size_t admittedCount = 0;
    bool waitingForPlace      = false;
};

LoopbackAcceptor::Admission::~Admission()
{
    release();
}

LoopbackAcceptor::Admission::Admission(Admission && other) noexcept : state_(std::move(other.state_))
{
    other.state_.reset();
}

LoopbackAcceptor::Admission & LoopbackAcceptor::Admission::operator=(Admission && other) noexcept
{
    if (this != &other)
    {
        release();
        state_ = std::move(other.state_);
        other.state_.reset();
    }
    return *this;
}

void LoopbackAcceptor::Admission::release()
{
    // A place of an acceptor that is gone frees nothing.
    if (auto state = state_.lock())
        state->release();
    state_.reset();
}

LoopbackAcceptor::LoopbackAcceptor(boost::asio::io_context & ioc, std::shared_ptr<spdlog::logger> logger, std::string logPrefix) :
    LoopbackAcceptor(ioc, std::move(logger), std::move(logPrefix), Options{})
{}

LoopbackAcceptor::LoopbackAcceptor(boost::asio::io_context & ioc, std::shared_ptr<spdlog::logger> logger, std::string logPrefix,
                                   Options options) :
    state_(std::make_shared<State>(ioc, std::move(logger), std::move(logPrefix), options))
{}

LoopbackAcceptor::~LoopbackAcceptor()
{
    close();
}

bool LoopbackAcceptor::open(const boost::asio::ip::tcp::endpoint & endpoint)
{
    auto & acceptor     = state_->acceptor;
    const auto & prefix = state_->logPrefix;
    boost::system::error_code ec;
    boost::system::error_code ignored;
    const auto fail = [this, &acceptor, &ignored](std::string line) {
        state_->logger->error("{}", line);
        state_->openFailure = std::move(line);
        acceptor.close(ignored);
        return false;
    };
    state_->openFailure.clear();
    acceptor.open(endpoint.protocol(), ec);
    if (ec)
        return fail(fmt::format("{}Error opening acceptor: {}", prefix, ec.message()));
    acceptor.set_option(boost::asio::socket_base::reuse_address(true), ec);
    if (ec)
        return fail(fmt::format("{}Error setting reuse_address: {}", prefix, ec.message()));
    acceptor.bind(endpoint, ec);
    if (ec)
        return fail(fmt::format("{}Error binding to {}: {}", prefix, EndpointText(endpoint), ec.message()));
    acceptor.listen(kListenBacklog, ec);
    if (ec)
        return fail(fmt::format("{}Error listening: {}", prefix, ec.message()));
    state_->protocol = endpoint.protocol();
    if (state_->options.socketExecutor)
    {
        // accept4 on the listening socket must never block the accepting thread.
        acceptor.non_blocking(true, ec);
        if (ec)
            return fail(fmt::format("{}Error listening: {}", prefix, ec.message()));
    }
    return true;
}

const std::string & LoopbackAcceptor::openFailure() const
{
    return state_->openFailure;
}

bool LoopbackAcceptor::isOpen() const
{
    return state_->acceptor.is_open();
}

boost::asio::ip::tcp::endpoint LoopbackAcceptor::localEndpoint() const
{
    boost::system::error_code ec;
    auto endpoint = state_->acceptor.local_endpoint(ec);
    return ec ? boost::asio::ip::tcp::endpoint() : endpoint;
}

void LoopbackAcceptor::start(OnAccept onAccept)
{
    if (!state_->acceptor.is_open())
        return;
    state_->onAccept = std::make_shared<const OnAccept>(std::move(onAccept));
    if (state_->options.socketExecutor)
        state_->keepHome.emplace(state_->ioc.get_executor());
    state_->accept();
}

boost::asio::ip::tcp::socket LoopbackAcceptor::AdoptDescriptor(const boost::asio::any_io_executor & executor, boost::asio::ip::tcp protocol,
                                                              fileutil::UniqueFd & descriptor, boost::system::error_code & ec)
{
    boost::asio::ip::tcp::socket socket(executor);
    socket.assign(protocol, descriptor.get(), ec);
    if (!ec)
        descriptor.release(); // the socket owns it now
    return socket;
}

void LoopbackAcceptor::startDescriptors(OnDescriptor onDescriptor)
{
    if (!state_->acceptor.is_open() || !state_->options.socketExecutor)
        return;
    state_->onDescriptor = std::make_shared<const OnDescriptor>(std::move(onDescriptor));
    state_->keepHome.emplace(state_->ioc.get_executor());
    state_->accept();
}

void LoopbackAcceptor::close()
{
    boost::system::error_code ignored;
    state_->retryTimer.cancel();
    state_->acceptor.close(ignored);
    // What the callbacks hold goes now, not with the last pending handler.
    state_->onAccept     = nullptr;
    state_->onDescriptor = nullptr;
    state_->keepHome.reset();
}

std::size_t LoopbackAcceptor::admitted() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->admittedCount;
}
