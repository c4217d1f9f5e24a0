// Whether a Descriptor PartsList report tells of a change of the device's
// endpoints, measured against the endpoints its last discovery found.
#pragma once

#include <cstdint>
#include <vector>

namespace matter {
namespace core {

// `deviceEndpoints`: every endpoint the last discovery saw (endpoint 0 and the
// parts it listed); empty when unknown, which counts as a change. The root's
// list must name exactly the known endpoints besides 0; any other endpoint's
// list may name only known endpoints (a removal shows in the root's list).
bool PartsListAsksRediscovery(uint16_t endpointId, const std::vector<uint16_t> & reported,
                              const std::vector<uint16_t> & deviceEndpoints);

} // namespace core
} // namespace matter
