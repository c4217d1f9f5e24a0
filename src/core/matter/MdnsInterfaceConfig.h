// The mDNS interface-name patterns (fnmatch, in configuration order) that
// decide which interfaces mDNS serves.
#pragma once

#include <string>
#include <vector>

namespace matter {

struct MdnsInterfaceConfig
{
    std::vector<std::string> interfacePatterns;
};

} // namespace matter
