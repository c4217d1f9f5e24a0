// Restricts a folder to its owner: the folder to mode 0700 and the regular
// files directly in it to 0600, each through a descriptor opened without
// following links, so a link planted in the folder changes nothing else.
#pragma once

#include <string>

namespace fileutil {

// False with the reason when the folder itself cannot be opened or changed;
// entries that cannot be opened (or are not regular files) are left alone.
bool RestrictToOwner(const std::string & directory, std::string & error);

} // namespace fileutil
