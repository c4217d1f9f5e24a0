// Display names of Matter device type ids.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace matter {
namespace core {

inline constexpr const char * kUnknownDeviceTypeName = "Unknown Matter Device";

// The display name of a known device type; nothing for any other id.
std::optional<std::string> LookUpDeviceTypeName(uint32_t deviceTypeId);

} // namespace core
} // namespace matter
