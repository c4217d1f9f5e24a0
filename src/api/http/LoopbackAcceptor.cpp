#include "api/http/LoopbackAcceptor.h"

#include "utils/UniqueFd.h"

#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <cerrno>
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

} // namespace

struct LoopbackAcceptor::State : std::enable_shared_from_this<State>
{
    State(boost::asio::io_context & context, std::shared_ptr<spdlog::logger> log, std::string prefix, Options opts) :
        ioc(context), acceptor(context), retryTimer(context), logger(std::move(log)), logPrefix(std::move(prefix)), options(opts)
    {}

    void accept()
    {
        if (options.socketExecutor)
            return takeDescriptor();
        acceptor.async_accept(boost::asio::make_strand(ioc),
                              [self = shared_from_this()](boost::system::error_code ec, boost::asio::ip::tcp::socket socket) {
                                  self->accepted(ec, [&](Admission admission) { (*self->onAccept)(std::move(socket), std::move(admission)); });
                              });
    }

    // The hand-off loop: takes one descriptor if one is queued, else arms the
    // one pending wait for the next.
    void takeDescriptor()
    {
        const int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            const int error = errno;
            if (error == EAGAIN || error == EWOULDBLOCK)
            {
                acceptor.async_wait(boost::asio::ip::tcp::acceptor::wait_read, [self = shared_from_this()](boost::system::error_code ec) {
                    if (!self->acceptor.is_open())
                        return;
                    if (ec)
                        return self->accepted(ec, [](Admission) {});
                    self->takeDescriptor();
                });
                return;
            }
            // A connection reset before it was taken, or a signal: no failure, as for async_accept.
            if (error == ECONNABORTED || error == EINTR)
                return acceptNext();
            return accepted(boost::system::error_code(error, boost::system::system_category()), [](Admission) {});
        }
        Descriptor descriptor(fd);
        accepted({}, [&](Admission admission) {
            const boost::asio::any_io_executor executor = options.socketExecutor();
            boost::asio::post(executor, [self = shared_from_this(), serve = onAccept, raw = onDescriptor, executor,
                                         descriptor = std::move(descriptor), admission = std::move(admission)]() mutable {
                if (raw)
                    return self->handOver(*raw, executor, std::move(descriptor), std::move(admission));
                self->serve(*serve, executor, std::move(descriptor), std::move(admission));
            });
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
        {
            // The pending connection stays queued in the kernel; retrying at
            // once would spin until a descriptor is freed.
            retryTimer.expires_after(options.outOfDescriptorsPause);
            retryTimer.async_wait([self = shared_from_this()](boost::system::error_code) {
                if (self->acceptor.is_open())
                    self->accept();
            });
            return;
        }
        acceptNext();
    }

    void acceptNext()
    {
        if (!options.socketExecutor)
            return accept();
        // Posted, as async_accept posts its completion: the accepting thread's
        // own connections get their turn between two accepts.
        boost::asio::post(acceptor.get_executor(), [self = shared_from_this()] {
            if (self->acceptor.is_open())
                self->accept();
        });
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
        // Posted: the acceptor is only ever driven from the I/O context's threads.
        if (resume)
            boost::asio::post(acceptor.get_executor(), [self = shared_from_this()] {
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
    // Shared with the hand-offs in flight, which call it on other threads.
    std::shared_ptr<const OnAccept> onAccept;
    std::shared_ptr<const OnDescriptor> onDescriptor;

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
}

std::size_t LoopbackAcceptor::admitted() const
{
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->admittedCount;
}
