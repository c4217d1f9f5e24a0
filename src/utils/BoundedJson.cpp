#include "utils/BoundedJson.h"

#include <string>

namespace utils {

std::optional<std::size_t> FirstBracketBeyondDepth(std::string_view text, std::size_t limit)
{
    std::size_t depth = 0;
    bool inString     = false;
    bool escaped      = false;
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
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return i;
        }
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return std::nullopt;
}

nlohmann::json ParseJson(std::string_view text)
{
    if (auto at = FirstBracketBeyondDepth(text, kMaxJsonDepth))
        throw nlohmann::json::parse_error::create(
            101, *at + 1, "JSON is nested deeper than " + std::to_string(kMaxJsonDepth) + " levels", nullptr);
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
