/*
 * Turns a numeric Matter device type id into a display name by looking it up in a fixed table. The
 * table is built on the first lookup and not changed afterwards, so lookups from several threads
 * need no lock. An id outside the table gives an empty optional, which leaves the choice of a
 * substitute text to the caller.
 */
#include "core/matter/DeviceTypeNames.h"

#include <map>

namespace matter {
namespace core {

namespace {

// Keeping the map inside a function delays its construction to the first call, which C++ makes
// thread-safe. It also lets code that runs during static initialization use the table without
// depending on the order in which source files are initialized.
const std::map<uint32_t, std::string> & DeviceTypeNames()
{
    // The keys are decimal, while the discovery log prints ids in hex: 256 appears there as
    // 0x00000100 and 1292 as 0x0000050C. Keys must be unique, because a repeated one still
    // compiles and just one of its entries is kept. Endpoint discovery has its own names for types
    // it infers from clusters, so changing a name here does not change it there: 263 is an
    // occupancy sensor here and a motion sensor in that list.
    static const std::map<uint32_t, std::string> names = {
        { 10, "Matter Door Lock" },
        { 11, "Matter Door Lock Controller" },
        { 14, "Aggregator" },
        { 15, "Generic Switch" },
        { 17, "Power Source" },
        { 18, "OTA Requestor" },
        { 19, "Bridged Node" },
        { 20, "OTA Provider" },
        { 21, "Matter Contact Sensor" },
        { 22, "Root Node" },
        { 23, "Matter Solar Power" },
        { 24, "Matter Battery Storage" },
        { 25, "Secondary Network Interface" },
        { 34, "Matter Speaker" },
        { 35, "Matter Casting Video Player" },
        { 36, "Matter Content App" },
        { 39, "Matter Mode Select" },
        { 40, "Matter Basic Video Player" },
        { 41, "Matter Casting Video Client" },
        { 42, "Matter Video Remote Control" },
        { 43, "Matter Fan" },
        { 44, "Matter Air Quality Sensor" },
        { 45, "Matter Air Purifier" },
        { 64, "Matter Irrigation System" },
        { 65, "Matter Water Freeze Detector" },
        { 66, "Matter Water Valve" },
        { 67, "Matter Water Leak Detector" },
        { 68, "Matter Rain Sensor" },
        { 69, "Matter Soil Sensor" },
        { 112, "Matter Refrigerator" },
        { 113, "Matter Temperature Controlled Cabinet" },
        { 114, "Matter Room Air Conditioner" },
        { 115, "Matter Laundry Washer" },
        { 116, "Matter Robotic Vacuum Cleaner" },
        { 117, "Matter Dishwasher" },
        { 118, "Matter Smoke CO Alarm" },
        { 119, "Matter Cook Surface" },
        { 120, "Matter Cooktop" },
        { 121, "Matter Microwave Oven" },
        { 122, "Matter Extractor Hood" },
        { 123, "Matter Oven" },
        { 124, "Matter Laundry Dryer" },
        { 144, "Network Infrastructure Manager" },
        { 145, "Thread Border Router" },
        { 256, "Matter On/Off Light" },
        { 257, "Matter Dimmable Light" },
        { 259, "Matter On/Off Light Switch" },
        { 260, "Matter Dimmer Switch" },
        { 261, "Matter Color Dimmer Switch" },
        { 262, "Matter Light Sensor" },
        { 263, "Matter Occupancy Sensor" },
        { 266, "Matter On/Off Plug-in Unit" },
        { 267, "Matter Dimmable Plug-in Unit" },
        { 268, "Matter Color Temperature Light" },
        { 269, "Matter Extended Color Light" },
        { 271, "Matter Mounted On/Off Control" },
        { 272, "Matter Mounted Dimmable Load Control" },
        { 304, "Joint Fabric Administrator" },
        { 320, "Matter Intercom" },
        { 321, "Matter Audio Doorbell" },
        { 322, "Matter Camera" },
        { 323, "Matter Video Doorbell" },
        { 324, "Matter Floodlight Camera" },
        { 325, "Matter Snapshot Camera" },
        { 326, "Matter Chime" },
        { 327, "Matter Camera Controller" },
        { 328, "Matter Doorbell" },
        { 514, "Matter Window Covering" },
        { 515, "Matter Window Covering Controller" },
        { 560, "Matter Closure" },
        { 561, "Matter Closure Panel" },
        { 574, "Matter Closure Controller" },
        { 768, "Matter Heating/Cooling Unit" },
        { 769, "Matter Thermostat" },
        { 770, "Matter Temperature Sensor" },
        { 771, "Matter Pump" },
        { 772, "Matter Pump Controller" },
        { 773, "Matter Pressure Sensor" },
        { 774, "Matter Flow Sensor" },
        { 775, "Matter Humidity Sensor" },
        { 777, "Matter Heat Pump" },
        { 778, "Matter Thermostat Controller" },
        { 1292, "Matter Energy EVSE" },
        { 1293, "Matter Device Energy Management" },
        { 1295, "Matter Water Heater" },
        { 1296, "Matter Electrical Sensor" },
        { 1297, "Matter Electrical Utility Meter" },
        { 1298, "Matter Meter Reference Point" },
        { 1299, "Matter Electrical Energy Tariff" },
        { 1300, "Matter Electrical Meter" },
        { 2112, "Matter Control Bridge" },
        { 2128, "Matter On/Off Sensor" },
    };
    return names;
}

} // namespace

// Returns a copy of the name, so the caller's string does not depend on the table. For example,
// 257 gives "Matter Dimmable Light", while 258 is not listed and gives nullopt.
std::optional<std::string> LookUpDeviceTypeName(uint32_t deviceTypeId)
{
    const auto & names = DeviceTypeNames();
    // find leaves the map untouched on a miss; operator[] would insert an empty name and is not
    // available on a const map.
    auto it            = names.find(deviceTypeId);
    if (it == names.end())
        return std::nullopt;
    return it->second;
}

} // namespace core
} // namespace matter
