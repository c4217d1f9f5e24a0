// The process-wide mDNS address policy: which (interface, family) endpoints
// the mDNS server listens on, and which addresses it advertises for each.
// Iterators are allocated with chip::Platform::MemoryAlloc and released
// through chip::Platform::UniquePtr.
#pragma once

#include <inet/IPAddress.h>
#include <inet/InetInterface.h>
#include <lib/support/CHIPMem.h>

namespace mdns {
namespace Minimal {

class ListenIterator
{
public:
    virtual ~ListenIterator() = default;
    // The next endpoint to listen on; false when there is none left.
    virtual bool Next(chip::Inet::InterfaceId * id, chip::Inet::IPAddressType * type) = 0;
};

class IpAddressIterator
{
public:
    virtual ~IpAddressIterator() = default;
    virtual bool Next(chip::Inet::IPAddress & dest) = 0;
};

class AddressPolicy
{
public:
    virtual ~AddressPolicy() = default;
    // Empty when no iterator could be made.
    virtual chip::Platform::UniquePtr<ListenIterator> GetListenEndpoints() = 0;
    // Empty: the endpoint advertises no address.
    virtual chip::Platform::UniquePtr<IpAddressIterator> GetIpAddressesForEndpoint(chip::Inet::InterfaceId interfaceId,
                                                                                     chip::Inet::IPAddressType type) = 0;
};

// Never null: the built-in policy (every interface that is up, not loopback
// and multicast-capable) until another one is set.
AddressPolicy * GetAddressPolicy();
// The policy is not owned; whoever installs one must put the default back
// (SetDefaultAddressPolicy) before destroying it.
void SetAddressPolicy(AddressPolicy * policy);
void SetDefaultAddressPolicy();

} // namespace Minimal
} // namespace mdns
