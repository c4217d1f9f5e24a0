// The listening socket of a loopback API server and its accept loop: opens,
// binds and listens (failures logged with the server's prefix, never thrown);
// once started, hands every accepted connection, on a strand of its own (or on
// the executor that accepted it, where the socket is made), to the server with
// an admission that holds one of at most `maxConnections` places;
// while every place is taken, or while the process is out of descriptors, new
// connections wait in the kernel's backlog. Exactly one accept is pending (or
// one executor holds the loop) while accepting; closing ends the loop.
#pragma once

// Boost 1.74's Asio uses std::exchange without including <utility>.
#include <utility>

#include "utils/UniqueFd.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class LoopbackAcceptor
{
    struct State;

public:
    static constexpr int kListenBacklog = 4096;

    struct Options
    {
        // How long a failed accept waits when the process is out of descriptors.
        std::chrono::milliseconds outOfDescriptorsPause{ 100 };
        // Connections admitted at once; 0: no bound.
        std::size_t maxConnections = 0;
        // Empty: every accepted socket gets a new strand of the acceptor's I/O
        // context. When set, the accepting itself moves: the executor holding
        // the loop takes the descriptors queued (accept4, a few at most), asks
        // this (on any thread) for the executor that takes the loop over next,
        // posts it there and then serves what it took, making each socket on
        // its own thread (so that its context, not the accepting one,
        // registers it). With nothing queued the loop waits on the acceptor's
        // context, which must then be run by one thread, because a readiness
        // it reports to a second one while no wait is armed is lost; it is
        // kept running while the loop is, and passes each readiness on.
        std::function<boost::asio::any_io_executor()> socketExecutor;
        // Whether a failed accept writes "<prefix>Accept error: <message>".
        bool logAcceptErrors = false;
    };

    // One admitted connection's place; releasing it (or destroying it) lets the
    // accept loop take the next connection when it was waiting for a place.
    class Admission
    {
    public:
        Admission() = default;
        ~Admission();
        Admission(Admission && other) noexcept;
        Admission & operator=(Admission && other) noexcept;
        Admission(const Admission &)             = delete;
        Admission & operator=(const Admission &) = delete;

        void release();

    private:
        friend class LoopbackAcceptor;
        explicit Admission(std::weak_ptr<State> state) : state_(std::move(state)) {}
        std::weak_ptr<State> state_;
    };

    using OnAccept = std::function<void(boost::asio::ip::tcp::socket socket, Admission admission)>;
    // The accepted descriptor itself (non-blocking, close-on-exec), not yet
    // registered with any context, its protocol (the listening socket's) and
    // the executor chosen for it, on whose thread this runs.
    using OnDescriptor = std::function<void(fileutil::UniqueFd descriptor, boost::asio::ip::tcp protocol,
                                            const boost::asio::any_io_executor & executor, Admission admission)>;

    // logPrefix starts every log line ("" for HTTP, "WebSocketServer: " for WebSocket).
    LoopbackAcceptor(boost::asio::io_context & ioc, std::shared_ptr<spdlog::logger> logger, std::string logPrefix);
    LoopbackAcceptor(boost::asio::io_context & ioc, std::shared_ptr<spdlog::logger> logger, std::string logPrefix,
                     Options options);
    ~LoopbackAcceptor();

    LoopbackAcceptor(const LoopbackAcceptor &)             = delete;
    LoopbackAcceptor & operator=(const LoopbackAcceptor &) = delete;

    // Opens, sets reuse-address, binds and listens; on failure logs which step
    // failed, closes the socket and returns false.
    bool open(const boost::asio::ip::tcp::endpoint & endpoint);
    bool isOpen() const;
    // The line the last failed open logged; empty after a successful one.
    const std::string & openFailure() const;
    // The bound address and port (the kernel's choice for port 0); empty when not open.
    boost::asio::ip::tcp::endpoint localEndpoint() const;

    // Arms the first accept when the acceptor is open. Call once; onAccept runs
    // on the I/O context's threads, one connection at a time, or, with a
    // socketExecutor, on the executor that accepted the connection.
    void start(OnAccept onAccept);
    // As start, with a socketExecutor, but hands over the descriptor instead
    // of a socket: a connection served without waiting for readiness then
    // costs its context no registration of the descriptor.
    void startDescriptors(OnDescriptor onDescriptor);

    // The socket of `executor`'s context for an accepted descriptor, which it
    // then owns; on failure `ec` is set and the descriptor stays with the caller.
    static boost::asio::ip::tcp::socket AdoptDescriptor(const boost::asio::any_io_executor & executor, boost::asio::ip::tcp protocol,
                                                        fileutil::UniqueFd & descriptor, boost::system::error_code & ec);

    // Stops accepting. Call where no I/O thread runs the loop at the same time.
    void close();

    // Admissions currently held.
    std::size_t admitted() const;

private:
    std::shared_ptr<State> state_;
};
