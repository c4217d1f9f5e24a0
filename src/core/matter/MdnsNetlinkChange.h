// Decides which kernel link and address notifications concern the interfaces
// mDNS serves. It remembers each interface's last name, so a removed or
// renamed interface is judged by the name it had. Owned by one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace matter {
namespace core {

class MdnsNetlinkChangeFilter
{
public:
    explicit MdnsNetlinkChangeFilter(std::function<bool(const char *)> isWatched) : isWatched_(std::move(isWatched)) {}

    // Replaces the remembered names with the kernel's current ones.
    void SeedInterfaceNames();
    void RememberInterfaceName(int index, const std::string & name) { names_[index] = name; }

    // True when any message of the datagram is relevant; a malformed message
    // header makes the whole datagram relevant.
    bool HasRelevantChange(const void * datagram, size_t length);
    // One message: its type and the payload after the 16-byte netlink header.
    bool IsRelevantMessage(uint16_t messageType, const unsigned char * payload, size_t payloadLength);
    // The predicate on the kernel's current name for the index, else on the
    // remembered one; an index known by neither counts as watched.
    bool IsWatchedIndex(int index) const;

    const std::map<int, std::string> & RememberedNames() const { return names_; }

private:
    bool IsWatched(const std::string & name) const { return isWatched_ && isWatched_(name.c_str()); }

    std::function<bool(const char *)> isWatched_;
    std::map<int, std::string> names_;
};

} // namespace core
} // namespace matter
