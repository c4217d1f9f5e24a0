// Written by sdk-standin/tools/gen_clusters.py from tools/clusters.py: edit those, not this file.
#include <sim/ClusterSchema.h>

#include <iterator>

namespace chip {
namespace sim {
namespace {

// Attribute rows read name, id, type, then three flags. The first goes with attributes that can be
// null, such as LockState, which the door lock code stores as a Nullable. The second marks the
// writable ones, such as the Mode that the window covering's Write watches. The third is set on
// the two fabric-scoped lists of OperationalCredentials. Here IdentifyTime has the second flag
// alone, while IdentifyType has none.
constexpr AttributeDef kAttributes_Identify[] = {
    { "IdentifyTime", 0x0000, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, true, false },
    { "IdentifyType", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// Field rows carry a name, a tag, a type and two flags: can be null, then can be left out. PINCode
// in DoorLock shows the second one, and its handler tests HasValue before reading it. FindField
// stops at the first match on name or tag, so both have to be unique within one table.
constexpr FieldDef kFields_Identify_cmd_Identify[] = {
    { "identifyTime", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// Tags count up from 0 here, but FindField compares the stored tag and not the row position, so a
// table may start elsewhere or leave gaps, as the one for NOCStruct does.
constexpr FieldDef kFields_Identify_cmd_TriggerEffect[] = {
    { "effectIdentifier", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "effectVariant", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Command rows hold name, id, three flags, a response id, the field table and its length. The
// middle flag is the isResponse that FindCommand tests. The last flag is true where a response id
// follows, as for ArmFailSafe with 0x01; where it is false, the 0x00 is a filler and not a command
// id. The length is a literal that has to equal the rows of the table beside it, because the
// pointer carries no size.
constexpr CommandDef kCommands_Identify[] = {
    { "Identify", 0x00, false, false, false, 0x00, kFields_Identify_cmd_Identify, 1 },
    { "TriggerEffect", 0x40, false, false, false, 0x00, kFields_Identify_cmd_TriggerEffect, 2 },
};

// The ids jump from 0x0000 to 0x4000, so an id cannot serve as an array index. StartUpOnOff is a
// nullable kUInt8 although OnOff is a kBool: the start-up setting has more outcomes than on and
// off, so one cannot be copied into the other without a conversion.
constexpr AttributeDef kAttributes_OnOff[] = {
    { "OnOff", 0x0000, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "GlobalSceneControl", 0x4000, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "OnTime", 0x4001, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, true, false },
    { "OffWaitTime", 0x4002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, true, false },
    { "StartUpOnOff", 0x4003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, true, false },
};
// None of the three takes fields, so the rows end in a null pointer and a length of 0. FindField
// accepts that pair: its loop does not run and the pointer is not read.
constexpr CommandDef kCommands_OnOff[] = {
    { "Off", 0x00, false, false, false, 0x00, nullptr, 0 },
    { "On", 0x01, false, false, false, 0x00, nullptr, 0 },
    { "Toggle", 0x02, false, false, false, 0x00, nullptr, 0 },
};
// Feature rows pair a name with a mask, not with a bit position: Lighting with OffOnly is 0x1 |
// 0x4 = 0x5. The masks have to stay single, distinct bits, or two features could not be told apart
// once they are ORed together.
constexpr FeatureDef kFeatures_OnOff[] = {
    { "Lighting", 0x1 },
    { "DeadFrontBehavior", 0x2 },
    { "OffOnly", 0x4 },
};

// CurrentLevel can be null and is not writable, so a client changes the level through commands.
// OnLevel and StartUpCurrentLevel are both nullable and writable, which means null is a setting a
// client may send and not just a reading.
constexpr AttributeDef kAttributes_LevelControl[] = {
    { "CurrentLevel", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "RemainingTime", 0x0001, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "MinLevel", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MaxLevel", 0x0003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "Options", 0x000F, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "OnOffTransitionTime", 0x0010, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, true, false },
    { "OnLevel", 0x0011, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, true, false },
    { "StartUpCurrentLevel", 0x4000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, true, false },
};
// transitionTime is nullable but not optional. The two flags describe different cases: a null is a
// field that is present and holds no value, while an optional field may be missing altogether.
constexpr FieldDef kFields_LevelControl_cmd_MoveToLevel[] = {
    { "level", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "transitionTime", 1, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false },
    { "optionsMask", 2, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "optionsOverride", 3, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// optionsMask and optionsOverride have tags 0 and 1 here but 2 and 3 in MoveToLevel. A tag has a
// meaning only together with its command, so the field table of one command cannot be used to
// decode another.
constexpr FieldDef kFields_LevelControl_cmd_Stop[] = {
    { "optionsMask", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "optionsOverride", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Row for row the same as the MoveToLevel table, but held separately. A change to one does not
// reach the other, so the two have to be changed together if they are to stay alike.
constexpr FieldDef kFields_LevelControl_cmd_MoveToLevelWithOnOff[] = {
    { "level", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "transitionTime", 1, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false },
    { "optionsMask", 2, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "optionsOverride", 3, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Has the layout of the Stop table, with the options at tags 0 and 1 and no level, since stopping
// has no level to aim for.
constexpr FieldDef kFields_LevelControl_cmd_StopWithOnOff[] = {
    { "optionsMask", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "optionsOverride", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Ids 0x01, 0x02, 0x05 and 0x06 have no row, so FindCommand returns null for them. The field
// lengths 4, 2, 4 and 2 follow the tables in the same order.
constexpr CommandDef kCommands_LevelControl[] = {
    { "MoveToLevel", 0x00, false, false, false, 0x00, kFields_LevelControl_cmd_MoveToLevel, 4 },
    { "Stop", 0x03, false, false, false, 0x00, kFields_LevelControl_cmd_Stop, 2 },
    { "MoveToLevelWithOnOff", 0x04, false, false, false, 0x00, kFields_LevelControl_cmd_MoveToLevelWithOnOff, 4 },
    { "StopWithOnOff", 0x07, false, false, false, 0x00, kFields_LevelControl_cmd_StopWithOnOff, 2 },
};
// OnOff and Lighting are also names in the OnOff cluster. That causes no clash, because FeatureBit
// searches the feature table of a single ClusterDef.
constexpr FeatureDef kFeatures_LevelControl[] = {
    { "OnOff", 0x1 },
    { "Lighting", 0x2 },
    { "Frequency", 0x4 },
};

// The two fields differ in width: a device type needs 32 bits, its revision 16. A generic encoder
// has to take the width from the type and not assume one integer size for a struct.
constexpr FieldDef kFields_Descriptor_DeviceTypeStruct[] = {
    { "deviceType", 0, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false },
    { "revision", 1, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// Struct rows hold a name, the field table, its length and a flag. The flag is false here and true
// for the two OperationalCredentials structs that carry a fabricIndex field at tag 254.
constexpr StructDef kStruct_Descriptor_DeviceTypeStruct = { "DeviceTypeStruct", kFields_Descriptor_DeviceTypeStruct, 2, false };
// An element type is a named constant because the attribute row stores its address, and a
// constexpr pointer needs an object with static storage, not a temporary. For kStruct the second
// slot of the TypeRef points to the struct; the third slot is for lists and stays null.
constexpr TypeRef kType_Descriptor_DeviceTypeList_element = TypeRef{ ValueKind::kStruct, &kStruct_Descriptor_DeviceTypeStruct, nullptr };
// The elements are bare cluster ids, which are 32 bits wide in Matter, so neither the struct slot
// nor the element slot is used.
constexpr TypeRef kType_Descriptor_ServerList_element = TypeRef{ ValueKind::kUInt32, nullptr, nullptr };
// Equal to the ServerList element type but a separate object. Code that compares types should look
// at the kind and not at the address.
constexpr TypeRef kType_Descriptor_ClientList_element = TypeRef{ ValueKind::kUInt32, nullptr, nullptr };
// Parts are endpoint ids, which are 16 bits wide in Matter, so this list is narrower than the two
// cluster lists beside it.
constexpr TypeRef kType_Descriptor_PartsList_element = TypeRef{ ValueKind::kUInt16, nullptr, nullptr };
// These four are lists, so the TypeRef fills its third slot and leaves the second null. The struct
// is one step further away: from DeviceTypeList the path to deviceType runs through the element
// type, then the struct, then its field table.
constexpr AttributeDef kAttributes_Descriptor[] = {
    { "DeviceTypeList", 0x0000, TypeRef{ ValueKind::kList, nullptr, &kType_Descriptor_DeviceTypeList_element }, false, false, false },
    { "ServerList", 0x0001, TypeRef{ ValueKind::kList, nullptr, &kType_Descriptor_ServerList_element }, false, false, false },
    { "ClientList", 0x0002, TypeRef{ ValueKind::kList, nullptr, &kType_Descriptor_ClientList_element }, false, false, false },
    { "PartsList", 0x0003, TypeRef{ ValueKind::kList, nullptr, &kType_Descriptor_PartsList_element }, false, false, false },
};

// NodeLabel, Location and LocalConfigDisabled are the writable rows; the others describe the
// product and are fixed from a client's point of view. Versions come in pairs, a number for
// comparing and a string for showing. The numbers differ in width: HardwareVersion has 16 bits and
// SoftwareVersion 32, so one must not be stored in the type of the other.
constexpr AttributeDef kAttributes_BasicInformation[] = {
    { "DataModelRevision", 0x0000, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "VendorName", 0x0001, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "VendorID", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ProductName", 0x0003, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "ProductID", 0x0004, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "NodeLabel", 0x0005, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, true, false },
    { "Location", 0x0006, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, true, false },
    { "HardwareVersion", 0x0007, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "HardwareVersionString", 0x0008, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "SoftwareVersion", 0x0009, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "SoftwareVersionString", 0x000A, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "ManufacturingDate", 0x000B, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "PartNumber", 0x000C, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "ProductURL", 0x000D, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "ProductLabel", 0x000E, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "SerialNumber", 0x000F, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "LocalConfigDisabled", 0x0010, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, true, false },
    { "Reachable", 0x0011, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "UniqueID", 0x0012, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
};

// Breadcrumb is the one writable row, and its 64 bits match the breadcrumb field of ArmFailSafe,
// so a value fits both ways. Id 0x0001 has no row, so FindAttribute returns null for it.
constexpr AttributeDef kAttributes_GeneralCommissioning[] = {
    { "Breadcrumb", 0x0000, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, true, false },
    { "RegulatoryConfig", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LocationCapability", 0x0003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "SupportsConcurrentConnection", 0x0004, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
};
// The expiry is in whole seconds and 16 bits wide, so the longest that can be asked for is 65535
// seconds, a little over 18 hours.
constexpr FieldDef kFields_GeneralCommissioning_cmd_ArmFailSafe[] = {
    { "expiryLengthSeconds", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "breadcrumb", 1, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false },
};
// Neither field is optional, unlike debugText in NOCResponse, so an encoder has to write the text
// even when there is nothing to say, as an empty string.
constexpr FieldDef kFields_GeneralCommissioning_cmd_ArmFailSafeResponse[] = {
    { "errorCode", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "debugText", 1, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false },
};
// Same layout as the ArmFailSafe answer, so a reader can treat both alike: errorCode at tag 0
// decides, debugText at tag 1 explains.
constexpr FieldDef kFields_GeneralCommissioning_cmd_CommissioningCompleteResponse[] = {
    { "errorCode", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "debugText", 1, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false },
};
// Both requests name a response by id: 0x01 for ArmFailSafe and 0x05 for CommissioningComplete,
// which answers with fields although it takes none. The responses are rows of this same table,
// marked by isResponse. As FindCommand passes over such rows, code that wants the fields of a
// response has to walk the table itself.
constexpr CommandDef kCommands_GeneralCommissioning[] = {
    { "ArmFailSafe", 0x00, false, false, true, 0x01, kFields_GeneralCommissioning_cmd_ArmFailSafe, 2 },
    { "CommissioningComplete", 0x04, false, false, true, 0x05, nullptr, 0 },
    { "ArmFailSafeResponse", 0x01, false, true, false, 0x00, kFields_GeneralCommissioning_cmd_ArmFailSafeResponse, 2 },
    { "CommissioningCompleteResponse", 0x05, false, true, false, 0x00, kFields_GeneralCommissioning_cmd_CommissioningCompleteResponse, 2 },
};

// networkID is kOctets and not kString because it need not be text: in Matter it holds an SSID for
// Wi-Fi and an extended PAN id for Thread. Code that prints it should not assume readable
// characters.
constexpr FieldDef kFields_NetworkCommissioning_NetworkInfoStruct[] = {
    { "networkID", 0, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, false },
    { "connected", 1, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
};
// The length of 2 covers networkID and connected. A field added to the table without raising it
// would be invisible to FindField.
constexpr StructDef kStruct_NetworkCommissioning_NetworkInfoStruct = { "NetworkInfoStruct", kFields_NetworkCommissioning_NetworkInfoStruct, 2, false };
// Joins the list to its struct. Initialisation goes bottom up, so the field table, the struct and
// this element type have to come before the attribute table that uses them.
constexpr TypeRef kType_NetworkCommissioning_Networks_element = TypeRef{ ValueKind::kStruct, &kStruct_NetworkCommissioning_NetworkInfoStruct, nullptr };
// InterfaceEnabled is the writable row. The three Last rows are nullable, which leaves room for a
// node that has not tried to connect yet. LastConnectErrorValue is signed, unlike the other
// integers here, so reading it as unsigned would turn -1 into 4294967295.
constexpr AttributeDef kAttributes_NetworkCommissioning[] = {
    { "MaxNetworks", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "Networks", 0x0001, TypeRef{ ValueKind::kList, nullptr, &kType_NetworkCommissioning_Networks_element }, false, false, false },
    { "ScanMaxTimeSeconds", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "ConnectMaxTimeSeconds", 0x0003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "InterfaceEnabled", 0x0004, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, true, false },
    { "LastNetworkingStatus", 0x0005, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "LastNetworkID", 0x0006, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, true, false, false },
    { "LastConnectErrorValue", 0x0007, TypeRef{ ValueKind::kInt32, nullptr, nullptr }, true, false, false },
};
// In Matter these three exclude one another: an instance of the cluster serves one kind of
// network, so its feature map is 0x1, 0x2 or 0x4 and not a sum of them.
constexpr FeatureDef kFeatures_NetworkCommissioning[] = {
    { "WiFiNetworkInterface", 0x1 },
    { "ThreadNetworkInterface", 0x2 },
    { "EthernetNetworkInterface", 0x4 },
};

// Addresses are raw bytes, 4 for IPv4, and not dotted text, hence kOctets.
constexpr TypeRef kType_GeneralDiagnostics_NetworkInterface_IPv4Addresses_element = TypeRef{ ValueKind::kOctets, nullptr, nullptr };
// Has the same kind as the IPv4 element. The expected length of 16 bytes is not part of the type,
// so the schema alone does not tell the two address families apart.
constexpr TypeRef kType_GeneralDiagnostics_NetworkInterface_IPv6Addresses_element = TypeRef{ ValueKind::kOctets, nullptr, nullptr };
// A struct field can itself be a list: tags 5 and 6 point to the address element types above. The
// two reachability fields are nullable booleans and so have three states, true, false and not
// known; testing them as a plain bool would merge the last two.
constexpr FieldDef kFields_GeneralDiagnostics_NetworkInterface[] = {
    { "name", 0, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false },
    { "isOperational", 1, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
    { "offPremiseServicesReachableIPv4", 2, TypeRef{ ValueKind::kBool, nullptr, nullptr }, true, false },
    { "offPremiseServicesReachableIPv6", 3, TypeRef{ ValueKind::kBool, nullptr, nullptr }, true, false },
    { "hardwareAddress", 4, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, false },
    { "IPv4Addresses", 5, TypeRef{ ValueKind::kList, nullptr, &kType_GeneralDiagnostics_NetworkInterface_IPv4Addresses_element }, false, false },
    { "IPv6Addresses", 6, TypeRef{ ValueKind::kList, nullptr, &kType_GeneralDiagnostics_NetworkInterface_IPv6Addresses_element }, false, false },
    { "type", 7, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// The 8 matches tags 0 to 7. Here the highest tag plus one equals the length, but that does not
// hold for structs with a fabricIndex at tag 254.
constexpr StructDef kStruct_GeneralDiagnostics_NetworkInterface = { "NetworkInterface", kFields_GeneralDiagnostics_NetworkInterface, 8, false };
// Gives the deepest nesting in these tables: a list of structs that hold lists of octets. Code
// that walks types generically has to recurse instead of handling one level of list.
constexpr TypeRef kType_GeneralDiagnostics_NetworkInterfaces_element = TypeRef{ ValueKind::kStruct, &kStruct_GeneralDiagnostics_NetworkInterface, nullptr };
// The counters differ in width: RebootCount has 16 bits and ends at 65535, TotalOperationalHours
// has 32 and UpTime 64. Ids 0x0005 to 0x0007 have no row, so TestEventTriggersEnabled sits at
// 0x0008 directly after 0x0004.
constexpr AttributeDef kAttributes_GeneralDiagnostics[] = {
    { "NetworkInterfaces", 0x0000, TypeRef{ ValueKind::kList, nullptr, &kType_GeneralDiagnostics_NetworkInterfaces_element }, false, false, false },
    { "RebootCount", 0x0001, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "UpTime", 0x0002, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false, false },
    { "TotalOperationalHours", 0x0003, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "BootReason", 0x0004, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "TestEventTriggersEnabled", 0x0008, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
};

// The two RSSI fields are signed because received power in dBm is normally negative, and they are
// the nullable ones here, for a neighbour without a reading. extAddress holds an eight-byte
// address as a kUInt64 and not as octets, so its byte order matters when it is shown.
constexpr FieldDef kFields_ThreadNetworkDiagnostics_NeighborTableStruct[] = {
    { "extAddress", 0, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false },
    { "age", 1, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false },
    { "rloc16", 2, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "linkFrameCounter", 3, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false },
    { "mleFrameCounter", 4, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false },
    { "lqi", 5, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "averageRssi", 6, TypeRef{ ValueKind::kInt8, nullptr, nullptr }, true, false },
    { "lastRssi", 7, TypeRef{ ValueKind::kInt8, nullptr, nullptr }, true, false },
    { "frameErrorRate", 8, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "messageErrorRate", 9, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "rxOnWhenIdle", 10, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
    { "fullThreadDevice", 11, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
    { "fullNetworkData", 12, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
    { "isChild", 13, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
};
// The length of 14 counts tags 0 to 13. It is the largest struct in these tables, and a shorter
// length would hide the fields at the end, isChild first.
constexpr StructDef kStruct_ThreadNetworkDiagnostics_NeighborTableStruct = { "NeighborTableStruct", kFields_ThreadNetworkDiagnostics_NeighborTableStruct, 14, false };
// Shared names do not mean shared types: age is a kUInt8 here and a kUInt32 in
// NeighborTableStruct, and rloc16 moves from tag 2 to tag 1. A reader for one table cannot be
// reused for the other.
constexpr FieldDef kFields_ThreadNetworkDiagnostics_RouteTableStruct[] = {
    { "extAddress", 0, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false },
    { "rloc16", 1, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "routerId", 2, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "nextHop", 3, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "pathCost", 4, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "LQIIn", 5, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "LQIOut", 6, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "age", 7, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "allocated", 8, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
    { "linkEstablished", 9, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
};
// Covers tags 0 to 9. The closing flag is false, as the table of routes belongs to the node and
// not to a fabric.
constexpr StructDef kStruct_ThreadNetworkDiagnostics_RouteTableStruct = { "RouteTableStruct", kFields_ThreadNetworkDiagnostics_RouteTableStruct, 10, false };
// Kept apart from the route element because a TypeRef points to one struct, and the two lists hold
// different ones.
constexpr TypeRef kType_ThreadNetworkDiagnostics_NeighborTable_element = TypeRef{ ValueKind::kStruct, &kStruct_ThreadNetworkDiagnostics_NeighborTableStruct, nullptr };
// Refers to RouteTableStruct. The attribute table below stores its address, so it has to stay at
// namespace scope.
constexpr TypeRef kType_ThreadNetworkDiagnostics_RouteTable_element = TypeRef{ ValueKind::kStruct, &kStruct_ThreadNetworkDiagnostics_RouteTableStruct, nullptr };
// Rows that describe the network the node is attached to are nullable, since a detached node has
// nothing to report. OverrunCount and the two tables are not: a count can be 0 and a list can be
// empty, which says the same without a null. ExtendedPanId is a kUInt64, while MeshLocalPrefix is
// kOctets.
constexpr AttributeDef kAttributes_ThreadNetworkDiagnostics[] = {
    { "Channel", 0x0000, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "RoutingRole", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "NetworkName", 0x0002, TypeRef{ ValueKind::kString, nullptr, nullptr }, true, false, false },
    { "PanId", 0x0003, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "ExtendedPanId", 0x0004, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, true, false, false },
    { "MeshLocalPrefix", 0x0005, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, true, false, false },
    { "OverrunCount", 0x0006, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false, false },
    { "NeighborTable", 0x0007, TypeRef{ ValueKind::kList, nullptr, &kType_ThreadNetworkDiagnostics_NeighborTable_element }, false, false, false },
    { "RouteTable", 0x0008, TypeRef{ ValueKind::kList, nullptr, &kType_ThreadNetworkDiagnostics_RouteTable_element }, false, false, false },
    { "PartitionId", 0x0009, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, true, false, false },
    { "Weighting", 0x000A, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "DataVersion", 0x000B, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "StableDataVersion", 0x000C, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "LeaderRouterId", 0x000D, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
};

// The rows keep the ids and types that BasicInformation gives to the same names, so VendorName is
// 0x0001 in both. Code may share its reading logic, but not its writing logic: NodeLabel is the
// one writable row here, while the other cluster also accepts Location and LocalConfigDisabled. A
// bridge uses this table for each device behind it, and Reachable then speaks of that device and
// not of the bridge.
constexpr AttributeDef kAttributes_BridgedDeviceBasicInformation[] = {
    { "VendorName", 0x0001, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "VendorID", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ProductName", 0x0003, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "NodeLabel", 0x0005, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, true, false },
    { "HardwareVersion", 0x0007, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "HardwareVersionString", 0x0008, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "SoftwareVersion", 0x0009, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "SoftwareVersionString", 0x000A, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "SerialNumber", 0x000F, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "Reachable", 0x0011, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "UniqueID", 0x0012, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
};

// Voltage, percentage and remaining time are nullable because a source may be unable to measure
// them. BatPercentRemaining counts half percents in Matter, so 200 is full and 150 means 75
// percent; showing the raw number would double it. The ids go from 0x0002 straight to 0x000B,
// where the battery rows begin.
constexpr AttributeDef kAttributes_PowerSource[] = {
    { "Status", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "Order", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "Description", 0x0002, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "BatVoltage", 0x000B, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, true, false, false },
    { "BatPercentRemaining", 0x000C, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "BatTimeRemaining", 0x000D, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, true, false, false },
    { "BatChargeLevel", 0x000E, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "BatReplacementNeeded", 0x000F, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "BatReplaceability", 0x0010, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "BatPresent", 0x0011, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
};
// Rechargeable and Replaceable refine Battery and do not replace it: a source with a replaceable
// cell is 0x2 | 0x8 = 0xA. Testing for 0x8 alone does not show that the Battery bit was set as
// well.
constexpr FeatureDef kFeatures_PowerSource[] = {
    { "Wired", 0x1 },
    { "Battery", 0x2 },
    { "Rechargeable", 0x4 },
    { "Replaceable", 0x8 },
};

// No row is writable or nullable, so a position is always a number, and a client can observe a
// switch but not move it.
constexpr AttributeDef kAttributes_Switch[] = {
    { "NumberOfPositions", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "CurrentPosition", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MultiPressMax", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// The event carries the position just reached. In Matter this event belongs to latching switches,
// which stay where they are put.
constexpr FieldDef kFields_Switch_ev_SwitchLatched[] = {
    { "newPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Has the same single field as SwitchLatched, but in its own table, because an event row points to
// one field table and gives its length.
constexpr FieldDef kFields_Switch_ev_InitialPress[] = {
    { "newPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// newPosition stands here as well, since the button is still held when the event is sent.
constexpr FieldDef kFields_Switch_ev_LongPress[] = {
    { "newPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// The release tables name the position that was left, previousPosition, where the press tables
// have newPosition. Both use tag 0, so a reader that goes by tag alone would confuse a press with
// a release.
constexpr FieldDef kFields_Switch_ev_ShortRelease[] = {
    { "previousPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Equal in layout to ShortRelease; the event id alone tells whether the button had been held long
// enough for a long press.
constexpr FieldDef kFields_Switch_ev_LongRelease[] = {
    { "previousPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Sent while a sequence is still running, so currentNumberOfPressesCounted is an interim figure
// that a later event may exceed.
constexpr FieldDef kFields_Switch_ev_MultiPressOngoing[] = {
    { "newPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "currentNumberOfPressesCounted", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Closes a sequence and reports the final total. The button is up again by then, which is why tag
// 0 holds previousPosition here and newPosition in the ongoing event.
constexpr FieldDef kFields_Switch_ev_MultiPressComplete[] = {
    { "previousPosition", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "totalNumberOfPressesCounted", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Event rows hold a name, an id, a number, the field table and its length. The lengths are 1 for
// the first five events and 2 for the multi-press pair, and have to follow their tables. The ids
// happen to equal the row positions here; other event tables have gaps, so the id has to be
// searched for.
constexpr EventDef kEvents_Switch[] = {
    { "SwitchLatched", 0x00, 1, kFields_Switch_ev_SwitchLatched, 1 },
    { "InitialPress", 0x01, 1, kFields_Switch_ev_InitialPress, 1 },
    { "LongPress", 0x02, 1, kFields_Switch_ev_LongPress, 1 },
    { "ShortRelease", 0x03, 1, kFields_Switch_ev_ShortRelease, 1 },
    { "LongRelease", 0x04, 1, kFields_Switch_ev_LongRelease, 1 },
    { "MultiPressOngoing", 0x05, 1, kFields_Switch_ev_MultiPressOngoing, 2 },
    { "MultiPressComplete", 0x06, 1, kFields_Switch_ev_MultiPressComplete, 2 },
};
// A button that reports releases, long presses and multiple presses sets 0x2 | 0x4 | 0x8 | 0x10 =
// 0x1E. In Matter LatchingSwitch and MomentarySwitch exclude one another, so 0x3 is not a valid
// base.
constexpr FeatureDef kFeatures_Switch[] = {
    { "LatchingSwitch", 0x1 },
    { "MomentarySwitch", 0x2 },
    { "MomentarySwitchRelease", 0x4 },
    { "MomentarySwitchLongPress", 0x8 },
    { "MomentarySwitchMultiPress", 0x10 },
    { "ActionSwitch", 0x20 },
};

// The two Admin rows are nullable because there need not be an administrator who opened a window.
// Fabric indexes start at 1 in Matter, so a null must not be shown as an index of 0 taken from a
// real fabric.
constexpr AttributeDef kAttributes_AdministratorCommissioning[] = {
    { "WindowStatus", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "AdminFabricIndex", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "AdminVendorId", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
};
// The verifier and the salt are kOctets because they are binary and may contain zero bytes;
// handling them as C strings would cut them short. discriminator is declared as 16 bits although
// Matter uses 12 of them, so the type does not enforce the range up to 4095.
constexpr FieldDef kFields_AdministratorCommissioning_cmd_OpenCommissioningWindow[] = {
    { "commissioningTimeout", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "PAKEPasscodeVerifier", 1, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, false },
    { "discriminator", 2, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "iterations", 3, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false },
    { "salt", 4, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, false },
};
// The basic variant takes the timeout alone and none of the verifier fields. The timeout has the
// same tag, 0, and the same width as in the full command.
constexpr FieldDef kFields_AdministratorCommissioning_cmd_OpenBasicCommissioningWindow[] = {
    { "commissioningTimeout", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// These three rows set the first flag, as do LockDoor and UnlockDoor; the other command rows in
// this schema leave it false. They are the commands for which Matter demands a timed interaction.
// None names a response, so success or failure is seen in the status.
constexpr CommandDef kCommands_AdministratorCommissioning[] = {
    { "OpenCommissioningWindow", 0x00, true, false, false, 0x00, kFields_AdministratorCommissioning_cmd_OpenCommissioningWindow, 5 },
    { "OpenBasicCommissioningWindow", 0x01, true, false, false, 0x00, kFields_AdministratorCommissioning_cmd_OpenBasicCommissioningWindow, 1 },
    { "RevokeCommissioning", 0x02, true, false, false, 0x00, nullptr, 0 },
};
// In Matter, Basic is the feature behind OpenBasicCommissioningWindow. The command table lists
// that command in any case, so its presence there does not show that a node supports it.
constexpr FeatureDef kFeatures_AdministratorCommissioning[] = {
    { "Basic", 0x1 },
};

// Tags start at 1, and fabricIndex has tag 254, the number Matter keeps for the fabric index in
// fabric-scoped structs. Indexing this table by tag would run far past its three rows. icac is
// nullable because a certificate chain may go without an intermediate.
constexpr FieldDef kFields_OperationalCredentials_NOCStruct[] = {
    { "noc", 1, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, false },
    { "icac", 2, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, true, false },
    { "fabricIndex", 254, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// The true flag marks the struct as fabric-scoped, in step with the fabricIndex field in its
// table. The length is 3 in spite of the highest tag being 254.
constexpr StructDef kStruct_OperationalCredentials_NOCStruct = { "NOCStruct", kFields_OperationalCredentials_NOCStruct, 3, true };
// fabricID and nodeID need the full 64 bits, which matters when they pass through JSON readers
// that keep numbers as doubles: above 2^53 such a number loses its low digits. Tags run from 1 to
// 5, then jump to 254.
constexpr FieldDef kFields_OperationalCredentials_FabricDescriptorStruct[] = {
    { "rootPublicKey", 1, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, false },
    { "vendorID", 2, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "fabricID", 3, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false },
    { "nodeID", 4, TypeRef{ ValueKind::kUInt64, nullptr, nullptr }, false, false },
    { "label", 5, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false },
    { "fabricIndex", 254, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Counts 6 rows, fabricIndex included. Leaving that row out of the length would hide from
// FindField the very field that ties an entry to its fabric.
constexpr StructDef kStruct_OperationalCredentials_FabricDescriptorStruct = { "FabricDescriptorStruct", kFields_OperationalCredentials_FabricDescriptorStruct, 6, true };
// Leads to a fabric-scoped struct, so the attribute row that uses it sets its third flag too. The
// two flags sit in different tables and have to agree.
constexpr TypeRef kType_OperationalCredentials_NOCs_element = TypeRef{ ValueKind::kStruct, &kStruct_OperationalCredentials_NOCStruct, nullptr };
// As for NOCs, the struct behind this element carries a fabricIndex, so entries of several fabrics
// can share one list and still be told apart.
constexpr TypeRef kType_OperationalCredentials_Fabrics_element = TypeRef{ ValueKind::kStruct, &kStruct_OperationalCredentials_FabricDescriptorStruct, nullptr };
// Root certificates are bare octets with no struct around them. There is no place for a
// fabricIndex, which fits the attribute row below leaving its fabric flag off.
constexpr TypeRef kType_OperationalCredentials_TrustedRootCertificates_element = TypeRef{ ValueKind::kOctets, nullptr, nullptr };
// NOCs and Fabrics are the rows with the third flag set, because their elements say which fabric
// they belong to. TrustedRootCertificates is a list as well but lacks the flag. CurrentFabricIndex
// depends on who asks: in Matter it is the index of the fabric that does the reading, so it should
// not be cached across clients.
constexpr AttributeDef kAttributes_OperationalCredentials[] = {
    { "NOCs", 0x0000, TypeRef{ ValueKind::kList, nullptr, &kType_OperationalCredentials_NOCs_element }, false, false, true },
    { "Fabrics", 0x0001, TypeRef{ ValueKind::kList, nullptr, &kType_OperationalCredentials_Fabrics_element }, false, false, true },
    { "SupportedFabrics", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "CommissionedFabrics", 0x0003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "TrustedRootCertificates", 0x0004, TypeRef{ ValueKind::kList, nullptr, &kType_OperationalCredentials_TrustedRootCertificates_element }, false, false, false },
    { "CurrentFabricIndex", 0x0005, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// No fabric is named in the request. In Matter the label applies to the fabric that sends the
// command, so this table needs just the text.
constexpr FieldDef kFields_OperationalCredentials_cmd_UpdateFabricLabel[] = {
    { "label", 0, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false },
};
// fabricIndex is an ordinary argument here, at tag 0 and not at 254, because the command names the
// fabric to remove, which may differ from the one that sends it.
constexpr FieldDef kFields_OperationalCredentials_cmd_RemoveFabric[] = {
    { "fabricIndex", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// fabricIndex and debugText can be left out, so a reader has to test for them and rely on
// statusCode alone. They are optional and not nullable, so an encoder with no value omits the
// field and does not write a null.
constexpr FieldDef kFields_OperationalCredentials_cmd_NOCResponse[] = {
    { "statusCode", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "fabricIndex", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true },
    { "debugText", 2, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, true },
};
// Two requests share one response: UpdateFabricLabel and RemoveFabric both name 0x08. The rows are
// not sorted by id, since the response comes last with the lowest one. FindCommand returns null
// for 0x08 because that row is a response.
constexpr CommandDef kCommands_OperationalCredentials[] = {
    { "UpdateFabricLabel", 0x09, false, false, true, 0x08, kFields_OperationalCredentials_cmd_UpdateFabricLabel, 1 },
    { "RemoveFabric", 0x0A, false, false, true, 0x08, kFields_OperationalCredentials_cmd_RemoveFabric, 1 },
    { "NOCResponse", 0x08, false, true, false, 0x00, kFields_OperationalCredentials_cmd_NOCResponse, 3 },
};

// A single boolean whose meaning depends on the device type; in Matter a contact sensor reports
// true for closed contact. It is not nullable, so it has to hold true or false from the start.
constexpr AttributeDef kAttributes_BooleanState[] = {
    { "StateValue", 0x0000, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
};
// The event repeats the new state, so a subscriber need not read the attribute afterwards. The
// names differ in case, StateValue there and stateValue here, and the name lookups compare
// exactly, so one does not find the other.
constexpr FieldDef kFields_BooleanState_ev_StateChange[] = {
    { "stateValue", 0, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false },
};
// One event with one field. The cluster row takes the length of this table from std::size, while
// the length of the field table is the literal 1 in the row.
constexpr EventDef kEvents_BooleanState[] = {
    { "StateChange", 0x00, 1, kFields_BooleanState_ev_StateChange, 1 },
};

// The durations do not share a unit in Matter: IdleModeDuration is in seconds, ActiveModeDuration
// in milliseconds. A value of 300 is five minutes in the first and 0.3 seconds in the second, and
// since both are kUInt32 the type gives no hint. ActiveModeThreshold is in milliseconds as well,
// but 16 bits wide. Id 0x0003 has no row.
constexpr AttributeDef kAttributes_IcdManagement[] = {
    { "IdleModeDuration", 0x0000, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "ActiveModeDuration", 0x0001, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "ActiveModeThreshold", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ICDCounter", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "ClientsSupportedPerFabric", 0x0005, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "UserActiveModeTriggerHint", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "UserActiveModeTriggerInstruction", 0x0007, TypeRef{ ValueKind::kString, nullptr, nullptr }, false, false, false },
    { "OperatingMode", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MaximumCheckInBackOff", 0x0009, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
};
// The four masks fill the low bits without a gap, so a node with all of them has the feature map
// 0x1 | 0x2 | 0x4 | 0x8 = 0xF. A name that is not in this table adds 0 through FeatureBit.
constexpr FeatureDef kFeatures_IcdManagement[] = {
    { "CheckInProtocolSupport", 0x1 },
    { "UserActiveModeTrigger", 0x2 },
    { "LongIdleTimeSupport", 0x4 },
    { "DynamicSitLitSupport", 0x8 },
};

// The attribute has the same name as its cluster. FindClusterDef and FindAttribute search
// different tables, so a path by name needs the word twice, once for each step.
constexpr AttributeDef kAttributes_AirQuality[] = {
    { "AirQuality", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// The features name extra grades the sensor can tell apart. In Matter good and poor need no
// feature, so a map of 0 still describes a working sensor with a coarse scale.
constexpr FeatureDef kFeatures_AirQuality[] = {
    { "Fair", 0x1 },
    { "Moderate", 0x2 },
    { "VeryPoor", 0x4 },
    { "ExtremelyPoor", 0x8 },
};

// SmokeSensitivityLevel is the writable row. The alerts do not share a type: HardwareFaultAlert is
// a boolean, while BatteryAlert and EndOfServiceAlert are 8-bit values with more than two grades
// in Matter. Testing those as booleans would lose the difference between a warning and a critical
// state.
constexpr AttributeDef kAttributes_SmokeCoAlarm[] = {
    { "ExpressedState", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "SmokeState", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "COState", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "BatteryAlert", 0x0003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "DeviceMuted", 0x0004, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "TestInProgress", 0x0005, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "HardwareFaultAlert", 0x0006, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "EndOfServiceAlert", 0x0007, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "InterconnectSmokeAlarm", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "InterconnectCOAlarm", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "ContaminationState", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "SmokeSensitivityLevel", 0x000B, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "ExpiryDate", 0x000C, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
};
// The request has no fields and names no response command. Its acceptance comes back as a status,
// while the end of the test has an event of its own, SelfTestComplete, in the table below.
constexpr CommandDef kCommands_SmokeCoAlarm[] = {
    { "SelfTestRequest", 0x00, false, false, false, 0x00, nullptr, 0 },
};
// The severity travels with the event, so a client can react without reading SmokeState first.
constexpr FieldDef kFields_SmokeCoAlarm_ev_SmokeAlarm[] = {
    { "alarmSeverityLevel", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Same field and tag as the smoke alarm; the event id says which of the two gases or particles it
// is about, so it has to be kept with the data.
constexpr FieldDef kFields_SmokeCoAlarm_ev_COAlarm[] = {
    { "alarmSeverityLevel", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Uses the severity field too, although a low battery is no alarm in the narrow sense, so one
// reader can serve these three events.
constexpr FieldDef kFields_SmokeCoAlarm_ev_LowBattery[] = {
    { "alarmSeverityLevel", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// The number after the id is 2 for SmokeAlarm and COAlarm and 1 for the others. Six events have no
// fields and pass a null table with length 0. AllClear has id 0x0A after MuteEnded at 0x07, so
// 0x08 and 0x09 find nothing.
constexpr EventDef kEvents_SmokeCoAlarm[] = {
    { "SmokeAlarm", 0x00, 2, kFields_SmokeCoAlarm_ev_SmokeAlarm, 1 },
    { "COAlarm", 0x01, 2, kFields_SmokeCoAlarm_ev_COAlarm, 1 },
    { "LowBattery", 0x02, 1, kFields_SmokeCoAlarm_ev_LowBattery, 1 },
    { "HardwareFault", 0x03, 1, nullptr, 0 },
    { "EndOfService", 0x04, 1, nullptr, 0 },
    { "SelfTestComplete", 0x05, 1, nullptr, 0 },
    { "AlarmMuted", 0x06, 1, nullptr, 0 },
    { "MuteEnded", 0x07, 1, nullptr, 0 },
    { "AllClear", 0x0A, 1, nullptr, 0 },
};
// SmokeAlarm names a feature here and an event above. The carbon monoxide pair differs in case,
// CoAlarm as a feature and COAlarm as an event, and because names are compared exactly, FeatureBit
// with the event's spelling gives 0.
constexpr FeatureDef kFeatures_SmokeCoAlarm[] = {
    { "SmokeAlarm", 0x1 },
    { "CoAlarm", 0x2 },
};

// DoorLockBehaviour relies on these types: LockState is nullable, hence its MakeNullable, and
// WrongCodeEntryLimit and UserCodeTemporaryDisableTime are kUInt8, hence its uint8_t casts. A
// changed width here needs the same change there. The three PIN settings at the end are writable,
// and the behaviour reads them while handling a command, so a written value counts from the next
// command that needs it.
constexpr AttributeDef kAttributes_DoorLock[] = {
    { "LockState", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "LockType", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "ActuatorEnabled", 0x0002, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, false, false },
    { "DoorState", 0x0003, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "NumberOfPINUsersSupported", 0x0012, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "MaxPINCodeLength", 0x0017, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MinPINCodeLength", 0x0018, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "OperatingMode", 0x0025, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "WrongCodeEntryLimit", 0x0030, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "UserCodeTemporaryDisableTime", 0x0031, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "RequirePINforRemoteOperation", 0x0033, TypeRef{ ValueKind::kBool, nullptr, nullptr }, false, true, false },
};
// The code is kOctets, and the handler compares it byte by byte with the configured text. It is
// optional, and leaving it out differs from sending a wrong one: a missing code is not counted
// towards the lockout.
constexpr FieldDef kFields_DoorLock_cmd_LockDoor[] = {
    { "PINCode", 0, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, true },
};
// Has to stay identical to the LockDoor table. DoorLockBehaviour::Invoke decodes both commands
// with the LockDoor type, so a field added here alone would not reach the handler.
constexpr FieldDef kFields_DoorLock_cmd_UnlockDoor[] = {
    { "PINCode", 0, TypeRef{ ValueKind::kOctets, nullptr, nullptr }, false, true },
};
// The first flag is set on both, matching Matter's demand for a timed interaction on lock
// commands. They are also exactly the two ids that DoorLockBehaviour::AcceptedCommands returns, so
// a command added here is not accepted until it is listed there.
constexpr CommandDef kCommands_DoorLock[] = {
    { "LockDoor", 0x00, true, false, false, 0x00, kFields_DoorLock_cmd_LockDoor, 1 },
    { "UnlockDoor", 0x01, true, false, false, 0x00, kFields_DoorLock_cmd_UnlockDoor, 1 },
};
// The alarm has a single code and does not say which operation or source caused it, unlike the two
// operation events below.
constexpr FieldDef kFields_DoorLock_ev_DoorLockAlarm[] = {
    { "alarmCode", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// DoorLockBehaviour fills both fields after a successful command, with the operation taken from
// the command id and a fixed source.
constexpr FieldDef kFields_DoorLock_ev_LockOperation[] = {
    { "lockOperationType", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "operationSource", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// Repeats the two fields of LockOperation at the same tags and adds operationError at tag 2.
// Refuse fills in all three, and the added field is where a client learns the reason, as the
// command itself returns a general failure.
constexpr FieldDef kFields_DoorLock_ev_LockOperationError[] = {
    { "lockOperationType", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "operationSource", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "operationError", 2, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// DoorLockBehaviour emits LockOperation and LockOperationError; it does not emit DoorLockAlarm,
// not even when the lockout begins. Id 0x01 has no row, so FindEvent returns null for it.
constexpr EventDef kEvents_DoorLock[] = {
    { "DoorLockAlarm", 0x00, 2, kFields_DoorLock_ev_DoorLockAlarm, 1 },
    { "LockOperation", 0x02, 2, kFields_DoorLock_ev_LockOperation, 2 },
    { "LockOperationError", 0x03, 2, kFields_DoorLock_ev_LockOperationError, 3 },
};
// The masks leave gaps, from 0x4 to 0x20 and on to 0x100, so they cannot be computed from the row
// position. DoorLockBehaviour looks at PinCredential, which decides whether the PIN settings get
// defaults and whether a PIN can be required at all.
constexpr FeatureDef kFeatures_DoorLock[] = {
    { "PinCredential", 0x1 },
    { "RfidCredential", 0x2 },
    { "FingerCredentials", 0x4 },
    { "DoorPositionSensor", 0x20 },
    { "User", 0x100 },
};

// A position appears in three scales. The Percent100ths rows need 16 bits because they reach
// 10000, the Percentage rows fit in 8 bits with at most 100, and the plain rows hold installed
// units. WindowCoveringBehaviour moves the first and derives the other two. These positions and
// the targets are nullable, for a covering that does not know where it is. Mode is the one
// writable row, which is why Write looks for it.
constexpr AttributeDef kAttributes_WindowCovering[] = {
    { "Type", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "PhysicalClosedLimitLift", 0x0001, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "PhysicalClosedLimitTilt", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "CurrentPositionLift", 0x0003, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "CurrentPositionTilt", 0x0004, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "NumberOfActuationsLift", 0x0005, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "NumberOfActuationsTilt", 0x0006, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ConfigStatus", 0x0007, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "CurrentPositionLiftPercentage", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "CurrentPositionTiltPercentage", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "OperationalStatus", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "TargetPositionLiftPercent100ths", 0x000B, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "TargetPositionTiltPercent100ths", 0x000C, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "EndProductType", 0x000D, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "CurrentPositionLiftPercent100ths", 0x000E, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "CurrentPositionTiltPercent100ths", 0x000F, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "InstalledOpenLimitLift", 0x0010, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "InstalledClosedLimitLift", 0x0011, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "InstalledOpenLimitTilt", 0x0012, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "InstalledClosedLimitTilt", 0x0013, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "Mode", 0x0017, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "SafetyStatus", 0x001A, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
};
// The value is in the units of the installed limits and not a percentage. With the default limits
// 0 and 2000, a liftValue of 500 asks for a quarter of the way.
constexpr FieldDef kFields_WindowCovering_cmd_GoToLiftValue[] = {
    { "liftValue", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// The 16 bits would allow 65535, and the upper limit of 10000 is not expressed in this table.
// WindowCoveringBehaviour::Invoke tests it and answers a larger number with ConstraintError.
constexpr FieldDef kFields_WindowCovering_cmd_GoToLiftPercentage[] = {
    { "liftPercent100ths", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// Uses the tilt limits, by default 0 to 90, so 45 becomes 45 * 10000 / 90 = 5000.
constexpr FieldDef kFields_WindowCovering_cmd_GoToTiltValue[] = {
    { "tiltValue", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// Has the same shape as the lift version. The field name is the visible difference, so a lookup by
// name with liftPercent100ths finds nothing here.
constexpr FieldDef kFields_WindowCovering_cmd_GoToTiltPercentage[] = {
    { "tiltPercent100ths", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
};
// Lists what the cluster defines, not what a device takes: AcceptedCommands offers the GoTo
// commands according to the features, so a lift-only covering does not report the tilt ones. Ids
// 0x03 and 0x06 have no row. The first three take no fields, which is why Invoke does not decode
// anything for them.
constexpr CommandDef kCommands_WindowCovering[] = {
    { "UpOrOpen", 0x00, false, false, false, 0x00, nullptr, 0 },
    { "DownOrClose", 0x01, false, false, false, 0x00, nullptr, 0 },
    { "StopMotion", 0x02, false, false, false, 0x00, nullptr, 0 },
    { "GoToLiftValue", 0x04, false, false, false, 0x00, kFields_WindowCovering_cmd_GoToLiftValue, 1 },
    { "GoToLiftPercentage", 0x05, false, false, false, 0x00, kFields_WindowCovering_cmd_GoToLiftPercentage, 1 },
    { "GoToTiltValue", 0x07, false, false, false, 0x00, kFields_WindowCovering_cmd_GoToTiltValue, 1 },
    { "GoToTiltPercentage", 0x08, false, false, false, 0x00, kFields_WindowCovering_cmd_GoToTiltPercentage, 1 },
};
// The masks do not follow the lift and tilt pairs: AbsolutePosition, 0x8, lies between the two
// position-aware bits. A lift that knows its position is 0x1 | 0x4 = 0x5, and a covering with
// everything is 0x1F. The position attributes need both bits of an axis in
// WindowCoveringBehaviour, so 0x4 without 0x1 creates none.
constexpr FeatureDef kFeatures_WindowCovering[] = {
    { "Lift", 0x1 },
    { "Tilt", 0x2 },
    { "PositionAwareLift", 0x4 },
    { "AbsolutePosition", 0x8 },
    { "PositionAwareTilt", 0x10 },
};

constexpr AttributeDef kAttributes_Thermostat[] = {
    { "LocalTemperature", 0x0000, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, true, false, false },
    { "OutdoorTemperature", 0x0001, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, true, false, false },
    { "Occupancy", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "AbsMinHeatSetpointLimit", 0x0003, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, false, false },
    { "AbsMaxHeatSetpointLimit", 0x0004, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, false, false },
    { "AbsMinCoolSetpointLimit", 0x0005, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, false, false },
    { "AbsMaxCoolSetpointLimit", 0x0006, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, false, false },
    { "PICoolingDemand", 0x0007, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "PIHeatingDemand", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "OccupiedCoolingSetpoint", 0x0011, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "OccupiedHeatingSetpoint", 0x0012, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "UnoccupiedCoolingSetpoint", 0x0013, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "UnoccupiedHeatingSetpoint", 0x0014, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "MinHeatSetpointLimit", 0x0015, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "MaxHeatSetpointLimit", 0x0016, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "MinCoolSetpointLimit", 0x0017, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "MaxCoolSetpointLimit", 0x0018, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, false, true, false },
    { "MinSetpointDeadBand", 0x0019, TypeRef{ ValueKind::kInt8, nullptr, nullptr }, false, true, false },
    { "ControlSequenceOfOperation", 0x001B, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "SystemMode", 0x001C, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "ThermostatRunningMode", 0x001E, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "ThermostatRunningState", 0x0029, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
};
// amount is signed and in tenths of a degree, while the setpoints count hundredths: -5 lowers by
// 0.5 degrees, which is 50 setpoint units. Adding it without the factor of 10 would move the
// setpoint a tenth as far.
constexpr FieldDef kFields_Thermostat_cmd_SetpointRaiseLower[] = {
    { "mode", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "amount", 1, TypeRef{ ValueKind::kInt8, nullptr, nullptr }, false, false },
};
// One command, with no response of its own. A client that wants the resulting setpoint has to read
// the attribute, since the status does not carry it.
constexpr CommandDef kCommands_Thermostat[] = {
    { "SetpointRaiseLower", 0x00, false, false, false, 0x00, kFields_Thermostat_cmd_SetpointRaiseLower, 2 },
};
// A thermostat that heats, cools and changes over by itself has 0x1 | 0x2 | 0x20 = 0x23. Occupancy
// is also the name of an attribute in this cluster; FeatureBit and FindAttribute keep the two
// apart.
constexpr FeatureDef kFeatures_Thermostat[] = {
    { "Heating", 0x1 },
    { "Cooling", 0x2 },
    { "Occupancy", 0x4 },
    { "ScheduleConfiguration", 0x8 },
    { "Setback", 0x10 },
    { "AutoMode", 0x20 },
};

// These rows are all writable and none is nullable, and the cluster row gives no commands, so
// writing attributes is the way to change these settings.
constexpr AttributeDef kAttributes_ThermostatUserInterfaceConfiguration[] = {
    { "TemperatureDisplayMode", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "KeypadLockout", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "ScheduleProgrammingVisibility", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
};

// Colour temperature is in mireds, a million divided by kelvins, so 4000 K is 250 and a larger
// number means warmer light. The physical minimum in mireds is therefore the coldest colour. Hue
// exists twice, with 8 bits in CurrentHue and 16 in EnhancedCurrentHue. Options and
// StartUpColorTemperatureMireds are the writable rows; the colour itself changes through commands.
constexpr AttributeDef kAttributes_ColorControl[] = {
    { "CurrentHue", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "CurrentSaturation", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "RemainingTime", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "CurrentX", 0x0003, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "CurrentY", 0x0004, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ColorTemperatureMireds", 0x0007, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ColorMode", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "Options", 0x000F, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, true, false },
    { "NumberOfPrimaries", 0x0010, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, true, false, false },
    { "EnhancedCurrentHue", 0x4000, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "EnhancedColorMode", 0x4001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "ColorCapabilities", 0x400A, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ColorTempPhysicalMinMireds", 0x400B, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "ColorTempPhysicalMaxMireds", 0x400C, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "CoupleColorTempToLevelMinMireds", 0x400D, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
    { "StartUpColorTemperatureMireds", 0x4010, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, true, false },
};
// transitionTime is not nullable here, unlike in MoveToLevel of LevelControl, so an immediate
// change has to be asked for with 0 and not with null. The option fields are at tags 3 and 4.
constexpr FieldDef kFields_ColorControl_cmd_MoveToHueAndSaturation[] = {
    { "hue", 0, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "saturation", 1, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "transitionTime", 2, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "optionsMask", 3, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "optionsOverride", 4, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// One value takes the place of hue and saturation, so the later fields move up: transitionTime is
// at tag 1 and the options at 2 and 3. The tags of MoveToHueAndSaturation do not fit.
constexpr FieldDef kFields_ColorControl_cmd_MoveToColorTemperature[] = {
    { "colorTemperatureMireds", 0, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "transitionTime", 1, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false },
    { "optionsMask", 2, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
    { "optionsOverride", 3, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false },
};
// The two ids are far apart, 0x06 and 0x0A, and the ids between them find nothing. The lengths 5
// and 4 differ by the one field that hue and saturation need more.
constexpr CommandDef kCommands_ColorControl[] = {
    { "MoveToHueAndSaturation", 0x06, false, false, false, 0x00, kFields_ColorControl_cmd_MoveToHueAndSaturation, 5 },
    { "MoveToColorTemperature", 0x0A, false, false, false, 0x00, kFields_ColorControl_cmd_MoveToColorTemperature, 4 },
};
// A lamp with hue and colour temperature has 0x1 | 0x10 = 0x11. The same bits are used in Matter
// for the ColorCapabilities attribute, which is 16 bits wide, so the two values should agree on
// one device.
constexpr FeatureDef kFeatures_ColorControl[] = {
    { "HueAndSaturation", 0x1 },
    { "EnhancedHue", 0x2 },
    { "ColorLoop", 0x4 },
    { "XY", 0x8 },
    { "ColorTemperature", 0x10 },
};

// Values are hundredths of a degree Celsius and signed: -500 is minus five degrees. A null
// MeasuredValue means there is no reading, which is not the same as 0, a real temperature.
// Tolerance is unsigned because it is a distance.
constexpr AttributeDef kAttributes_TemperatureMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kInt16, nullptr, nullptr }, true, false, false },
    { "Tolerance", 0x0003, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
};

// Shaped like the temperature table but unsigned, since humidity cannot be negative. The unit is a
// hundredth of a percent, so 4550 is 45.5 percent and 10000 the physical maximum, which the 16-bit
// type does not enforce.
constexpr AttributeDef kAttributes_RelativeHumidityMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, true, false, false },
    { "Tolerance", 0x0003, TypeRef{ ValueKind::kUInt16, nullptr, nullptr }, false, false, false },
};

// Occupancy is a bitmap in Matter, with bit 0 for occupied, so code should test that bit and not
// compare the number with 1. The sensor type comes as a single value and again as a bitmap, which
// can name more than one technology at once.
constexpr AttributeDef kAttributes_OccupancySensing[] = {
    { "Occupancy", 0x0000, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "OccupancySensorType", 0x0001, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "OccupancySensorTypeBitmap", 0x0002, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};

// Readings are kSingle, a 32-bit float, and mean nothing without MeasurementUnit, because the same
// number may be a share or a mass per volume. The measured, minimum, maximum, peak and average
// values are nullable; Uncertainty is not. The two Window rows are kUInt32 and give the span in
// seconds over which the peak or average was taken.
constexpr AttributeDef kAttributes_CarbonMonoxideConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// Two ways of reporting, as a number with 0x1 or as a grade with 0x2, which can be combined. The
// other masks refine one of them: a numeric sensor with peak and average has 0x1 | 0x10 | 0x20 =
// 0x31.
constexpr FeatureDef kFeatures_CarbonMonoxideConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// Row for row the same as the carbon monoxide table, so a reader written for one concentration
// cluster serves the others. The cluster id alone says which substance was measured.
constexpr AttributeDef kAttributes_CarbonDioxideConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// A sensor that reports grades and no numbers, with both optional grades, has 0x2 | 0x4 | 0x8 =
// 0xE. Its MeasuredValue is then not to be expected, although the attribute table lists it.
constexpr FeatureDef kFeatures_CarbonDioxideConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// The ten concentration clusters each have their own copy of these rows. Nothing ties the copies
// together, so a new attribute has to appear in all ten if they are to remain interchangeable.
constexpr AttributeDef kAttributes_NitrogenDioxideConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// PeakMeasurement belongs with PeakMeasuredValue and its window. In Matter it builds on
// NumericMeasurement, so the usual map with it is 0x1 | 0x10 = 0x11.
constexpr FeatureDef kFeatures_NitrogenDioxideConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// MeasurementMedium says whether the sample was air, water or soil. It is a separate row from the
// unit, and a comparison of two sensors has to look at both.
constexpr AttributeDef kAttributes_OzoneConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// CriticalLevel adds a grade above high and MediumLevel one in the middle. Without them LevelValue
// keeps to fewer grades, so a client should not wait for a critical reading from a sensor that
// lacks 0x8.
constexpr FeatureDef kFeatures_OzoneConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// The digits in the cluster name stand for a particle size of 2.5 micrometres. Lookups by name
// need this exact spelling, Pm25, with neither a point nor capitals throughout.
constexpr AttributeDef kAttributes_Pm25ConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// AverageMeasurement is independent of PeakMeasurement, so a sensor may have 0x1 | 0x20 = 0x21 and
// offer an average without a peak.
constexpr FeatureDef kFeatures_Pm25ConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// LevelValue is a kUInt8 that is not nullable, so a sensor without a grade needs a value for
// unknown and cannot use null, as the float readings can.
constexpr AttributeDef kAttributes_FormaldehydeConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// The masks agree with those of the other concentration clusters, so a feature map may be
// interpreted before the substance is known.
constexpr FeatureDef kFeatures_FormaldehydeConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// The float kind has roughly seven significant decimal digits. Tests for equality between a value
// that was set and one that was read should therefore allow a small difference, unless the number
// is exact in binary, such as 12.5.
constexpr AttributeDef kAttributes_Pm1ConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// Numeric and graded reporting together give 0x1 | 0x2 = 0x3, and a client can then choose
// MeasuredValue for a chart and LevelValue for a warning.
constexpr FeatureDef kFeatures_Pm1ConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// Shares its first letters with Pm1ConcentrationMeasurement. The name lookup compares whole
// strings and not prefixes, so the two are not mixed up.
constexpr AttributeDef kAttributes_Pm10ConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// A sensor with all six features has 0x3F, the sum of the masks from 0x1 to 0x20.
constexpr FeatureDef kFeatures_Pm10ConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// Covers a mixture and not one substance, so a share and a mass per volume cannot be converted
// into each other without an assumed composition. Keeping MeasurementUnit with the reading matters
// all the more.
constexpr AttributeDef kAttributes_TotalVolatileOrganicCompoundsConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// LevelIndication alone, 0x2, suits a sensor that can grade a mixture but not put a number on it;
// the numeric rows are then without use.
constexpr FeatureDef kFeatures_TotalVolatileOrganicCompoundsConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// Radon is a matter of radioactivity, and Matter has a unit for becquerels per cubic metre. The
// layout is the same as for the other substances, so it is MeasurementUnit that keeps the reading
// from being taken for a share or a mass.
constexpr AttributeDef kAttributes_RadonConcentrationMeasurement[] = {
    { "MeasuredValue", 0x0000, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MinMeasuredValue", 0x0001, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "MaxMeasuredValue", 0x0002, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValue", 0x0003, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "PeakMeasuredValueWindow", 0x0004, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "AverageMeasuredValue", 0x0005, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, true, false, false },
    { "AverageMeasuredValueWindow", 0x0006, TypeRef{ ValueKind::kUInt32, nullptr, nullptr }, false, false, false },
    { "Uncertainty", 0x0007, TypeRef{ ValueKind::kSingle, nullptr, nullptr }, false, false, false },
    { "MeasurementUnit", 0x0008, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "MeasurementMedium", 0x0009, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
    { "LevelValue", 0x000A, TypeRef{ ValueKind::kUInt8, nullptr, nullptr }, false, false, false },
};
// Ends the run of feature tables with equal rows. They are separate arrays, and the cluster rows
// below take table and length from the same name, so a mismatch would show as a wrong name in a
// row.
constexpr FeatureDef kFeatures_RadonConcentrationMeasurement[] = {
    { "NumericMeasurement", 0x1 },
    { "LevelIndication", 0x2 },
    { "MediumLevel", 0x4 },
    { "CriticalLevel", 0x8 },
    { "PeakMeasurement", 0x10 },
    { "AverageMeasurement", 0x20 },
};

// Ties the tables together. After a name, an id and a number, a row holds four pairs of table and
// length, in the order attributes, commands, events, features. A missing table is a null pointer
// with length 0, as C++ has no empty arrays, and the lookup loops then do not run. std::size takes
// the length from the array itself, so adding a row needs no edit here. The rows are not sorted by
// id: PowerSource, 0x002F, follows 0x0039, so a binary search would fail. Ids and names have to be
// unique, because FindClusterDef returns the first match.
constexpr ClusterDef kClusters[] = {
    { "Identify", 0x0003, 4, kAttributes_Identify, std::size(kAttributes_Identify), kCommands_Identify, std::size(kCommands_Identify), nullptr, 0, nullptr, 0 },
    { "OnOff", 0x0006, 6, kAttributes_OnOff, std::size(kAttributes_OnOff), kCommands_OnOff, std::size(kCommands_OnOff), nullptr, 0, kFeatures_OnOff, std::size(kFeatures_OnOff) },
    { "LevelControl", 0x0008, 6, kAttributes_LevelControl, std::size(kAttributes_LevelControl), kCommands_LevelControl, std::size(kCommands_LevelControl), nullptr, 0, kFeatures_LevelControl, std::size(kFeatures_LevelControl) },
    { "Descriptor", 0x001D, 2, kAttributes_Descriptor, std::size(kAttributes_Descriptor), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "BasicInformation", 0x0028, 3, kAttributes_BasicInformation, std::size(kAttributes_BasicInformation), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "GeneralCommissioning", 0x0030, 1, kAttributes_GeneralCommissioning, std::size(kAttributes_GeneralCommissioning), kCommands_GeneralCommissioning, std::size(kCommands_GeneralCommissioning), nullptr, 0, nullptr, 0 },
    { "NetworkCommissioning", 0x0031, 1, kAttributes_NetworkCommissioning, std::size(kAttributes_NetworkCommissioning), nullptr, 0, nullptr, 0, kFeatures_NetworkCommissioning, std::size(kFeatures_NetworkCommissioning) },
    { "GeneralDiagnostics", 0x0033, 2, kAttributes_GeneralDiagnostics, std::size(kAttributes_GeneralDiagnostics), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "ThreadNetworkDiagnostics", 0x0035, 2, kAttributes_ThreadNetworkDiagnostics, std::size(kAttributes_ThreadNetworkDiagnostics), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "BridgedDeviceBasicInformation", 0x0039, 4, kAttributes_BridgedDeviceBasicInformation, std::size(kAttributes_BridgedDeviceBasicInformation), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "PowerSource", 0x002F, 3, kAttributes_PowerSource, std::size(kAttributes_PowerSource), nullptr, 0, nullptr, 0, kFeatures_PowerSource, std::size(kFeatures_PowerSource) },
    { "Switch", 0x003B, 2, kAttributes_Switch, std::size(kAttributes_Switch), nullptr, 0, kEvents_Switch, std::size(kEvents_Switch), kFeatures_Switch, std::size(kFeatures_Switch) },
    { "AdministratorCommissioning", 0x003C, 1, kAttributes_AdministratorCommissioning, std::size(kAttributes_AdministratorCommissioning), kCommands_AdministratorCommissioning, std::size(kCommands_AdministratorCommissioning), nullptr, 0, kFeatures_AdministratorCommissioning, std::size(kFeatures_AdministratorCommissioning) },
    { "OperationalCredentials", 0x003E, 1, kAttributes_OperationalCredentials, std::size(kAttributes_OperationalCredentials), kCommands_OperationalCredentials, std::size(kCommands_OperationalCredentials), nullptr, 0, nullptr, 0 },
    { "BooleanState", 0x0045, 1, kAttributes_BooleanState, std::size(kAttributes_BooleanState), nullptr, 0, kEvents_BooleanState, std::size(kEvents_BooleanState), nullptr, 0 },
    { "IcdManagement", 0x0046, 3, kAttributes_IcdManagement, std::size(kAttributes_IcdManagement), nullptr, 0, nullptr, 0, kFeatures_IcdManagement, std::size(kFeatures_IcdManagement) },
    { "AirQuality", 0x005B, 1, kAttributes_AirQuality, std::size(kAttributes_AirQuality), nullptr, 0, nullptr, 0, kFeatures_AirQuality, std::size(kFeatures_AirQuality) },
    { "SmokeCoAlarm", 0x005C, 1, kAttributes_SmokeCoAlarm, std::size(kAttributes_SmokeCoAlarm), kCommands_SmokeCoAlarm, std::size(kCommands_SmokeCoAlarm), kEvents_SmokeCoAlarm, std::size(kEvents_SmokeCoAlarm), kFeatures_SmokeCoAlarm, std::size(kFeatures_SmokeCoAlarm) },
    { "DoorLock", 0x0101, 7, kAttributes_DoorLock, std::size(kAttributes_DoorLock), kCommands_DoorLock, std::size(kCommands_DoorLock), kEvents_DoorLock, std::size(kEvents_DoorLock), kFeatures_DoorLock, std::size(kFeatures_DoorLock) },
    { "WindowCovering", 0x0102, 5, kAttributes_WindowCovering, std::size(kAttributes_WindowCovering), kCommands_WindowCovering, std::size(kCommands_WindowCovering), nullptr, 0, kFeatures_WindowCovering, std::size(kFeatures_WindowCovering) },
    { "Thermostat", 0x0201, 7, kAttributes_Thermostat, std::size(kAttributes_Thermostat), kCommands_Thermostat, std::size(kCommands_Thermostat), nullptr, 0, kFeatures_Thermostat, std::size(kFeatures_Thermostat) },
    { "ThermostatUserInterfaceConfiguration", 0x0204, 2, kAttributes_ThermostatUserInterfaceConfiguration, std::size(kAttributes_ThermostatUserInterfaceConfiguration), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "ColorControl", 0x0300, 7, kAttributes_ColorControl, std::size(kAttributes_ColorControl), kCommands_ColorControl, std::size(kCommands_ColorControl), nullptr, 0, kFeatures_ColorControl, std::size(kFeatures_ColorControl) },
    { "TemperatureMeasurement", 0x0402, 3, kAttributes_TemperatureMeasurement, std::size(kAttributes_TemperatureMeasurement), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "RelativeHumidityMeasurement", 0x0405, 3, kAttributes_RelativeHumidityMeasurement, std::size(kAttributes_RelativeHumidityMeasurement), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "OccupancySensing", 0x0406, 4, kAttributes_OccupancySensing, std::size(kAttributes_OccupancySensing), nullptr, 0, nullptr, 0, nullptr, 0 },
    { "CarbonMonoxideConcentrationMeasurement", 0x040C, 3, kAttributes_CarbonMonoxideConcentrationMeasurement, std::size(kAttributes_CarbonMonoxideConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_CarbonMonoxideConcentrationMeasurement, std::size(kFeatures_CarbonMonoxideConcentrationMeasurement) },
    { "CarbonDioxideConcentrationMeasurement", 0x040D, 3, kAttributes_CarbonDioxideConcentrationMeasurement, std::size(kAttributes_CarbonDioxideConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_CarbonDioxideConcentrationMeasurement, std::size(kFeatures_CarbonDioxideConcentrationMeasurement) },
    { "NitrogenDioxideConcentrationMeasurement", 0x0413, 3, kAttributes_NitrogenDioxideConcentrationMeasurement, std::size(kAttributes_NitrogenDioxideConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_NitrogenDioxideConcentrationMeasurement, std::size(kFeatures_NitrogenDioxideConcentrationMeasurement) },
    { "OzoneConcentrationMeasurement", 0x0415, 3, kAttributes_OzoneConcentrationMeasurement, std::size(kAttributes_OzoneConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_OzoneConcentrationMeasurement, std::size(kFeatures_OzoneConcentrationMeasurement) },
    { "Pm25ConcentrationMeasurement", 0x042A, 3, kAttributes_Pm25ConcentrationMeasurement, std::size(kAttributes_Pm25ConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_Pm25ConcentrationMeasurement, std::size(kFeatures_Pm25ConcentrationMeasurement) },
    { "FormaldehydeConcentrationMeasurement", 0x042B, 3, kAttributes_FormaldehydeConcentrationMeasurement, std::size(kAttributes_FormaldehydeConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_FormaldehydeConcentrationMeasurement, std::size(kFeatures_FormaldehydeConcentrationMeasurement) },
    { "Pm1ConcentrationMeasurement", 0x042C, 3, kAttributes_Pm1ConcentrationMeasurement, std::size(kAttributes_Pm1ConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_Pm1ConcentrationMeasurement, std::size(kFeatures_Pm1ConcentrationMeasurement) },
    { "Pm10ConcentrationMeasurement", 0x042D, 3, kAttributes_Pm10ConcentrationMeasurement, std::size(kAttributes_Pm10ConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_Pm10ConcentrationMeasurement, std::size(kFeatures_Pm10ConcentrationMeasurement) },
    { "TotalVolatileOrganicCompoundsConcentrationMeasurement", 0x042E, 3, kAttributes_TotalVolatileOrganicCompoundsConcentrationMeasurement, std::size(kAttributes_TotalVolatileOrganicCompoundsConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_TotalVolatileOrganicCompoundsConcentrationMeasurement, std::size(kFeatures_TotalVolatileOrganicCompoundsConcentrationMeasurement) },
    { "RadonConcentrationMeasurement", 0x042F, 3, kAttributes_RadonConcentrationMeasurement, std::size(kAttributes_RadonConcentrationMeasurement), nullptr, 0, nullptr, 0, kFeatures_RadonConcentrationMeasurement, std::size(kFeatures_RadonConcentrationMeasurement) },
};

} // namespace

// The one way out of this source file, as the tables are in the unnamed namespace. FindClusterDef
// loops over the result for both its id and its name form.
Span<const ClusterDef> AllClusterDefs()
{
    // The span borrows kClusters and copies nothing. The tables are constexpr at namespace scope,
    // so they exist for the whole run and are ready before dynamic initialisation starts; a static
    // object in another source file may call this from its constructor, and pointers to rows may
    // be kept.
    return Span<const ClusterDef>(kClusters, std::size(kClusters));
}

} // namespace sim
} // namespace chip
