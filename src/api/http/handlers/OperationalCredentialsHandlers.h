// POST /api/v1/operationalcredentials/remove-fabric: sends RemoveFabric for one
// fabric index to a device, and unpairs the node from this controller only
// when the fabric removed was this controller's own fabric on that device.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>
#include <optional>

namespace handlers {

class OperationalCredentialsHandlers : public BaseHandler
{
public:
    // How long the read of this controller's fabric index on the device may take.
    static constexpr uint16_t kFabricIndexReadTimeoutSeconds = 10;

    OperationalCredentialsHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleRemoveFabric(const HttpRequest & request, HttpResponse & response);

    // The fabric index of this controller's fabric in an attribute-read reply of
    // the fabric-filtered Fabrics list, or none when the reply does not say.
    static std::optional<uint8_t> OwnFabricIndexFromRead(const std::string & readReply);

private:
    std::optional<uint8_t> readOwnFabricIndex(uint64_t nodeId, uint16_t endpointId);
};

} // namespace handlers
