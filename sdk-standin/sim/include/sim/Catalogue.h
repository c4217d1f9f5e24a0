// The catalogue of typical devices: JSON descriptions in the catalogue folder
// (CHIP_SIM_CATALOGUE_DIR), built into Nodes.
//
// A description:
//   { "name": "...", "description": "...",
//     "settings": { "maxReportPayloadBytes": 1024, "chunkEveryList": false, "maxIntervalSeconds": 3600 },
//     "endpoints": [
//       { "id": 1, "parent": 0, "deviceTypes": [ { "type": 266, "revision": 1 } ],
//         "clusters": {
//           "OnOff": { "features": [ "Lighting" ], "attributes": { "OnOff": false } },
//           "DoorLock": { "featureMap": 1, "attributes": { ... }, "settings": { "pinCode": "1234" } } } } ] }
// Clusters and attributes are named as in the cluster schema; features by
// name or as a number. The root endpoint always gets Descriptor, Basic
// Information, General Commissioning, Operational Credentials, Administrator
// Commissioning and General Diagnostics, with defaults for what the
// description leaves out; a null attribute value leaves the attribute out.
#pragma once

#include <sim/Node.h>

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

namespace chip {
namespace sim {

class Catalogue
{
public:
    static std::string Directory();
    // The entry names (file names without ".json"), sorted.
    static std::vector<std::string> Names();
    // The description of an entry; throws std::runtime_error when it cannot be read.
    static nlohmann::json Describe(const std::string & name);
    // A node built from a description; throws std::runtime_error naming what is wrong.
    static std::unique_ptr<Node> Build(const nlohmann::json & description);
    static std::unique_ptr<Node> Load(const std::string & name) { return Build(Describe(name)); }
};

} // namespace sim
} // namespace chip
