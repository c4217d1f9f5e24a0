// The one JSON form of every WebSocket message, either way:
// {"type": string, "name": string, "data": array}, sent as compact text.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace wsenvelope {

nlohmann::json BuildEnvelope(const std::string & type, const std::string & name, nlohmann::json data);

// The "invalid_format" text of the first failing check ("type", then "name",
// then "data"), or nothing when the message is a well-formed envelope.
std::optional<std::string> ValidateEnvelope(const nlohmann::json & message);

// Compact text with sorted keys; bytes that are not valid UTF-8 become U+FFFD,
// so device text can never make a message unsendable.
std::string Serialize(const nlohmann::json & message);

// The message's "name" when it is an object with a string "name", else empty.
std::string NameOf(const nlohmann::json & message);

} // namespace wsenvelope
