/*
 * Holds the installed caller policy and evaluates connections against it. ConfigureWith builds a
 * State, probes under Enforce whether peer lookup works on this host, and then publishes state and
 * mode. Evaluate obtains the peer's uid and passes it to EvaluateUid, which works on a snapshot of
 * the state, so requests on several threads can run while a new policy is installed. The self-test
 * makes real loopback connections to a temporary listener and looks up their owner.
 */
#include "api/http/CallerPolicyRuntime.h"

#include "api/http/PeerCredentials.h"
#include "api/http/PeerLookup.h"
#include "utils/UniqueFd.h"
#include "utils/LoggerFactory.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <set>

namespace callerpolicy {
namespace {

// Filled in by one thread and then shared as pointer to const; a new policy replaces the whole
// object, so readers need no lock while they use it.
struct State
{
    std::set<uint64_t> fixed;       // always allowed: root and this process
    std::vector<std::string> names; // configured names, then this process's own name
    UidOfName uidOfName;
};

// The name is copied out because pw_name points into the local buffer. A zero return with a null
// result means there is no such account; an entry too large for the buffer is an error and gives
// none as well.
std::optional<std::string> NameOfUid(uint64_t uid)
{
    passwd entry{};
    passwd * result = nullptr;
    char buffer[4096];
    if (getpwuid_r(static_cast<uid_t>(uid), &entry, buffer, sizeof(buffer), &result) != 0 || result == nullptr)
        return std::nullopt;
    return std::string(result->pw_name);
}

// In force until a policy is configured: with no names and gMode starting at Enforce, only root
// and this process's effective uid are allowed.
std::shared_ptr<const State> DefaultState()
{
    auto state       = std::make_shared<State>();
    state->fixed     = { 0, static_cast<uint64_t>(geteuid()) };
    state->uidOfName = UidOfUserName;
    return state;
}

// Guards the gState pointer, not the State behind it; the mode is atomic and is read without this
// lock.
std::mutex gMutex;
std::shared_ptr<const State> gState = DefaultState();
std::atomic<Mode> gMode{ Mode::Enforce };

// The returned copy keeps its State alive even if ConfigureWith swaps in another one meanwhile,
// and the lock is held only for the copy.
std::shared_ptr<const State> CurrentState()
{
    std::lock_guard<std::mutex> lock(gMutex);
    return gState;
}

// Gives the port the kernel assigned to the socket, in host byte order; none for a failed call or
// a family other than IPv4 and IPv6.
std::optional<uint16_t> LocalPort(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return std::nullopt;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<sockaddr_in *>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<sockaddr_in6 *>(&address)->sin6_port);
    return std::nullopt;
}

// Connects to the listener on 127.0.0.1:port (directly, or as ::ffff:127.0.0.1)
// and checks that the kernel's tables name this process's uid for that socket.
bool ResolvesOwnConnection(int family, uint16_t port)
{
    fileutil::UniqueFd socketFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    // A host without IPv6 passes the IPv6 half, because no client can arrive that way; any other
    // failure to make the socket fails the test.
    if (socketFd.get() < 0)
        return family == AF_INET6 && (errno == EPROTONOSUPPORT || errno == EAFNOSUPPORT);

    int connected;
    if (family == AF_INET)
    {
        sockaddr_in target{};
        target.sin_family      = AF_INET;
        target.sin_port        = htons(port);
        target.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected = ::connect(socketFd.get(), reinterpret_cast<sockaddr *>(&target), sizeof(target));
    }
    else
    {
        // Where IPv6 sockets refuse IPv4-mapped peers (net.ipv6.bindv6only=1)
        // no IPv6 client can reach the IPv4 listener, so there is nothing to identify.
        int v6only        = 0;
        socklen_t optSize = sizeof(v6only);
        if (getsockopt(socketFd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &v6only, &optSize) == 0 && v6only != 0)
            return true;
        sockaddr_in6 target{};
        target.sin6_family = AF_INET6;
        target.sin6_port   = htons(port);
        inet_pton(AF_INET6, "::ffff:127.0.0.1", &target.sin6_addr);
        connected = ::connect(socketFd.get(), reinterpret_cast<sockaddr *>(&target), sizeof(target));
    }
    // The socket is non-blocking, so EINPROGRESS is the normal sign of a handshake still under
    // way.
    if (connected != 0 && errno != EINPROGRESS)
        return false;

    // Anything but one ready descriptor fails the attempt: 0 is the timeout, -1 an error, which
    // includes interruption by a signal.
    pollfd waiter{ socketFd.get(), POLLOUT, 0 };
    if (::poll(&waiter, 1, kConnectTimeoutMs) != 1)
        return false;
    // A socket also becomes ready when its connect has failed; SO_ERROR tells the two apart, with
    // 0 meaning connected.
    int pending       = 0;
    socklen_t errSize = sizeof(pending);
    if (getsockopt(socketFd.get(), SOL_SOCKET, SO_ERROR, &pending, &errSize) != 0 || pending != 0)
        return false;

    const auto localPort = LocalPort(socketFd.get());
    if (!localPort)
        return false;
    // The probe's own port comes first and the listener's second, as the probe is the peer being
    // identified. The IPv4 form of the address is passed for the mapped IPv6 socket too.
    const auto uid = peercred::FindPeerUidOnHost("127.0.0.1", *localPort, "127.0.0.1", port);
    return uid && *uid == static_cast<uint64_t>(geteuid());
}

// Binding to port 0 lets the kernel choose a free port, which LocalPort reads back. Nothing calls
// accept: the kernel completes the handshakes into the listen backlog, which is enough for the
// probes. The listener stays open until both families have been tried.
bool SelfTestAttempt()
{
    fileutil::UniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (listener.get() < 0)
        return false;
    sockaddr_in address{};
    address.sin_family      = AF_INET;
    address.sin_port        = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.get(), reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0 || ::listen(listener.get(), 8) != 0)
        return false;
    const auto port = LocalPort(listener.get());
    if (!port)
        return false;
    return ResolvesOwnConnection(AF_INET, *port) && ResolvesOwnConnection(AF_INET6, *port);
}

std::string Joined(const std::vector<std::string> & names)
{
    std::string out;
    for (const std::string & name : names)
    {
        if (!out.empty())
            out += ", ";
        out += name;
    }
    return out;
}

} // namespace

// The numeric uid is taken before the buffer goes out of scope. An entry that does not fit the
// buffer is reported as none, just like a missing account.
std::optional<uint64_t> UidOfUserName(const std::string & name)
{
    if (name.empty())
        return std::nullopt;
    passwd entry{};
    passwd * result = nullptr;
    char buffer[4096];
    if (getpwnam_r(name.c_str(), &entry, buffer, sizeof(buffer), &result) != 0 || result == nullptr)
        return std::nullopt;
    return static_cast<uint64_t>(result->pw_uid);
}

bool SelfTest()
{
    // A second attempt, with a new listener and new sockets, keeps one passing failure such as an
    // interrupted poll from deciding the result.
    for (int attempt = 0; attempt < kSelfTestAttempts; ++attempt)
        if (SelfTestAttempt())
            return true;
    return false;
}

void Configure(Mode requested, const std::vector<std::string> & allowedUsers)
{
    ConfigureWith(requested, allowedUsers, SelfTest, UidOfUserName);
}

void ConfigureWith(Mode requested, const std::vector<std::string> & allowedUsers, const std::function<bool()> & selfTest,
                   const UidOfName & uidOfName)
{
    auto logger       = LoggerFactory::GetLogger("audit");
    const uint64_t euid = static_cast<uint64_t>(geteuid());

    auto state       = std::make_shared<State>();
    state->uidOfName = uidOfName;
    state->names     = allowedUsers;
    // This process's own account name joins the list, so it too is resolved again for foreign
    // callers. If the uid has no name, only the numeric uid in fixed covers this process.
    if (auto own = NameOfUid(euid))
        state->names.push_back(*own);
    state->fixed = { 0, euid };

    std::vector<std::string> missing;
    // Only the list of missing names is used here; the resulting set is dropped, because
    // EvaluateUid resolves the names afresh. Passing allowedUsers keeps the process's own name out
    // of the warnings.
    AllowedUids(euid, allowedUsers, uidOfName, &missing);
    for (const std::string & name : missing)
        logger->warn("Caller policy: allowed user '{}' does not exist yet; it is looked up again when a caller is refused", name);

    // The short circuit runs the self-test only under Enforce, and an empty selfTest counts as a
    // failure. The outcome affects the log alone; the requested mode is published either way.
    if (requested == Mode::Enforce && !(selfTest && selfTest()))
        logger->error("Caller policy: this process could not identify its own loopback connection, so callers may not be "
                      "told apart here; staying in enforce mode: callers that cannot be identified are refused on the "
                      "guarded routes");

    {
        // The state is published before the mode, so a thread that reads the new mode and then the
        // state finds the names that belong to it.
        std::lock_guard<std::mutex> lock(gMutex);
        gState = state;
    }
    gMode.exchange(requested);

    logger->info("Caller policy: mode {} (requested {}), allowed: root, uid {} of this process, and by name [{}] (looked up "
                 "again for every caller that is not root or this process's own uid)",
                 ModeName(requested), ModeName(requested), euid, Joined(state->names));
}

Mode CurrentMode()
{
    return gMode.load();
}

Evaluation EvaluateUid(std::optional<uint64_t> uid)
{
    const auto state  = CurrentState();
    Decision decision = Decide(state->fixed, uid);
    // Root and this process's uid are settled from the fixed set without any account lookup. Only
    // a known but foreign uid pays for resolving the names, so an account created after start-up
    // is accepted without a new Configure. An unresolved uid stays DenyUnresolved, as no name
    // could match it.
    if (decision == Decision::DenyForeign)
        decision = Decide(AllowedUids(static_cast<uint64_t>(geteuid()), state->names, state->uidOfName), uid);
    return { decision, uid };
}

Evaluation Evaluate(const boost::asio::ip::tcp::socket & socket)
{
    return EvaluateUid(peercred::LookupPeerUid(socket));
}

} // namespace callerpolicy
