// CASE Authenticated Tags: up to three 32-bit tags an operational certificate
// carries (identifier in the high 16 bits, version in the low 16 bits).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace chip {

using CASEAuthTag = uint32_t;

inline constexpr CASEAuthTag kUndefinedCAT     = 0;
inline constexpr size_t kMaxSubjectCATAttributeCount = 3;

struct CATValues
{
    std::array<CASEAuthTag, kMaxSubjectCATAttributeCount> values = { kUndefinedCAT, kUndefinedCAT, kUndefinedCAT };

    size_t GetNumTagsPresent() const
    {
        size_t count = 0;
        for (auto tag : values)
            count += tag != kUndefinedCAT ? 1 : 0;
        return count;
    }
    bool operator==(const CATValues &) const = default;
};

inline constexpr CATValues kUndefinedCATs = {};

} // namespace chip
