// The daemon's loopback HTTP/1.1 JSON API: listens on the given endpoint from
// construction, owns the handler objects and the route table they fill, and,
// once started, turns every accepted connection into one HttpSession. Routes
// that wait on a device run on its waiter pool (at most kMaxDeviceWaits at
// once, beyond that 503 "Service busy"), so that no such wait holds an I/O
// thread and every other route answers at once. Each connection is served
// wholly by one of the I/O threads, each running a context of its own, so that
// serving it never wakes another thread. A socket
// failure at construction is logged and leaves the server idle (nothing
// accepted, no work queued).
#pragma once

#include "api/http/LoopbackAcceptor.h"
#include "api/http/handlers/BaseHandler.h"
#include "api/http/handlers/Route.h"
#include "utils/WorkerPool.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

class MatterAgent;

class HttpServer
{
public:
    // Connections whose request is being read at once; memory held by requests
    // in transit is bounded by this times the request limits.
    static constexpr std::size_t kMaxReadingConnections = 256;
    // Requests waiting on devices at once (each holds a waiter thread); a
    // further one is answered 503 "Service busy" with Retry-After at once.
    static constexpr std::size_t kMaxDeviceWaits = 32;

    struct Options
    {
        // How long a failed accept waits when the process is out of file descriptors.
        std::chrono::milliseconds outOfDescriptorsPause{ 100 };
        // From the accept to the last byte of the request; a request not whole by
        // then is closed without a reply.
        std::chrono::steady_clock::duration requestDeadline = std::chrono::seconds(30);
        // Further connections wait in the kernel's backlog until a read ends.
        std::size_t maxReadingConnections = kMaxReadingConnections;
        std::size_t maxDeviceWaits        = kMaxDeviceWaits;
        // The I/O threads the process entry runs, one per ioContext(i).
        std::size_t ioThreads = 4;
    };

    HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
               MatterAgent & matterAgent);
    HttpServer(boost::asio::io_context & ioc, const boost::asio::ip::tcp::endpoint & endpoint, nlohmann::json & config,
               MatterAgent & matterAgent, Options options);
    ~HttpServer();

    HttpServer(const HttpServer &)             = delete;
    HttpServer & operator=(const HttpServer &) = delete;

    // Arms the first accept when the server is listening. Called once, before
    // the I/O threads run.
    void start();

    // The bound address and port (the kernel's choice for port 0).
    boost::asio::ip::tcp::endpoint localEndpoint() const;

    // The context I/O thread i (below ioThreads) runs: 0 the one given, which
    // also accepts; the others the server's own, kept running until stopIo.
    // When the server is not listening every thread gets the given one.
    boost::asio::io_context & ioContext(std::size_t thread);
    // Lets the threads of the server's own contexts return: call once the
    // given context's thread has returned, or at shutdown.
    void stopIo();

    // Why the server is not listening (the logged failure of open, bind or
    // listen); empty when it is.
    const std::string & openFailure() const { return acceptor_.openFailure(); }

    // Constructs the handler classes in registration (= matching) order and
    // appends the routes each registers: the one list of the server, from
    // which the HTTP fuzz target builds its route table as well.
    static void CreateHandlers(MatterAgent & agent, nlohmann::json & config,
                               std::vector<std::unique_ptr<handlers::BaseHandler>> & handlers,
                               std::vector<handlers::Route> & routes);

private:
    void initializeHandlers();

    // The executor that takes the accept loop over next (and serves what it
    // accepts): the contexts in turn.
    boost::asio::any_io_executor nextConnectionExecutor();

    boost::asio::io_context & ioc_;
    // Contexts of I/O threads 1 to ioThreads - 1 (single-threaded each) and
    // the work that keeps them running; none when not listening.
    std::vector<std::unique_ptr<boost::asio::io_context>> lanes_;
    std::vector<boost::asio::executor_work_guard<boost::asio::io_context::executor_type>> laneWork_;
    std::atomic<std::size_t> nextLane_{ 0 }; // asked wherever the accept loop goes on
    std::shared_ptr<spdlog::logger> logger_;
    LoopbackAcceptor acceptor_;
    nlohmann::json & config_;
    MatterAgent & matterAgent_;
    std::vector<std::unique_ptr<handlers::BaseHandler>> handlers_;
    std::vector<handlers::Route> routes_;
    const std::chrono::steady_clock::duration requestDeadline_;
    // Runs handlers out of routes_; stopped before the routes and handlers go.
    std::unique_ptr<utils::WorkerPool> waiters_;
};
