// The Switch cluster's feature bits and the names they are shown with.
#pragma once

#include "core/matter/FeatureMapNames.h"

#include <cstdint>
#include <string>

namespace matter {
namespace clusters {
namespace Switch {

enum class Feature : uint32_t
{
    kLatchingSwitch = 0x01,
    kMomentarySwitch = 0x02,
    kMomentarySwitchRelease = 0x04,
    kMomentarySwitchLongPress = 0x08,
    kMomentarySwitchMultiPress = 0x10,
    kActionSwitch = 0x20,
};

// Names of the set feature bits in ascending bit order; "None" when none is set.
inline std::string DecodeFeatureMap(uint32_t featureMap)
{
    return JoinFeatureNames(featureMap, {
                                            { static_cast<uint32_t>(Feature::kLatchingSwitch), "LS" },
                                            { static_cast<uint32_t>(Feature::kMomentarySwitch), "MS" },
                                            { static_cast<uint32_t>(Feature::kMomentarySwitchRelease), "MSR" },
                                            { static_cast<uint32_t>(Feature::kMomentarySwitchLongPress), "MSL" },
                                            { static_cast<uint32_t>(Feature::kMomentarySwitchMultiPress), "MSM" },
                                            { static_cast<uint32_t>(Feature::kActionSwitch), "AS" },
                                        });
}

} // namespace Switch
} // namespace clusters
} // namespace matter
