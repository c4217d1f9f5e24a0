// What a paired device is and what state it is in, read over its operational
// session: endpoint and cluster discovery with device-type naming, the initial
// status of an endpoint, the device status, basic information, network
// interfaces, up-time, current level and device-type list. Every read blocks
// the calling thread (never the Matter thread) until its answer or its
// time-out; the Matter side frees its own objects, also after a time-out.
// Answers are JSON texts; failures are objects with "error".
#pragma once

#include "core/matter/MatterTypes.h"

#include <controller/CHIPDeviceController.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class AttributeReader;
class ConfigManager;

// How long the reads that have no configured time-out wait for their answer.
struct DeviceReadWaits
{
    std::chrono::milliseconds initialStatus{ 5000 };
    std::chrono::milliseconds basicInformation{ 10000 };
    std::chrono::milliseconds networkInterfaces{ 30000 };
    // The up-time read polls its answer 100 times, this long each.
    std::chrono::milliseconds upTimePoll{ 100 };
};

class MatterDeviceReader
{
public:
    using EndpointClusterInfo = matter::core::EndpointClusterInfo;
    using IdentifyTimeObserver = std::function<void(uint64_t nodeId, uint16_t identifyTimeSeconds)>;

    MatterDeviceReader();

    // False (and uninitialised) for a null commissioner; the other two may be null.
    bool Initialize(chip::Controller::DeviceCommissioner * commissioner, AttributeReader * attributeReader,
                    ConfigManager * configManager);
    // Called with the node and its identify time when an initial status read
    // finds the device identifying; runs on the reading thread.
    void SetIdentifyTimeObserver(IdentifyTimeObserver observer);
    // Start-up only, like the other setters.
    void SetWaits(const DeviceReadWaits & waits) { waits_ = waits; }

    // `deviceEndpoints`, when given, receives every endpoint whose descriptor
    // was read (endpoint 0 and its parts, controllable or not); empty when
    // the descriptors could not be read.
    std::vector<EndpointClusterInfo> DiscoverEndpointClusters(uint64_t nodeId, std::vector<uint16_t> * deviceEndpoints = nullptr);
    std::string GetDeviceTypeName(uint32_t deviceTypeId) const;
    // Replaces `clusterInfo.attributes` with the endpoint's status object; leaves
    // it as it was after a time-out or when there is nothing to read.
    void ReadInitialEndpointStatus(uint64_t nodeId, EndpointClusterInfo & clusterInfo);
    std::string ReadDeviceStatus(uint64_t nodeId);
    std::string ReadBasicInformationBatch(uint64_t nodeId, uint16_t endpointId);
    std::string ReadNetworkInterfaces(uint64_t nodeId, uint16_t endpointId);
    std::string ReadUpTime(uint64_t nodeId, uint16_t endpointId);
    // {"currentLevel": N}, null when the device reports no level.
    std::string ReadCurrentLevel(uint64_t nodeId, uint16_t endpointId);
    // {"DeviceTypeList": [{"deviceType", "revision"}, ...]}.
    std::string ReadDeviceTypeList(uint64_t nodeId, uint16_t endpointId);

    // Used by the per-call objects of the reads.
    chip::Controller::DeviceCommissioner * GetCommissioner() const { return commissioner_; }

private:
    static constexpr const char * kNotInitializedReply = R"({"error": "Reader not initialized"})";

    // Logs and answers the "not initialised" reply.
    std::string NotInitializedReply() const;
    uint32_t AttributeReadTimeoutSeconds() const;
    // The one-path batch read behind ReadCurrentLevel and ReadDeviceTypeList:
    // the cluster object of the endpoint, or an error reply in `errorReply`.
    bool ReadClusterMembers(uint64_t nodeId, uint16_t endpointId, uint32_t clusterId, uint32_t attributeId,
                            const char * attributeName, nlohmann::json & cluster, std::string & errorReply);

    chip::Controller::DeviceCommissioner * commissioner_ = nullptr;
    AttributeReader * attributeReader_                   = nullptr;
    ConfigManager * configManager_                       = nullptr;
    bool initialized_                                    = false;
    std::shared_ptr<spdlog::logger> logger_;
    IdentifyTimeObserver identifyTimeObserver_;
    DeviceReadWaits waits_;
};
