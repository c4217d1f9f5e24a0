// The one shape of a failed reply from the Matter core: a JSON object whose
// "error" member is the text, with any further members the caller adds.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace matter {
namespace core {

// `details` must be an object; its members are added beside "error".
std::string ErrorReply(const std::string & error, const nlohmann::json & details = nlohmann::json::object());

} // namespace core
} // namespace matter
