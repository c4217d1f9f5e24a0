// Reads any list of attribute paths from one paired device in one read
// interaction and answers them as one JSON object, keyed by endpoint, cluster
// (ids in decimal) and attribute name; and the Descriptor reads built on it.
// Every call blocks its thread until the answer or the caller's time-out; the
// read itself runs on the Matter thread and frees itself when the SDK ends it,
// also after the caller gave up. Never call these on the Matter thread.
#pragma once

#include "core/matter/DeviceRead.h"

#include <app/AttributePathParams.h>
#include <app/ReadClient.h>
#include <controller/CHIPDeviceController.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <vector>

class AttributeReader
{
public:
    // Throws std::invalid_argument for a null commissioner.
    explicit AttributeReader(chip::Controller::DeviceCommissioner * commissioner);

    // The result object; {} for no paths; {"error": "Timeout"} when the wait
    // ran out; {"error": SDK text} when the read failed before anything was
    // stored (a read that fails later returns what it stored). Wildcards are
    // passed to the device as they are.
    nlohmann::json BatchReadAttributes(uint64_t nodeId, const std::vector<chip::app::AttributePathParams> & attributePaths,
                                       uint32_t timeoutSeconds, bool fabricFiltered);

    // The PartsList of one endpoint; throws std::runtime_error ("Failed to read
    // PartsList: " and the cause) when it cannot be had.
    std::vector<uint16_t> ReadDescriptorPartsList(uint64_t nodeId, uint16_t endpointId, uint32_t timeoutSeconds);
    // Endpoint id -> its Descriptor object ("ServerList", "DeviceTypeList"), for
    // the given endpoints, or for endpoint 0 and its PartsList when none are
    // given. A failure shows as missing entries.
    std::map<uint16_t, nlohmann::json> ReadAllDescriptorAttributes(uint64_t nodeId, const std::vector<uint16_t> & endpoints,
                                                                   uint32_t timeoutSeconds);
    // The same for endpoint 0 and every endpoint of its PartsList; empty when
    // the PartsList cannot be had.
    std::map<uint16_t, nlohmann::json> DiscoverAllEndpointInfo(uint64_t nodeId, uint32_t timeoutSeconds);

    // One batch read in flight, on the Matter thread: gets the session, sends
    // the read, builds the result and fulfils the promise once. It deletes
    // itself when the read ends.
    class BatchReadCallback : public matter::core::DeviceRead, public chip::app::ReadClient::Callback
    {
    public:
        BatchReadCallback(chip::Controller::DeviceCommissioner * commissioner, uint64_t nodeId,
                          std::vector<chip::app::AttributePathParams> attributePaths, bool fabricFiltered,
                          std::promise<nlohmann::json> promise);
        ~BatchReadCallback() override;

        void OnAttributeData(const chip::app::ConcreteDataAttributePath & path, chip::TLV::TLVReader * data,
                             const chip::app::StatusIB & status) override;
        void OnError(CHIP_ERROR error) override;
        void OnDone(chip::app::ReadClient * client) override;

        void SetPromiseIfNotSet();

    private:
        CHIP_ERROR StartRead(chip::Messaging::ExchangeManager & exchangeMgr, const chip::SessionHandle & sessionHandle) override;
        void OnFailure(Failure step, CHIP_ERROR error) override;

        std::vector<chip::app::AttributePathParams> attributePaths_;
        bool fabricFiltered_;
        std::promise<nlohmann::json> promise_;
        nlohmann::json result_;
        std::atomic<bool> promiseSet_{ false };
    };

private:
    chip::Controller::DeviceCommissioner * commissioner_;
    std::shared_ptr<spdlog::logger> logger_;
};
