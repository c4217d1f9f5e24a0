/*
 * Runs blocking TLS on plain threads: one thread accepts, and each accepted descriptor gets a
 * thread in Serve, which handshakes, reads one request, records it and writes the serialised
 * route. Routes, recorded requests, live descriptors and the stop flag are shared under mutex_,
 * which is not held while a thread accepts, reads or writes. The destructor sets the flag, shuts
 * the sockets down to wake blocked threads, then joins them, so no thread outlives the object.
 */
#include "support/TestTlsServer.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <csignal>
#include <sys/socket.h>

namespace testsupport {

namespace net  = boost::asio;
namespace ssl  = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp      = boost::asio::ip::tcp;

// The acceptor is built from ioc, so ioc has to be declared before it and is destroyed after it.
struct TestTlsServer::Impl
{
    net::io_context ioc;
    ssl::context ctx{ ssl::context::tls_server };
    tcp::acceptor acceptor{ ioc };
};

namespace {

// Builds the exact bytes by hand so that the framing is under the test's control. The canned
// headers come first, then the one framing header that the switch picks.
std::string Serialise(const CannedResponse & response)
{
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " +
        std::string(http::obsolete_reason(static_cast<http::status>(response.status))) + "\r\n";
    for (const auto & [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    switch (response.framing)
    {
    case CannedResponse::Framing::ContentLength:
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n\r\n" + response.body;
        break;
    case CannedResponse::Framing::Chunked: {
        text += "Transfer-Encoding: chunked\r\n\r\n";
        // The body goes out in two chunks so that a client has to join them: "hello" becomes 2
        // "he", 3 "llo", then the closing 0.
        const size_t half = response.body.size() / 2;
        for (const std::string & chunk : { response.body.substr(0, half), response.body.substr(half) })
        {
            // A chunk of size zero ends the body, so an empty half must be left out. This happens
            // to the first half of a one-byte body and to both halves of an empty one.
            if (chunk.empty())
                continue;
            char size[32];
            snprintf(size, sizeof(size), "%zx\r\n", chunk.size());
            text += size + chunk + "\r\n";
        }
        text += "0\r\n\r\n";
        break;
    }
    case CannedResponse::Framing::CloseDelimited:
        text += "Connection: close\r\n\r\n" + response.body;
        break;
    }
    return text;
}

} // namespace

TestTlsServer::TestTlsServer(const TlsIdentity & identity) : impl_(std::make_unique<Impl>())
{
    // A client that gives up mid-response must not kill the test with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    // OpenSSL expects the server's own certificate first and its issuer after it.
    const std::string chain = identity.server.Pem() + identity.ca.Pem();
    const std::string key   = identity.server.PrivateKeyPem();
    impl_->ctx.use_certificate_chain(net::buffer(chain));
    impl_->ctx.use_private_key(net::buffer(key), ssl::context::pem);

    // Port 0 lets the system pick a free port, which is read back below once the socket is bound.
    const tcp::endpoint endpoint(net::ip::make_address("127.0.0.1"), 0);
    impl_->acceptor.open(endpoint.protocol());
    impl_->acceptor.bind(endpoint);
    impl_->acceptor.listen();
    port_ = impl_->acceptor.local_endpoint().port();

    // Started last, when the socket already listens and port_ is set. The lock is taken only after
    // accept returns, and stopping_ is tested before ec because the destructor's shutdown makes
    // accept fail, which must end the loop rather than retry.
    acceptThread_ = std::thread([this] {
        while (true)
        {
            boost::system::error_code ec;
            tcp::socket socket(impl_->ioc);
            impl_->acceptor.accept(socket, ec);
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            if (ec)
                continue;
            const int fd = socket.release(ec);
            if (ec)
                continue;
            // Registered under the same lock as the stopping_ test, so the destructor either finds
            // this descriptor in the list or the loop sees the flag and starts no thread.
            liveConnections_.push_back(fd);
            connectionThreads_.emplace_back([this, fd] { Serve(fd); });
        }
    });
}

TestTlsServer::~TestTlsServer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Wakes the blocking accept and every connection still in a read.
        ::shutdown(impl_->acceptor.native_handle(), SHUT_RDWR);
        // Only shut down, not closed: Serve still owns the descriptor and closes it in finish.
        for (int fd : liveConnections_)
            ::shutdown(fd, SHUT_RDWR);
    }
    stopped_.notify_all();
    // The accept thread is joined first because it appends to connectionThreads_, which the loop
    // below walks without the lock.
    acceptThread_.join();
    for (auto & thread : connectionThreads_)
        thread.join();
}

void TestTlsServer::Route(const std::string & target, CannedResponse response)
{
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[target] = std::move(response);
}

std::vector<RecordedRequest> TestTlsServer::Requests() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

size_t TestTlsServer::CountRequests(const std::string & prefix) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<size_t>(std::count_if(requests_.begin(), requests_.end(),
                                             [&](const RecordedRequest & r) { return r.target.rfind(prefix, 0) == 0; }));
}

void TestTlsServer::Serve(int fd)
{
    net::io_context ioc;
    ssl::stream<tcp::socket> stream(ioc, impl_->ctx);
    boost::system::error_code ec;
    stream.next_layer().assign(tcp::v4(), fd, ec);

    // Removes the descriptor from the list and closes it under one lock. Otherwise the destructor
    // could shut down a number that the system had already given to another socket.
    auto finish = [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        liveConnections_.erase(std::remove(liveConnections_.begin(), liveConnections_.end(), fd), liveConnections_.end());
        boost::system::error_code ignored;
        stream.next_layer().close(ignored);
    };

    stream.handshake(ssl::stream_base::server, ec);
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> request;
    if (!ec)
        http::read(stream, buffer, request, ec);
    if (ec)
        return finish();

    CannedResponse response;
    {
        // The request is recorded before anything is sent, so a client that has its answer will
        // find the request in Requests(). The response is copied out, which lets Route replace the
        // entry during the write.
        std::lock_guard<std::mutex> lock(mutex_);
        RecordedRequest recorded{ std::string(request.method_string()), std::string(request.target()), {}, std::chrono::steady_clock::now() };
        for (const auto & field : request)
            recorded.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
        requests_.push_back(std::move(recorded));
        auto route = routes_.find(std::string(request.target()));
        if (route != routes_.end())
            response = route->second;
        else
            response = Respond(404, "not found");
    }

    if (response.neverAnswer)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_.wait(lock, [this] { return stopping_; });
        // finish takes the same non-recursive mutex, so it must be free before the call.
        lock.unlock();
        return finish();
    }

    net::write(stream, net::buffer(Serialise(response)), ec);
    if (!ec && response.closeNotify)
        stream.shutdown(ec);
    finish();
}

} // namespace testsupport
