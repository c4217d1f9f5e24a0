/*
 * Turns decoded Matter structures into JSON objects, one independent function per structure, with
 * no state shared between them. Numbers and flags are copied as they are, while 64-bit identifiers
 * and octet strings become hex text, because many JSON readers lose precision above 2^53. The
 * network id and the fabric label are views into the decoded message, so a conversion must run
 * while that buffer is alive; the resulting JSON owns its data. Keys come out in alphabetical
 * order, whatever the order of the assignments.
 */
#include "core/matter/MatterStructJson.h"

#include "core/matter/HexText.h"
#include "core/matter/StorageCodec.h"

#include <string>

namespace matter {
namespace core {

using namespace chip::app::Clusters;

namespace {

// Keeps a missing reading apart from a real one: null becomes JSON null, while -70 stays the
// number -70. Value() may be read only after the null check.
nlohmann::json NullableRssi(const chip::app::DataModel::Nullable<int8_t> & rssi)
{
    if (rssi.IsNull())
        return nullptr;
    return static_cast<int>(rssi.Value());
}

} // namespace

nlohmann::json NetworkInfoToJson(const NetworkCommissioning::Structs::NetworkInfoStruct::DecodableType & network)
{
    nlohmann::json object;
    object["networkId"] = LowerHexOctets(network.networkID);
    object["connected"] = network.connected;
    return object;
}

nlohmann::json NeighborToJson(const ThreadNetworkDiagnostics::Structs::NeighborTableStruct::DecodableType & neighbor)
{
    nlohmann::json object;
    // Padding to 16 digits keeps leading zeros, so an address always has the same text and can be
    // compared as a string.
    object["extAddress"]       = LowerHexPadded(neighbor.extAddress, 16);
    object["rloc16"]           = neighbor.rloc16;
    object["age"]              = neighbor.age;
    object["lqi"]              = neighbor.lqi;
    object["averageRssi"]      = NullableRssi(neighbor.averageRssi);
    object["lastRssi"]         = NullableRssi(neighbor.lastRssi);
    object["frameErrorRate"]   = neighbor.frameErrorRate;
    object["messageErrorRate"] = neighbor.messageErrorRate;
    object["rxOnWhenIdle"]     = neighbor.rxOnWhenIdle;
    object["fullThreadDevice"] = neighbor.fullThreadDevice;
    object["isChild"]          = neighbor.isChild;
    return object;
}

nlohmann::json RouteToJson(const ThreadNetworkDiagnostics::Structs::RouteTableStruct::DecodableType & route)
{
    nlohmann::json object;
    object["extAddress"]      = LowerHexPadded(route.extAddress, 16);
    object["rloc16"]          = route.rloc16;
    object["routerId"]        = route.routerId;
    object["nextHop"]         = route.nextHop;
    object["pathCost"]        = route.pathCost;
    object["lqiIn"]           = route.LQIIn;
    object["lqiOut"]          = route.LQIOut;
    object["age"]             = route.age;
    object["allocated"]       = route.allocated;
    object["linkEstablished"] = route.linkEstablished;
    return object;
}

nlohmann::json FabricDescriptorToJson(const OperationalCredentials::Structs::FabricDescriptorStruct::DecodableType & fabric)
{
    nlohmann::json object;
    object["fabricIndex"] = fabric.fabricIndex;
    object["vendorId"]    = fabric.vendorID;
    object["fabricId"]    = FormatHex64(fabric.fabricID);
    object["nodeId"]      = FormatHex64(fabric.nodeID);
    // The label is a span without a guaranteed terminator, so its length must be passed. An empty
    // label gives an empty string.
    object["label"]       = std::string(fabric.label.data(), fabric.label.size());
    return object;
}

} // namespace core
} // namespace matter
