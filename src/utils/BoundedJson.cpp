/*
 * A linear scan stands guard before the tree-building parser. FirstExcess walks the raw bytes
 * keeping only string state, depth and a value count, and ParseJson starts the real parser only
 * when that scan finds nothing. Excess and out-of-range numbers reach the caller as parse_error,
 * so one handler covers them.
 */
#include "utils/BoundedJson.h"

#include <string>

namespace utils {

std::optional<JsonExcess> FirstExcess(std::string_view text, std::size_t depthLimit, std::size_t maxValues)
{
    std::size_t depth  = 0;
    // For [1,2] the count goes 1 at the start, 2 at the bracket, 3 at the comma. An empty [] also
    // counts 2, so valid text may be overcounted but is not undercounted.
    std::size_t values = 1; // the top-level one
    bool inString      = false;
    bool escaped       = false;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"')
            inString = true;
        else if (c == '[' || c == '{' || c == ',')
        {
            // An opening bracket's first element, like every comma, starts one more value.
            if (++values > maxValues)
                return JsonExcess{ i, "JSON holds more than " + std::to_string(maxValues) + " values" };
            // With depthLimit 2, the third bracket of [[[ is reported, at offset 2.
            if (c != ',' && ++depth > depthLimit)
                return JsonExcess{ i, "JSON is nested deeper than " + std::to_string(depthLimit) + " levels" };
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return std::nullopt;
}

std::optional<std::size_t> FirstBracketBeyondDepth(std::string_view text, std::size_t limit)
{
    // SIZE_MAX turns the value limit off, so an excess can only be a bracket.
    const auto excess = FirstExcess(text, limit, SIZE_MAX);
    return excess ? std::optional<std::size_t>(excess->offset) : std::nullopt;
}

nlohmann::json ParseJson(std::string_view text, std::size_t maxValues)
{
    // The parser's byte positions start at 1, hence the added one.
    if (auto excess = FirstExcess(text, kMaxJsonDepth, maxValues))
        throw nlohmann::json::parse_error::create(101, excess->offset + 1, excess->reason, nullptr);
    try
    {
        return nlohmann::json::parse(text, nullptr, true, false);
    }
    catch (const nlohmann::json::out_of_range & e)
    {
        // A number literal beyond the parser's range is bad input like any other.
        throw nlohmann::json::parse_error::create(101, 0, e.what(), nullptr);
    }
}

} // namespace utils
