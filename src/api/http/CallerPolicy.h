// The process-wide caller policy of the HTTP API's sensitive routes: which
// local users may call them, and whether a refused caller is turned away.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace callerpolicy {

enum class Mode
{
    Off     = 0,
    Audit   = 1,
    Enforce = 2,
};

// "off", "audit" or "enforce" in any letter case; anything else gives none.
std::optional<Mode> ParseMode(std::string_view text);

// Installs the policy; runs once at start-up, before any request is served.
void Configure(Mode mode, const std::vector<std::string> & allowedUsers);

// The mode in force (Enforce until Configure runs).
Mode CurrentMode();

} // namespace callerpolicy
