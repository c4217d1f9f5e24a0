/*
 * Turns the attribute reports of a Matter read into a nested JSON object. StoreAttributeReport
 * finds or creates the endpoint and cluster objects, then takes one of two paths. A whole value
 * goes to DecodeWholeValue, which picks a store helper by cluster and attribute id; a single list
 * item goes to StoreAppendedItem, which adds it to the array named by GetAttributeKey. A list may
 * arrive whole, item by item, or as a first part followed by items, so both paths must agree on
 * the member name and on the conversion of an element.
 */
#include "core/matter/AttributeValueJson.h"

#include "core/matter/HexText.h"
#include "core/matter/MatterStructJson.h"

#include <app-common/zap-generated/cluster-objects.h>
#include <app/data-model/DecodableList.h>
#include <app/data-model/Decode.h>
#include <app/data-model/Nullable.h>
#include <spdlog/spdlog.h>

#include <map>
#include <optional>
#include <utility>

namespace matter {
namespace core {

using chip::app::ConcreteDataAttributePath;
using chip::app::DataModel::DecodableList;
using chip::app::DataModel::Nullable;
using nlohmann::json;
using namespace chip::app::Clusters;

namespace {

// FeatureMap is a global attribute with the same id in every cluster, so it means something only
// once the cluster has been matched.
constexpr uint32_t kFeatureMapAttribute    = Globals::Attributes::FeatureMap;

using DeviceTypeItem = Descriptor::Structs::DeviceTypeStruct::DecodableType;
using NetworkItem    = NetworkCommissioning::Structs::NetworkInfoStruct::DecodableType;
using NeighborItem   = ThreadNetworkDiagnostics::Structs::NeighborTableStruct::DecodableType;
using RouteItem      = ThreadNetworkDiagnostics::Structs::RouteTableStruct::DecodableType;
using FabricItem     = OperationalCredentials::Structs::FabricDescriptorStruct::DecodableType;

// Serves both the whole list and the appended item, so that elements look alike however they
// arrive. The log line in DecodeAppendedItem reads both keys back; rename them together.
json DeviceTypeToJson(const DeviceTypeItem & item)
{
    json object;
    object["deviceType"] = item.deviceType;
    object["revision"]   = item.revision;
    return object;
}

std::string ToString(chip::CharSpan text)
{
    // A CharSpan is not null-terminated, so the length has to be passed along.
    return std::string(text.data(), text.size());
}

// --- whole values -----------------------------------------------------------

template <typename T>
void StoreNumber(json & cluster, const char * name, chip::TLV::TLVReader & reader)
{
    // A value that does not decode as T leaves the cluster object untouched: the member is then
    // missing, not zero.
    T value{};
    if (reader.Get(value) == CHIP_NO_ERROR)
        cluster[name] = value;
}

void StoreBool(json & cluster, const char * name, chip::TLV::TLVReader & reader)
{
    bool value = false;
    if (reader.Get(value) == CHIP_NO_ERROR)
        cluster[name] = value;
}

// A null, and the all-ones value that devices send for "unknown", leave the
// member out.
template <typename T>
std::optional<T> DecodeNullableNumber(chip::TLV::TLVReader & reader, bool allOnesIsUnknown)
{
    Nullable<T> value;
    if (chip::app::DataModel::Decode(reader, value) != CHIP_NO_ERROR || value.IsNull())
        return std::nullopt;
    // The cast is needed for narrow types: for uint8_t, ~T{} is computed as int and gives -1,
    // which would never equal 255. Cast back to T it is 255, the all-ones value.
    if (allOnesIsUnknown && value.Value() == static_cast<T>(~T{}))
        return std::nullopt;
    return value.Value();
}

// Leaves out null and all-ones alike: as uint8_t, 254 is stored and 255 is not. It does not suit
// an attribute for which the highest value is a real reading.
template <typename T>
void StoreNullableNumber(json & cluster, const char * name, chip::TLV::TLVReader & reader)
{
    if (auto value = DecodeNullableNumber<T>(reader, true))
        cluster[name] = *value;
}

// Stored as text, which keeps every bit of a 64-bit id even for JSON readers that hold numbers as
// doubles. Null and all-ones leave the member out here too.
template <typename T>
void StoreNullableHex(json & cluster, const char * name, chip::TLV::TLVReader & reader, int digits)
{
    if (auto value = DecodeNullableNumber<T>(reader, true))
        cluster[name] = LowerHexPadded(*value, digits);
}

// An empty string is not null and is stored as "", so a missing member means null or a failed
// decode.
void StoreNullableString(json & cluster, const char * name, chip::TLV::TLVReader & reader)
{
    Nullable<chip::CharSpan> value;
    if (chip::app::DataModel::Decode(reader, value) == CHIP_NO_ERROR && !value.IsNull())
        cluster[name] = ToString(value.Value());
}

// A lock state may be null while the lock cannot tell; that is kept as null.
void StoreLockState(json & cluster, chip::TLV::TLVReader & reader)
{
    // Three outcomes: a failed decode changes nothing, null becomes JSON null, and a number is
    // stored as it is. There is no all-ones rule here, so 255 would be stored as 255.
    Nullable<uint8_t> value;
    if (chip::app::DataModel::Decode(reader, value) != CHIP_NO_ERROR)
        return;
    if (value.IsNull())
        cluster["LockState"] = nullptr;
    else
        cluster["LockState"] = value.Value();
}

void StoreBridgedString(json & cluster, const std::string & name, chip::TLV::TLVReader & reader)
{
    chip::CharSpan value;
    if (reader.Get(value) != CHIP_NO_ERROR)
        return;
    cluster[name] = ToString(value);
    spdlog::debug("BridgedDeviceBasicInfo: {} = {}", name, ToString(value));
}

// Marks an attribute that was answered but has no decoder here. The key is the decimal id, so
// attribute 0x4000 becomes "16384": "raw_data", and it cannot clash with a named member.
void StoreRawPlaceholder(json & cluster, uint32_t attributeId)
{
    cluster[std::to_string(attributeId)] = "raw_data";
}

// --- lists --------------------------------------------------------------------

enum class ListLogging
{
    Descriptor, // tells each item and how the list arrived
    Fabrics,
    Silent,
};

// Decodes a complete list and replaces the member with it. list.Decode only opens the list; the
// items are decoded one by one in it.Next(), so a bad item shows up in the loop and not in `err`.
// toJson must be the converter that DecodeAppendedItem uses for the same list.
template <typename Item, typename ToJson, typename LogItem>
void StoreWholeList(json & cluster, const char * name, chip::TLV::TLVReader & reader, ListLogging logging, ToJson toJson,
                    LogItem logItem)
{
    DecodableList<Item> list;
    CHIP_ERROR err = list.Decode(reader);
    if (err != CHIP_NO_ERROR)
    {
        // Items may still follow as appended reports; keep what an earlier report set.
        if (!cluster.contains(name))
            cluster[name] = json::array();
        if (logging == ListLogging::Descriptor)
            spdlog::debug("Initialized {} as empty array (decode failed: {})", name, chip::ErrorStr(err));
        else if (logging == ListLogging::Fabrics)
            spdlog::debug("Initialized Fabrics as empty array (may receive items separately)");
        return;
    }

    // An item that does not decode ends the list there.
    json items = json::array();
    auto it    = list.begin();
    while (it.Next())
    {
        // Called in every logging mode, with the index the item is about to get. The mode controls
        // only the summary lines, so callers that want no line per item pass an empty lambda.
        logItem(items.size(), it.GetValue());
        items.push_back(toJson(it.GetValue()));
    }
    // Taken before the move below, after which the size of `items` can no longer be relied on.
    const size_t count = items.size();
    // Assigned, not appended: if [1,2] is stored and a whole list [1,2,3] arrives, the member
    // holds three entries and not five.
    cluster[name]      = std::move(items);

    if (logging == ListLogging::Descriptor)
    {
        // An empty list is stored as an empty array, which gives appended items that follow a
        // place to go.
        if (count > 0)
            spdlog::debug("{} decoded with {} entries (compact encoding)", name, count);
        else
            spdlog::debug("Initialized {} as empty array (may receive items separately)", name);
    }
    else if (logging == ListLogging::Fabrics)
    {
        spdlog::debug("Fabrics decoded with {} entries (compact encoding)", count);
    }
}

template <typename Item, typename ToJson>
void StoreSilentList(json & cluster, const char * name, chip::TLV::TLVReader & reader, ToJson toJson)
{
    StoreWholeList<Item>(cluster, name, reader, ListLogging::Silent, toJson, [](size_t, const Item &) {});
}

// The element converter for lists of plain ids; it lets them use the same templates as the struct
// lists.
template <typename T>
json AsNumber(const T & value)
{
    return value;
}

// Attributes outside the three lists vanish without a trace: DecodeWholeValue returns straight
// after this call, so they do not get the raw placeholder that unknown attributes of other
// clusters get.
void DecodeDescriptor(json & cluster, uint32_t attributeId, chip::TLV::TLVReader & reader)
{
    switch (attributeId)
    {
    case Descriptor::Attributes::DeviceTypeList::Id:
        StoreWholeList<DeviceTypeItem>(cluster, "DeviceTypeList", reader, ListLogging::Descriptor, DeviceTypeToJson,
                                       [](size_t index, const DeviceTypeItem & item) {
                                           spdlog::debug("  DeviceTypeList[{}] = type:{}, rev:{}", index, item.deviceType,
                                                         item.revision);
                                       });
        break;
    case Descriptor::Attributes::ServerList::Id:
        StoreWholeList<chip::ClusterId>(cluster, "ServerList", reader, ListLogging::Descriptor, AsNumber<chip::ClusterId>,
                                        [](size_t index, chip::ClusterId id) {
                                            spdlog::debug("  ServerList[{}] = 0x{:04X}", index, id);
                                        });
        break;
    case Descriptor::Attributes::PartsList::Id:
        StoreWholeList<chip::EndpointId>(cluster, "PartsList", reader, ListLogging::Descriptor, AsNumber<chip::EndpointId>,
                                         [](size_t index, chip::EndpointId id) { spdlog::debug("  PartsList[{}] = {}", index, id); });
        break;
    default:
        // Descriptor attributes other than its three lists are of no use to anyone here.
        break;
    }
}

// A handled attribute returns; whatever breaks out of the switch falls through to the placeholder
// at the end. A new case must therefore return after storing, or a "raw_data" entry appears beside
// its value. A handled attribute whose value is null or does not decode gets no placeholder
// either.
void DecodeWholeValue(json & cluster, uint32_t clusterId, uint32_t attributeId, chip::TLV::TLVReader & reader)
{
    switch (clusterId)
    {
    case OnOff::Id:
        if (attributeId == OnOff::Attributes::OnOff::Id)
            return StoreBool(cluster, "OnOff", reader);
        break;
    case LevelControl::Id:
        if (attributeId == LevelControl::Attributes::CurrentLevel::Id)
            return StoreNullableNumber<uint8_t>(cluster, "CurrentLevel", reader);
        break;
    case Descriptor::Id:
        return DecodeDescriptor(cluster, attributeId, reader);
    case NetworkCommissioning::Id:
        if (attributeId == NetworkCommissioning::Attributes::Networks::Id)
            return StoreSilentList<NetworkItem>(cluster, "Networks", reader, NetworkInfoToJson);
        // FeatureMap is decoded for this cluster only. Reported by OnOff, for example, it ends as
        // a placeholder under its decimal id.
        if (attributeId == kFeatureMapAttribute)
            return StoreNumber<uint32_t>(cluster, "FeatureMap", reader);
        break;
    case ThreadNetworkDiagnostics::Id:
        // A break in here leaves only the inner switch; the break after it then leads to the
        // placeholder.
        switch (attributeId)
        {
        case ThreadNetworkDiagnostics::Attributes::Channel::Id:
            return StoreNullableNumber<uint16_t>(cluster, "Channel", reader);
        case ThreadNetworkDiagnostics::Attributes::RoutingRole::Id:
            return StoreNullableNumber<uint8_t>(cluster, "RoutingRole", reader);
        case ThreadNetworkDiagnostics::Attributes::NetworkName::Id:
            return StoreNullableString(cluster, "NetworkName", reader);
        case ThreadNetworkDiagnostics::Attributes::ExtendedPanId::Id:
            // Two hex digits per byte: 16 for this 64-bit value, 8 for the 32-bit PartitionId
            // below.
            return StoreNullableHex<uint64_t>(cluster, "ExtendedPanId", reader, 16);
        case ThreadNetworkDiagnostics::Attributes::NeighborTable::Id:
            return StoreSilentList<NeighborItem>(cluster, "NeighborTable", reader, NeighborToJson);
        case ThreadNetworkDiagnostics::Attributes::RouteTable::Id:
            return StoreSilentList<RouteItem>(cluster, "RouteTable", reader, RouteToJson);
        case ThreadNetworkDiagnostics::Attributes::PartitionId::Id:
            return StoreNullableHex<uint32_t>(cluster, "PartitionId", reader, 8);
        default:
            break;
        }
        break;
    case BridgedDeviceBasicInformation::Id:
        switch (attributeId)
        {
        // All five ids are in the table of GetAttributeKey. One added here without an entry there
        // would be stored under an empty name.
        case BridgedDeviceBasicInformation::Attributes::VendorName::Id:
        case BridgedDeviceBasicInformation::Attributes::ProductName::Id:
        case BridgedDeviceBasicInformation::Attributes::NodeLabel::Id:
        case BridgedDeviceBasicInformation::Attributes::SerialNumber::Id:
        case BridgedDeviceBasicInformation::Attributes::UniqueID::Id:
            return StoreBridgedString(cluster, GetAttributeKey(clusterId, attributeId), reader);
        // The braces give `reachable` its own scope; without them the jump to `default` would
        // cross its initialisation, which C++ does not allow. A failed decode leaves the member
        // out, so false always comes from the device.
        case BridgedDeviceBasicInformation::Attributes::Reachable::Id: {
            bool reachable = false;
            if (reader.Get(reachable) != CHIP_NO_ERROR)
                return;
            cluster["Reachable"] = reachable;
            spdlog::debug("BridgedDeviceBasicInfo: Reachable = {}", reachable);
            return;
        }
        default:
            break;
        }
        break;
    case OperationalCredentials::Id:
        if (attributeId == OperationalCredentials::Attributes::Fabrics::Id)
            return StoreWholeList<FabricItem>(cluster, "Fabrics", reader, ListLogging::Fabrics, FabricDescriptorToJson,
                                              [](size_t, const FabricItem &) {});
        if (attributeId == OperationalCredentials::Attributes::CommissionedFabrics::Id)
            return StoreNumber<uint8_t>(cluster, "CommissionedFabrics", reader);
        break;
    case DoorLock::Id:
        if (attributeId == DoorLock::Attributes::LockState::Id)
            return StoreLockState(cluster, reader);
        break;
    default:
        break;
    }
    StoreRawPlaceholder(cluster, attributeId);
}

// --- appended list items ----------------------------------------------------------

template <typename Item, typename ToJson>
std::optional<json> DecodeItem(chip::TLV::TLVReader & reader, ToJson toJson)
{
    // The reader of an appended report stands on one element, not on an array, so the item type is
    // decoded directly and not through DecodableList.
    Item item{};
    if (chip::app::DataModel::Decode(reader, item) != CHIP_NO_ERROR)
        return std::nullopt;
    return toJson(item);
}

// The item as its list's JSON element; nothing for a path that is not one of
// the assembled lists, or an item that does not decode.
std::optional<json> DecodeAppendedItem(uint32_t clusterId, uint32_t attributeId, chip::TLV::TLVReader & reader)
{
    // The branches must cover the same lists as DecodeWholeValue and DecodeDescriptor, with the
    // same converters. A new list needs a branch here and a name in GetAttributeKey: without the
    // name its items are dropped before this call, without the branch its array stays empty.
    if (clusterId == Descriptor::Id && attributeId == Descriptor::Attributes::PartsList::Id)
    {
        auto item = DecodeItem<chip::EndpointId>(reader, AsNumber<chip::EndpointId>);
        if (item)
            spdlog::debug("  Added PartsList item: {}", item->get<uint32_t>());
        return item;
    }
    if (clusterId == Descriptor::Id && attributeId == Descriptor::Attributes::ServerList::Id)
    {
        auto item = DecodeItem<chip::ClusterId>(reader, AsNumber<chip::ClusterId>);
        if (item)
            spdlog::debug("  Added ServerList item: {}", item->get<uint32_t>());
        return item;
    }
    if (clusterId == Descriptor::Id && attributeId == Descriptor::Attributes::DeviceTypeList::Id)
    {
        auto item = DecodeItem<DeviceTypeItem>(reader, DeviceTypeToJson);
        // The arguments are evaluated even when debug logging is off. Should the converter stop
        // writing one of these keys, operator[] would insert a null and get() would throw.
        if (item)
            spdlog::debug("  Added DeviceTypeList item: type={}, rev={}", (*item)["deviceType"].get<uint32_t>(),
                          (*item)["revision"].get<uint32_t>());
        return item;
    }
    if (clusterId == NetworkCommissioning::Id && attributeId == NetworkCommissioning::Attributes::Networks::Id)
        return DecodeItem<NetworkItem>(reader, NetworkInfoToJson);
    if (clusterId == ThreadNetworkDiagnostics::Id && attributeId == ThreadNetworkDiagnostics::Attributes::NeighborTable::Id)
        return DecodeItem<NeighborItem>(reader, NeighborToJson);
    if (clusterId == ThreadNetworkDiagnostics::Id && attributeId == ThreadNetworkDiagnostics::Attributes::RouteTable::Id)
        return DecodeItem<RouteItem>(reader, RouteToJson);
    if (clusterId == OperationalCredentials::Id && attributeId == OperationalCredentials::Attributes::Fabrics::Id)
    {
        auto item = DecodeItem<FabricItem>(reader, FabricDescriptorToJson);
        // Relies on FabricDescriptorToJson writing a numeric "vendorId"; a missing one would make
        // get() throw, whatever the log level.
        if (item)
            spdlog::debug("  Added Fabrics item: vendorId={}", (*item)["vendorId"].get<uint32_t>());
        return item;
    }
    return std::nullopt;
}

void StoreAppendedItem(json & cluster, uint32_t clusterId, uint32_t attributeId, chip::TLV::TLVReader & reader)
{
    const std::string name = GetAttributeKey(clusterId, attributeId);
    // Unlike an unknown whole value, an unknown list item leaves no placeholder.
    if (name.empty())
    {
        spdlog::debug("Unknown list attribute {}/{}", clusterId, attributeId);
        return;
    }
    // Created before the item is decoded, so a list whose items all fail still shows as an empty
    // array.
    if (!cluster.contains(name))
        cluster[name] = json::array();
    auto item = DecodeAppendedItem(clusterId, attributeId, reader);
    // push_back throws on a JSON value that is neither an array nor null. If an earlier report
    // left something else under this name, the item is dropped.
    if (item && cluster[name].is_array())
        cluster[name].push_back(std::move(*item));
}

} // namespace

// Gives the member name for a cluster and attribute pair, or an empty string for an unknown one.
// The names must match the literals in DecodeWholeValue: spelled differently, one list would be
// split over two members. A name alone does not bring decoding: IdentifyTime is listed, yet its
// whole value is stored as a placeholder under its decimal id. Some decoded single values, such as
// LockState, are not listed.
std::string GetAttributeKey(uint32_t clusterId, uint32_t attributeId)
{
    static const std::map<std::pair<uint32_t, uint32_t>, const char *> kNames = {
        { { Identify::Id, Identify::Attributes::IdentifyTime::Id }, "IdentifyTime" },
        { { Identify::Id, Identify::Attributes::IdentifyType::Id }, "IdentifyType" },
        { { OnOff::Id, OnOff::Attributes::OnOff::Id }, "OnOff" },
        { { LevelControl::Id, LevelControl::Attributes::CurrentLevel::Id }, "CurrentLevel" },
        { { Descriptor::Id, Descriptor::Attributes::DeviceTypeList::Id }, "DeviceTypeList" },
        { { Descriptor::Id, Descriptor::Attributes::ServerList::Id }, "ServerList" },
        { { Descriptor::Id, Descriptor::Attributes::PartsList::Id }, "PartsList" },
        { { NetworkCommissioning::Id, NetworkCommissioning::Attributes::Networks::Id }, "Networks" },
        { { ThreadNetworkDiagnostics::Id, ThreadNetworkDiagnostics::Attributes::NeighborTable::Id }, "NeighborTable" },
        { { ThreadNetworkDiagnostics::Id, ThreadNetworkDiagnostics::Attributes::RouteTable::Id }, "RouteTable" },
        { { BridgedDeviceBasicInformation::Id, BridgedDeviceBasicInformation::Attributes::VendorName::Id }, "VendorName" },
        { { BridgedDeviceBasicInformation::Id, BridgedDeviceBasicInformation::Attributes::ProductName::Id }, "ProductName" },
        { { BridgedDeviceBasicInformation::Id, BridgedDeviceBasicInformation::Attributes::NodeLabel::Id }, "NodeLabel" },
        { { BridgedDeviceBasicInformation::Id, BridgedDeviceBasicInformation::Attributes::SerialNumber::Id }, "SerialNumber" },
        { { BridgedDeviceBasicInformation::Id, BridgedDeviceBasicInformation::Attributes::Reachable::Id }, "Reachable" },
        { { BridgedDeviceBasicInformation::Id, BridgedDeviceBasicInformation::Attributes::UniqueID::Id }, "UniqueID" },
        { { Switch::Id, Switch::Attributes::NumberOfPositions::Id }, "NumberOfPositions" },
        { { Switch::Id, Switch::Attributes::CurrentPosition::Id }, "CurrentPosition" },
        { { OperationalCredentials::Id, OperationalCredentials::Attributes::Fabrics::Id }, "Fabrics" },
        { { ColorControl::Id, ColorControl::Attributes::CurrentHue::Id }, "CurrentHue" },
        { { ColorControl::Id, ColorControl::Attributes::CurrentSaturation::Id }, "CurrentSaturation" },
    };
    auto it = kNames.find({ clusterId, attributeId });
    return it != kNames.end() ? it->second : std::string();
}

// For endpoint 1, cluster 6 and an OnOff value of true the result becomes
// {"1":{"6":{"OnOff":true}}}. The endpoint and cluster objects are made before decoding, so a
// level that is null still leaves {"1":{"8":{}}}.
void StoreAttributeReport(json & result, const ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                          const chip::app::StatusIB & status)
{
    // Every other list operation, a full replacement included, is treated as a whole value and
    // logged as "NotList".
    const bool appended = path.mListOp == ConcreteDataAttributePath::ListOperation::AppendItem;
    spdlog::debug("OnAttributeData: endpoint={}, cluster=0x{:04X}, attribute=0x{:04X}, status={}, listOp={}", path.mEndpointId,
                  path.mClusterId, path.mAttributeId,
                  status.IsSuccess() ? std::string("SUCCESS") : fmt::format("FAILED ({})", chip::ErrorStr(status.ToChipError())),
                  appended ? "AppendItem" : "NotList");

    // Returns before anything is created, so a failed attribute shows in the log but not in the
    // result.
    if (status.IsFailure() || data == nullptr)
    {
        spdlog::warn("Failed to read attribute {}/{}/{}: {}", path.mEndpointId, path.mClusterId, path.mAttributeId,
                     chip::ErrorStr(status.ToChipError()));
        return;
    }

    // operator[] with a text key throws on anything but an object or null, so a result of another
    // kind is replaced, and its content lost.
    if (!result.is_object())
        result = json::object();
    // operator[] inserts null for a new key, which the check below turns into an object; an
    // existing endpoint keeps what earlier reports stored.
    json & endpoint = result[std::to_string(path.mEndpointId)];
    if (!endpoint.is_object())
        endpoint = json::object();
    json & cluster = endpoint[std::to_string(path.mClusterId)];
    if (!cluster.is_object())
        cluster = json::object();

    // Decoding moves the reader; the caller's stays where it was.
    chip::TLV::TLVReader reader(*data);
    if (appended)
        StoreAppendedItem(cluster, path.mClusterId, path.mAttributeId, reader);
    else
        DecodeWholeValue(cluster, path.mClusterId, path.mAttributeId, reader);
}

} // namespace core
} // namespace matter
