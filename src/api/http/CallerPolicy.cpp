#include "api/http/CallerPolicy.h"

#include <atomic>
#include <cctype>

namespace callerpolicy {
namespace {

std::atomic<Mode> gMode{ Mode::Enforce };

} // namespace

std::optional<Mode> ParseMode(std::string_view text)
{
    std::string lower(text);
    for (char & c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "off")
        return Mode::Off;
    if (lower == "audit")
        return Mode::Audit;
    if (lower == "enforce")
        return Mode::Enforce;
    return std::nullopt;
}

void Configure(Mode mode, const std::vector<std::string> &)
{
    gMode.store(mode);
}

Mode CurrentMode()
{
    return gMode.load();
}

} // namespace callerpolicy
