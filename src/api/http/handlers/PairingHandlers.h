// POST routes that bring devices into the fabric and manage commissioning:
// pairing by setup code and on-network by PIN, provisioning of a paired node
// for an application, unpairing, opening and revoking a commissioning window,
// and generating a manual pairing code. Each handler calls the agent
// synchronously and blocks its I/O thread for the whole call.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <chrono>
#include <optional>

namespace handlers {

// Pauses of the pairing routes; production keeps the defaults, tests shorten them.
struct PairingRouteTimings
{
    // After a successful pairing, before the reply.
    std::chrono::milliseconds pairingSettle{ 2000 };
    // Between the two attempts of each provisioning read.
    std::chrono::milliseconds provisionReadRetryDelay{ 3000 };
    // How long a provision whose device answered waits for the agent to treat
    // the node as Online before it reports "settingUp" instead of "online".
    std::chrono::milliseconds provisionOnlineWait{ 5000 };
};

class PairingHandlers : public BaseHandler
{
public:
    static constexpr int kProvisionReadAttempts        = 2;
    static constexpr uint64_t kAggregatorDeviceType    = 14;
    static constexpr uint64_t kMaxWindowTimeoutSeconds = 43200;

    PairingHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    // Before the routes serve requests.
    void SetTimings(const PairingRouteTimings & timings) { timings_ = timings; }

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handlePairingCode(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handlePairingOnNetwork(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleProvision(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleUnpair(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleOpenCommissioningWindow(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleGenerateManualCode(const HttpRequest & request, HttpResponse & response, const std::string & target);
    void handleRevokeCommissioning(const HttpRequest & request, HttpResponse & response, const std::string & target);

    // A setup PIN code given as a decimal string: leading white space skipped,
    // leading digits read, the rest ignored; none without a digit or beyond 64 bits.
    static std::optional<uint64_t> ParseDecimalPrefix(const std::string & text);

private:
    // The node id of a pairing request, once a present "nodeId" is a number
    // and "app" is valid: "nodeId" as sent, or the configured default,
    // refused when it cannot be given to a device (0, outside the operational
    // range, the controller's own) or, for the default, when it already names
    // a registered node. False after a reply was written.
    bool pairingNodeId(const nlohmann::json & body, uint64_t & nodeId, HttpResponse & response) const;
    // The node id of the request as sent, or the default pairing node id;
    // throws nlohmann::json::type_error for a configured default that is no number.
    nlohmann::json requestedNodeId(const nlohmann::json & body, bool & isDefault) const;
    // The agent's JSON reply passed through: 500 when it carries "error".
    static void passAgentReply(const std::string & reply, HttpResponse & response);
    void sleepFor(std::chrono::milliseconds pause) const;

    PairingRouteTimings timings_;
};

} // namespace handlers
