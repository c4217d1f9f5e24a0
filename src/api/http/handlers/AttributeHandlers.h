// POST /api/v1/attributes/read: reads any attribute path of a device (the
// Matter wildcards allowed) and answers the agent's text unchanged. Ids come
// as numbers or as texts with a base prefix ("0x", "0b", "0").
#pragma once

#include "api/http/handlers/BaseHandler.h"

#include <cstdint>
#include <optional>

namespace handlers {

class AttributeHandlers : public BaseHandler
{
public:
    AttributeHandlers(MatterAgent & matterAgent, const nlohmann::json & config);

    void RegisterRoutes(std::vector<Route> & routes) override;

    void handleReadAttribute(const HttpRequest & request, HttpResponse & response);

    // The id's value before it is cut to its field's width (its low bits): a
    // JSON number, or a text read from its leading characters in the base its
    // prefix names. None for another JSON type; a text that holds no number or
    // one beyond 64 bits throws std::invalid_argument or std::out_of_range.
    static std::optional<uint64_t> ReadId(const nlohmann::json & value);
};

} // namespace handlers
