/*
 * Splits a fixed-length name at its dash and converts both halves from hex, writing the result
 * only when both are valid.
 */
#include "core/matter/MdnsInstanceName.h"

namespace matter::core {

namespace {

constexpr size_t kHexDigits = 16;

// Upper and lower case are both accepted. The length is the caller's duty: 16 digits fill the 64
// bits exactly, and more would shift the first ones out. On failure value holds a partial number,
// which is why the caller reads into a local.
bool ReadHexGroup(std::string_view text, uint64_t & value)
{
    value = 0;
    for (char c : text)
    {
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = static_cast<uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            digit = static_cast<uint64_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            digit = static_cast<uint64_t>(c - 'A' + 10);
        else
            return false;
        value = (value << 4) | digit;
    }
    return true;
}

} // namespace

bool ParseOperationalInstanceName(std::string_view name, OperationalInstanceId & out)
{
    if (name.size() != 2 * kHexDigits + 1 || name[kHexDigits] != '-')
        return false;
    OperationalInstanceId id;
    if (!ReadHexGroup(name.substr(0, kHexDigits), id.compressedFabricId) ||
        !ReadHexGroup(name.substr(kHexDigits + 1), id.nodeId))
        return false;
    out = id;
    return true;
}

} // namespace matter::core
