/*
 * Picks the attributes to read from an endpoint and turns their reported TLV values into members
 * of one JSON object. Both public functions walk the same table of rows, so a path that is asked
 * for also has a row that says how to decode and store it. The table is built on first use by
 * joining the list in BuildRows with the subscribed-attribute configs, which supply member names
 * and groups, and is not changed afterwards. EndpointStatusPaths comes first and forms the read
 * request; StoreEndpointStatusValue then takes the reports one at a time and fills the caller's
 * object.
 */
#include "core/matter/EndpointStatusAttributes.h"

#include "core/matter/ColorControlTypes.h"
#include "core/matter/ControllableClusters.h"
#include "core/matter/SmokeCoAlarmTypes.h"
#include "core/matter/SwitchTypes.h"
#include "core/matter/ThermostatTypes.h"
#include "core/subscriptions/MatterSubscriptions.h"

#include <app/data-model/Decode.h>
#include <app/data-model/Nullable.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>

namespace matter {
namespace core {

namespace {

using namespace matter::clusters;
using nlohmann::json;

namespace Clusters = chip::app::Clusters;

constexpr uint32_t kFeatureMap = Clusters::Globals::Attributes::FeatureMap;

// How a value is decoded from TLV and what JSON it becomes. Sign matters as well as width: TLV
// marks signed and unsigned integers as different types, so a row with the wrong sign does not
// decode and its value is not stored.
enum class Kind
{
    Bool,
    Unsigned8,
    Unsigned16,
    Unsigned32,
    Signed8,
    Signed16,
    Float,
    BatteryPercent, // half-percent steps, capped at 100
    // Decoded like Unsigned32, but logged in hexadecimal and, if the row has featureNames, stored
    // with the names of its bits.
    FeatureMap,
};

// One status attribute: the path to ask for, how to decode the report, and where in the JSON
// object the value goes.
struct StatusRow
{
    uint32_t cluster;
    uint32_t attribute;
    // Held for the life of the table, so the text it points at must last as long.
    const char * group; // nullptr: a top-level member
    std::string member;
    Kind kind;
    // True decodes the value as nullable and stores nothing for a null. False decodes the plain
    // type, where a null is a decoding error and so stores nothing either.
    bool nullDrops;
    std::string label; // "Initial <label> for endpoint {}: {}"
    // Used for FeatureMap rows; with nullptr the number is stored without a "feature-map-names"
    // member beside it.
    std::string (*featureNames)(uint32_t) = nullptr;
};

using FeatureNames = std::string (*)(uint32_t);

// Subscription reports update what this read stores, so a value is kept under
// the member and group the subscribed-attribute table gives it; only the
// attributes that table does not keep name their own member, and take the
// group of their cluster's subscribed rows.
StatusRow MakeRow(uint32_t cluster, uint32_t attribute, Kind kind, bool nullDrops, std::string label, FeatureNames featureNames,
                  const char * unsubscribedMember)
{
    // Static, so the configs are collected once for the whole table and outlive this call, along
    // with any text in them that row.group may point at.
    static const std::vector<AttributeConfig> subscribed = MatterSubscriptions::GetAllAttributeConfigs();
    StatusRow row{ cluster, attribute, nullptr, {}, kind, nullDrops, std::move(label), featureNames };
    const AttributeConfig * config = MatterSubscriptions::FindAttributeConfig(subscribed, cluster, attribute);
    // Throws when both are missing or both are present. OnOff passes no member and must be in the
    // subscribed table; ColorTempPhysicalMinMireds passes its own and must not be. Subscribing to
    // such an attribute later therefore means removing its member name from BuildRows, or the
    // first use of the table throws.
    if ((config == nullptr) == (unsubscribedMember == nullptr))
        throw std::logic_error("a status attribute names its own member exactly when the subscribed-attribute table lacks it");
    if (config != nullptr)
        row.member = config->storageKey;
    else
    {
        row.member = unsubscribedMember;
        // The first config of the cluster stands for all of them, which holds as long as a
        // cluster's subscribed attributes share one group.
        const auto sameCluster = std::find_if(subscribed.begin(), subscribed.end(),
                                              [cluster](const AttributeConfig & other) { return other.clusterId == cluster; });
        if (sameCluster == subscribed.end())
            throw std::logic_error("a status attribute's cluster has no subscribed attribute");
        config = &*sameCluster;
    }
    // An empty group key means the top level. It becomes nullptr here, so the rest of the code has
    // a single test for "no group".
    const char * group = config->GroupKey();
    row.group          = *group != '\0' ? group : nullptr;
    return row;
}

// The row of one attribute of the generated cluster code (its `TypeInfo`).
template <typename Attribute>
StatusRow Row(Kind kind, bool nullDrops, std::string label, const char * unsubscribedMember = nullptr)
{
    return MakeRow(Attribute::GetClusterId(), Attribute::GetAttributeId(), kind, nullDrops, std::move(label), nullptr,
                   unsubscribedMember);
}

// Takes the cluster id as an argument because FeatureMap is a global attribute with the same id in
// each cluster, so the id alone would not tell the rows apart.
StatusRow FeatureMapRow(uint32_t cluster, std::string label, FeatureNames featureNames, const char * unsubscribedMember = nullptr)
{
    return MakeRow(cluster, kFeatureMap, Kind::FeatureMap, false, std::move(label), featureNames, unsubscribedMember);
}

// MeasuredValue, MinMeasuredValue and MaxMeasuredValue, as the cluster's
// subscribed rows list them.
void AddMeasurementGroup(std::vector<StatusRow> & rows, const std::vector<AttributeConfig> & subscribed, Kind kind,
                         const std::string & name)
{
    const char * const attributeNames[] = { " MeasuredValue", " MinMeasuredValue", " MaxMeasuredValue" };
    // Names are paired with configs by position, so the configs must list measured, minimum and
    // maximum in that order. The count is checked here; the order is a rule for whoever edits the
    // config.
    if (subscribed.size() != std::size(attributeNames))
        throw std::logic_error("a measurement cluster subscribes to other than its three measured values");
    // For "CO2" and i = 1 the label becomes "CO2 MinMeasuredValue". The last argument is nullptr,
    // so the member name must come from the subscribed table, and nulls are dropped for all three
    // values.
    for (size_t i = 0; i < subscribed.size(); ++i)
        rows.push_back(
            MakeRow(subscribed[i].clusterId, subscribed[i].attributeId, kind, true, name + attributeNames[i], nullptr, nullptr));
}

// In read order within each cluster.
std::vector<StatusRow> BuildRows()
{
    namespace Identify       = Clusters::Identify::Attributes;
    namespace PowerSource    = Clusters::PowerSource::Attributes;
    namespace SwitchAttr     = Clusters::Switch::Attributes;
    namespace Smoke          = Clusters::SmokeCoAlarm::Attributes;
    namespace WindowCovering = Clusters::WindowCovering::Attributes;
    namespace ThermostatAttr = Clusters::Thermostat::Attributes;
    namespace Color          = Clusters::ColorControl::Attributes;
    using MS                 = MatterSubscriptions;

    // Label prefixes with their trailing space, so that wc + "Mode" logs as "Initial
    // WindowCovering Mode for endpoint 1: 0".
    const std::string wc    = "WindowCovering ";
    const std::string th    = "Thermostat ";
    const std::string smoke = "SmokeCoAlarm ";
    // Rows of one cluster must agree on their group, because IsGroupCluster looks at the first of
    // them only. The kind has to match the attribute's type in the data model; enumerations and
    // bitmaps are read as unsigned numbers of their width.
    std::vector<StatusRow> rows = {
        Row<Identify::IdentifyTime::TypeInfo>(Kind::Unsigned16, false, "IdentifyTime"),
        Row<Identify::IdentifyType::TypeInfo>(Kind::Unsigned8, false, "IdentifyType"),
        Row<Clusters::OnOff::Attributes::OnOff::TypeInfo>(Kind::Bool, false, "OnOff status"),
        Row<Clusters::LevelControl::Attributes::CurrentLevel::TypeInfo>(Kind::Unsigned8, true, "LevelControl status"),
        Row<PowerSource::BatPercentRemaining::TypeInfo>(Kind::BatteryPercent, false, "BatPercentRemaining"),
        Row<PowerSource::BatChargeLevel::TypeInfo>(Kind::Unsigned8, false, "BatChargeLevel"),
        Row<SwitchAttr::NumberOfPositions::TypeInfo>(Kind::Unsigned8, false, "Switch NumberOfPositions"),
        Row<SwitchAttr::CurrentPosition::TypeInfo>(Kind::Unsigned8, true, "Switch CurrentPosition"),
        FeatureMapRow(SWITCH_CLUSTER_ID, "Switch FeatureMap", Switch::DecodeFeatureMap),
        Row<Clusters::BooleanState::Attributes::StateValue::TypeInfo>(Kind::Bool, false, "BooleanState"),
        Row<Clusters::AirQuality::Attributes::AirQuality::TypeInfo>(Kind::Unsigned8, false, "AirQuality"),

        Row<Smoke::ExpressedState::TypeInfo>(Kind::Unsigned8, false, smoke + "ExpressedState"),
        Row<Smoke::SmokeState::TypeInfo>(Kind::Unsigned8, false, smoke + "SmokeState"),
        Row<Smoke::COState::TypeInfo>(Kind::Unsigned8, false, smoke + "COState"),
        Row<Smoke::BatteryAlert::TypeInfo>(Kind::Unsigned8, false, smoke + "BatteryAlert"),
        Row<Smoke::DeviceMuted::TypeInfo>(Kind::Unsigned8, false, smoke + "DeviceMuted"),
        Row<Smoke::TestInProgress::TypeInfo>(Kind::Bool, false, smoke + "TestInProgress"),
        Row<Smoke::HardwareFaultAlert::TypeInfo>(Kind::Bool, false, smoke + "HardwareFaultAlert"),
        Row<Smoke::EndOfServiceAlert::TypeInfo>(Kind::Unsigned8, false, smoke + "EndOfServiceAlert"),
        Row<Smoke::InterconnectSmokeAlarm::TypeInfo>(Kind::Unsigned8, false, smoke + "InterconnectSmokeAlarm"),
        Row<Smoke::InterconnectCOAlarm::TypeInfo>(Kind::Unsigned8, false, smoke + "InterconnectCOAlarm"),
        Row<Smoke::ContaminationState::TypeInfo>(Kind::Unsigned8, false, smoke + "ContaminationState"),
        Row<Smoke::SmokeSensitivityLevel::TypeInfo>(Kind::Unsigned8, false, smoke + "SmokeSensitivityLevel"),
        Row<Smoke::ExpiryDate::TypeInfo>(Kind::Unsigned32, false, smoke + "ExpiryDate"),
        FeatureMapRow(SMOKE_CO_ALARM_CLUSTER_ID, "SmokeCoAlarm FeatureMap", SmokeCoAlarm::DecodeFeatureMap),

        Row<Clusters::DoorLock::Attributes::LockState::TypeInfo>(Kind::Unsigned8, true, "DoorLock LockState"),

        Row<WindowCovering::Type::TypeInfo>(Kind::Unsigned8, false, wc + "Type"),
        Row<WindowCovering::ConfigStatus::TypeInfo>(Kind::Unsigned8, false, wc + "ConfigStatus"),
        Row<WindowCovering::OperationalStatus::TypeInfo>(Kind::Unsigned8, false, wc + "OperationalStatus"),
        Row<WindowCovering::TargetPositionLiftPercent100ths::TypeInfo>(Kind::Unsigned16, true, wc + "TargetPositionLiftPercent100ths"),
        Row<WindowCovering::TargetPositionTiltPercent100ths::TypeInfo>(Kind::Unsigned16, true, wc + "TargetPositionTiltPercent100ths"),
        Row<WindowCovering::EndProductType::TypeInfo>(Kind::Unsigned8, false, wc + "EndProductType"),
        Row<WindowCovering::CurrentPositionLiftPercent100ths::TypeInfo>(Kind::Unsigned16, true, wc + "CurrentPositionLiftPercent100ths"),
        Row<WindowCovering::CurrentPositionTiltPercent100ths::TypeInfo>(Kind::Unsigned16, true, wc + "CurrentPositionTiltPercent100ths"),
        Row<WindowCovering::Mode::TypeInfo>(Kind::Unsigned8, false, wc + "Mode"),
        FeatureMapRow(WINDOW_COVERING_CLUSTER_ID, "WindowCovering FeatureMap", nullptr),

        Row<ThermostatAttr::LocalTemperature::TypeInfo>(Kind::Signed16, true, th + "LocalTemperature"),
        Row<ThermostatAttr::AbsMinHeatSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "AbsMinHeatSetpointLimit"),
        Row<ThermostatAttr::AbsMaxHeatSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "AbsMaxHeatSetpointLimit"),
        Row<ThermostatAttr::AbsMinCoolSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "AbsMinCoolSetpointLimit"),
        Row<ThermostatAttr::AbsMaxCoolSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "AbsMaxCoolSetpointLimit"),
        Row<ThermostatAttr::OccupiedCoolingSetpoint::TypeInfo>(Kind::Signed16, false, th + "OccupiedCoolingSetpoint"),
        Row<ThermostatAttr::OccupiedHeatingSetpoint::TypeInfo>(Kind::Signed16, false, th + "OccupiedHeatingSetpoint"),
        Row<ThermostatAttr::MinHeatSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "MinHeatSetpointLimit"),
        Row<ThermostatAttr::MaxHeatSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "MaxHeatSetpointLimit"),
        Row<ThermostatAttr::MinCoolSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "MinCoolSetpointLimit"),
        Row<ThermostatAttr::MaxCoolSetpointLimit::TypeInfo>(Kind::Signed16, false, th + "MaxCoolSetpointLimit"),
        // A signed 8-bit value in the data model (tenths of a degree).
        Row<ThermostatAttr::MinSetpointDeadBand::TypeInfo>(Kind::Signed8, false, th + "MinSetpointDeadBand"),
        Row<ThermostatAttr::ControlSequenceOfOperation::TypeInfo>(Kind::Unsigned8, false, th + "ControlSequenceOfOperation"),
        Row<ThermostatAttr::SystemMode::TypeInfo>(Kind::Unsigned8, false, th + "SystemMode"),
        Row<ThermostatAttr::ThermostatRunningMode::TypeInfo>(Kind::Unsigned8, false, th + "ThermostatRunningMode"),
        FeatureMapRow(THERMOSTAT_CLUSTER_ID, "Thermostat FeatureMap", Thermostat::DecodeFeatureMap),

        Row<Color::CurrentHue::TypeInfo>(Kind::Unsigned8, false, "CurrentHue"),
        Row<Color::CurrentSaturation::TypeInfo>(Kind::Unsigned8, false, "CurrentSaturation"),
        Row<Color::ColorTemperatureMireds::TypeInfo>(Kind::Unsigned16, false, "ColorTemperatureMireds"),
        // Read once here, never subscribed to.
        Row<Color::ColorTempPhysicalMinMireds::TypeInfo>(Kind::Unsigned16, false, "ColorTempPhysicalMinMireds",
                                                         "color-temp-physical-min-mireds"),
        Row<Color::ColorTempPhysicalMaxMireds::TypeInfo>(Kind::Unsigned16, false, "ColorTempPhysicalMaxMireds",
                                                         "color-temp-physical-max-mireds"),
        FeatureMapRow(COLOR_CONTROL_CLUSTER_ID, "Feature Map", ColorControl::DecodeFeatureMap, "feature-map"),
    };

    // Temperatures are signed hundredths of a degree, so -5.00 degrees arrives and is stored as
    // -500; nothing here scales it. Humidity has no negative values and the concentrations are
    // floating point, hence the different kinds.
    AddMeasurementGroup(rows, MS::TEMPERATURE_CONFIG, Kind::Signed16, "Temperature");
    AddMeasurementGroup(rows, MS::HUMIDITY_CONFIG, Kind::Unsigned16, "Humidity");
    AddMeasurementGroup(rows, MS::CO_CONFIG, Kind::Float, "CO");
    AddMeasurementGroup(rows, MS::CO2_CONFIG, Kind::Float, "CO2");
    AddMeasurementGroup(rows, MS::NO2_CONFIG, Kind::Float, "NO2");
    AddMeasurementGroup(rows, MS::OZONE_CONFIG, Kind::Float, "Ozone");
    AddMeasurementGroup(rows, MS::PM25_CONFIG, Kind::Float, "PM2.5");
    AddMeasurementGroup(rows, MS::FORMALDEHYDE_CONFIG, Kind::Float, "Formaldehyde");
    AddMeasurementGroup(rows, MS::PM1_CONFIG, Kind::Float, "PM1");
    AddMeasurementGroup(rows, MS::PM10_CONFIG, Kind::Float, "PM10");
    AddMeasurementGroup(rows, MS::TVOC_CONFIG, Kind::Float, "TVOC");
    AddMeasurementGroup(rows, MS::RADON_CONFIG, Kind::Float, "Radon");

    // An 8-bit bitmap, kept as its plain number.
    rows.push_back(Row<Clusters::OccupancySensing::Attributes::Occupancy::TypeInfo>(Kind::Unsigned8, false, "Occupancy"));
    return rows;
}

const std::vector<StatusRow> & Rows()
{
    // Built by the first caller while other threads wait. If BuildRows throws, the static stays
    // uninitialised and the next call tries again. The returned reference stays valid for the rest
    // of the program.
    static const std::vector<StatusRow> rows = BuildRows();
    return rows;
}

// The value as its row reads it; nothing when it does not decode or is a dropped null.
template <typename T>
std::optional<T> Decode(chip::TLV::TLVReader & reader, bool nullable)
{
    // A nullable decode tells a null from an error, but both end as nullopt here, so callers see
    // one "nothing to store" result.
    if (nullable)
    {
        chip::app::DataModel::Nullable<T> value;
        if (chip::app::DataModel::Decode(reader, value) != CHIP_NO_ERROR || value.IsNull())
            return std::nullopt;
        return value.Value();
    }
    // The plain read needs an element of T's own TLV type; a null or a string fails here and is
    // left out.
    T value{};
    if (reader.Get(value) != CHIP_NO_ERROR)
        return std::nullopt;
    return value;
}

// Picks the C++ type by kind and wraps the result. Signedness carries over into the JSON number:
// unsigned kinds give unsigned numbers, which ReadInitialEndpointStatus relies on when it looks
// for the identify time.
std::optional<json> DecodeValue(const StatusRow & row, chip::TLV::TLVReader & reader)
{
    // Generic, because each case hands in an optional of a different type. An empty optional stays
    // empty instead of turning into a JSON null.
    auto asJson = [](auto value) -> std::optional<json> {
        if (!value)
            return std::nullopt;
        return json(*value);
    };
    switch (row.kind)
    {
    case Kind::Bool:
        return asJson(Decode<bool>(reader, row.nullDrops));
    case Kind::Unsigned8:
        return asJson(Decode<uint8_t>(reader, row.nullDrops));
    case Kind::Unsigned16:
        return asJson(Decode<uint16_t>(reader, row.nullDrops));
    case Kind::Unsigned32:
    case Kind::FeatureMap:
        return asJson(Decode<uint32_t>(reader, row.nullDrops));
    case Kind::Signed8:
        return asJson(Decode<int8_t>(reader, row.nullDrops));
    case Kind::Signed16:
        return asJson(Decode<int16_t>(reader, row.nullDrops));
    case Kind::Float: {
        auto value = Decode<float>(reader, row.nullDrops);
        if (!value)
            return std::nullopt;
        // Widening keeps the exact float value, so 0.5 stays 0.5, while 0.1 shows up as
        // 0.10000000149011612 in the JSON text.
        return json(static_cast<double>(*value));
    }
    case Kind::BatteryPercent: {
        auto raw = Decode<uint8_t>(reader, row.nullDrops);
        if (!raw)
            return std::nullopt;
        // Halving rounds down: 75 gives 37 and 200 gives 100. Anything from 201 to 255 also gives
        // 100, so the result stays within 0 to 100.
        return json(*raw > 200 ? 100u : static_cast<unsigned>(*raw / 2));
    }
    }
    // Reached only for a value outside the enumeration, since each named kind returns above.
    return std::nullopt;
}

// Expects the JSON value that DecodeValue made for this same row; the typed get calls below throw
// if the JSON type differs.
void LogStored(const StatusRow & row, uint16_t endpointId, const json & value)
{
    if (row.kind == Kind::FeatureMap)
    {
        // Padded to eight hexadecimal digits, so a map of 30 is logged as 0x0000001E.
        const auto featureMap = value.get<uint32_t>();
        if (row.featureNames != nullptr)
            spdlog::debug("Initial {} for endpoint {}: 0x{:08X} ({})", row.label, endpointId, featureMap, row.featureNames(featureMap));
        else
            spdlog::debug("Initial {} for endpoint {}: 0x{:08X}", row.label, endpointId, featureMap);
        return;
    }
    // Chosen by cluster and not by kind, so other Bool rows log true or false. A row of another
    // kind added to the OnOff cluster would make get<bool> throw.
    if (row.cluster == ON_OFF_CLUSTER_ID)
    {
        spdlog::debug("Initial {} for endpoint {}: {}", row.label, endpointId, value.get<bool>() ? "ON" : "OFF");
        return;
    }
    spdlog::debug("Initial {} for endpoint {}: {}", row.label, endpointId, value.dump());
}

// Tells whether the cluster's values live in a group and, if so, which. The first row found
// decides. For a cluster without rows the result is false and `group` is left as the caller set
// it.
bool IsGroupCluster(uint32_t clusterId, const char *& group)
{
    for (const StatusRow & row : Rows())
    {
        if (row.cluster == clusterId)
        {
            group = row.group;
            return row.group != nullptr;
        }
    }
    return false;
}

} // namespace

// The caller's list sets the order of clusters and the table the order within one. A cluster id
// given twice adds its paths twice, and an empty result tells the caller there is nothing to read.
std::vector<chip::app::AttributePathParams> EndpointStatusPaths(uint16_t endpointId, const std::vector<uint32_t> & clusterIds)
{
    std::vector<chip::app::AttributePathParams> paths;
    for (uint32_t clusterId : clusterIds)
        for (const StatusRow & row : Rows())
            if (row.cluster == clusterId)
                paths.emplace_back(endpointId, row.cluster, row.attribute);
    return paths;
}

void StoreEndpointStatusValue(json & status, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId,
                              chip::TLV::TLVReader & reader)
{
    const char * group = nullptr;
    // Runs before the attribute is looked up or decoded, so the group is there even if this report
    // ends up storing no value.
    if (IsGroupCluster(clusterId, group))
    {
        // Indexing by name works on an object and throws on types such as an array or a number, so
        // anything else is replaced first.
        if (!status.is_object())
            status = json::object();
        // Added only when absent, to keep the values that earlier reports put into the group.
        if (!status.contains(group))
            status[group] = json::object();
    }

    for (const StatusRow & row : Rows())
    {
        if (row.cluster != clusterId || row.attribute != attributeId)
            continue;
        // Decoded before the target is touched, so a failed decode leaves a member stored earlier
        // as it was.
        auto value = DecodeValue(row, reader);
        if (!value)
            return;
        if (!status.is_object())
            status = json::object();
        // For a grouped row this is the object made above; a top-level row writes straight into
        // status.
        json & target = row.group != nullptr ? status[row.group] : status;
        target[row.member] = *value;
        // The key is the same for each cluster, so it is the group that keeps one cluster's names
        // apart from another's.
        if (row.kind == Kind::FeatureMap && row.featureNames != nullptr)
            target["feature-map-names"] = row.featureNames(value->get<uint32_t>());
        LogStored(row, endpointId, *value);
        // A cluster and attribute pair has one row, so the search ends at the first match.
        return;
    }
}

} // namespace core
} // namespace matter
