// Drives many concurrent HTTP/1.1 clients against one loopback port, one request per connection, and counts every
// exchange whose answer is not the expected one.
//
//   http_load_client PORT CLIENTS REQUESTS_PER_CLIENT
//
// Each client is a thread with a blocking socket: connect, send the whole request, read until the server closes,
// check the status line and that the body is as long as Content-Length says. The clients walk a fixed mix of routes
// (answers 200, 400 and 404), each starting at its own place in it. Prints "key value" lines on stdout.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

// One entry of the request mix. The request text is built once, before the threads start, and is
// then shared read-only by all of them.
struct Route
{
    // Serves only as a label in the failure lines on stderr, so two entries may share a name.
    const char * name;
    std::string request;
    int expectedStatus;
};

// Content headers are added only for a non-empty body, and Content-Length is taken from the body
// itself: {"number":"236"} gives 16.
std::string Build(const char * method, const char * target, int port, const std::string & body)
{
    std::string request = std::string(method) + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!body.empty())
        request += "Content-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    return request + "\r\n" + body;
}

std::vector<Route> Routes(int port)
{
    // Order and repetition set the load: "status" fills two of the seven slots, so it gets about
    // two sevenths of the requests.
    return {
        { "status", Build("GET", "/api/status", port, ""), 200 },
        { "verhoeff_generate", Build("POST", "/api/v1/verhoeff/generate", port, R"({"number":"236"})"), 200 },
        { "status", Build("GET", "/api/status", port, ""), 200 },
        { "verhoeff_verify", Build("POST", "/api/v1/verhoeff/verify", port, R"({"number":"2364"})"), 200 },
        { "unknown_route", Build("GET", "/api/no-such-route", port, ""), 404 },
        { "fabric_status", Build("GET", "/api/v1/fabric/status", port, ""), 200 },
        { "invalid_json", Build("POST", "/api/v1/verhoeff/verify", port, "{"), 400 },
    };
}

// The values index both the failure counters and kFailureNames. Exchange returns them plus one,
// because kConnect is 0 and 0 means success.
enum Failure
{
    kConnect,
    kSend,
    kReceive,
    kNoAnswer,
    kMalformed,
    kWrongStatus,
    kTruncated,
    kFailureKinds
};
// Must stay in the order of Failure, since names are looked up by its value.
const char * const kFailureNames[kFailureKinds] = { "connect", "send", "receive", "no_answer", "malformed", "wrong_status",
                                                     "truncated" };

// Shared by all client threads, hence atomic. The totals are read after the threads are joined.
struct Counters
{
    std::atomic<unsigned long> ok{ 0 };
    std::atomic<unsigned long> failures[kFailureKinds]{};
    std::atomic<unsigned long> firstErrno{ 0 };
};

// 0 when the answer is complete and carries the expected status, else the failure's kind + 1.
int Exchange(const sockaddr_in & address, const Route & route, std::string & answer)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return kConnect + 1;
    // Closes the socket on every return path below, so a failed exchange leaks no descriptor.
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{ fd };
    // The 30 s limit applies to each blocking call, not to the whole exchange.
    timeval timeout{ 30, 0 };
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0)
        return kConnect + 1;
    // send may accept only part of the request, so the loop continues from the first unsent byte.
    for (size_t sent = 0; sent < route.request.size();)
    {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the whole process.
        const ssize_t n = ::send(fd, route.request.data() + sent, route.request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return kSend + 1;
        sent += static_cast<size_t>(n);
    }
    // The caller reuses one string for all its requests, and leftover bytes would upset the length
    // check.
    answer.clear();
    char buffer[16384];
    for (;;)
    {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        // The server's close marks the end of the answer. If it keeps the connection open, recv
        // times out and the exchange counts as a receive failure.
        if (n == 0)
            break;
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return kReceive + 1;
        }
        answer.append(buffer, static_cast<size_t>(n));
    }
    if (answer.empty())
        return kNoAnswer + 1;
    const size_t headEnd = answer.find("\r\n\r\n");
    // Twelve bytes are the nine of "HTTP/1.1 " plus a three-digit status.
    if (headEnd == std::string::npos || answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12)
        return kMalformed + 1;
    // atoi stops at the space after the code: "HTTP/1.1 404 Not Found" yields 404.
    if (std::atoi(answer.c_str() + 9) != route.expectedStatus)
        return kWrongStatus + 1;
    const size_t lengthAt = answer.find("\r\nContent-Length: ");
    // A match beyond headEnd lies in the body and is no header.
    if (lengthAt == std::string::npos || lengthAt > headEnd)
        return kMalformed + 1;
    // 18 is the length of the searched text, its leading CR LF and trailing space included.
    const unsigned long length = std::strtoul(answer.c_str() + lengthAt + 18, nullptr, 10);
    // The body starts four bytes after headEnd, past the blank line. A body longer than declared
    // also counts as truncated.
    if (answer.size() - (headEnd + 4) != length)
        return kTruncated + 1;
    return 0;
}

} // namespace

int main(int argc, char ** argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: %s PORT CLIENTS REQUESTS_PER_CLIENT\n", argv[0]);
        return 2;
    }
    const int port              = std::atoi(argv[1]);
    const int clients           = std::atoi(argv[2]);
    const unsigned long perClient = std::strtoul(argv[3], nullptr, 10);
    sockaddr_in address{};
    address.sin_family      = AF_INET;
    address.sin_port        = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::vector<Route> routes = Routes(port);

    Counters counters;
    // Holds the clients back until all threads exist, so thread creation stays out of the measured
    // time.
    std::atomic<bool> go{ false };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<size_t>(clients));
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&, c] {
            while (!go.load())
                std::this_thread::yield();
            std::string answer;
            for (unsigned long i = 0; i < perClient; ++i)
            {
                // Client 3 at request 5 takes slot (5 + 3) % 7 = 1, verhoeff_generate.
                const Route & route = routes[(i + static_cast<unsigned long>(c)) % routes.size()];
                const int result    = Exchange(address, route, answer);
                if (result == 0)
                {
                    counters.ok.fetch_add(1, std::memory_order_relaxed);
                    continue;
                }
                counters.failures[result - 1].fetch_add(1, std::memory_order_relaxed);
                unsigned long none = 0;
                counters.firstErrno.compare_exchange_strong(none, static_cast<unsigned long>(errno ? errno : -1));
                // The counter already includes this failure, so at most three of each kind are
                // described and a broken server cannot flood stderr.
                if (counters.failures[result - 1].load() <= 3)
                    std::fprintf(stderr, "client %d request %lu (%s): %s failure, errno %d, answer %.120s\n", c, i,
                                 route.name, kFailureNames[result - 1], errno, answer.c_str());
            }
        });
    const auto started = std::chrono::steady_clock::now();
    go.store(true);
    for (auto & t : threads)
        t.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    unsigned long errors = 0;
    for (int k = 0; k < kFailureKinds; ++k)
        errors += counters.failures[k].load();
    // Each exchange adds to ok or to exactly one failure kind, so the sum is the number of
    // requests attempted.
    std::printf("requests %lu\n", counters.ok.load() + errors);
    std::printf("ok %lu\n", counters.ok.load());
    std::printf("errors %lu\n", errors);
    for (int k = 0; k < kFailureKinds; ++k)
        std::printf("errors_%s %lu\n", kFailureNames[k], counters.failures[k].load());
    std::printf("seconds %.2f\n", seconds);
    std::printf("rps %.0f\n", static_cast<double>(counters.ok.load() + errors) / seconds);
    return errors == 0 ? 0 : 1;
}
