/*
 * Builds, checks and serializes the JSON envelope of WebSocket messages, using free functions
 * without state.
 */
#include "api/websocket/MessageEnvelope.h"

namespace wsenvelope {

nlohmann::json BuildEnvelope(const std::string & type, const std::string & name, nlohmann::json data)
{
    // nlohmann::json turns a list of string-keyed pairs into an object. The type of data is not
    // checked here, so callers must pass an array to satisfy ValidateEnvelope.
    return nlohmann::json{ { "type", type }, { "name", name }, { "data", std::move(data) } };
}

std::optional<std::string> ValidateEnvelope(const nlohmann::json & message)
{
    const auto hasString = [&message](const char * key) {
        // The order matters: indexing a const non-object throws, and a const lookup needs the key
        // to exist.
        return message.is_object() && message.contains(key) && message[key].is_string();
    };
    if (!hasString("type"))
        return "Missing 'type' field or not a string";
    if (!hasString("name"))
        return "Missing 'name' field or not a string";
    if (!message.contains("data") || !message["data"].is_array())
        return "Missing 'data' field or not an array";
    return std::nullopt;
}

std::string Serialize(const nlohmann::json & message)
{
    return message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string NameOf(const nlohmann::json & message)
{
    if (message.is_object())
    {
        const auto it = message.find("name");
        if (it != message.end() && it->is_string())
            return it->get<std::string>();
    }
    return {};
}

} // namespace wsenvelope
