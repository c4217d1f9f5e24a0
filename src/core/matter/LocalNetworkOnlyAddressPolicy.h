// The mDNS address policy that keeps mDNS on the LAN: sockets and advertised
// addresses only on interfaces that are up, not loopback, and named like one
// of the configured fnmatch patterns. With no pattern, or while no interface of
// the host matches one, every up non-loopback interface serves (allow-all)
// until the interface watcher narrows the policy; it never widens again.
#pragma once

#include "core/matter/MdnsInterfaceConfig.h"
#include "core/matter/MdnsListenSet.h"

#include <lib/dnssd/minimal_mdns/AddressPolicy.h>

#include <spdlog/spdlog.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace matter {

// fnmatch with flags 0 against each pattern in order; false for a null name or
// an empty list.
bool InterfaceMatchesAny(const char * name, const std::vector<std::string> & patterns);
// Every non-loopback interface name getifaddrs reports, up or down, sorted and
// de-duplicated; empty when getifaddrs fails.
std::vector<std::string> ListNonLoopbackInterfaceNames();
std::vector<std::string> FilterMatchingNames(const std::vector<std::string> & names, const std::vector<std::string> & patterns);
std::string JoinInterfaceNames(const std::vector<std::string> & names);

// Listen iterations, the listen sets and the restriction belong to the thread
// that drives the mDNS server (the Matter thread once the loop runs);
// IsInterfaceAllowed and AllowsAllInterfaces may be called from any thread.
class LocalNetworkOnlyAddressPolicy : public mdns::Minimal::AddressPolicy
{
public:
    LocalNetworkOnlyAddressPolicy(std::shared_ptr<spdlog::logger> logger, MdnsInterfaceConfig config);
    // Puts the default policy back when this one is still installed, so the
    // mDNS server never holds a pointer to a destroyed policy.
    ~LocalNetworkOnlyAddressPolicy() override;
    LocalNetworkOnlyAddressPolicy(const LocalNetworkOnlyAddressPolicy &)             = delete;
    LocalNetworkOnlyAddressPolicy & operator=(const LocalNetworkOnlyAddressPolicy &) = delete;

    chip::Platform::UniquePtr<mdns::Minimal::ListenIterator> GetListenEndpoints() override;
    chip::Platform::UniquePtr<mdns::Minimal::IpAddressIterator> GetIpAddressesForEndpoint(chip::Inet::InterfaceId interfaceId,
                                                                                            chip::Inet::IPAddressType type) override;

    // Name only: up and loopback state are not looked at.
    bool IsInterfaceAllowed(const char * name) const;
    // True when this call switched allow-all off.
    bool NarrowToMatchingInterfaces();
    // What a listen iteration would hand out now, without restriction or logging.
    core::MdnsListenSet CurrentListenSet() const;
    const core::MdnsListenSet & LastListenSet() const { return lastListenSet_; }
    void ForgetLastListenSet() { lastListenSet_.clear(); }
    void SetListenRestriction(std::optional<core::MdnsListenSet> restriction) { listenRestriction_ = std::move(restriction); }
    bool AllowsAllInterfaces() const { return allowAll_.load(); }
    const std::vector<std::string> & GetInterfacePatterns() const { return patterns_; }
    std::vector<std::string> SelectedInterfaceNames() const;

private:
    std::shared_ptr<spdlog::logger> logger_;
    const std::vector<std::string> patterns_;
    std::atomic<bool> allowAll_{ false };
    core::MdnsListenSet lastListenSet_;
    std::optional<core::MdnsListenSet> listenRestriction_;
};

} // namespace matter
