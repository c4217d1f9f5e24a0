#include "utils/LogExcerpt.h"

namespace utils {

std::string LogExcerpt(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    std::size_t cut = limit;
    // Back off over continuation bytes so no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        --cut;
    std::string out(text.substr(0, cut));
    out += "\xE2\x80\xA6 (";
    out += std::to_string(text.size());
    out += " bytes)";
    return out;
}

} // namespace utils
