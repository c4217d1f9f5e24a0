/*
 * Creates and configures network namespaces by running `ip` commands, and moves a thread in and
 * out of them with setns. A TestNamespace records its first setup result and later failures in
 * `ok_` and `error_`, which callers check before using ScopedNetnsEntry.
 */
#include "NetnsTestHelper.h"

#include <atomic>
#include <cstdlib>

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace tavru::test {
namespace {

std::atomic<int> gCounter{ 0 };

bool RunQuiet(const std::string & command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

// Tag "dev" in process 1234 gives tavru-dev-1234-0 for the first namespace made.
TestNamespace::TestNamespace(const std::string & tag) :
    name_("tavru-" + tag + "-" + std::to_string(getpid()) + "-" + std::to_string(gCounter++))
{
    if (!RunQuiet("ip netns add " + name_))
    {
        error_ = "ip netns add failed";
        return;
    }
    ok_ = Ip("link set lo up");
}

TestNamespace::~TestNamespace()
{
    RunQuiet("ip netns del " + name_);
}

bool TestNamespace::Ip(const std::string & args)
{
    const std::string command = "ip -n " + name_ + " " + args;
    if (RunQuiet(command))
        return true;
    error_ = "failed: " + command;
    // A later successful command does not set this back, so one failure marks the namespace for
    // good.
    ok_    = false;
    return false;
}

bool TestNamespace::IpAll(std::initializer_list<std::string> commands)
{
    for (const auto & command : commands)
        if (!Ip(command))
            return false;
    return true;
}

ScopedNetnsEntry::ScopedNetnsEntry(const TestNamespace & ns)
{
    // The namespace belongs to the thread, so thread-self is opened; /proc/self would name the
    // main thread's.
    original_ = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int target = open(("/var/run/netns/" + ns.name()).c_str(), O_RDONLY | O_CLOEXEC);
    ok_ = original_ >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
        close(target);
}

ScopedNetnsEntry::~ScopedNetnsEntry()
{
    if (original_ >= 0)
    {
        if (ok_)
            setns(original_, CLONE_NEWNET);
        close(original_);
    }
}

} // namespace tavru::test
