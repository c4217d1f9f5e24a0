/*
 * Builds a failed reply as JSON text; details that are no object are dropped, and the error text
 * replaces an "error" member they already have.
 */
#include "core/matter/ErrorReply.h"

namespace matter {
namespace core {

std::string ErrorReply(const std::string & error, const nlohmann::json & details)
{
    nlohmann::json reply = details.is_object() ? details : nlohmann::json::object();
    reply["error"]       = error;
    return reply.dump();
}

} // namespace core
} // namespace matter
