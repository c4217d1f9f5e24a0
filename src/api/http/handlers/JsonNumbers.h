// JSON request numbers read without undefined behaviour: any JSON number is
// taken (signed, unsigned or floating), floating values are truncated, and
// range checks see the value as sent, before it is narrowed to a field; the
// one range check serves every route, each saying whether fractions count.
#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

namespace handlers {

// The number as an unsigned 64-bit value: negative integers give their two's
// complement (as a C conversion does); none for a floating value whose whole
// part no 64-bit integer holds, and for a value that is not a number.
std::optional<uint64_t> JsonNumberToUnsigned(const nlohmann::json & value);

// How a range check treats a floating value with a fraction.
enum class Fraction
{
    Counted, // judged as it is: 43200.5 is above 43200
    Refused, // never within any range
};

// True when the number as sent lies within [low, high]; false for a value that
// is not a number.
bool JsonNumberWithin(const nlohmann::json & value, int64_t low, uint64_t high, Fraction fraction = Fraction::Counted);

// An id the controller may give a device it pairs: operational (1 to
// 0xFFFFFFEFFFFFFFFF) and not the controller's own node id; checked on the value as sent.
bool IsAssignableNodeId(const nlohmann::json & value);

} // namespace handlers
