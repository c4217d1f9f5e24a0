// The value table of batch reads: which report becomes which member, in which
// form, and how lists sent in chunks are put back together.
#include "core/matter/AttributeValueJson.h"

#include "support/LogCapture.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <app/data-model/EncodeToBytes.h>
#include <app/data-model/List.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using chip::app::ConcreteDataAttributePath;
using chip::Protocols::InteractionModel::Status;
using nlohmann::json;
using namespace chip::app::Clusters;

using Bytes = std::vector<uint8_t>;

// Encodes one value as it would stand in a report's data. The encoding check is an EXPECT, so a
// failure is recorded against the running test while the helper still returns whatever bytes it
// has.
template <typename T>
Bytes Tlv(const T & value)
{
    Bytes bytes;
    EXPECT_EQ(chip::app::DataModel::EncodeToBytes(value, bytes), CHIP_NO_ERROR);
    return bytes;
}

// The length comes from strlen, so the terminating zero is not part of the encoded string.
Bytes TlvText(const char * text)
{
    return Tlv(chip::CharSpan(text, strlen(text)));
}

// A default-constructed Nullable is null. The uint8_t only satisfies the template: a TLV null
// carries no underlying type, so the same bytes serve for a level, a lock state, a name or a
// partition id.
Bytes TlvNull()
{
    return Tlv(chip::app::DataModel::Nullable<uint8_t>());
}

// List only points at its elements. Taking the vector by value keeps them alive until Tlv has
// copied them into the returned bytes, so callers can pass a braced list.
template <typename T>
Bytes TlvList(std::vector<T> items)
{
    return Tlv(chip::app::DataModel::List<T>(items.data(), items.size()));
}

// An array whose second element is a text, so that walking it as a list of
// numbers stops there.
Bytes TlvNumbersWithTextAt2(uint16_t first, uint16_t third)
{
    // With (1, 3) the array is [1, "x", 3] and the table expects [1]. The valid number behind the
    // text matters: a decoder that skipped the bad element instead of stopping would give [1, 3].
    Bytes bytes;
    chip::app::DataModel::EncodeWith(
        [&](chip::TLV::TLVWriter & writer, chip::TLV::Tag tag) {
            // StartContainer saves the enclosing container type here and EndContainer needs it
            // back, so both calls must use the same variable.
            chip::TLV::TLVType outer;
            ReturnErrorOnFailure(writer.StartContainer(tag, chip::TLV::kTLVType_Array, outer));
            ReturnErrorOnFailure(writer.Put(chip::TLV::AnonymousTag(), first));
            ReturnErrorOnFailure(writer.PutString(chip::TLV::AnonymousTag(), chip::CharSpan("x", 1)));
            ReturnErrorOnFailure(writer.Put(chip::TLV::AnonymousTag(), third));
            return writer.EndContainer(outer);
        },
        bytes);
    return bytes;
}

// One attribute report as a test describes it. The helpers below fill it by position, so
// reordering the fields means changing each of them.
struct Report
{
    uint16_t endpoint;
    uint32_t cluster;
    uint32_t attribute;
    // Tells a plain value, a whole list and a single appended list item apart; the bytes in data
    // alone do not say which is meant.
    ConcreteDataAttributePath::ListOperation listOp;
    std::optional<Bytes> data; // none: the report carries no data
    // Failed is the helper that sets this; the others leave it out and rely on the default.
    Status status = Status::Success;
};

Report Whole(uint16_t endpoint, uint32_t cluster, uint32_t attribute, Bytes data)
{
    return { endpoint, cluster, attribute, ConcreteDataAttributePath::ListOperation::NotList, std::move(data) };
}
// Announces data as a complete list without checking that it is one. Cases that need a list which
// fails to open pass a bare number here, such as Tlv(uint16_t(7)).
Report WholeList(uint16_t endpoint, uint32_t cluster, uint32_t attribute, Bytes data)
{
    return { endpoint, cluster, attribute, ConcreteDataAttributePath::ListOperation::ReplaceAll, std::move(data) };
}
// Here data is one bare element, not an array holding one element.
Report Append(uint16_t endpoint, uint32_t cluster, uint32_t attribute, Bytes data)
{
    return { endpoint, cluster, attribute, ConcreteDataAttributePath::ListOperation::AppendItem, std::move(data) };
}
// Carries no data whatever the status, so passing Status::Success produces a successful report
// without a value.
Report Failed(uint16_t endpoint, uint32_t cluster, uint32_t attribute, Status status)
{
    return { endpoint, cluster, attribute, ConcreteDataAttributePath::ListOperation::NotList, std::nullopt, status };
}

// Feeds the reports in order into one JSON object, the way a batch read delivers them. Later
// reports see what earlier ones stored, which the overwrite and append cases depend on.
json Apply(const std::vector<Report> & reports)
{
    // Must start as an object: a default-constructed json is null and would not equal the
    // json::object() expected when no report leaves a trace.
    json result = json::object();
    for (const Report & report : reports)
    {
        // The list index is 0 for every report, so the order of appended items can only come from
        // the order of the calls.
        ConcreteDataAttributePath path(report.endpoint, report.cluster, report.attribute, report.listOp, 0);
        chip::app::StatusIB status(report.status);
        if (!report.data)
        {
            // A null reader stands for a report without data, whether its status is an error or
            // success.
            matter::core::StoreAttributeReport(result, path, nullptr, status);
            continue;
        }
        chip::TLV::TLVReader reader;
        // The reader does not copy the buffer; it reads from the report's own bytes, which outlive
        // it because reports is held by the caller.
        reader.Init(report.data->data(), report.data->size());
        // A freshly initialised reader stands before the first element. It has to be moved onto
        // that element before a value can be decoded from it.
        EXPECT_EQ(reader.Next(), CHIP_NO_ERROR);
        matter::core::StoreAttributeReport(result, path, &reader, status);
    }
    return result;
}

// One cluster of one endpoint, as the tables below expect it.
json At(uint16_t endpoint, uint32_t cluster, json members)
{
    // Keys are decimal text even where the tables write ids in hex: At(0, 0x35, m) gives
    // {"0":{"53":m}}. Passing an empty object as members expects the cluster to be present without
    // any member, which differs from an empty result.
    return json{ { std::to_string(endpoint), json{ { std::to_string(cluster), std::move(members) } } } };
}

// averageRssi and isChild are deliberately not set; the expected JSON shows them as null and
// false. The numeric fields all differ, so two swapped members would show up.
ThreadNetworkDiagnostics::Structs::NeighborTableStruct::Type Neighbor()
{
    ThreadNetworkDiagnostics::Structs::NeighborTableStruct::Type neighbor;
    neighbor.extAddress       = 0x1122334455667788ULL;
    neighbor.age              = 7;
    neighbor.rloc16           = 0x4400;
    neighbor.lqi              = 3;
    // Negative, so a conversion through an unsigned byte would be noticed: -70 would turn into
    // 186.
    neighbor.lastRssi.SetNonNull(static_cast<int8_t>(-70));
    neighbor.frameErrorRate   = 1;
    neighbor.messageErrorRate = 2;
    neighbor.rxOnWhenIdle     = true;
    neighbor.fullThreadDevice = true;
    return neighbor;
}

// The address is text of 16 lowercase hex digits, while rloc16 stays a number. An absent
// averageRssi remains as a null member, unlike a null CurrentLevel, which is left out altogether.
const json kNeighborJson = { { "extAddress", "1122334455667788" },
                             { "rloc16", 0x4400 },
                             { "age", 7 },
                             { "lqi", 3 },
                             { "averageRssi", nullptr },
                             { "lastRssi", -70 },
                             { "frameErrorRate", 1 },
                             { "messageErrorRate", 2 },
                             { "rxOnWhenIdle", true },
                             { "fullThreadDevice", true },
                             { "isChild", false } };

// The small address 0xAB checks zero padding: it must come out as 14 zeros followed by "ab".
// Values 1 to 6 are distinct, so a mix-up between fields changes the result.
ThreadNetworkDiagnostics::Structs::RouteTableStruct::Type Route()
{
    ThreadNetworkDiagnostics::Structs::RouteTableStruct::Type route;
    route.extAddress      = 0xAB;
    route.rloc16          = 0x0400;
    route.routerId        = 1;
    route.nextHop         = 2;
    route.pathCost        = 3;
    route.LQIIn           = 4;
    route.LQIOut          = 5;
    route.age             = 6;
    route.allocated       = true;
    route.linkEstablished = false;
    return route;
}

// Key spelling is part of the expected output: LQIIn and LQIOut become lqiIn and lqiOut.
const json kRouteJson = { { "extAddress", "00000000000000ab" },
                          { "rloc16", 0x0400 },
                          { "routerId", 1 },
                          { "nextHop", 2 },
                          { "pathCost", 3 },
                          { "lqiIn", 4 },
                          { "lqiOut", 5 },
                          { "age", 6 },
                          { "allocated", true },
                          { "linkEstablished", false } };

// networkID borrows the caller's bytes, so the array must stay alive until the struct has been
// encoded. A size of 0 gives an empty id.
NetworkCommissioning::Structs::NetworkInfoStruct::Type Network(const uint8_t * id, size_t size, bool connected)
{
    NetworkCommissioning::Structs::NetworkInfoStruct::Type network;
    network.networkID = chip::ByteSpan(id, size);
    network.connected = connected;
    return network;
}

// The label is borrowed, not copied; the tests pass string literals. Node id 112233 is 0x1B669,
// expected as "0x000000000001B669": prefixed, 16 digits and uppercase, unlike the lowercase
// extAddress.
OperationalCredentials::Structs::FabricDescriptorStruct::Type Fabric(uint8_t index, uint64_t fabricId, const char * label)
{
    OperationalCredentials::Structs::FabricDescriptorStruct::Type fabric;
    fabric.fabricIndex = index;
    fabric.vendorID    = 0xFFF1;
    fabric.fabricID    = fabricId;
    fabric.nodeID      = 112233;
    fabric.label       = chip::CharSpan(label, strlen(label));
    return fabric;
}

Descriptor::Structs::DeviceTypeStruct::Type DeviceType(uint32_t type, uint16_t revision)
{
    Descriptor::Structs::DeviceTypeStruct::Type item;
    item.deviceType = type;
    item.revision   = revision;
    return item;
}

// The reports are applied to a fresh object and expected is the entire result, so a surplus member
// fails a case just as a missing one does.
struct Case
{
    const char * what;
    std::vector<Report> reports;
    json expected;
};

// Pins down the outcomes that are easy to confuse. An attribute that is not decoded is stored as
// "raw_data" under its decimal id. A decoded attribute with the wrong type leaves its cluster as
// an empty object. Null and the all-ones value are left out for CurrentLevel and RoutingRole, but
// a null LockState is stored as null. CurrentLevel 300 is dropped, not cut down to 44. A list that
// fails to open writes nothing, so an earlier value survives and a following append starts a new
// list. A report without data does not even create its endpoint.
TEST(AttributeValueJson, ValueTable)
{
    // One array serves three ids by length: 2 octets give "0aff", 1 gives "0a" and 0 gives "". The
    // leading 0x0A shows that each octet keeps both its digits.
    const uint8_t networkId[] = { 0x0A, 0xFF };
    // In the expected values, braces become an object when each element is a pair starting with a
    // string, and an array otherwise. Empty ones are therefore spelled out as json::object() or
    // json::array(). When adding a list of structs, keep the extra brace level that makes the
    // array around the objects.
    const Case cases[] = {
        // OnOff and level
        { "OnOff true", { Whole(1, 6, 0, Tlv(true)) }, At(1, 6, { { "OnOff", true } }) },
        { "OnOff false, later report overwrites",
          { Whole(1, 6, 0, Tlv(true)), Whole(1, 6, 0, Tlv(false)) },
          At(1, 6, { { "OnOff", false } }) },
        { "OnOff of the wrong type", { Whole(1, 6, 0, Tlv(uint8_t(1))) }, At(1, 6, json::object()) },
        { "OnOff FeatureMap is raw", { Whole(1, 6, 0xFFFC, Tlv(uint32_t(1))) }, At(1, 6, { { "65532", "raw_data" } }) },
        { "CurrentLevel 254", { Whole(1, 8, 0, Tlv(uint8_t(254))) }, At(1, 8, { { "CurrentLevel", 254 } }) },
        { "CurrentLevel null", { Whole(1, 8, 0, TlvNull()) }, At(1, 8, json::object()) },
        { "CurrentLevel all ones", { Whole(1, 8, 0, Tlv(uint8_t(0xFF))) }, At(1, 8, json::object()) },
        { "CurrentLevel as text", { Whole(1, 8, 0, TlvText("5")) }, At(1, 8, json::object()) },
        { "CurrentLevel too wide", { Whole(1, 8, 0, Tlv(uint16_t(300))) }, At(1, 8, json::object()) },
        { "LevelControl other attribute is raw", { Whole(1, 8, 0x11, Tlv(uint8_t(3))) }, At(1, 8, { { "17", "raw_data" } }) },
        // Clusters that are not decoded, although the name table knows some of them
        { "Identify IdentifyTime is raw", { Whole(1, 3, 0, Tlv(uint16_t(30))) }, At(1, 3, { { "0", "raw_data" } }) },
        { "Switch CurrentPosition is raw", { Whole(1, 0x3B, 1, Tlv(uint8_t(1))) }, At(1, 0x3B, { { "1", "raw_data" } }) },
        { "ColorControl CurrentHue is raw", { Whole(1, 0x300, 0, Tlv(uint8_t(9))) }, At(1, 0x300, { { "0", "raw_data" } }) },
        // Door lock state
        { "LockState locked", { Whole(1, 0x101, 0, Tlv(uint8_t(1))) }, At(1, 0x101, { { "LockState", 1 } }) },
        { "LockState null", { Whole(1, 0x101, 0, TlvNull()) }, At(1, 0x101, { { "LockState", nullptr } }) },
        { "LockState as text", { Whole(1, 0x101, 0, TlvText("locked")) }, At(1, 0x101, json::object()) },
        { "DoorLock other attribute is raw", { Whole(1, 0x101, 1, Tlv(uint8_t(1))) }, At(1, 0x101, { { "1", "raw_data" } }) },
        // Descriptor lists
        { "Descriptor ClientList stores nothing", { WholeList(0, 29, 2, TlvList<uint32_t>({ 6 })) }, At(0, 29, json::object()) },
        { "PartsList whole", { WholeList(0, 29, 3, TlvList<uint16_t>({ 1, 2 })) }, At(0, 29, { { "PartsList", { 1, 2 } } }) },
        { "PartsList empty", { WholeList(0, 29, 3, TlvList<uint16_t>({})) }, At(0, 29, { { "PartsList", json::array() } }) },
        { "PartsList empty then three appended items",
          { WholeList(0, 29, 3, TlvList<uint16_t>({})), Append(0, 29, 3, Tlv(uint16_t(1))), Append(0, 29, 3, Tlv(uint16_t(2))),
            Append(0, 29, 3, Tlv(uint16_t(3))) },
          At(0, 29, { { "PartsList", { 1, 2, 3 } } }) },
        { "PartsList [1, 2] then 3 appended",
          { WholeList(0, 29, 3, TlvList<uint16_t>({ 1, 2 })), Append(0, 29, 3, Tlv(uint16_t(3))) },
          At(0, 29, { { "PartsList", { 1, 2, 3 } } }) },
        { "PartsList that fails to open, then an appended item",
          { WholeList(0, 29, 3, Tlv(uint16_t(7))), Append(0, 29, 3, Tlv(uint16_t(3))) },
          At(0, 29, { { "PartsList", { 3 } } }) },
        { "PartsList that fails to open keeps an earlier value",
          { WholeList(0, 29, 3, TlvList<uint16_t>({ 4 })), WholeList(0, 29, 3, Tlv(uint16_t(7))) },
          At(0, 29, { { "PartsList", { 4 } } }) },
        { "PartsList item that fails to decode ends the list",
          { WholeList(0, 29, 3, TlvNumbersWithTextAt2(1, 3)) },
          At(0, 29, { { "PartsList", { 1 } } }) },
        { "PartsList appended item that fails to decode is dropped",
          { WholeList(0, 29, 3, TlvList<uint16_t>({ 1 })), Append(0, 29, 3, TlvText("x")) },
          At(0, 29, { { "PartsList", { 1 } } }) },
        { "ServerList whole and appended",
          { WholeList(1, 29, 1, TlvList<uint32_t>({ 6 })), Append(1, 29, 1, Tlv(uint32_t(8))) },
          At(1, 29, { { "ServerList", { 6, 8 } } }) },
        { "DeviceTypeList whole and appended",
          { WholeList(1, 29, 0, TlvList<Descriptor::Structs::DeviceTypeStruct::Type>({ DeviceType(266, 3) })),
            Append(1, 29, 0, Tlv(DeviceType(17, 1))) },
          At(1, 29,
             { { "DeviceTypeList",
                 { { { "deviceType", 266 }, { "revision", 3 } }, { { "deviceType", 17 }, { "revision", 1 } } } } }) },
        // Network commissioning
        { "Networks with a two-octet id and an empty one",
          { WholeList(0, 0x31, 1,
                      TlvList<NetworkCommissioning::Structs::NetworkInfoStruct::Type>(
                          { Network(networkId, 2, true), Network(networkId, 0, false) })) },
          At(0, 0x31,
             { { "Networks",
                 { { { "connected", true }, { "networkId", "0aff" } }, { { "connected", false }, { "networkId", "" } } } } }) },
        { "Networks appended item",
          { WholeList(0, 0x31, 1, TlvList<NetworkCommissioning::Structs::NetworkInfoStruct::Type>({})),
            Append(0, 0x31, 1, Tlv(Network(networkId, 1, true))) },
          At(0, 0x31, { { "Networks", { { { "connected", true }, { "networkId", "0a" } } } } }) },
        { "NetworkCommissioning FeatureMap", { Whole(0, 0x31, 0xFFFC, Tlv(uint32_t(2))) }, At(0, 0x31, { { "FeatureMap", 2 } }) },
        { "NetworkCommissioning other attribute is raw", { Whole(0, 0x31, 0, Tlv(uint8_t(1))) }, At(0, 0x31, { { "0", "raw_data" } }) },
        // Thread diagnostics
        { "Channel 15", { Whole(0, 0x35, 0, Tlv(uint16_t(15))) }, At(0, 0x35, { { "Channel", 15 } }) },
        { "Channel all ones", { Whole(0, 0x35, 0, Tlv(uint16_t(0xFFFF))) }, At(0, 0x35, json::object()) },
        { "RoutingRole router", { Whole(0, 0x35, 1, Tlv(uint8_t(5))) }, At(0, 0x35, { { "RoutingRole", 5 } }) },
        { "RoutingRole null", { Whole(0, 0x35, 1, TlvNull()) }, At(0, 0x35, json::object()) },
        { "RoutingRole all ones", { Whole(0, 0x35, 1, Tlv(uint8_t(0xFF))) }, At(0, 0x35, json::object()) },
        { "NetworkName", { Whole(0, 0x35, 2, TlvText("home")) }, At(0, 0x35, { { "NetworkName", "home" } }) },
        { "NetworkName null", { Whole(0, 0x35, 2, TlvNull()) }, At(0, 0x35, json::object()) },
        { "ExtendedPanId 1", { Whole(0, 0x35, 4, Tlv(uint64_t(1))) }, At(0, 0x35, { { "ExtendedPanId", "0000000000000001" } }) },
        { "ExtendedPanId all ones", { Whole(0, 0x35, 4, Tlv(~uint64_t(0))) }, At(0, 0x35, json::object()) },
        { "ExtendedPanId of the wrong type", { Whole(0, 0x35, 4, Tlv(true)) }, At(0, 0x35, json::object()) },
        { "PartitionId 0xAB", { Whole(0, 0x35, 9, Tlv(uint32_t(0xAB))) }, At(0, 0x35, { { "PartitionId", "000000ab" } }) },
        { "PartitionId all ones", { Whole(0, 0x35, 9, Tlv(uint32_t(0xFFFFFFFF))) }, At(0, 0x35, json::object()) },
        { "PartitionId null", { Whole(0, 0x35, 9, TlvNull()) }, At(0, 0x35, json::object()) },
        { "NeighborTable",
          { WholeList(0, 0x35, 7, TlvList<ThreadNetworkDiagnostics::Structs::NeighborTableStruct::Type>({ Neighbor() })) },
          At(0, 0x35, { { "NeighborTable", { kNeighborJson } } }) },
        { "NeighborTable empty then appended",
          { WholeList(0, 0x35, 7, TlvList<ThreadNetworkDiagnostics::Structs::NeighborTableStruct::Type>({})),
            Append(0, 0x35, 7, Tlv(Neighbor())), Append(0, 0x35, 7, Tlv(Neighbor())) },
          At(0, 0x35, { { "NeighborTable", { kNeighborJson, kNeighborJson } } }) },
        { "RouteTable appended item",
          { WholeList(0, 0x35, 8, TlvList<ThreadNetworkDiagnostics::Structs::RouteTableStruct::Type>({ Route() })),
            Append(0, 0x35, 8, Tlv(Route())) },
          At(0, 0x35, { { "RouteTable", { kRouteJson, kRouteJson } } }) },
        { "Thread other attribute is raw", { Whole(0, 0x35, 3, Tlv(uint16_t(0x1234))) }, At(0, 0x35, { { "3", "raw_data" } }) },
        // Bridged devices
        { "Bridged strings and reachability",
          { Whole(3, 0x39, 5, TlvText("Lamp")), Whole(3, 0x39, 1, TlvText("Acme")), Whole(3, 0x39, 3, TlvText("L1")),
            Whole(3, 0x39, 0x0F, TlvText("SN1")), Whole(3, 0x39, 0x11, Tlv(true)), Whole(3, 0x39, 0x12, TlvText("u-1")) },
          At(3, 0x39,
             { { "NodeLabel", "Lamp" },
               { "VendorName", "Acme" },
               { "ProductName", "L1" },
               { "SerialNumber", "SN1" },
               { "Reachable", true },
               { "UniqueID", "u-1" } }) },
        { "Bridged string of the wrong type", { Whole(3, 0x39, 5, Tlv(uint8_t(1))) }, At(3, 0x39, json::object()) },
        { "Bridged VendorID is raw", { Whole(3, 0x39, 2, Tlv(uint16_t(0xFFF1))) }, At(3, 0x39, { { "2", "raw_data" } }) },
        // Operational credentials
        { "Fabrics",
          { WholeList(0, 0x3E, 1,
                      TlvList<OperationalCredentials::Structs::FabricDescriptorStruct::Type>({ Fabric(1, 1, "home") })) },
          At(0, 0x3E,
             { { "Fabrics",
                 { { { "fabricIndex", 1 },
                     { "vendorId", 0xFFF1 },
                     { "fabricId", "0x0000000000000001" },
                     { "nodeId", "0x000000000001B669" },
                     { "label", "home" } } } } }) },
        { "Fabrics that fail to open, then an appended item",
          { WholeList(0, 0x3E, 1, Tlv(uint8_t(0))), Append(0, 0x3E, 1, Tlv(Fabric(2, 0xAB, ""))) },
          At(0, 0x3E,
             { { "Fabrics",
                 { { { "fabricIndex", 2 },
                     { "vendorId", 0xFFF1 },
                     { "fabricId", "0x00000000000000AB" },
                     { "nodeId", "0x000000000001B669" },
                     { "label", "" } } } } }) },
        { "CommissionedFabrics", { Whole(0, 0x3E, 3, Tlv(uint8_t(2))) }, At(0, 0x3E, { { "CommissionedFabrics", 2 } }) },
        // Errors and unknown paths
        { "error status leaves no trace", { Failed(1, 6, 0, Status::UnsupportedAttribute) }, json::object() },
        { "success without data leaves no trace", { Failed(1, 6, 0, Status::Success) }, json::object() },
        { "error status beside a good report",
          { Failed(1, 8, 0, Status::UnsupportedCluster), Whole(1, 6, 0, Tlv(true)) },
          At(1, 6, { { "OnOff", true } }) },
        { "appended item of an unnamed attribute is dropped", { Append(1, 0x402, 0, Tlv(int16_t(5))) }, At(1, 0x402, json::object()) },
        { "unknown cluster is raw", { Whole(2, 0x402, 0, Tlv(int16_t(-550))) }, At(2, 0x402, { { "0", "raw_data" } }) },
    };

    // EXPECT lets the remaining cases run after a mismatch, and the case name in the message tells
    // which one failed.
    for (const Case & c : cases)
        EXPECT_EQ(Apply(c.reports), c.expected) << c.what;
}

// Endpoint keys are strings, so "10" sorts before "2". The reports arrive as 2, 10, 1 to show that
// the output order does not follow arrival; code that reads the text must not expect numeric
// order.
TEST(AttributeValueJson, EndpointKeysSortAsText)
{
    json result = Apply({ Whole(2, 6, 0, Tlv(true)), Whole(10, 6, 0, Tlv(true)), Whole(1, 6, 0, Tlv(false)) });
    EXPECT_EQ(result.dump(), R"({"1":{"6":{"OnOff":false}},"10":{"6":{"OnOff":true}},"2":{"6":{"OnOff":true}}})");
}

// The stored result is ignored here; only the log lines count. The capture has to exist before
// Apply runs.
TEST(AttributeValueJson, LogsFailuresAndHowListsArrived)
{
    testsupport::LogCapture capture;
    Apply({ Failed(1, 6, 0, Status::UnsupportedAttribute), WholeList(0, 29, 3, TlvList<uint16_t>({})),
            Append(1, 0x402, 5, Tlv(uint8_t(1))) });
    EXPECT_TRUE(capture.Has(spdlog::level::warn, "Failed to read attribute 1/6/0: "));
    // An empty whole list may be complete or may be the start of a chunked one; the two look the
    // same at this point.
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "Initialized PartsList as empty array (may receive items separately)"));
    // The cluster is printed in decimal, 0x402 as 1026, and the endpoint is not part of this
    // message.
    EXPECT_TRUE(capture.Has(spdlog::level::debug, "Unknown list attribute 1026/5"));
}

// An attribute without a name yields an empty string. Having a name does not mean being decoded:
// the ColorControl cluster has names here, yet the value table expects its CurrentHue as raw data.
TEST(AttributeValueJson, NamesOfListItemsAndBridgedStrings)
{
    EXPECT_EQ(matter::core::GetAttributeKey(0x001D, 3), "PartsList");
    EXPECT_EQ(matter::core::GetAttributeKey(0x0035, 7), "NeighborTable");
    EXPECT_EQ(matter::core::GetAttributeKey(0x0039, 0x12), "UniqueID");
    EXPECT_EQ(matter::core::GetAttributeKey(0x0300, 1), "CurrentSaturation");
    EXPECT_EQ(matter::core::GetAttributeKey(0x001D, 2), "");
    // The value table stores this same attribute under "Channel", so an empty name here does not
    // mean that the attribute is kept raw.
    EXPECT_EQ(matter::core::GetAttributeKey(0x0035, 0), "");
}

} // namespace
