/*
 * Serves the route that removes one fabric from a device and decides whether the node must also be
 * unpaired here. The handler validates the body, asks the device for this controller's own fabric
 * index, sends the removal, and compares the two indexes. The read has to come before the removal,
 * because a device that has dropped this controller's fabric no longer answers it. An index that
 * cannot be read leads to no unpairing, so doubt leaves the node paired.
 */
#include "api/http/handlers/OperationalCredentialsHandlers.h"

#include "api/http/handlers/BodyFields.h"
#include "core/matter/MatterAgent.h"

#include <app-common/zap-generated/clusters/OperationalCredentials.h>
#include <spdlog/spdlog.h>

namespace http = boost::beast::http;

namespace handlers {

namespace {

constexpr uint32_t kOperationalCredentialsCluster = chip::app::Clusters::OperationalCredentials::Id;
constexpr uint32_t kFabricsAttribute              = chip::app::Clusters::OperationalCredentials::Attributes::Fabrics::Id;
// Largest index accepted in a request. It fits uint8_t, which the later narrowing relies on, and
// the error text of the range check repeats it.
constexpr int64_t kMaxFabricIndex                 = 254;

} // namespace

OperationalCredentialsHandlers::OperationalCredentialsHandlers(MatterAgent & matterAgent, const nlohmann::json & config) :
    BaseHandler(matterAgent, config)
{}

void OperationalCredentialsHandlers::RegisterRoutes(std::vector<Route> & routes)
{
    // The stored lambda captures this, so the handler object must outlive the route table.
    routes.push_back({ http::verb::post, "/api/v1/operationalcredentials/remove-fabric",
                       [this](const HttpRequest & rq, HttpResponse & rs, const std::string &) { handleRemoveFabric(rq, rs); }, false,
                       Wait::Device });
}

// Walks results, then endpoint, then cluster id as a decimal string, then "Fabrics". For example
// {"status":"ok","results":[{"0":{"62":{"Fabrics":[{"fabricIndex":2}]}}}]} gives 2.
std::optional<uint8_t> OperationalCredentialsHandlers::OwnFabricIndexFromRead(const std::string & readReply)
{
    // With exceptions turned off, text that is not JSON yields a discarded value, which fails the
    // is_object test below and ends as none.
    const nlohmann::json reply = nlohmann::json::parse(readReply, nullptr, false);
    if (!reply.is_object() || reply.value("status", "") != "ok" || !reply.contains("results") || !reply["results"].is_array())
        return std::nullopt;
    // Read fabric-filtered, the list holds this controller's own fabric only.
    const std::string cluster = std::to_string(kOperationalCredentialsCluster);
    for (const auto & result : reply["results"])
    {
        if (!result.is_object())
            continue;
        for (const auto & [endpoint, clusters] : result.items())
        {
            if (!clusters.is_object() || !clusters.contains(cluster) || !clusters[cluster].is_object())
                continue;
            // value() returns a copy, and the const reference keeps that temporary alive to the
            // end of the block.
            const auto & fabrics = clusters[cluster].value("Fabrics", nlohmann::json());
            // The first entry that holds the cluster settles the answer. An empty list names no
            // fabric, and two or more entries would not tell which one is this controller's, so
            // both give none.
            if (!fabrics.is_array() || fabrics.size() != 1 || !fabrics[0].is_object())
                return std::nullopt;
            uint8_t index = 0;
            if (!fabrics[0].contains("fabricIndex") || !body::ToField(fabrics[0]["fabricIndex"], index))
                return std::nullopt;
            return index;
        }
    }
    return std::nullopt;
}

// A failure here must not stop the removal, so exceptions become none after a warning. That
// includes a JSON type error from OwnFabricIndexFromRead, for instance when "status" is not a
// string.
std::optional<uint8_t> OperationalCredentialsHandlers::readOwnFabricIndex(uint64_t nodeId, uint16_t endpointId)
{
    try
    {
        return OwnFabricIndexFromRead(matterAgent_.ReadAttribute(nodeId, endpointId, kOperationalCredentialsCluster, kFabricsAttribute,
                                                                 true, kFabricIndexReadTimeoutSeconds));
    }
    catch (const std::exception & e)
    {
        spdlog::warn("Reading this controller's fabric index on node {} failed: {}", nodeId, e.what());
        return std::nullopt;
    }
}

void OperationalCredentialsHandlers::handleRemoveFabric(const HttpRequest & request, HttpResponse & response)
{
    try
    {
        nlohmann::json doc;
        uint64_t nodeId = 0;
        if (!body::ParseWithNodeId(request, response, doc, nodeId))
            return;
        if (!doc.contains("fabricIndex") || !doc["fabricIndex"].is_number())
        {
            body::ReplyInvalidRequest(response, "Missing 'fabricIndex' field or not a number");
            return;
        }
        // Has to precede the get<uint8_t>() below, which would silently turn 258 into 2 and remove
        // another fabric than the one asked for.
        if (!body::RequireWholeInRange(doc, "fabricIndex", 0, kMaxFabricIndex, "fabricIndex must be in range 0-254", response))
            return;
        // Endpoint 0, the root endpoint, is used when the request names none.
        uint16_t endpointId = 0;
        if (doc.contains("endpointId"))
        {
            if (!doc["endpointId"].is_number())
            {
                body::ReplyInvalidParameter(response, "'endpointId' field must be a number");
                return;
            }
            if (!body::ToField(doc["endpointId"], endpointId))
            {
                body::ReplyInvalidParameter(response, body::RangeText<uint16_t>("endpointId"));
                return;
            }
        }
        const uint8_t fabricIndex = doc["fabricIndex"].get<uint8_t>();

        // Unpairing removes this controller's own fabric from the device, so it
        // may follow only the removal of that very fabric: learn which one it is
        // while the device still answers this controller.
        const std::optional<uint8_t> ownIndex = readOwnFabricIndex(nodeId, endpointId);
        const bool success = matterAgent_.SendOperationalCredentialsRemoveFabric(nodeId, endpointId, fabricIndex);
        if (success)
        {
            // With own index 2, removing fabric 2 also unpairs the node, while removing fabric 3
            // only logs. The result of UnpairDevice does not enter the reply, which reports the
            // removal alone.
            if (ownIndex && *ownIndex == fabricIndex)
                matterAgent_.UnpairDevice(nodeId);
            else if (ownIndex)
                spdlog::info("Fabric {} removed from node {}; this controller's fabric there is {}, so the node stays paired", fabricIndex,
                             nodeId, *ownIndex);
            else
                spdlog::warn("Fabric {} removed from node {}; this controller's fabric index there could not be read, so the node "
                             "stays paired",
                             fabricIndex, nodeId);
        }

        // A removal the agent reports as failed still goes through setSuccessResponse, so clients
        // have to read "status"; the 500 below is for exceptions.
        nlohmann::json reply;
        reply["status"]      = success ? "ok" : "error";
        reply["nodeId"]      = nodeId;
        reply["fabricIndex"] = fabricIndex;
        reply["endpointId"]  = endpointId;
        reply["message"]     = success ? "Fabric removed successfully" : "Failed to remove fabric";
        setSuccessResponse(response, reply);
    }
    catch (const std::exception & e)
    {
        setErrorResponse(response, http::status::internal_server_error, "Remove fabric execution failed", e.what());
    }
}

} // namespace handlers
