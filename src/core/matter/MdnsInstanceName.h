// Reads an operational instance name: exactly 16 hex digits, "-", 16 hex digits (compressed fabric id, node id).
#pragma once

#include <cstdint>
#include <string_view>

namespace matter::core {

struct OperationalInstanceId
{
    uint64_t compressedFabricId = 0;
    uint64_t nodeId             = 0;
};

// False for anything else (sign, spaces, shorter or longer groups, trailing text).
bool ParseOperationalInstanceName(std::string_view name, OperationalInstanceId & out);

} // namespace matter::core
