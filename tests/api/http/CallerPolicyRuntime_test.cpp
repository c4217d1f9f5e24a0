/*
 * Tests the caller policy as installed for the whole process. ConfigureWith replaces the mode, the
 * allowed names, the self-test and the name lookup; EvaluateUid, Evaluate and CurrentMode then
 * work on what was installed last, so a test configures before it evaluates. Passing the self-test
 * and lookup as callables lets a test make one fail or change the other's answers. The last tests
 * use the real host: its loopback sockets, its user database and, in a child process, a separate
 * network namespace.
 */
#include "api/http/CallerPolicyRuntime.h"

#include "support/LogCapture.h"
#include "support/LoopbackConnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>

using namespace callerpolicy;

namespace {

const uint64_t kOwnUid = static_cast<uint64_t>(geteuid());
// A uid that is neither root nor this process.
const uint64_t kForeignUid = kOwnUid == 4242 ? 4243 : 4242;

// A user database the test can change while the policy is installed.
struct FakeAccounts
{
    std::mutex mutex;
    std::map<std::string, uint64_t> accounts;
    // Atomic because the lookup raises it before taking the mutex.
    std::atomic<int> lookups{ 0 };

    // The returned function holds a pointer to this object, so the object must outlive every
    // lookup made through the installed policy.
    UidOfName Lookup()
    {
        return [this](const std::string & name) -> std::optional<uint64_t> {
            ++lookups;
            std::lock_guard<std::mutex> lock(mutex);
            auto it = accounts.find(name);
            return it == accounts.end() ? std::nullopt : std::optional<uint64_t>(it->second);
        };
    }
    // Passing nullopt deletes the account, after which a lookup finds no such user.
    void Set(const std::string & name, std::optional<uint64_t> uid)
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (uid)
            accounts[name] = *uid;
        else
            accounts.erase(name);
    }
};

TEST(CallerPolicyRuntimeTest, NamesAreLookedUpAgainForEveryForeignCaller)
{
    testsupport::LogCapture audit;
    FakeAccounts users;
    ConfigureWith(Mode::Enforce, { "later" }, [] { return true; }, users.Lookup());
    EXPECT_TRUE(audit.Has(spdlog::level::warn, "Caller policy: allowed user 'later' does not exist yet; it is looked up again "
                                               "when a caller is refused"));
    EXPECT_EQ(CurrentMode(), Mode::Enforce);

    // Root and this process never need a name lookup.
    users.lookups = 0;
    // The counter was reset because ConfigureWith itself had already looked up the missing name.
    EXPECT_EQ(EvaluateUid(0).decision, Decision::Allow);
    EXPECT_EQ(EvaluateUid(kOwnUid).decision, Decision::Allow);
    EXPECT_EQ(users.lookups.load(), 0);

    // The same uid is denied, allowed and denied again without another ConfigureWith, so neither a
    // found nor a missing name may be remembered between calls.
    EXPECT_EQ(EvaluateUid(kForeignUid).decision, Decision::DenyForeign);
    users.Set("later", kForeignUid); // the account is created after start-up
    EXPECT_EQ(EvaluateUid(kForeignUid).decision, Decision::Allow);
    users.Set("later", std::nullopt); // and deleted again
    EXPECT_EQ(EvaluateUid(kForeignUid).decision, Decision::DenyForeign);

    // No uid means the caller was not identified. That is a decision of its own, so the reply and
    // the log can tell it from a known but foreign uid.
    const Evaluation unresolved = EvaluateUid(std::nullopt);
    EXPECT_EQ(unresolved.decision, Decision::DenyUnresolved);
    EXPECT_FALSE(unresolved.uid);
}

TEST(CallerPolicyRuntimeTest, FailedSelfTestKeepsEnforceAndSaysSo)
{
    testsupport::LogCapture audit;
    int selfTests = 0;
    ConfigureWith(Mode::Enforce, {}, [&] { ++selfTests; return false; }, UidOfUserName);
    EXPECT_EQ(selfTests, 1);
    // A failed self-test is reported but must not weaken the mode.
    EXPECT_EQ(CurrentMode(), Mode::Enforce);
    EXPECT_TRUE(audit.Has(spdlog::level::err, "Caller policy: this process could not identify its own loopback connection"));
    EXPECT_TRUE(audit.Has(spdlog::level::err, "callers that cannot be identified are refused"));
    EXPECT_TRUE(audit.Has(spdlog::level::info, "Caller policy: mode enforce (requested enforce), allowed: root, uid " +
                                                   std::to_string(kOwnUid) + " of this process, and by name ["));
    // An unidentified caller is refused, not waved through.
    const Evaluation unresolved = EvaluateUid(std::nullopt);
    EXPECT_TRUE(Resolve(CurrentMode(), unresolved.decision, unresolved.uid).refuse);
}

TEST(CallerPolicyRuntimeTest, SelfTestRunsOnlyForEnforce)
{
    testsupport::LogCapture audit;
    int selfTests = 0;
    const auto counting = [&] { ++selfTests; return false; };
    // The lookup answers 7 for both names. The self-test would fail if it ran, but in Audit and
    // Off mode it is not called.
    ConfigureWith(Mode::Audit, { "a", "b" }, counting, [](const std::string &) { return std::optional<uint64_t>(7); });
    EXPECT_EQ(CurrentMode(), Mode::Audit);
    ConfigureWith(Mode::Off, {}, counting, UidOfUserName);
    EXPECT_EQ(CurrentMode(), Mode::Off);
    EXPECT_EQ(selfTests, 0);
    EXPECT_TRUE(audit.Has(spdlog::level::info, "mode audit (requested audit)"));
    EXPECT_TRUE(audit.Has(spdlog::level::info, "and by name [a, b"));
}

TEST(CallerPolicyRuntimeTest, EvaluateFindsTheCallerOfARealConnection)
{
    testsupport::LogCapture audit;
    ConfigureWith(Mode::Enforce, {}, [] { return true; }, UidOfUserName);
    for (auto kind : { LoopbackConnection::Client::IPv4, LoopbackConnection::Client::IPv4MappedIPv6 })
    {
        LoopbackConnection connection(kind);
        const Evaluation evaluation = Evaluate(connection.server);
        EXPECT_EQ(evaluation.decision, Decision::Allow);
        // Both ends belong to this process, so its own uid must be found whichever address form
        // the client socket uses.
        EXPECT_EQ(evaluation.uid, kOwnUid);
    }
}

TEST(CallerPolicyRuntimeTest, SelfTestPassesOnThisHost)
{
    EXPECT_TRUE(SelfTest());
}

TEST(CallerPolicyRuntimeTest, UidOfUserName)
{
    EXPECT_EQ(UidOfUserName("root"), 0u);
    EXPECT_FALSE(UidOfUserName(""));
    EXPECT_FALSE(UidOfUserName("no-such-user-tavru-test"));
}

// Runs fn in a child inside a fresh network namespace with loopback up;
// returns the child's exit status, or -1 when namespaces are not allowed here.
int InFreshNetworkNamespace(const std::function<int()> & fn)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        // The child reports failures by exit code: 100 and 101 mean that the namespace could not
        // be set up. It leaves by _exit, so it neither runs the parent's exit handlers nor flushes
        // output buffers copied by the fork.
        if (unshare(CLONE_NEWNET) != 0)
            _exit(100);
        if (system("ip link set lo up") != 0)
            _exit(101);
        _exit(fn());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by a signal gives 102, which fails the test instead of skipping it.
    if (!WIFEXITED(status))
        return 102;
    // Because these two codes are translated, fn must not return 100 or 101 itself.
    if (WEXITSTATUS(status) == 100 || WEXITSTATUS(status) == 101)
        return -1;
    return WEXITSTATUS(status);
}

TEST(CallerPolicyRuntimeTest, SelfTestPassesWhereIPv6SocketsRefuseMappedPeers)
{
    const int status = InFreshNetworkNamespace([] {
        // The setting belongs to the network namespace, so the host's value stays as it was.
        std::ofstream sysctl("/proc/sys/net/ipv6/bindv6only");
        if (!sysctl)
            return 103;
        sysctl << "1";
        sysctl.close();
        // The write is buffered and may reach the kernel only at close, so a refusal shows up here
        // and not right after the insertion.
        if (!sysctl)
            return 103;
        return SelfTest() ? 0 : 1;
    });
    if (status == -1 || status == 103)
        GTEST_SKIP() << "network namespaces or net.ipv6.bindv6only cannot be changed here (needs root)";
    EXPECT_EQ(status, 0);
}

} // namespace
