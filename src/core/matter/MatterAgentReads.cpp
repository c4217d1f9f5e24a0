// The read facade: the device reader's reads passed through, the cached
// device status, and the reads composed here (matter information with the
// ecosystem behind each fabric, Thread topology, any attribute path, the
// door-lock state). Replies are compact JSON texts; failures carry "error".
#include "core/matter/MatterAgent.h"

#include "core/matter/AttributeReader.h"
#include "core/matter/ErrorReply.h"
#include "core/matter/MatterCommissioner.h"
#include "core/matter/MatterDeviceReader.h"

#include <app-common/zap-generated/clusters/DoorLock.h>
#include <app-common/zap-generated/clusters/NetworkCommissioning.h>
#include <app-common/zap-generated/clusters/OperationalCredentials.h>
#include <app-common/zap-generated/clusters/ThreadNetworkDiagnostics.h>
#include <app/AttributePathParams.h>

#include <map>

namespace {

// In Matter paths these all-ones values select every endpoint, cluster or attribute; endpoints
// need the 16-bit form and ids the 32-bit one.
constexpr uint16_t kWildcardEndpoint  = 0xFFFF;
constexpr uint32_t kWildcardId        = 0xFFFFFFFF;
// Timeouts are in seconds. The door-lock one is 16 bits wide because it passes through the
// timeoutSeconds parameter of ReadAttribute.
constexpr uint32_t kMatterInfoTimeout = 20;
constexpr uint32_t kTopologyTimeout   = 30;
constexpr uint16_t kDoorLockTimeout   = 10;
// ReadAttribute falls back to these two when its caller passes 0. A wildcard read can return far
// more data, hence the longer wait.
constexpr uint32_t kWildcardTimeout   = 60;
constexpr uint32_t kConcreteTimeout   = 20;

// These ids serve twice: as numbers when a path is built, and as decimal text when the cluster is
// looked up in the result.
constexpr uint32_t kOperationalCredentials   = chip::app::Clusters::OperationalCredentials::Id;
constexpr uint32_t kNetworkCommissioning     = chip::app::Clusters::NetworkCommissioning::Id;
constexpr uint32_t kThreadNetworkDiagnostics = chip::app::Clusters::ThreadNetworkDiagnostics::Id;
constexpr uint32_t kDoorLock                 = chip::app::Clusters::DoorLock::Id;
namespace DoorLockAttributes               = chip::app::Clusters::DoorLock::Attributes;
namespace ThreadAttributes                 = chip::app::Clusters::ThreadNetworkDiagnostics::Attributes;
namespace OperationalCredentialsAttributes = chip::app::Clusters::OperationalCredentials::Attributes;
namespace NetworkCommissioningAttributes   = chip::app::Clusters::NetworkCommissioning::Attributes;

// FeatureMap is a global attribute with the same id in each cluster, so the cluster id in the path
// decides whose features are read.
constexpr uint32_t kFeatureMap = chip::app::Clusters::Globals::Attributes::FeatureMap;
// The bit that a Network Commissioning cluster sets when its interface is Thread; ReadMatterInfo
// masks the feature map with it.
constexpr uint32_t kThreadFeature =
    static_cast<uint32_t>(chip::app::Clusters::NetworkCommissioning::Feature::kThreadNetworkInterface);

const char * const kReaderMissing = R"({"error": "MatterDeviceReader not available"})";

std::string AttributeReaderMissing(spdlog::logger & logger)
{
    logger.error("AttributeReader not available");
    return matter::core::ErrorReply("AttributeReader not available", { { "status", "error" } });
}

// A batch read that failed as a whole marks the reply failed with its error.
bool CopyReadError(const nlohmann::json & value, nlohmann::json & reply)
{
    // The presence of the key decides, whatever its value. On false the reply is left untouched
    // and the caller goes on to fill it; on true the caller returns it as it stands.
    if (!value.is_object() || !value.contains("error"))
        return false;
    reply["status"] = "error";
    reply["error"]  = value["error"];
    return true;
}

// One of the device reader's per-endpoint reads, or `missing()` without a reader.
template <typename Missing>
std::string DelegateToReader(spdlog::logger & logger, const char * name, MatterDeviceReader * reader,
                             std::string (MatterDeviceReader::*read)(uint64_t, uint16_t), uint64_t nodeId, uint16_t endpointId,
                             Missing && missing)
{
    logger.info("MatterAgent::{} delegating to MatterDeviceReader for node {} endpoint {}", name, nodeId, endpointId);
    // The callable runs only when there is no reader, so whatever it logs appears only in that
    // case.
    if (reader == nullptr)
        return missing();
    // The read to run arrives as a pointer to member, which lets one helper serve all reads that
    // take a node and an endpoint.
    return (reader->*read)(nodeId, endpointId);
}

// The value under `clusterKey` in the first endpoint object (in key order) that holds it.
// A batch read's value is keyed by endpoint, then by cluster id, both in decimal.
const nlohmann::json * FindClusterOnAnyEndpoint(const nlohmann::json & value, chip::ClusterId cluster)
{
    if (!value.is_object())
        return nullptr;
    // Thread Network Diagnostics, for example, has id 0x0035, so its data on endpoint 0 is found
    // under "0" and then "53".
    const std::string clusterKey = std::to_string(cluster);
    // Keys are strings and sort as text, so endpoint "10" is visited before endpoint "2".
    for (const auto & [endpoint, clusters] : value.items())
    {
        if (!clusters.is_object())
            continue;
        const auto it = clusters.find(clusterKey);
        // The pointer leads into the caller's value, which must stay alive and unchanged while the
        // pointer is in use.
        if (it != clusters.end())
            return &*it;
    }
    return nullptr;
}

// Accepts a null pointer, so the result of a failed cluster search can be passed straight in. A
// key that is present with a null value returns that null and not the fallback. The result is a
// copy, independent of the source object.
nlohmann::json MemberOr(const nlohmann::json * object, const char * key, nlohmann::json fallback)
{
    if (object == nullptr || !object->is_object())
        return fallback;
    const auto it = object->find(key);
    return it != object->end() ? *it : fallback;
}

const std::map<uint16_t, std::string> & DclVendorNames()
{
    // Built on the first call and shared afterwards; C++ guarantees that concurrent first calls
    // initialise it once.
    static const std::map<uint16_t, std::string> kDclVendorNames = {
        { 0x10E1, "Samsung" },
        { 0x1217, "Alexa Elements (Amazon)" },
        { 0x1349, "Apple Home" },
        { 0x1384, "Apple Keychain" },
        { 0x130A, "Eve" },
        { kKeldrathVendorId, "Keldrath" },
        { 0x6006, "Google" },
    };
    return kDclVendorNames;
}

} // namespace

// The reader is lent as a raw pointer for the length of the call and stays owned by
// matterDeviceReader_. The helper handles a null one.
std::string MatterAgent::ReadBasicInformationBatch(uint64_t nodeId, uint16_t endpointId)
{
    return DelegateToReader(*logger_, "ReadBasicInformationBatch", matterDeviceReader_.get(),
                            &MatterDeviceReader::ReadBasicInformationBatch, nodeId, endpointId,
                            [this] { return DeviceReaderMissingReply(); });
}

std::string MatterAgent::ReadNetworkInterfaces(uint64_t nodeId, uint16_t endpointId)
{
    return DelegateToReader(*logger_, "ReadNetworkInterfaces", matterDeviceReader_.get(), &MatterDeviceReader::ReadNetworkInterfaces,
                            nodeId, endpointId, [this] { return DeviceReaderMissingReply(); });
}

std::string MatterAgent::ReadUpTime(uint64_t nodeId, uint16_t endpointId)
{
    return DelegateToReader(*logger_, "ReadUpTime", matterDeviceReader_.get(), &MatterDeviceReader::ReadUpTime, nodeId,
                            endpointId, [this] { return DeviceReaderMissingReply(); });
}

std::string MatterAgent::ReadDeviceTypeList(uint64_t nodeId, uint16_t endpointId)
{
    return DelegateToReader(*logger_, "ReadDeviceTypeList", matterDeviceReader_.get(), &MatterDeviceReader::ReadDeviceTypeList, nodeId,
                            endpointId, [this] { return DeviceReaderMissingReply(); });
}

std::string MatterAgent::ReadCurrentLevel(uint64_t nodeId, uint16_t endpointId)
{
    // Unlike its neighbours, this read builds its own reply for an absent reader, so that case is
    // not logged as an error and its text has no space after the colon.
    return DelegateToReader(*logger_, "ReadCurrentLevel", matterDeviceReader_.get(), &MatterDeviceReader::ReadCurrentLevel, nodeId,
                            endpointId, [] { return std::string(R"({"error":"MatterDeviceReader not available"})"); });
}

std::string MatterAgent::DeviceReaderMissingReply() const
{
    logger_->error("MatterDeviceReader not available");
    return kReaderMissing;
}

// With fresh set the device reader answers; otherwise the reply is built from appRegistrations_
// without contacting the node.
std::string MatterAgent::ReadDeviceStatus(uint64_t nodeId, bool fresh)
{
    if (fresh)
    {
        logger_->info("MatterAgent::ReadDeviceStatus delegating to MatterDeviceReader for fresh data from node {}", nodeId);
        if (!matterDeviceReader_)
            return DeviceReaderMissingReply();
        return matterDeviceReader_->ReadDeviceStatus(nodeId);
    }
    logger_->info("MatterAgent::ReadDeviceStatus reading cached data for node {}", nodeId);
    // Held until the reply text is finished, because the loop reads endpoint data directly from
    // the map.
    std::lock_guard<std::mutex> lock(registrationMutex_);
    // The first app that holds the node supplies the whole reply, and "app" names it. Entries for
    // the same node under other apps are not merged in.
    for (const auto & [app, registration] : appRegistrations_)
    {
        const auto it = registration.devices.find(nodeId);
        if (it == registration.devices.end())
            continue;
        nlohmann::json endpoints = nlohmann::json::array();
        for (const auto & endpoint : it->second.endpointClusters)
        {
            nlohmann::json item = { { "endpointId", endpoint.endpointId },
                                    { "deviceType", endpoint.deviceType },
                                    { "deviceTypeName", endpoint.deviceTypeName } };
            // Only the first cluster id is reported, and an endpoint without clusters has no
            // "cluster" key at all.
            if (!endpoint.clusterIds.empty())
                item["cluster"] = endpoint.clusterIds.front();
            // The "status" key is left out when nothing has been cached for the endpoint, so its
            // absence means no data yet.
            if (!endpoint.attributes.is_null() && !endpoint.attributes.empty())
                item["status"] = endpoint.attributes;
            endpoints.push_back(std::move(item));
        }
        return nlohmann::json{ { "endpoints", std::move(endpoints) }, { "isOnline", it->second.isOnline }, { "app", app } }.dump();
    }
    // This error reply has no "status" key, so callers must test for "error".
    return nlohmann::json{ { "error", "Device not found in cache" }, { "nodeId", nodeId } }.dump();
}

// Reads one path, which may contain wildcards, and returns its value under "results", always as an
// array. ReadDoorLockState builds on this method and parses the text it returns.
std::string MatterAgent::ReadAttribute(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId, bool fabricFiltered,
                                       uint16_t timeoutSeconds)
{
    logger_->info("MatterAgent::ReadAttribute - node: {}, endpoint: 0x{:04X}, cluster: 0x{:08X}, attribute: 0x{:08X}, fabricFiltered: {}, "
                  "timeout: {}",
                  nodeId, endpointId, clusterId, attributeId, fabricFiltered, timeoutSeconds);
    if (!attributeReader_)
        return AttributeReaderMissing(*logger_);
    // One wildcard among the three parts is enough to select the longer default.
    const bool wildcard   = endpointId == kWildcardEndpoint || clusterId == kWildcardId || attributeId == kWildcardId;
    // A caller's own value wins. With 0, endpoint 0xFFFF gives 60 seconds and a fully concrete
    // path 20; with 10, both wait 10.
    const uint32_t timeout = timeoutSeconds != 0 ? timeoutSeconds : (wildcard ? kWildcardTimeout : kConcreteTimeout);
    logger_->info("Using timeout: {}s for attribute read", timeout);
    const nlohmann::json value =
        attributeReader_->BatchReadAttributes(nodeId, { chip::app::AttributePathParams(endpointId, clusterId, attributeId) }, timeout,
                                              fabricFiltered);
    nlohmann::json reply = { { "status", "ok" }, { "nodeId", nodeId } };
    if (CopyReadError(value, reply))
        return reply.dump();
    // A batch that already brings a "results" array is passed through, and other values are
    // wrapped, so a plain 5 becomes [5] and callers can iterate in both cases.
    if (value.is_object() && value.contains("results") && value["results"].is_array())
        reply["results"] = value["results"];
    else
        reply["results"] = nlohmann::json::array({ value });
    return reply.dump();
}

// Runs the general read on the LockState attribute and rewraps it, so on success "lockState" holds
// the entire inner reply, with its own status and results, and not the bare attribute value.
std::string MatterAgent::ReadDoorLockState(uint64_t nodeId, uint16_t endpointId)
{
    logger_->info("Reading DoorLock state for node {} endpoint {}", nodeId, endpointId);
    nlohmann::json reply = { { "nodeId", nodeId }, { "endpointId", endpointId } };
    try
    {
        // The inner reply is text and has to be parsed, which throws on malformed JSON; the
        // handler below turns that into an error reply.
        const nlohmann::json lockState = nlohmann::json::parse(
            ReadAttribute(nodeId, endpointId, kDoorLock, DoorLockAttributes::LockState::Id, true, kDoorLockTimeout));
        // A failed inner read is a failed state read, not a success carrying an error.
        if (lockState.is_object() && lockState.value("status", "") == "error")
        {
            reply["status"] = "error";
            // The fallback text ensures that a failed reply carries an "error" key even if the
            // inner one gives no reason.
            reply["error"]  = lockState.contains("error") ? lockState["error"] : nlohmann::json("read failed");
        }
        else
        {
            reply["lockState"] = lockState;
            reply["status"]    = "success";
        }
    }
    catch (const std::exception & e)
    {
        logger_->error("Failed to read DoorLock state: {}", e.what());
        // The exception may come after "lockState" was filled in, and a reply must not hold both a
        // state and an error.
        reply.erase("lockState");
        reply["status"] = "error";
        reply["error"]  = e.what();
    }
    return reply.dump();
}

// Asks for four Thread diagnostics attributes in one batch and reports them flat, without naming
// the endpoint they came from.
std::string MatterAgent::ReadThreadTopology(uint64_t nodeId)
{
    logger_->info("MatterAgent::ReadThreadTopology - node: {}", nodeId);
    if (!attributeReader_)
        return AttributeReaderMissing(*logger_);
    using chip::app::AttributePathParams;
    // The endpoint is a wildcard because the cluster is then found wherever the node hosts it.
    const std::vector<AttributePathParams> paths = {
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::RoutingRole::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::NeighborTable::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::RouteTable::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::PartitionId::Id),
    };
    const nlohmann::json value = attributeReader_->BatchReadAttributes(nodeId, paths, kTopologyTimeout, false);
    nlohmann::json reply       = { { "nodeId", nodeId } };
    if (CopyReadError(value, reply))
        return reply.dump();
    reply["status"]                = "ok";
    // Null when no endpoint reported the cluster. MemberOr turns that into null fields and empty
    // tables, so a node without Thread still gets a complete "ok" reply.
    const nlohmann::json * thread  = FindClusterOnAnyEndpoint(value, kThreadNetworkDiagnostics);
    reply["routingRole"]           = MemberOr(thread, "RoutingRole", nullptr);
    // The fallback is an empty array and not null, so callers can iterate the tables without a
    // type check.
    reply["neighbors"]             = MemberOr(thread, "NeighborTable", nlohmann::json::array());
    reply["routeTable"]            = MemberOr(thread, "RouteTable", nlohmann::json::array());
    reply["partitionId"]           = MemberOr(thread, "PartitionId", nullptr);
    return reply.dump();
}

// Gathers fabric, network and Thread data in a single batch, then fills the reply section by
// section. A section whose data is missing stays null and does not fail the others; only an error
// for the whole batch ends the call early.
std::string MatterAgent::ReadMatterInfo(uint64_t nodeId)
{
    logger_->info("MatterAgent::ReadMatterInfo - node: {}", nodeId);
    if (!attributeReader_)
        return AttributeReaderMissing(*logger_);
    using chip::app::AttributePathParams;
    // The credentials and network paths name endpoint 0, the root endpoint, and the lookup of "0"
    // below relies on that. Thread diagnostics are requested with a wildcard and so need
    // FindClusterOnAnyEndpoint.
    const std::vector<AttributePathParams> paths = {
        AttributePathParams(0, kOperationalCredentials, OperationalCredentialsAttributes::CommissionedFabrics::Id),
        AttributePathParams(0, kOperationalCredentials, OperationalCredentialsAttributes::Fabrics::Id),
        AttributePathParams(0, kNetworkCommissioning, NetworkCommissioningAttributes::Networks::Id),
        AttributePathParams(0, kNetworkCommissioning, kFeatureMap),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::Channel::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::RoutingRole::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::NetworkName::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::ExtendedPanId::Id),
        AttributePathParams(kWildcardEndpoint, kThreadNetworkDiagnostics, ThreadAttributes::PartitionId::Id),
    };
    // The final false turns fabric filtering off. The fabric list is fabric-scoped, so a filtered
    // read would return only the entry of the fabric that is asking.
    const nlohmann::json value = attributeReader_->BatchReadAttributes(nodeId, paths, kMatterInfoTimeout, false);
    nlohmann::json reply       = { { "nodeId", nodeId } };
    if (CopyReadError(value, reply))
        return reply.dump();
    reply["status"] = "ok";

    // These point into value rather than copying it, and stay null when the cluster is absent, so
    // each use below tests them first.
    const nlohmann::json * operational = nullptr;
    const nlohmann::json * commissioning = nullptr;
    if (value.is_object() && value.contains("0") && value["0"].is_object())
    {
        const nlohmann::json & root    = value["0"];
        const std::string operationalKey = std::to_string(kOperationalCredentials);
        const std::string networkKey     = std::to_string(kNetworkCommissioning);
        if (root.contains(operationalKey))
            operational = &root[operationalKey];
        if (root.contains(networkKey))
            commissioning = &root[networkKey];
    }
    const nlohmann::json * thread = FindClusterOnAnyEndpoint(value, kThreadNetworkDiagnostics);

    // Set to null up front so that both keys exist even when the count could not be read.
    reply["commissionedFabrics"] = nullptr;
    reply["adminMode"]           = nullptr;
    if (operational != nullptr && operational->is_object() && operational->contains("CommissionedFabrics") &&
        (*operational)["CommissionedFabrics"].is_number())
    {
        const auto count             = static_cast<uint8_t>((*operational)["CommissionedFabrics"].get<uint64_t>());
        reply["commissionedFabrics"] = count;
        // A count of 1 gives SINGLE_ADMIN and 3 gives MULTI_ADMIN; a count of 0 also falls on the
        // single side.
        reply["adminMode"]           = count > 1 ? "MULTI_ADMIN" : "SINGLE_ADMIN";
    }

    // Null means that the list was not obtained, while an empty array means that the node returned
    // an empty list.
    reply["fabrics"] = nullptr;
    if (operational != nullptr && operational->is_object() && operational->contains("Fabrics") && (*operational)["Fabrics"].is_array())
    {
        nlohmann::json fabrics = nlohmann::json::array();
        // Each entry is taken by value because a name is added to it, and the batch result is
        // const.
        for (nlohmann::json fabric : (*operational)["Fabrics"])
        {
            // Zero stays in place when the entry has no numeric vendorId.
            uint16_t vendorId = 0;
            if (fabric.is_object() && fabric.contains("vendorId") && fabric["vendorId"].is_number())
                vendorId = static_cast<uint16_t>(fabric["vendorId"].get<uint64_t>());
            const auto & names = DclVendorNames();
            const auto name    = names.find(vendorId);
            // An id of 4937, which is 0x1349, gets "Apple Home", and one not in the table gets
            // null. An entry that is not an object cannot take the key and is passed on unchanged.
            if (fabric.is_object())
                fabric["vendorName"] = name != names.end() ? nlohmann::json(name->second) : nlohmann::json(nullptr);
            fabrics.push_back(std::move(fabric));
        }
        reply["fabrics"] = std::move(fabrics);
    }

    // Two sources are tried in order: the diagnostics cluster, then the list of commissioned
    // networks. If neither fits, the section stays null, as for a node on Wi-Fi alone.
    reply["thread"] = nullptr;
    if (thread != nullptr && thread->is_object() && thread->contains("ExtendedPanId"))
    {
        // The source key tells callers which route supplied the id; this one can also fill in the
        // channel, role, name and partition.
        reply["thread"] = {
            { "extendedPanId", (*thread)["ExtendedPanId"] },
            { "extendedPanIdSource", "threadNetworkDiagnostics" },
            { "channel", MemberOr(thread, "Channel", nullptr) },
            { "routingRole", MemberOr(thread, "RoutingRole", nullptr) },
            { "networkName", MemberOr(thread, "NetworkName", nullptr) },
            { "partitionId", MemberOr(thread, "PartitionId", nullptr) },
        };
    }
    else if (commissioning != nullptr && commissioning->is_object() && commissioning->contains("FeatureMap") &&
             (*commissioning)["FeatureMap"].is_number_unsigned() &&
             ((*commissioning)["FeatureMap"].get<uint64_t>() & kThreadFeature) != 0 && commissioning->contains("Networks") &&
             (*commissioning)["Networks"].is_array())
    {
        // Reached only if the feature map has the Thread bit, 0x2: a map of 2 passes, since 2 & 2
        // is not zero, while 1, for Wi-Fi, does not.
        for (const auto & network : (*commissioning)["Networks"])
        {
            // The comparison is between JSON values, so only a true boolean passes; the number 1
            // is skipped. A network that is configured but not connected says nothing about the
            // current one.
            if (!network.is_object() || !network.contains("connected") || network["connected"] != true)
                continue;
            const auto id = network.find("networkId");
            // For a Thread interface the network id is the extended PAN ID, which is 8 bytes long
            // and therefore 16 characters as hex text. Ids of another length are skipped.
            if (id == network.end() || !id->is_string() || id->get<std::string>().size() != 16)
                continue;
            // The unknown fields are written as null so that the object has the same keys
            // whichever source filled it.
            reply["thread"] = {
                { "extendedPanId", *id },        { "extendedPanIdSource", "networkCommissioning" }, { "channel", nullptr },
                { "routingRole", nullptr },      { "networkName", nullptr },                         { "partitionId", nullptr },
            };
            // The first connected network with a fitting id wins, and later ones are not looked
            // at.
            break;
        }
    }
    return reply.dump();
}
