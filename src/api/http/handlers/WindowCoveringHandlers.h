// POST /api/v1/windowcovering/...: the seven Window Covering commands for one
// endpoint of one device, reported through executeCommand.
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>

namespace handlers {

// Each public handler only picks a label, an agent member function and, for positions, a parser
// and key; the private send methods do the work. The parsers are static and touch no member, so
// they can be called without an agent.
class WindowCoveringHandlers : public BaseHandler
{
public:
    WindowCoveringHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    // Appends to the list it is given and leaves the entries already there alone.
    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleUpOrOpen(const HttpRequest & request, HttpResponse & response);
    void handleDownOrClose(const HttpRequest & request, HttpResponse & response);
    void handleStopMotion(const HttpRequest & request, HttpResponse & response);
    void handleGoToLiftValue(const HttpRequest & request, HttpResponse & response);
    void handleGoToLiftPercentage(const HttpRequest & request, HttpResponse & response);
    void handleGoToTiltValue(const HttpRequest & request, HttpResponse & response);
    void handleGoToTiltPercentage(const HttpRequest & request, HttpResponse & response);

    // Body parsers: true with the out-values filled, or false after a 400 reply.
    static bool parseCommandRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId);
    // The out-values may be partly filled when a parser returns false, because nodeId is read
    // before the position and endpointId after it. Use them only after true.
    static bool parseGoToLiftValueRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                                          uint16_t & value);
    // The value is in hundredths of a percent, 0 to 10000 inclusive.
    static bool parseGoToLiftPercentageRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                               uint16_t & endpointId, uint16_t & value);
    static bool parseGoToTiltValueRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId, uint16_t & endpointId,
                                          uint16_t & value);
    static bool parseGoToTiltPercentageRequest(const HttpRequest & request, HttpResponse & response, uint64_t & nodeId,
                                               uint16_t & endpointId, uint16_t & value);

private:
    using MotionCommand   = bool (MatterAgent::*)(uint64_t, uint16_t);
    using PositionCommand = bool (MatterAgent::*)(uint64_t, uint16_t, uint16_t);
    using PositionParser  = bool (*)(const HttpRequest &, HttpResponse &, uint64_t &, uint16_t &, uint16_t &);

    // The method must take node and endpoint and return bool, in line with MotionCommand.
    void sendMotion(const HttpRequest & request, HttpResponse & response, const char * commandName, MotionCommand method);
    // Here the parser runs before anything is sent, and its value is used twice: as the last
    // argument of method and as data[field].
    void sendPosition(const HttpRequest & request, HttpResponse & response, const char * commandName, PositionParser parser,
                      const char * field, PositionCommand method);
};

} // namespace handlers
