// The SmokeCoAlarm cluster's feature bits and the names they are shown with.
#pragma once

#include "core/matter/FeatureMapNames.h"

#include <cstdint>
#include <string>

namespace matter {
namespace clusters {
namespace SmokeCoAlarm {

enum class Feature : uint32_t
{
    kSmokeAlarm = 0x01,
    kCOAlarm = 0x02,
};

// Names of the set feature bits in ascending bit order; "None" when none is set.
inline std::string DecodeFeatureMap(uint32_t featureMap)
{
    return JoinFeatureNames(featureMap, {
                                            { static_cast<uint32_t>(Feature::kSmokeAlarm), "SmokeAlarm" },
                                            { static_cast<uint32_t>(Feature::kCOAlarm), "COAlarm" },
                                        });
}

} // namespace SmokeCoAlarm
} // namespace clusters
} // namespace matter
