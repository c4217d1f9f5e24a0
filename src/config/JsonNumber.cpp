/*
 * Converts a JSON number to int by the kind it is stored as, checking the range before each cast.
 */
#include "config/JsonNumber.h"

#include <climits>
#include <cstdint>

namespace config {

std::optional<int> NumberToInt(const nlohmann::json & value)
{
    // Tested first because is_number_integer() is also true for unsigned values: 2^64-1 read as
    // int64_t would turn into -1 and pass the range check below.
    if (value.is_number_unsigned())
    {
        const uint64_t u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(INT_MAX))
            return std::nullopt;
        return static_cast<int>(u);
    }
    if (value.is_number_integer())
    {
        const int64_t v = value.get<int64_t>();
        if (v < INT_MIN || v > INT_MAX)
            return std::nullopt;
        return static_cast<int>(v);
    }
    if (!value.is_number())
        return std::nullopt;
    const double d = value.get<double>();
    // Also false for NaN.
    if (!(d > static_cast<double>(INT_MIN) - 1.0 && d < static_cast<double>(INT_MAX) + 1.0))
        return std::nullopt;
    return static_cast<int>(d);
}

} // namespace config
