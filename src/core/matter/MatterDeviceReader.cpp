/*
 * Reads single attributes from a device over the Matter fabric and returns them as JSON text. A
 * public read first checks that Initialize has succeeded, then calls ReadClusterMembers, which
 * does a batch read with one path and hands back either the cluster's members or a finished error
 * reply. The read then picks its attribute out of those members and wraps it. Failures reach the
 * caller as an object with an error key.
 */
#include "core/matter/MatterDeviceReader.h"

#include "config/ConfigManager.h"
#include "core/matter/AttributeReader.h"
#include "core/matter/DeviceTypeNames.h"
#include "utils/LoggerFactory.h"

#include <app-common/zap-generated/clusters/Descriptor.h>
#include <app-common/zap-generated/clusters/LevelControl.h>

using nlohmann::json;

namespace {

// Used only when there is no config manager; a configured value of zero or less does not fall back
// to it.
constexpr uint32_t kDefaultAttributeReadTimeoutSeconds = 10;
constexpr uint32_t kLevelControlCluster                 = chip::app::Clusters::LevelControl::Id;
constexpr uint32_t kCurrentLevelAttribute               = chip::app::Clusters::LevelControl::Attributes::CurrentLevel::Id;
constexpr uint32_t kDescriptorCluster                   = chip::app::Clusters::Descriptor::Id;
constexpr uint32_t kDeviceTypeListAttribute             = chip::app::Clusters::Descriptor::Attributes::DeviceTypeList::Id;

} // namespace

MatterDeviceReader::MatterDeviceReader() : logger_(LoggerFactory::GetLogger("matter")) {}

// Only the commissioner is required. Without an attribute reader initialization succeeds but each
// read returns an error, and without a config manager the default timeout applies. A null
// commissioner changes nothing, so an earlier successful setup stays in force.
bool MatterDeviceReader::Initialize(chip::Controller::DeviceCommissioner * commissioner, AttributeReader * attributeReader,
                                    ConfigManager * configManager)
{
    if (commissioner == nullptr)
    {
        logger_->error("MatterDeviceReader: Cannot initialize with null commissioner");
        return false;
    }
    attributeReader_ = attributeReader;
    configManager_   = configManager;
    commissioner_    = commissioner;
    initialized_     = true;
    logger_->info("MatterDeviceReader initialized successfully");
    return true;
}

void MatterDeviceReader::SetIdentifyTimeObserver(IdentifyTimeObserver observer)
{
    identifyTimeObserver_ = std::move(observer);
}

// An unknown ID is no error: the caller gets a fixed name, and the ID is logged as eight hex
// digits, 256 as 0x00000100.
std::string MatterDeviceReader::GetDeviceTypeName(uint32_t deviceTypeId) const
{
    if (auto name = matter::core::LookUpDeviceTypeName(deviceTypeId))
        return *name;
    spdlog::debug("Unknown device type ID: 0x{:08X}", deviceTypeId);
    return matter::core::kUnknownDeviceTypeName;
}

std::string MatterDeviceReader::NotInitializedReply() const
{
    logger_->error("MatterDeviceReader: Not initialized");
    return kNotInitializedReply;
}

// Negative settings become 0 before the value turns unsigned; cast directly, -5 would be
// 4294967291 seconds. So 15 gives 15, -5 gives 0, and no config manager gives 10.
uint32_t MatterDeviceReader::AttributeReadTimeoutSeconds() const
{
    if (configManager_ == nullptr)
        return kDefaultAttributeReadTimeoutSeconds;
    const int seconds = configManager_->getAttributeReadTimeout();
    return seconds > 0 ? static_cast<uint32_t>(seconds) : 0;
}

// On true, cluster holds the members and errorReply is untouched; on false, errorReply is ready to
// return and cluster is untouched.
bool MatterDeviceReader::ReadClusterMembers(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId,
                                            const char * attributeName, json & cluster, std::string & errorReply)
{
    if (attributeReader_ == nullptr)
    {
        logger_->error("AttributeReader not initialized");
        errorReply = json{ { "error", "AttributeReader not initialized" } }.dump();
        return false;
    }
    std::vector<chip::app::AttributePathParams> paths{ chip::app::AttributePathParams(endpointId, clusterId, attributeId) };
    json result = attributeReader_->BatchReadAttributes(nodeId, paths, AttributeReadTimeoutSeconds(), true);
    // An error key at the top level means the read failed as a whole. Only that value is passed
    // on, without whatever else the result holds.
    if (result.contains("error"))
    {
        errorReply = json{ { "error", result["error"] } }.dump();
        return false;
    }
    // The result is nested by endpoint and then cluster, with decimal text as keys: the level of
    // endpoint 1 is under "1" and "8", its device types under "1" and "29".
    const std::string endpointKey = std::to_string(endpointId);
    const std::string clusterKey  = std::to_string(clusterId);
    // The endpoint is tested first, because indexing a missing key would insert a null into the
    // result.
    if (!result.contains(endpointKey) || !result[endpointKey].contains(clusterKey))
    {
        // The device answered the path with a status (the batch read logged it).
        logger_->warn("MatterDeviceReader: {} not reported by device {} endpoint {}", attributeName, nodeId, endpointId);
        errorReply = json{ { "error", std::string("Failed to read ") + attributeName } }.dump();
        return false;
    }
    cluster = result[endpointKey][clusterKey];
    return true;
}

// Tells a failed read from a device that has no level at present: the first gives an error object,
// the second {"currentLevel":null}.
std::string MatterDeviceReader::ReadCurrentLevel(uint64_t nodeId, uint16_t endpointId)
{
    if (!initialized_)
        return NotInitializedReply();
    logger_->info("MatterDeviceReader: Reading current level from device {} endpoint {}", nodeId, endpointId);

    json cluster;
    std::string errorReply;
    if (!ReadClusterMembers(nodeId, endpointId, kLevelControlCluster, kCurrentLevelAttribute, "CurrentLevel", cluster, errorReply))
        return errorReply;
    // The batch read leaves a null (or unknown) level out of the cluster object.
    json reply;
    reply["currentLevel"] = cluster.contains("CurrentLevel") ? cluster["CurrentLevel"] : json(nullptr);
    return reply.dump();
}

// Works like ReadCurrentLevel, but a list missing from the cluster object becomes an empty array,
// so callers can loop over it without a null check. The reply key keeps the attribute's capital D,
// unlike currentLevel.
std::string MatterDeviceReader::ReadDeviceTypeList(uint64_t nodeId, uint16_t endpointId)
{
    if (!initialized_)
        return NotInitializedReply();
    logger_->info("MatterDeviceReader: Reading device type list from device {} endpoint {}", nodeId, endpointId);

    json cluster;
    std::string errorReply;
    if (!ReadClusterMembers(nodeId, endpointId, kDescriptorCluster, kDeviceTypeListAttribute, "DeviceTypeList", cluster,
                            errorReply))
        return errorReply;
    json reply;
    reply["DeviceTypeList"] = cluster.contains("DeviceTypeList") ? cluster["DeviceTypeList"] : json::array();
    return reply.dump();
}
