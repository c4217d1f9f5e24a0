/*
 * Compares reported and known endpoints as sets, so neither order nor duplicates matter.
 */
#include "core/matter/PartsListRule.h"

#include <set>

namespace matter {
namespace core {

bool PartsListAsksRediscovery(uint16_t endpointId, const std::vector<uint16_t> & reported,
                              const std::vector<uint16_t> & deviceEndpoints)
{
    if (deviceEndpoints.empty())
        return true;
    const std::set<uint16_t> known(deviceEndpoints.begin(), deviceEndpoints.end());
    const std::set<uint16_t> listed(reported.begin(), reported.end());
    if (endpointId == 0)
    {
        // With 0, 1 and 2 known, the root must list exactly 1 and 2; a missing endpoint counts as
        // much as a new one.
        std::set<uint16_t> parts = known;
        parts.erase(0);
        return listed != parts;
    }
    if (known.count(endpointId) == 0)
        return true;
    for (const uint16_t part : listed)
        if (known.count(part) == 0)
            return true;
    return false;
}

} // namespace core
} // namespace matter
