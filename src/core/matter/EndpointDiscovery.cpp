// MatterDeviceReader::DiscoverEndpointClusters: the endpoints applications can
// use, from the device's Descriptor cluster, with their controllable clusters,
// one device type, bridged-device information and initial status.
#include "config/ConfigManager.h"
#include "core/matter/AttributeReader.h"
#include "core/matter/ControllableClusters.h"
#include "core/matter/DeviceTypeNames.h"
#include "core/matter/MatterDeviceReader.h"

#include <app-common/zap-generated/clusters/BridgedDeviceBasicInformation.h>

#include <algorithm>
#include <map>
#include <optional>

using nlohmann::json;
using namespace matter::clusters;

namespace {

constexpr uint32_t kBridgedDeviceBasicInformationCluster = chip::app::Clusters::BridgedDeviceBasicInformation::Id;
constexpr uint32_t kAggregatorDeviceType                 = 14;
constexpr uint32_t kBridgedNodeDeviceType                = 19;

// The bridged-device attributes read for each bridged endpoint, in read order:
// NodeLabel, VendorName, ProductName, Reachable, UniqueID.
constexpr uint32_t kBridgedAttributes[] = { 5, 1, 3, 17, 18 };

// Accepts only values that JSON stores as unsigned, so negative numbers and numeric strings never
// match. A list built in code from signed integers would not match either. Comparing in 64 bits
// keeps an oversized value from being cut down to a false match.
bool HasNumber(const json & list, uint64_t value)
{
    if (!list.is_array())
        return false;
    return std::any_of(list.begin(), list.end(),
                       [&](const json & item) { return item.is_number_unsigned() && item.get<uint64_t>() == value; });
}

// Whether the endpoint's DeviceTypeList names the device type.
bool HasDeviceType(const json & descriptor, uint32_t deviceType)
{
    // value() throws on anything but an object, hence the check before it. A missing list becomes
    // JSON null, which the array test then rejects.
    const json & list = descriptor.is_object() ? descriptor.value("DeviceTypeList", json()) : json();
    if (!list.is_array())
        return false;
    // The order of the tests matters: operator[] on a const object requires the key to exist, so
    // contains has to come first, and get is reached only for an unsigned number.
    return std::any_of(list.begin(), list.end(), [&](const json & entry) {
        return entry.is_object() && entry.contains("deviceType") && entry["deviceType"].is_number_unsigned() &&
            entry["deviceType"].get<uint64_t>() == deviceType;
    });
}

bool HasServerCluster(const json & descriptor, uint32_t clusterId)
{
    return descriptor.is_object() && descriptor.contains("ServerList") && HasNumber(descriptor["ServerList"], clusterId);
}

// One inference rule. The type and the name are copied to the endpoint together, so they have to
// be kept matching here by hand.
struct InferredType
{
    uint32_t cluster;
    uint32_t deviceType;
    const char * name;
};

// When the descriptor names no device type, the first cluster here that the
// endpoint has decides.
constexpr InferredType kInferredTypes[] = {
    { TEMPERATURE_MEASUREMENT_CLUSTER_ID, 770, "Matter Temperature Sensor" },
    { RELATIVE_HUMIDITY_MEASUREMENT_CLUSTER_ID, 775, "Matter Humidity Sensor" },
    { COLOR_CONTROL_CLUSTER_ID, 269, "Matter Extended Color Light" },
    { LEVEL_CONTROL_CLUSTER_ID, 257, "Matter Dimmable Light" },
    { ON_OFF_CLUSTER_ID, 256, "Matter On/Off Light" },
    { BOOLEAN_STATE_CLUSTER_ID, 21, "Matter Contact Sensor" },
    { OCCUPANCY_SENSING_CLUSTER_ID, 263, "Matter Motion Sensor" },
};
// Used when the descriptor has no usable type and no rule matches. The device type table lists 22
// as "Root Node", so the name, not the id, marks an endpoint as generic.
constexpr uint32_t kGenericDeviceType       = 22;
constexpr const char * kGenericDeviceTypeName = "Generic Matter Device";

// The separator goes in only once there is text before it: two names "A" and "B" give "A, B", and
// an empty list gives an empty string.
std::string Join(const std::vector<std::string> & names)
{
    std::string text;
    for (const auto & name : names)
    {
        if (!text.empty())
            text += ", ";
        text += name;
    }
    return text;
}

} // namespace

// Reads the descriptors, adds bridged-device information, then filters and types the endpoints.
// Failed reads of descriptors or bridged information are logged and do not end the discovery. The
// optional deviceEndpoints is cleared first, so it holds no ids of an earlier call. It receives
// the endpoints found by a successful descriptor read, including those that the filter below
// leaves out of the returned list.
std::vector<MatterDeviceReader::EndpointClusterInfo> MatterDeviceReader::DiscoverEndpointClusters(uint64_t nodeId,
                                                                                             std::vector<uint16_t> * deviceEndpoints)
{
    std::vector<EndpointClusterInfo> endpoints;
    if (deviceEndpoints != nullptr)
        deviceEndpoints->clear();
    if (!initialized_)
    {
        logger_->error("MatterDeviceReader: Not initialized");
        return endpoints;
    }
    logger_->info("MatterDeviceReader: Discovering endpoint clusters for node {} using optimized batch read", nodeId);
    if (attributeReader_ == nullptr)
    {
        logger_->error("AttributeReader not initialized");
        return endpoints;
    }
    const uint32_t timeoutSeconds = AttributeReadTimeoutSeconds();

    // 1. Descriptors of endpoint 0 and its parts.
    std::map<uint16_t, json> descriptors;
    bool descriptorsRead = true;
    try
    {
        descriptors = attributeReader_->DiscoverAllEndpointInfo(nodeId, timeoutSeconds);
        logger_->info("Optimized discovery completed, found {} endpoints with data", descriptors.size());
    }
    catch (const std::exception & e)
    {
        logger_->error("Failed to discover endpoint info: {}", e.what());
        descriptors     = { { 1, json::object() } };
        descriptorsRead = false;
    }
    if (descriptors.empty())
    {
        spdlog::warn("No endpoint data discovered, falling back to endpoint 1");
        descriptors = { { 1, json::object() } };
    }
    else if (deviceEndpoints != nullptr && descriptorsRead)
        for (const auto & entry : descriptors)
            deviceEndpoints->push_back(entry.first);

    // 2. Bridged-device information of the endpoints that serve it.
    std::vector<uint16_t> bridgedEndpoints;
    for (const auto & [endpointId, descriptor] : descriptors)
        if (HasServerCluster(descriptor, kBridgedDeviceBasicInformationCluster))
            bridgedEndpoints.push_back(endpointId);

    std::map<uint16_t, json> bridgedInfo;
    if (!bridgedEndpoints.empty())
    {
        logger_->info("Found {} endpoints with BridgedDeviceBasicInformation cluster, reading attributes", bridgedEndpoints.size());
        // One batch covers all bridged endpoints: with two of them it holds 2 x 5 = 10 paths.
        std::vector<chip::app::AttributePathParams> paths;
        for (uint16_t endpointId : bridgedEndpoints)
            for (uint32_t attributeId : kBridgedAttributes)
                paths.emplace_back(endpointId, kBridgedDeviceBasicInformationCluster, attributeId);
        try
        {
            json result = attributeReader_->BatchReadAttributes(nodeId, paths, timeoutSeconds, true);
            for (uint16_t endpointId : bridgedEndpoints)
            {
                const std::string key = std::to_string(endpointId);
                // The reply is keyed by endpoint and then by cluster, both as decimal text; "57"
                // is the id of BridgedDeviceBasicInformation (0x39). Each level is checked before
                // it is indexed because operator[] on a non-const object would insert a missing
                // key. An endpoint without data simply gets no entry.
                if (result.is_object() && result.contains(key) && result[key].is_object() && result[key].contains("57"))
                {
                    bridgedInfo[endpointId] = result[key]["57"];
                    logger_->info("Read BridgedDeviceBasicInfo for endpoint {}: {}", endpointId, bridgedInfo[endpointId].dump());
                }
            }
        }
        catch (const std::exception & e)
        {
            logger_->warn("Failed to read BridgedDeviceBasicInformation: {}", e.what());
        }
    }

    // 3. Parts of a bridged device share its information, up to the next aggregator.
    for (const auto & [endpointId, descriptor] : descriptors)
    {
        // Endpoint 0 is the root node and describes the bridge itself, so it takes no bridged
        // information. An endpoint that has its own keeps it.
        if (endpointId == 0 || bridgedInfo.count(endpointId) != 0)
            continue;
        if (HasDeviceType(descriptor, kAggregatorDeviceType))
            continue;
        // Finds the nearest lower endpoint that has information. This endpoint has no entry, so
        // lower_bound gives the first one above it, or end, and one step back is the nearest
        // below. With entries for 3 and 6, endpoint 5 lands on 6 and steps back to 3. If the
        // result is already begin, there is none below, and stepping back would be undefined.
        auto below = bridgedInfo.lower_bound(endpointId);
        if (below == bridgedInfo.begin())
            continue;
        --below;
        const uint16_t sourceEndpoint = below->first;
        // The copy becomes an entry itself. If only 3 was read and 4 and 5 follow, 4 copies from 3
        // and 5 then copies from 4, so the log names the nearest source and not the original one.
        // Inserting into a std::map keeps the iterator `below` valid.
        bridgedInfo[endpointId]       = below->second;
        spdlog::info("Propagated BridgedDeviceBasicInformation from endpoint {} to endpoint {}", sourceEndpoint, endpointId);
    }

    // 4. The endpoints applications can use.
    for (const auto & [endpointId, descriptor] : descriptors)
    {
        spdlog::debug("Processing endpoint {} with data: {}", endpointId, descriptor.dump());
        EndpointClusterInfo info;
        info.endpointId = endpointId;

        const json serverList = descriptor.is_object() ? descriptor.value("ServerList", json()) : json();
        if (serverList.is_array())
        {
            for (const json & item : serverList)
            {
                if (!item.is_number_unsigned())
                    continue;
                const auto clusterId = item.get<uint32_t>();
                spdlog::debug("Found cluster ID: 0x{:04X} ({}) on endpoint {}", clusterId, clusterId, endpointId);
                // An empty name is the sign that a cluster is not controllable. Ids and names are
                // added in pairs, so the same index in both vectors means the same cluster.
                const std::string name = GetClusterName(clusterId);
                if (!name.empty())
                {
                    info.clusterIds.push_back(clusterId);
                    info.clusterNames.push_back(name);
                    spdlog::info("Adding controllable cluster '{}' (0x{:04X}) to endpoint {}", name, clusterId, endpointId);
                }
                else
                {
                    spdlog::debug("Skipping non-controllable cluster 0x{:04X} on endpoint {}", clusterId, endpointId);
                }
            }
        }

        const bool isAggregator = HasDeviceType(descriptor, kAggregatorDeviceType);
        // Looks at bridgedEndpoints and not at bridgedInfo, so an endpoint still counts as bridged
        // when reading its attributes failed, and one that merely received a copy does not count
        // through that copy.
        const bool isBridgedChild =
            std::find(bridgedEndpoints.begin(), bridgedEndpoints.end(), endpointId) != bridgedEndpoints.end() ||
            HasDeviceType(descriptor, kBridgedNodeDeviceType);
        // Aggregators and bridged nodes stay even without controllable clusters, so users of the
        // result must expect an empty clusterIds.
        if (info.clusterIds.empty() && !isAggregator && !isBridgedChild)
            continue;

        // Device type: the first named one in the descriptor, else its first one.
        std::optional<uint32_t> firstNumeric;
        // Suppose the list is 9999, 256 and only 256 has a name: 256 is taken. With 9999 alone,
        // 9999 is taken under the unknown name. With no usable entry the type is inferred from the
        // clusters.
        bool named                = false;
        const json deviceTypeList = descriptor.is_object() ? descriptor.value("DeviceTypeList", json()) : json();
        if (deviceTypeList.is_array())
        {
            for (const json & entry : deviceTypeList)
            {
                if (!entry.is_object() || !entry.contains("deviceType") || !entry["deviceType"].is_number_unsigned())
                    continue;
                const auto deviceType = entry["deviceType"].get<uint32_t>();
                if (!firstNumeric)
                    firstNumeric = deviceType;
                const std::string name = GetDeviceTypeName(deviceType);
                if (name != matter::core::kUnknownDeviceTypeName)
                {
                    info.deviceType     = deviceType;
                    info.deviceTypeName = name;
                    named               = true;
                    spdlog::info("Endpoint {} device type from descriptor: {} (0x{:08X})", endpointId, name, deviceType);
                    break;
                }
            }
        }
        // Keeps the id the device reported although no name is known for it, so the number is not
        // lost.
        if (!named && firstNumeric)
        {
            info.deviceType     = *firstNumeric;
            info.deviceTypeName = GetDeviceTypeName(*firstNumeric);
            spdlog::info("Endpoint {} device type from descriptor (fallback): {} (0x{:08X})", endpointId, info.deviceTypeName,
                         info.deviceType);
        }
        // Tests firstNumeric and not `named`: a type the device did report, even an unnamed one,
        // must not be replaced by a guess.
        if (!firstNumeric)
        {
            spdlog::warn("No device type found in descriptor for endpoint {}, inferring from clusters: {}", endpointId,
                         Join(info.clusterNames));
            info.deviceType     = kGenericDeviceType;
            info.deviceTypeName = kGenericDeviceTypeName;
            // The order of the rules runs from richer to simpler lights. An endpoint with on/off,
            // level and color control matches the color rule first and becomes 269; with on/off
            // and level only it becomes 257. Moving the on/off rule up would turn both into 256.
            for (const InferredType & rule : kInferredTypes)
            {
                if (std::find(info.clusterIds.begin(), info.clusterIds.end(), rule.cluster) != info.clusterIds.end())
                {
                    info.deviceType     = rule.deviceType;
                    info.deviceTypeName = rule.name;
                    break;
                }
            }
            spdlog::info("Inferred device type for endpoint {}: {} (0x{:08X})", endpointId, info.deviceTypeName, info.deviceType);
        }

        ReadInitialEndpointStatus(nodeId, info);

        // The map also holds the copies made in step 3, so parts of a bridged device get the
        // information as well as the endpoints that serve it.
        auto bridged = bridgedInfo.find(endpointId);
        if (bridged != bridgedInfo.end())
        {
            // The status read may have left the attributes null; the bridged information still
            // needs an object to go into.
            if (info.attributes.is_null())
                info.attributes = json::object();
            info.attributes["bridgedDeviceBasicInformation"] = bridged->second;
            spdlog::info("Added BridgedDeviceBasicInformation to endpoint {} attributes", endpointId);
        }
        // The endpoints come out in ascending id order because they are taken from a std::map.
        // `info` is moved from here and must not be used afterwards.
        endpoints.push_back(std::move(info));
    }

    spdlog::info("Endpoint cluster discovery completed for node {}, found {} controllable endpoints", nodeId, endpoints.size());
    return endpoints;
}
