/*
 * Converts JSON numbers to 64-bit unsigned values and tests their range without losing the
 * difference between signed, unsigned and floating forms. IsAssignableNodeId combines the two:
 * range first, then conversion, then the node id rules.
 */
#include "api/http/handlers/JsonNumbers.h"

#include "core/matter/MatterCommissioner.h"

#include <lib/core/DataModelTypes.h>

#include <cmath>

namespace handlers {

namespace {

constexpr double kTwoTo63 = 9223372036854775808.0;
constexpr double kTwoTo64 = 18446744073709551616.0;

} // namespace

std::optional<uint64_t> JsonNumberToUnsigned(const nlohmann::json & value)
{
    if (value.is_number_unsigned())
        return value.get<uint64_t>();
    if (value.is_number_integer())
        return static_cast<uint64_t>(value.get<int64_t>());
    if (!value.is_number_float())
        return std::nullopt;
    const double whole = std::trunc(value.get<double>());
    // Written as negated comparisons so that NaN, for which each comparison is false, is refused.
    if (!(whole > -kTwoTo63 - 1.0) || !(whole < kTwoTo64))
        return std::nullopt;
    // Converting a negative double straight to an unsigned type is undefined, hence the step
    // through int64_t.
    if (whole < 0)
        return static_cast<uint64_t>(static_cast<int64_t>(whole));
    return static_cast<uint64_t>(whole);
}

bool JsonNumberWithin(const nlohmann::json & value, int64_t low, uint64_t high, Fraction fraction)
{
    if (value.is_number_unsigned())
    {
        const uint64_t v = value.get<uint64_t>();
        return v <= high && (low <= 0 || v >= static_cast<uint64_t>(low));
    }
    if (value.is_number_integer())
    {
        const int64_t v = value.get<int64_t>();
        return v >= low && (v < 0 || static_cast<uint64_t>(v) <= high);
    }
    if (value.is_number_float())
    {
        const double v = value.get<double>();
        // With Refused, 2.5 and the infinities fail here, while 2.0 counts as whole.
        if (fraction == Fraction::Refused && (!std::isfinite(v) || std::trunc(v) != v))
            return false;
        return v >= static_cast<double>(low) && v <= static_cast<double>(high);
    }
    return false;
}

bool IsAssignableNodeId(const nlohmann::json & value)
{
    if (!JsonNumberWithin(value, 1, chip::kMaxOperationalNodeId))
        return false;
    const auto nodeId = JsonNumberToUnsigned(value);
    // A fraction below 1 would pass the range check yet name node 0.
    return nodeId && chip::IsOperationalNodeId(*nodeId) && *nodeId != kLocalNodeId;
}

} // namespace handlers
