// The ColorControl cluster's feature bits and the names they are shown with.
#pragma once

#include "core/matter/FeatureMapNames.h"

#include <cstdint>
#include <string>

namespace matter {
namespace clusters {
namespace ColorControl {

enum class Feature : uint32_t
{
    kHueAndSaturation = 0x01,
    kEnhancedHue = 0x02,
    kColorLoop = 0x04,
    kXy = 0x08,
    kColorTemperature = 0x10,
};

// Names of the set feature bits in ascending bit order; "None" when none is set.
inline std::string DecodeFeatureMap(uint32_t featureMap)
{
    return JoinFeatureNames(featureMap, {
                                            { static_cast<uint32_t>(Feature::kHueAndSaturation), "HueSaturation" },
                                            { static_cast<uint32_t>(Feature::kEnhancedHue), "EnhancedHue" },
                                            { static_cast<uint32_t>(Feature::kColorLoop), "ColorLoop" },
                                            { static_cast<uint32_t>(Feature::kXy), "XY" },
                                            { static_cast<uint32_t>(Feature::kColorTemperature), "ColorTemperature" },
                                        });
}

} // namespace ColorControl
} // namespace clusters
} // namespace matter
