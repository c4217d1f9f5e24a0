// A local HTTPS server for client tests: listens on 127.0.0.1 at a free port,
// answers each request from a table of canned responses (404 for anything else)
// and records what it was asked. One connection per request.
#pragma once

#include "support/TestCertificates.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace testsupport {

struct CannedResponse
{
    enum class Framing
    {
        ContentLength,
        Chunked,
        CloseDelimited,
    };

    unsigned status = 200;
    std::string body;
    Framing framing = Framing::ContentLength;
    // false: the TCP connection is closed without a TLS close-notify.
    bool closeNotify = true;
    // Reads the request and then says nothing until the server stops.
    bool neverAnswer = false;
    std::vector<std::pair<std::string, std::string>> headers;
};

inline CannedResponse Respond(unsigned status, std::string body)
{
    CannedResponse response;
    response.status = status;
    response.body   = std::move(body);
    return response;
}

struct RecordedRequest
{
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    // When the whole request had been read.
    std::chrono::steady_clock::time_point received;
};

class TestTlsServer
{
public:
    // Presents `identity.server` (signed by `identity.ca`).
    explicit TestTlsServer(const TlsIdentity & identity);
    ~TestTlsServer();
    TestTlsServer(const TestTlsServer &)             = delete;
    TestTlsServer & operator=(const TestTlsServer &) = delete;

    uint16_t Port() const { return port_; }
    // Answers requests whose target is exactly `target`.
    void Route(const std::string & target, CannedResponse response);
    std::vector<RecordedRequest> Requests() const;
    // Requests whose target starts with `prefix`.
    size_t CountRequests(const std::string & prefix) const;

private:
    struct Impl;
    void Serve(int connection);

    std::unique_ptr<Impl> impl_;
    uint16_t port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopping_ = false;
    std::map<std::string, CannedResponse> routes_;
    std::vector<RecordedRequest> requests_;
    std::vector<int> liveConnections_;
    std::vector<std::thread> connectionThreads_;
    std::thread acceptThread_;
};

} // namespace testsupport
