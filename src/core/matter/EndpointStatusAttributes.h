// The endpoint attributes object: which status attributes of an endpoint's
// controllable clusters are read, and the member (and group) each value is
// kept under, in the form that status events and device-status replies carry.
// Members and groups are those of the agent's subscribed-attribute table, so
// subscription reports update what this read stored.
#pragma once

#include <app/AttributePathParams.h>
#include <lib/core/TLV.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace matter {
namespace core {

// The status attribute paths of the given clusters on one endpoint, cluster by
// cluster in the given order; clusters without status attributes add none.
std::vector<chip::app::AttributePathParams> EndpointStatusPaths(uint16_t endpointId, const std::vector<uint32_t> & clusterIds);

// Stores one successfully reported value into `status` (null until something
// is stored). A value that does not decode, a dropped null, and a path that is
// not a status attribute store nothing, though a group cluster's report still
// leaves its group behind. Logs each stored value at debug level.
void StoreEndpointStatusValue(nlohmann::json & status, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId,
                              chip::TLV::TLVReader & reader);

} // namespace core
} // namespace matter
