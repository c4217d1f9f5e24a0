// Strict JSON parsing of text that comes from outside (request bodies):
// nesting deeper than kMaxJsonDepth is refused like any other syntax error,
// because copying, serialising or destroying such a document recurses once per
// level; a caller may bound the values a document holds as well, because each
// costs up to ~100 bytes of tree for as little as two bytes of text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace utils {

inline constexpr std::size_t kMaxJsonDepth = 64;

// The byte offset of the first bracket that opens level limit + 1, if any.
// Brackets inside strings do not count.
std::optional<std::size_t> FirstBracketBeyondDepth(std::string_view text, std::size_t limit);

// What a scan of the text finds beyond a limit: where, and the parse error's text.
struct JsonExcess
{
    std::size_t offset;
    std::string reason;
};

// The first bracket that opens level depthLimit + 1, or the first comma or
// opening bracket at which the values counted pass maxValues, if any. Values
// are counted from above: one, plus one per comma and per opening bracket
// (object keys go with their values). Text inside strings does not count.
// Syntax is not checked: invalid text is the parser's to refuse.
std::optional<JsonExcess> FirstExcess(std::string_view text, std::size_t depthLimit, std::size_t maxValues);

// nlohmann::json::parse without comments; throws nlohmann::json::parse_error
// for invalid text, for numbers beyond the parser's range, for nesting deeper
// than kMaxJsonDepth and for more than maxValues values (checked before any
// tree is built).
nlohmann::json ParseJson(std::string_view text, std::size_t maxValues = SIZE_MAX);

} // namespace utils
