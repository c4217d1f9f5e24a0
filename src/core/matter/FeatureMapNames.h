// Turns a FeatureMap value into the names of its set bits, by one cluster's
// table: names in ascending bit order joined by single spaces, "None" when no
// listed bit is set. Bits the table does not list are ignored.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

namespace matter {
namespace clusters {

struct FeatureName
{
    uint32_t bit;
    const char * name;
};

// `table` is in ascending bit order.
inline std::string JoinFeatureNames(uint32_t featureMap, std::initializer_list<FeatureName> table)
{
    std::string names;
    for (const FeatureName & feature : table)
    {
        if ((featureMap & feature.bit) == 0)
            continue;
        if (!names.empty())
            names += ' ';
        names += feature.name;
    }
    return names.empty() ? "None" : names;
}

} // namespace clusters
} // namespace matter
