/*
 * Compares interface lists by bringing both into one sorted form and testing those for equality.
 * Sorting works on copies, so the caller's values stay as they were, and duplicates are kept, so a
 * repeated address still makes a difference.
 */
#include "core/matter/NetworkInterfacesCompare.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace matter {
namespace core {

using nlohmann::json;

namespace {

// Ascending by compact JSON text (object keys come out sorted), compared as
// bytes; each element is serialised once.
void SortArray(json & array)
{
    std::vector<std::pair<std::string, json>> keyed;
    keyed.reserve(array.size());
    for (json & element : array)
    {
        // Invalid UTF-8 is replaced here instead of throwing; the text serves only as sort key,
        // and the element itself keeps its bytes.
        std::string text = element.dump(-1, ' ', false, json::error_handler_t::replace);
        keyed.emplace_back(std::move(text), std::move(element));
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto & a, const auto & b) { return a.first < b.first; });
    json sorted = json::array();
    for (auto & entry : keyed)
        sorted.push_back(std::move(entry.second));
    array = std::move(sorted);
}

} // namespace

json NormalizeNetworkInterfaces(const json & interfaces)
{
    if (!interfaces.is_array())
        return nullptr;
    json normalized = interfaces;
    for (json & element : normalized)
    {
        if (!element.is_object())
            continue;
        for (const char * member : { "ipv4Addresses", "ipv6Addresses" })
        {
            auto it = element.find(member);
            if (it != element.end() && it->is_array())
                SortArray(*it);
        }
    }
    // Must follow the address sorting, since an interface's key contains its addresses and would
    // otherwise depend on their order.
    SortArray(normalized);
    return normalized;
}

bool SameNetworkInterfaces(const json & a, const json & b)
{
    return NormalizeNetworkInterfaces(a) == NormalizeNetworkInterfaces(b);
}

} // namespace core
} // namespace matter
