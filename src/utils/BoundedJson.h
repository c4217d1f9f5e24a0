// Strict JSON parsing of text that comes from outside (request bodies):
// nesting deeper than kMaxJsonDepth is refused like any other syntax error,
// because copying, serialising or destroying such a document recurses once per level.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace utils {

inline constexpr std::size_t kMaxJsonDepth = 64;

// The byte offset of the first bracket that opens level limit + 1, if any.
// Brackets inside strings do not count.
std::optional<std::size_t> FirstBracketBeyondDepth(std::string_view text, std::size_t limit);

// nlohmann::json::parse without comments; throws nlohmann::json::parse_error
// for invalid text, for numbers beyond the parser's range and for nesting
// deeper than kMaxJsonDepth.
nlohmann::json ParseJson(std::string_view text);

} // namespace utils
