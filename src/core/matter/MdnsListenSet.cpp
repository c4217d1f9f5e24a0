/*
 * Gives listen endpoints one total order and one equality, on which the set comparison, the
 * difference and the restart decision all rest. The interface index takes part in both, so an
 * interface recreated under its old name counts as a new endpoint: br0 going from index 3 to 7
 * makes the sets unequal.
 */
#include "core/matter/MdnsListenSet.h"

#include <algorithm>
#include <iterator>
#include <tuple>

namespace matter {
namespace core {

const char * MdnsAddressFamilyName(MdnsAddressFamily family)
{
    return family == MdnsAddressFamily::IPv4 ? "IPv4" : "IPv6";
}

bool MdnsListenEndpoint::operator<(const MdnsListenEndpoint & other) const
{
    return std::tie(interfaceName, family, interfaceIndex) < std::tie(other.interfaceName, other.family, other.interfaceIndex);
}

bool MdnsListenEndpoint::operator==(const MdnsListenEndpoint & other) const
{
    return interfaceName == other.interfaceName && family == other.family && interfaceIndex == other.interfaceIndex;
}

MdnsRelistenDecision DecideMdnsRelisten(const MdnsListenSet & wanted, const MdnsListenSet & current,
                                        const std::optional<MdnsListenSet> & lastFailed)
{
    // Tested first, so a set already in use gives Keep even when it is also the last failed one.
    if (wanted == current)
        return MdnsRelistenDecision::Keep;
    if (lastFailed.has_value() && *lastFailed == wanted)
        return MdnsRelistenDecision::SkipFailedSet;
    return MdnsRelistenDecision::Relisten;
}

MdnsListenSet MdnsListenSetDifference(const MdnsListenSet & a, const MdnsListenSet & b)
{
    MdnsListenSet result;
    // Needs both inputs sorted by operator<, as the sets are; results arrive in that order, which
    // makes the end a good insertion hint.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(result, result.end()));
    return result;
}

std::string FormatMdnsListenSet(const MdnsListenSet & set)
{
    if (set.empty())
        return "none";
    std::string text;
    for (const auto & endpoint : set)
    {
        if (!text.empty())
            text += ", ";
        text += endpoint.interfaceName;
        text += ' ';
        text += MdnsAddressFamilyName(endpoint.family);
    }
    return text;
}

} // namespace core
} // namespace matter
