// Network namespaces made by a test: created with unique names (pid and a
// counter, since tests run in parallel), configured with `ip -n`, entered by
// the calling thread only, and always deleted. Threads started while a
// thread is inside a namespace (the Matter event loop, a watcher) live there.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace tavru::test {

class TestNamespace
{
public:
    explicit TestNamespace(const std::string & tag);
    ~TestNamespace();
    TestNamespace(const TestNamespace &)             = delete;
    TestNamespace & operator=(const TestNamespace &) = delete;

    bool ok() const { return ok_; }
    const std::string & error() const { return error_; }
    const std::string & name() const { return name_; }

    // Runs `ip -n <name> <args>`; false (with the command in error()) on failure.
    bool Ip(const std::string & args);
    // Runs every command, stopping at the first failure.
    bool IpAll(std::initializer_list<std::string> commands);

private:
    std::string name_;
    std::string error_;
    bool ok_ = false;
};

// Moves the calling thread into the namespace until destroyed.
class ScopedNetnsEntry
{
public:
    explicit ScopedNetnsEntry(const TestNamespace & ns);
    ~ScopedNetnsEntry();
    ScopedNetnsEntry(const ScopedNetnsEntry &)             = delete;
    ScopedNetnsEntry & operator=(const ScopedNetnsEntry &) = delete;

    bool ok() const { return ok_; }

private:
    int original_ = -1;
    bool ok_      = false;
};

} // namespace tavru::test

#define TAVRU_SKIP_WITHOUT_NETNS(ns)                                                                                               \
    if (!(ns).ok())                                                                                                                \
    GTEST_SKIP() << "network namespaces cannot be made here (" << (ns).error() << "); this test needs root and `ip netns`"

// Skips the test unless `ns` was made and the calling thread entered it
// (`entry`, a std::unique_ptr<ScopedNetnsEntry>, holds it there).
#define TAVRU_ENTER_NETNS_OR_SKIP(ns, entry)                                                                                       \
    TAVRU_SKIP_WITHOUT_NETNS(ns);                                                                                                  \
    (entry) = std::make_unique<tavru::test::ScopedNetnsEntry>(ns);                                                                 \
    if (!(entry)->ok())                                                                                                            \
    GTEST_SKIP() << "cannot enter the test's network namespace"
