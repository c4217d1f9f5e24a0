/*
 * Decides which interfaces and addresses mDNS may use and hands them out through two iterators.
 * The constructor compares the patterns with the interfaces present and sets the allow-all flag,
 * which NarrowToMatchingInterfaces can later clear. GetListenEndpoints walks the selectable
 * interfaces, yielding interface and family pairs and recording them in lastListenSet_, while
 * GetIpAddressesForEndpoint checks the name and then lists the addresses of one interface. Listen
 * iterators point into the policy's own members, so the policy has to outlive them.
 */
#include "core/matter/LocalNetworkOnlyAddressPolicy.h"

#include <inet/InetInterface.h>

#include <algorithm>
#include <new>

#include <fnmatch.h>
#include <ifaddrs.h>
#include <net/if.h>

namespace matter {
namespace {

using chip::Inet::InterfaceId;
using chip::Inet::IPAddress;
using chip::Inet::IPAddressType;
using core::MdnsAddressFamily;
using core::MdnsListenEndpoint;
using core::MdnsListenSet;

// IsSelectable takes a reference to an array of exactly this size, so sizeof(name) there gives the
// buffer size and not that of a pointer.
constexpr size_t kNameBufferSize = chip::Inet::InterfaceId::kMaxIfNameLength;

// Up, not loopback, a readable name, and allowed (allow-all or a match).
bool IsSelectable(const chip::Inet::InterfaceIterator & it, const std::vector<std::string> & patterns, bool allowAll,
                  char (&name)[kNameBufferSize])
{
    if (!it.HasCurrent() || !it.IsUp() || it.IsLoopback())
        return false;
    // An interface whose name cannot be read is refused even under allow-all, because callers use
    // the name after a true result.
    if (it.GetInterfaceName(name, sizeof(name)) != CHIP_NO_ERROR)
        return false;
    return allowAll || InterfaceMatchesAny(name, patterns);
}

// Yields up to two endpoints per interface, IPv4 before IPv6. Between calls mIterator is either at
// the end or on a selectable interface whose name is in mCurrentName. The patterns, the record and
// the restriction are borrowed, not copied; the allow-all value is fixed at construction, so a
// later narrowing does not affect a walk already started.
class AllowedInterfacesIterator : public mdns::Minimal::ListenIterator
{
public:
    AllowedInterfacesIterator(const std::vector<std::string> & patterns, bool allowAll, std::shared_ptr<spdlog::logger> logger,
                              MdnsListenSet * record, const MdnsListenSet * restrictTo) :
        mPatterns(patterns),
        mAllowAll(allowAll), mLogger(std::move(logger)), mRecord(record), mRestrictTo(restrictTo)
    {
        SkipToValidInterface();
    }

    // If eth0 has both families and wlan0 has only IPv6, successive calls give eth0 IPv4, eth0
    // IPv6, wlan0 IPv6, then false. A family that cannot be offered is passed over within the same
    // call.
    bool Next(InterfaceId * id, IPAddressType * type) override
    {
        while (mIterator.HasCurrent())
        {
            if (mState == State::kIpV4)
            {
                // Set before the offer, so that the IPv6 turn follows whether or not IPv4 was
                // accepted.
                mState = State::kIpV6;
                if (Offer(IPAddressType::kIPv4, id, type))
                    return true; // the same interface is offered again for IPv6 next time
            }
            mState          = State::kIpV4;
            const bool ipv6 = Offer(IPAddressType::kIPv6, id, type);
            // Moving on has to wait until Offer has filled the outputs, since SkipToValidInterface
            // replaces mCurrentName. The result is kept in ipv6 so the iterator already stands on
            // the next interface when this call returns.
            mIterator.Next();
            SkipToValidInterface();
            if (ipv6)
                return true;
        }
        return false;
    }

private:
    // The family to try next on the current interface, not the one returned last.
    enum class State
    {
        kIpV4 = 0,
        kIpV6 = 1,
    };

    // Stays put when the current interface already qualifies, which is why Next advances the
    // iterator before calling it. At the end of the list mCurrentName keeps its old value, but
    // Offer checks HasCurrent before using it.
    void SkipToValidInterface()
    {
        for (; mIterator.HasCurrent(); mIterator.Next())
        {
            char name[kNameBufferSize];
            if (IsSelectable(mIterator, mPatterns, mAllowAll, name))
            {
                mCurrentName = name;
                return;
            }
        }
    }

    // The address iterator covers the whole host, so entries of other interfaces are filtered out
    // here. An interface that is up but has no address of this family yields no endpoint for it.
    bool HasAddressOfType(IPAddressType type) const
    {
        const InterfaceId current = mIterator.GetInterfaceId();
        for (chip::Inet::InterfaceAddressIterator addresses; addresses.HasCurrent(); addresses.Next())
        {
            IPAddress address;
            if (addresses.GetInterfaceId() == current && addresses.GetAddress(address) == CHIP_NO_ERROR && address.Type() == type)
                return true;
        }
        return false;
    }

    bool Offer(IPAddressType family, InterfaceId * id, IPAddressType * type)
    {
        if (!mIterator.HasCurrent() || !HasAddressOfType(family))
            return false;
        const InterfaceId current = mIterator.GetInterfaceId();
        MdnsListenEndpoint endpoint{ mCurrentName, family == IPAddressType::kIPv6 ? MdnsAddressFamily::IPv6 : MdnsAddressFamily::IPv4,
                                     current.GetPlatformInterface() };
        // A null pointer means no restriction, while an empty set refuses every endpoint. Refused
        // endpoints return before the insert below, so the record holds just what was handed out.
        if (mRestrictTo != nullptr && mRestrictTo->count(endpoint) == 0)
            return false;
        *id   = current;
        *type = family;
        if (mRecord != nullptr)
            mRecord->insert(endpoint);
        if (mLogger)
            mLogger->debug("AllowedInterfacesIterator: Returning {} for {}", core::MdnsAddressFamilyName(endpoint.family),
                           mCurrentName);
        return true;
    }

    State mState = State::kIpV4;
    chip::Inet::InterfaceIterator mIterator;
    const std::vector<std::string> & mPatterns;
    const bool mAllowAll;
    std::shared_ptr<spdlog::logger> mLogger;
    MdnsListenSet * mRecord;
    const MdnsListenSet * mRestrictTo;
    std::string mCurrentName;
};

// Lists the addresses of one interface, optionally of one family, by filtering a walk over all
// addresses of the host. It checks neither patterns nor interface state; GetIpAddressesForEndpoint
// checks the name before creating it.
class InterfaceAddressIterator : public mdns::Minimal::IpAddressIterator
{
public:
    InterfaceAddressIterator(InterfaceId interfaceId, IPAddressType type, std::shared_ptr<spdlog::logger> logger) :
        mInterfaceIdFilter(interfaceId), mAddrType(type), mLogger(std::move(logger))
    {}

    bool Next(IPAddress & dest) override
    {
        while (mIterator.HasCurrent())
        {
            if (mIterator.GetInterfaceId() != mInterfaceIdFilter)
            {
                mIterator.Next();
                continue;
            }
            IPAddress address;
            CHIP_ERROR err = mIterator.GetAddress(address);
            // Advancing before the checks lets each later continue make progress; an address that
            // cannot be read is skipped and does not end the walk.
            mIterator.Next();
            if (err != CHIP_NO_ERROR)
            {
                if (mLogger)
                    mLogger->error("InterfaceAddressIterator: Failed to fetch IP address");
                continue;
            }
            // kAny switches the family filter off, so both IPv4 and IPv6 addresses pass.
            if (mAddrType != IPAddressType::kAny && address.Type() != mAddrType)
                continue;
            if (mLogger)
            {
                char text[IPAddress::kMaxStringLength];
                mLogger->debug("InterfaceAddressIterator: Returning address {}", address.ToString(text, sizeof(text)));
            }
            dest = address;
            return true;
        }
        return false;
    }

private:
    const InterfaceId mInterfaceIdFilter;
    const IPAddressType mAddrType;
    chip::Inet::InterfaceAddressIterator mIterator;
    std::shared_ptr<spdlog::logger> mLogger;
};

// The SDK releases iterators with the platform allocator.
template <typename Base, typename T, typename... Args>
chip::Platform::UniquePtr<Base> MakePlatformUnique(Args &&... args)
{
    // Memory and construction are separate steps so that the object lives in platform memory. When
    // allocation fails the constructor does not run and the caller gets an empty pointer.
    void * memory = chip::Platform::MemoryAlloc(sizeof(T));
    if (memory == nullptr)
        return chip::Platform::UniquePtr<Base>();
    return chip::Platform::UniquePtr<Base>(new (memory) T(std::forward<Args>(args)...));
}

} // namespace

bool InterfaceMatchesAny(const char * name, const std::vector<std::string> & patterns)
{
    if (name == nullptr)
        return false;
    // The pattern has to cover the whole name: "eth*" matches "eth0" but not "veth0".
    for (const auto & pattern : patterns)
        if (fnmatch(pattern.c_str(), name, 0) == 0)
            return true;
    return false;
}

std::vector<std::string> ListNonLoopbackInterfaceNames()
{
    std::vector<std::string> names;
    ifaddrs * list = nullptr;
    // A failure looks the same as a host without interfaces. The constructor then finds no match
    // and falls back to allow-all, and NarrowToMatchingInterfaces leaves the policy as it is.
    if (getifaddrs(&list) != 0)
        return names;
    for (ifaddrs * entry = list; entry != nullptr; entry = entry->ifa_next)
        if (entry->ifa_name != nullptr && (entry->ifa_flags & IFF_LOOPBACK) == 0)
            names.emplace_back(entry->ifa_name);
    freeifaddrs(list);
    // getifaddrs can report an interface once per address, and std::unique drops only neighbouring
    // duplicates, so the sort has to come first.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

// Keeps the order of the names, and a name matching several patterns is added once.
std::vector<std::string> FilterMatchingNames(const std::vector<std::string> & names, const std::vector<std::string> & patterns)
{
    std::vector<std::string> matching;
    for (const auto & name : names)
        if (InterfaceMatchesAny(name.c_str(), patterns))
            matching.push_back(name);
    return matching;
}

std::string JoinInterfaceNames(const std::vector<std::string> & names)
{
    std::string text;
    for (const auto & name : names)
    {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

// Without patterns, or without a matching name, allow-all is switched on; otherwise it stays off.
// Matching looks at names alone, so an eth0 that is down still keeps the policy restricted, and
// mDNS may have no endpoint until it comes up.
LocalNetworkOnlyAddressPolicy::LocalNetworkOnlyAddressPolicy(std::shared_ptr<spdlog::logger> logger, MdnsInterfaceConfig config) :
    logger_(std::move(logger)), patterns_(std::move(config.interfacePatterns))
{
    if (patterns_.empty())
    {
        allowAll_.exchange(true);
        if (logger_)
            logger_->warn("LocalNetworkOnlyAddressPolicy: No mDNS interface patterns configured; mDNS will use every interface that "
                          "is up and not loopback, including WAN ports. Set matter.mdns.interfaces to restrict it.");
        return;
    }
    const auto present  = ListNonLoopbackInterfaceNames();
    const auto matching = FilterMatchingNames(present, patterns_);
    if (matching.empty())
    {
        allowAll_.exchange(true);
        if (logger_)
            logger_->warn("LocalNetworkOnlyAddressPolicy: No interface named like [{}] exists on this system (found: [{}]); mDNS "
                          "will use every interface that is up and not loopback. Set matter.mdns.interfaces for this console.",
                          JoinInterfaceNames(patterns_), JoinInterfaceNames(present));
        return;
    }
    if (logger_)
        logger_->info("LocalNetworkOnlyAddressPolicy: mDNS restricted to interfaces matching [{}] (present: [{}])",
                      JoinInterfaceNames(patterns_), JoinInterfaceNames(matching));
}

LocalNetworkOnlyAddressPolicy::~LocalNetworkOnlyAddressPolicy()
{
    // If another policy has been installed in the meantime, it is left in place.
    if (mdns::Minimal::GetAddressPolicy() == this)
        mdns::Minimal::SetDefaultAddressPolicy();
}

chip::Platform::UniquePtr<mdns::Minimal::ListenIterator> LocalNetworkOnlyAddressPolicy::GetListenEndpoints()
{
    if (logger_)
    {
        // This walk serves the log only. It ignores addresses and the listen restriction, so it
        // can name interfaces for which the iterator below yields nothing.
        const auto selected = SelectedInterfaceNames();
        if (selected.empty())
            logger_->warn("LocalNetworkOnlyAddressPolicy: No interface is up and matches [{}]; mDNS has nowhere to listen",
                          JoinInterfaceNames(patterns_));
        else
            logger_->info("LocalNetworkOnlyAddressPolicy: mDNS interfaces in use: [{}]", JoinInterfaceNames(selected));
    }
    // Cleared here and filled as the caller advances the new iterator, so the set is complete only
    // once the iteration has run to its end. A second call empties it again, even if an earlier
    // iterator is still in use.
    lastListenSet_.clear();
    return MakePlatformUnique<mdns::Minimal::ListenIterator, AllowedInterfacesIterator>(
        patterns_, allowAll_.load(), logger_, &lastListenSet_, listenRestriction_ ? &*listenRestriction_ : nullptr);
}

// Both an unreadable name and a disallowed interface give an empty pointer, not an iterator
// without entries, so callers have to test the result.
chip::Platform::UniquePtr<mdns::Minimal::IpAddressIterator>
LocalNetworkOnlyAddressPolicy::GetIpAddressesForEndpoint(InterfaceId interfaceId, IPAddressType type)
{
    char name[kNameBufferSize];
    if (interfaceId.GetInterfaceName(name, sizeof(name)) != CHIP_NO_ERROR)
    {
        if (logger_)
            logger_->error("LocalNetworkOnlyAddressPolicy: Failed to get interface name");
        return chip::Platform::UniquePtr<mdns::Minimal::IpAddressIterator>();
    }
    if (!IsInterfaceAllowed(name))
    {
        if (logger_)
            logger_->warn("LocalNetworkOnlyAddressPolicy: Blocking addresses for interface {}", name);
        return chip::Platform::UniquePtr<mdns::Minimal::IpAddressIterator>();
    }
    if (logger_)
        logger_->debug("LocalNetworkOnlyAddressPolicy: Returning addresses for interface {}", name);
    return MakePlatformUnique<mdns::Minimal::IpAddressIterator, InterfaceAddressIterator>(interfaceId, type, logger_);
}

bool LocalNetworkOnlyAddressPolicy::IsInterfaceAllowed(const char * name) const
{
    if (name == nullptr)
        return false;
    // A null name is refused above even under allow-all.
    return allowAll_.load() || InterfaceMatchesAny(name, patterns_);
}

bool LocalNetworkOnlyAddressPolicy::NarrowToMatchingInterfaces()
{
    // With no patterns there is nothing to narrow to, so such a policy stays on allow-all for
    // good.
    if (!allowAll_.load() || patterns_.empty())
        return false;
    const auto matching = FilterMatchingNames(ListNonLoopbackInterfaceNames(), patterns_);
    if (matching.empty())
        return false;
    // The exchange makes the switch happen once: if two calls get this far together, only the one
    // that saw true logs and reports the change.
    if (!allowAll_.exchange(false))
        return false;
    if (logger_)
        logger_->info("LocalNetworkOnlyAddressPolicy: interfaces named like [{}] now exist ([{}]); mDNS is restricted to them",
                      JoinInterfaceNames(patterns_), JoinInterfaceNames(matching));
    return true;
}

// Drains a private iterator that records into the local result, so lastListenSet_ keeps what the
// last real listen iteration handed out and the two can be compared.
core::MdnsListenSet LocalNetworkOnlyAddressPolicy::CurrentListenSet() const
{
    MdnsListenSet result;
    AllowedInterfacesIterator it(patterns_, allowAll_.load(), nullptr, &result, nullptr);
    InterfaceId id;
    IPAddressType type;
    // The outputs are ignored; each successful step has already inserted its endpoint into the
    // result.
    while (it.Next(&id, &type))
    {
    }
    return result;
}

std::vector<std::string> LocalNetworkOnlyAddressPolicy::SelectedInterfaceNames() const
{
    std::vector<std::string> names;
    // Read once, so that a narrowing during the loop cannot mix two rules in one list.
    const bool allowAll = allowAll_.load();
    for (chip::Inet::InterfaceIterator it; it.HasCurrent(); it.Next())
    {
        char name[kNameBufferSize];
        if (IsSelectable(it, patterns_, allowAll, name))
            names.emplace_back(name);
    }
    return names;
}

} // namespace matter
