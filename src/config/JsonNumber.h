// Range-checked conversion of configuration numbers, shared by ConfigManager
// and the components that read their settings straight from the document.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>

namespace config {

// A JSON number as int, floating values truncated toward zero; none when the
// value is not a number or lies outside int's range (converting it would be
// undefined).
std::optional<int> NumberToInt(const nlohmann::json & value);

} // namespace config
