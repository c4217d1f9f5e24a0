/*
 * Decides which interface and address family pairs the server listens on, and which addresses an
 * interface has. Callers fetch the current policy through GetAddressPolicy() and ask it for
 * heap-allocated iterators, which they own and step with Next() until it returns false. The
 * default policy walks the system's interfaces and addresses; another policy can be installed in
 * its place, and the pointer to it is atomic.
 */
#include <lib/dnssd/minimal_mdns/AddressPolicy.h>

#include <atomic>

namespace mdns {
namespace Minimal {
namespace {

using chip::Inet::InterfaceAddressIterator;
using chip::Inet::InterfaceId;
using chip::Inet::InterfaceIterator;
using chip::Inet::IPAddress;
using chip::Inet::IPAddressType;

// Walks the address list from its beginning on each call, since the list covers all interfaces and
// not just this one. Addresses that cannot be read are skipped.
bool HasAddressOfType(InterfaceId id, IPAddressType type)
{
    for (InterfaceAddressIterator it; it.HasCurrent(); it.Next())
    {
        IPAddress address;
        if (it.GetInterfaceId() == id && it.GetAddress(address) == CHIP_NO_ERROR && address.Type() == type)
            return true;
    }
    return false;
}

// Yields up to two results per interface, IPv4 before IPv6, and only for interfaces that are up,
// support multicast and are not loopback. An interface with both families takes two calls: the
// first returns IPv4 without advancing, the second skips IPv4, advances and returns IPv6.
class DefaultListenIterator : public ListenIterator
{
public:
    bool Next(InterfaceId * id, IPAddressType * type) override
    {
        while (mInterfaces.HasCurrent())
        {
            const bool usable = mInterfaces.IsUp() && !mInterfaces.IsLoopback() && mInterfaces.SupportsMulticast();
            const InterfaceId current = mInterfaces.GetInterfaceId();
            if (usable && !mOfferedIPv4)
            {
                // Set before the address check, so an interface without IPv4 falls through to the
                // IPv6 check in this same call.
                mOfferedIPv4 = true;
                if (HasAddressOfType(current, IPAddressType::kIPv4))
                {
                    *id   = current;
                    *type = IPAddressType::kIPv4;
                    return true;
                }
            }
            // The flag belongs to one interface and must be cleared before moving on, or the next
            // interface would lose its IPv4 result. The IPv6 check below works on the values saved
            // in usable and current, because the iterator already points at the next interface.
            mOfferedIPv4 = false;
            mInterfaces.Next();
            if (usable && HasAddressOfType(current, IPAddressType::kIPv6))
            {
                *id   = current;
                *type = IPAddressType::kIPv6;
                return true;
            }
        }
        return false;
    }

private:
    InterfaceIterator mInterfaces;
    bool mOfferedIPv4 = false;
};

class DefaultAddressIterator : public IpAddressIterator
{
public:
    DefaultAddressIterator(InterfaceId id, IPAddressType type) : mId(id), mType(type) {}

    bool Next(IPAddress & dest) override
    {
        for (; mAddresses.HasCurrent(); mAddresses.Next())
        {
            IPAddress address;
            if (mAddresses.GetInterfaceId() != mId || mAddresses.GetAddress(address) != CHIP_NO_ERROR)
                continue;
            if (mType != IPAddressType::kAny && address.Type() != mType)
                continue;
            dest = address;
            // Returning leaves the loop without running its own step, so advance here or the next
            // call would yield the same address again.
            mAddresses.Next();
            return true;
        }
        return false;
    }

private:
    const InterfaceId mId;
    const IPAddressType mType;
    InterfaceAddressIterator mAddresses;
};

class DefaultAddressPolicy : public AddressPolicy
{
public:
    chip::Platform::UniquePtr<ListenIterator> GetListenEndpoints() override
    {
        return chip::Platform::UniquePtr<ListenIterator>(chip::Platform::New<DefaultListenIterator>());
    }

    chip::Platform::UniquePtr<IpAddressIterator> GetIpAddressesForEndpoint(InterfaceId interfaceId, IPAddressType type) override
    {
        return chip::Platform::UniquePtr<IpAddressIterator>(chip::Platform::New<DefaultAddressIterator>(interfaceId, type));
    }
};

DefaultAddressPolicy gDefaultPolicy;
std::atomic<AddressPolicy *> gPolicy{ &gDefaultPolicy };

} // namespace

AddressPolicy * GetAddressPolicy()
{
    return gPolicy.load();
}

// The policy is not owned and must stay alive while it is installed. Null brings back the default,
// so GetAddressPolicy() never returns null.
void SetAddressPolicy(AddressPolicy * policy)
{
    gPolicy.store(policy != nullptr ? policy : &gDefaultPolicy);
}

void SetDefaultAddressPolicy()
{
    gPolicy.store(&gDefaultPolicy);
}

} // namespace Minimal
} // namespace mdns
